// Dates and times in the input, and the library's serial day numbers.
#ifndef OMBRISK_CLI_SERIAL_DATE_H
#define OMBRISK_CLI_SERIAL_DATE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exact_math.h"

namespace ombrisk_cli {

// The serial of an instant: whole days since 30 December 1899 (negative
// before) plus the nanoseconds into the day, 0 <= ns < 86400e9. The quotient
// is rounded once, then the sum: every date form goes through here, so the
// same instant gives the same bits whatever form it came in.
double SerialOf(int64_t days, int64_t nanoseconds);

// The serial day number of a proleptic Gregorian date.
int64_t DayNumber(int64_t year, int64_t month, int64_t day);

// The library's range of serials, and the largest that `auto` takes as one.
// Copies of the library's own constants: a test ties each to its breakdown.
constexpr double kFirstSerial = -2415019.0;          // 1 January 4713 BC
constexpr double kSerialEnd = 2145023243.0;          // the day after 28 February 5874774
constexpr double kAutoSerialEnd = 2958466.0;         // 1 January 10000
constexpr double kFirstGregorianSerial = -115858.0;  // 15 October 1582
constexpr double kJulianDateOfSerialZero = 2415018.5;
constexpr int64_t kJulianDayOfSerialZero = 2415019;

// The whole day that the library files a serial under, for serials in its
// range: the Julian date (two additions, the first of which rounds), truncated.
int64_t LibraryDay(double serial);

// The serial that a row with a calendar date and a time is keyed by: the
// instant's serial, held back within its calendar day. Within about 20
// microseconds of midnight an instant's serial rounds onto the next day by
// the library's rule, but the stamp names its day exactly, and the day
// decides the period. Order among instants is kept.
double DayKeyedSerial(int64_t day, double instant);

enum class DateRead {
    Ok,
    NotADate,         // matches no form of the date format
    BadCalendarDate,  // the form matches, the date does not exist (30 February, 25:00)
    BeforeReform,     // a calendar date before 15 October 1582
    NotYmd,           // auto: 8 digits that are not a valid YYYYMMDD date
    LargeSerial,      // auto: a number beyond 31 December 9999
    OutOfRange,       // a serial outside the library's range, or not finite
};

// How date fields are written: "auto", "serial" or a pattern of %Y %m %d %H
// %M %S (%% for a percent sign) and literal characters.
class DateFormat {
public:
    // False, with `error` set, for a pattern the program cannot read by.
    bool Set(std::string_view form, std::string& error);
    // The serial of a date or serial field: for a calendar date, that of its
    // instant kept within its day (DayKeyedSerial).
    DateRead Read(std::string_view text, double& serial) const;
    // The same, with what orders the row among rows of the same serial
    // (TieKey, row_order.h).
    DateRead Read(std::string_view text, double& serial, uint32_t& tie) const;
    // Why a date was refused, to follow "cannot read date "...": ".
    std::string Problem(DateRead why) const;

private:
    enum class Kind { Auto, Serial, Pattern };
    struct Piece {
        char field;  // 'Y', 'm', 'd', 'H', 'M', 'S', or 0 for a literal
        char literal;
        bool fullWidth;  // next to another field: only its full width tells where it ends
    };
    DateRead ReadPattern(std::string_view text, double& serial, uint32_t& tie) const;

    Kind kind_ = Kind::Auto;
    std::string text_ = "auto";
    std::vector<Piece> pattern_;
};

// What sets apart rows whose serials are equal, without the row's text: a
// stamp with a fraction of a second keeps the low 31 bits of its
// nanoseconds into the day (the serials of tied stamps are within 2^-31 of
// a day of them, so that recovers the instant); a stamp in whole seconds
// and a serial day number give their instant by the serial itself.
constexpr uint32_t kWholeSecondTie = 0xFFFFFFFF;
constexpr uint32_t kSerialTie = 0xFFFFFFFE;
constexpr uint32_t kFractionTieMask = 0x7FFFFFFF;

// The year and month that the library files a serial under (Julian calendar
// before 15 October 1582), for serials in its range. False outside it.
bool LibraryYearMonth(double serial, int32_t& year, int32_t& month);

}  // namespace ombrisk_cli

#endif
