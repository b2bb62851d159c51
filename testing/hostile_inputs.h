// Inputs and options that the program must refuse, each with its exit
// status and message. The program test runs every row; the reader's fuzz
// target starts from them.
#ifndef OMBRISK_TESTING_HOSTILE_INPUTS_H
#define OMBRISK_TESTING_HOSTILE_INPUTS_H

#include <string>
#include <vector>

namespace ombrisk_test {

struct HostileInput {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    int exit;
    std::string err;  // a regular expression; "in.csv" stands for the input's path
};

// UTF-16 of a text of ASCII and the few other characters these rows use,
// with a byte order mark.
inline std::string Utf16(const std::u16string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t c : text) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

inline const char* SmallSeries() {
    return "Date,Close\n"
           "2024-01-30,80\n"
           "2024-01-31,100\n"
           "2024-02-01 09:30,100\n"
           "2024-02-29T16:00:00.5,125\n"
           "2025-01-02,150\n";
}

inline std::vector<HostileInput> HostileInputs() {
    std::string tenBad = "d,v\n";
    for (int i = 0; i < 13; ++i) {
        tenBad += "2020-01-01,x\n";
    }
    const std::string small = SmallSeries();
    std::vector<HostileInput> cases = {
        {"overflow",
         "d,v\n2020-01-01,1\n2020-01-02,1e400\n",
         {},
         1,
         "^in.csv:3: value \"1e400\" is beyond the range of a double\n$"},
        {"negative overflow", "2020-01-02,-1e400\n", {}, 1, "^in.csv:1: value \"-1e400\" is beyond"},
        {"text after a quoted field",
         "d,v\n\"2020-01-02\"x,1\n",
         {},
         1,
         "^in.csv:2: field 1: text after the closing quote: \"x\"\n$"},
        {"unterminated quote",
         "d,v\n2020-01-01,1\n\"2020-01-02,1\n",
         {},
         1,
         "^in.csv:3: field 1: a quote that is not closed on the line \\(a quoted field cannot hold a line end\\)\n$"},
        {"NUL bytes only", std::string(64, '\0'), {}, 1, "^in.csv:1: a NUL byte at column 1\n$"},
        {"UTF-16 without a byte order mark",
         Utf16(u"d,v\n2020-01-01,1\n", false).substr(2),
         {},
         1,
         "^in.csv:1: a NUL byte at column 2 \\(UTF-16 without a byte order mark\\? Save it as UTF-8, or as UTF-16 "
         "with one\\)\n$"},
        {"a NUL byte in a row",
         std::string("d,v\n2020-01-01,1\n2020-01-02,\0"
                     "1\n",
                     31),
         {},
         1,
         "^in.csv:3: a NUL byte at column 12\n$"},
        {"CR only, bad row", "d,v\r2020-01-01,1\r2020-01-02,abc\r", {}, 1, "^in.csv:3: cannot read value \"abc\"\n$"},
        {"bad YYYYMMDD", "d,v\n20240230,1\n", {}, 1, "^in.csv:2: cannot read date \"20240230\": 8 digits"},
        {"large serial", "d,v\n3000000,1\n", {}, 1, "^in.csv:2: .*--date-format serial"},
        {"decimal comma without the flag",
         "d;v\n2020-01-01;1,5\n",
         {},
         1,
         "^in.csv:2: cannot read value \"1,5\"; for a decimal comma give --decimal-comma\n$"},
        {"a point with --decimal-comma",
         "d;v\n2020-01-01;1.234\n",
         {"--decimal-comma"},
         1,
         "^in.csv:2: value \"1.234\" has a '.', which --decimal-comma does not read\n$"},
        {"a thousands separator",
         "d,v\n2020-01-01,\"1,234.5\"\n",
         {},
         1,
         "^in.csv:2: cannot read value \"1,234.5\": ',' as a thousands separator is not read; give the number "
         "without it\n$"},
        {"a thousands point with --decimal-comma",
         "d;v\n2020-01-01;1.234.567,5\n",
         {"--decimal-comma"},
         1,
         "^in.csv:2: value \"1.234.567,5\" has '.' as a thousands separator, which is not read"},
        {"more fields than the header",
         "d,v\n2020-01-01,1,2\n",
         {},
         1,
         "^in.csv:2: 3 fields separated by ',', where the first line has 2\n$"},
        {"fewer fields than the columns",
         "d;v;w\n2020-01-01;1\n",
         {"--value-column", "3"},
         1,
         "^in.csv:2: 2 fields separated by ';', where the first line has 3 and column 3 is read\n$"},
        {"a long bad field",
         "d,v\n2020-01-01," + std::string(1 << 20, '7') + "x\n",
         {},
         1,
         "^in.csv:2: cannot read value \"7{40}\"\\.\\.\\. \\(1048577 bytes\\)\n$"},
        {"non-printable bytes",
         "d,v\n2020-01-01,\x01\xff\n",
         {},
         1,
         "^in.csv:2: cannot read value \"\\\\x01\\\\xff\"\n$"},
        {"a byte order mark inside a field",
         "d,v\n2020-01-01,\xEF\xBB\xBF"
         "1\n",
         {},
         1,
         "^in.csv:2: cannot read value \"\\\\u\\{FEFF\\}1\"\n$"},
        {"a zero-width space and a C1 control in a date",
         "d,v\n2020-01-01\xE2\x80\x8B\xC2\x85,1\n",
         {},
         1,
         "^in.csv:2: cannot read date \"2020-01-01\\\\u\\{200B\\}\\\\u\\{0085\\}\""},
        {"ten shown, the rest counted",
         tenBad,
         {},
         1,
         "^(in.csv:[0-9]+: cannot read value \"x\"\n){10}ombrisk: and 3 more rows that cannot be read\n$"},
        {"before the reform", "d,v\n1582-10-04,1\n", {}, 1, "^in.csv:2: cannot read date \"1582-10-04\": before"},
        {"adjacent pattern fields take their full width",
         "d,v\n2020111,1\n",
         {"--date-format", "%Y%m%d"},
         1,
         "^in.csv:2: cannot read date \"2020111\": does not match --date-format \"%Y%m%d\"\n$"},
        {"UTF-16 with an odd byte at the end",
         Utf16(u"d,v\n2020-01-01,1\n", false) + "x",
         {},
         1,
         "^ombrisk: cannot read in.csv: the UTF-16 text ends in half a character \\(an odd number of bytes\\)\n$"},
        {"UTF-16 with a lone surrogate",
         Utf16(u"d,v\n2020-01-01,1\xD800\n", true),
         {},
         1,
         "^in.csv:2: half of a UTF-16 surrogate pair \\(D800\\) at column 13, which is no character\n$"},
        {"UTF-16 with a lone surrogate in a name",
         Utf16(u"d,v\xDC00\r\n2020-01-01,1\r\n", false),
         {},
         1,
         "^in.csv:1: half of a UTF-16 surrogate pair \\(DC00\\) at column 4, which is no character\n$"},
        {"UTF-16 with a lone surrogate after bad rows",
         Utf16(u"d,v\n2020-01-01,x\r\n\r\n2020-01-02,1\xDBFF", false),
         {},
         1,
         "^in.csv:2: cannot read value \"x\"\nin.csv:4: half of a UTF-16 surrogate pair \\(DBFF\\) at column 13"},
        {"table going back, given order",
         "d,v\n2024-02-01,1\n2024-01-15,2\n",
         {"--table", "--order", "given"},
         1,
         "^in.csv:3: date \"2024-01-15\" goes back from \"2024-02-01\""},
        {"table beyond 9999",
         "d,v\n45000,1\n3000000,2\n",
         {"--table", "--date-format", "serial"},
         1,
         "^in.csv:3: date \"3000000\" is outside 15 October 1582 to 9999"},
        {"no such column",
         "Date,Close\n2020-01-01,1\n",
         {"--value-column", "price"},
         2,
         "^in.csv:1: no column named \"price\" in the header \\(\"Date\", \"Close\"\\)\n$"},
        {"no column of digits named so",
         "Date,2019\n2020-01-01,1\n",
         {"--value-column", "name:2020"},
         2,
         "^in.csv:1: no column named \"2020\" in the header"},
        {"a column beyond the first line",
         small,
         {"--date-column", "3"},
         2,
         "^in.csv:1: --date-column 3: the first line has only 2 fields separated by ','\n$"},
        {"two delimiters", "d,v;w\n", {}, 2, "^in.csv:1: the first line holds more than one of"},
        {"column 0", "d,v\n", {"--value-column", "0"}, 2, "^ombrisk: --value-column: column numbers start at 1"},
        {"one column twice", "d,v\n", {"--date-column", "2"}, 2, "^ombrisk: --date-column and --value-column name"},
        {"table with --by", small, {"--table", "--by", "year"}, 2, "^ombrisk: --by excludes --table"},
        {"table with --end-only", small, {"--table", "--end-only"}, 2, "^ombrisk: --end-only excludes --table"},
        {"a bad pattern", small, {"--date-format", "%d.%m"}, 2, "^ombrisk: --date-format: a pattern needs"},
        {"decimal comma and comma", small, {"--decimal-comma", "--delimiter", ","}, 2, "^ombrisk: --decimal-comma"},
        {"an empty delimiter", small, {"--delimiter", ""}, 2, "^ombrisk: --delimiter: empty"},
        {"a delimiter of two bytes",
         small,
         {"--delimiter", "\xC2\xA7"},
         2,
         "^ombrisk: --delimiter: \"\xC2\xA7\" is 2 bytes; the delimiter is one byte, such as ; or \\| \\(tab: \"tab\"\\)"},
        {"a quote as delimiter", small, {"--delimiter", "\""}, 2, "^ombrisk: --delimiter: .* cannot be the delimiter"},
        {"a bad option", small, {"--by", "week"}, 2, "^ombrisk: --by: week not in"},
        {"a bad order", small, {"--order", "newest"}, 2, "^ombrisk: --order: newest not in"},
    };
    // --reference takes a finite nonzero decimal number and nothing else.
    for (const char* reference : {"", "0", "-0", "nan", "inf", "1e400", "0x10", "1,5", " 2"}) {
        cases.push_back({"a bad reference",
                         small,
                         {"--reference", reference},
                         2,
                         std::string("^ombrisk: --reference: \"") + (reference[0] == ' ' ? " " : "") +
                             "[^\"]*\" is not a finite nonzero decimal number"});
    }
    return cases;
}

}  // namespace ombrisk_test

#endif
