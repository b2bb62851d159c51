// The reader's options as the fuzz target takes them: the first bytes of
// an input choose them, the rest is the CSV text.
#ifndef OMBRISK_FUZZ_READER_OPTIONS_H
#define OMBRISK_FUZZ_READER_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace ombrisk_fuzz {

// byte 0: the delimiter (0: from the first line, 1-3: , ; tab, else the
// byte itself); 1: bit 0 the decimal comma, bits 1-3 the date format;
// 2, 3: the date and value columns; 4: the small block size; 5: threads.
constexpr size_t kOptionBytes = 6;

inline const char* const kDateFormats[] = {
    "auto", "serial", "%d.%m.%Y", "%m/%d/%Y %H:%M", "%Y%m%d", "%Y-%m-%d %H:%M:%S", "%d%m%Y%H%M", "%Y-%m-%dT%H:%M:%S"};
inline const char* const kColumns[] = {"1",         "2",      "3", "4", "date", "value", "Date", "Kurs \xE2\x82\xAC",
                                       "name:2020", "name:1", "d", "v"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

inline char DelimiterByte(uint8_t b) { return b == 1 ? ',' : b == 2 ? ';' : b == 3 ? '\t' : static_cast<char>(b); }

}  // namespace ombrisk_fuzz

#endif
