// Calendar dates and times as the library's serial day numbers.
#ifndef OMBRISK_CLI_SERIAL_DATE_H
#define OMBRISK_CLI_SERIAL_DATE_H

#include <cstdint>
#include <string_view>

namespace ombrisk_cli {

enum class DateParse {
    Ok,
    NotADate,      // neither an ISO date nor a number
    BeforeReform,  // an ISO date before 15 October 1582
};

// Reads "YYYY-MM-DD", optionally followed by 'T' or ' ' and "HH:MM",
// "HH:MM:SS" or "HH:MM:SS.fff", as a serial (day 0 = 30 December 1899, the
// time as the fraction), or a plain number as a serial as it stands.
DateParse ParseDate(std::string_view text, double& serial);

// The Gregorian year and month of a serial from 15 October 1582 to 9999,
// on the day the library counts it in. False outside that range.
bool YearMonthOfSerial(double serial, int32_t& year, int32_t& month);

}  // namespace ombrisk_cli

#endif
