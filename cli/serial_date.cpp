#include "serial_date.h"

#include <cmath>

#include "decimal.h"

namespace ombrisk_cli {

namespace {

constexpr int64_t kNanosecondsPerDay = 86'400'000'000'000;

// Days since 1 January 1970 of a proleptic Gregorian date (Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly `count` digits at text[pos].
bool Digits(std::string_view text, size_t pos, size_t count, int64_t& out) {
    if (pos + count > text.size()) {
        return false;
    }
    out = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (!IsDigit(text[i])) {
            return false;
        }
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// One to nine digits of a second's fraction, as nanoseconds.
bool Fraction(std::string_view digits, int64_t& ns) {
    if (digits.empty() || digits.size() > 9) {
        return false;
    }
    int64_t value = 0;
    if (!Digits(digits, 0, digits.size(), value)) {
        return false;
    }
    for (size_t i = digits.size(); i < 9; ++i) {
        value *= 10;
    }
    ns = value;
    return true;
}

struct Civil {
    int64_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, nanosecond = 0;
};

bool ValidDay(const Civil& c) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (c.month < 1 || c.month > 12 || c.day < 1) {
        return false;
    }
    const bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
    return c.day <= (c.month == 2 && leap ? 29 : kDays[c.month - 1]);
}

// The last calendar day worked out on this thread: rows come many to a day.
struct LastDay {
    int64_t year = 0, month = 0, day = 0;
    int64_t number = 0;
};
thread_local LastDay lastDay;

DateRead SerialOfCivil(const Civil& c, double& serial, uint32_t& tie) {
    if (c.hour > 23 || c.minute > 59 || c.second > 59) {
        return DateRead::BadCalendarDate;
    }
    LastDay& last = lastDay;
    if (c.year != last.year || c.month != last.month || c.day != last.day) {
        if (!ValidDay(c)) {
            return DateRead::BadCalendarDate;
        }
        const int64_t number = DayNumber(c.year, c.month, c.day);
        if (static_cast<double>(number) < kFirstGregorianSerial) {
            return DateRead::BeforeReform;
        }
        last = {c.year, c.month, c.day, number};
    }
    const int64_t day = last.number;
    const int64_t ns = ((c.hour * 60 + c.minute) * 60 + c.second) * 1'000'000'000 + c.nanosecond;
    serial = DayKeyedSerial(day, SerialOf(day, ns));
    tie = c.nanosecond == 0 ? kWholeSecondTie : static_cast<uint32_t>(ns) & kFractionTieMask;
    return DateRead::Ok;
}

// "HH:MM", "HH:MM:SS" or "HH:MM:SS.f" with one to nine fraction digits.
bool IsoTime(std::string_view text, Civil& c) {
    if (text.size() < 5 || !Digits(text, 0, 2, c.hour) || text[2] != ':' || !Digits(text, 3, 2, c.minute)) {
        return false;
    }
    if (text.size() == 5) {
        return true;
    }
    if (text.size() < 8 || text[5] != ':' || !Digits(text, 6, 2, c.second)) {
        return false;
    }
    return text.size() == 8 || (text[8] == '.' && Fraction(text.substr(9), c.nanosecond));
}

// "YYYY-MM-DD", optionally followed by 'T' or ' ' and a time. NotADate when
// the text is not in that form at all.
DateRead IsoDate(std::string_view text, double& serial, uint32_t& tie) {
    Civil c;
    if (text.size() < 10 || !Digits(text, 0, 4, c.year) || text[4] != '-' || !Digits(text, 5, 2, c.month) ||
        text[7] != '-' || !Digits(text, 8, 2, c.day)) {
        return DateRead::NotADate;
    }
    if (text.size() > 10 && ((text[10] != 'T' && text[10] != ' ') || !IsoTime(text.substr(11), c))) {
        return DateRead::NotADate;
    }
    return SerialOfCivil(c, serial, tie);
}

DateRead Serial(std::string_view text, double end, double& serial) {
    double x = 0.0;
    const NumberRead read = ReadNumber(text, x);
    if (read == NumberRead::NotANumber || (read == NumberRead::Ok && !std::isfinite(x))) {
        return DateRead::NotADate;
    }
    if (read == NumberRead::Overflow || x < kFirstSerial || x >= kSerialEnd) {
        return DateRead::OutOfRange;
    }
    if (x >= end) {
        return DateRead::LargeSerial;
    }
    serial = x;
    return DateRead::Ok;
}

}  // namespace

double SerialOf(int64_t days, int64_t nanoseconds) {
    return static_cast<double>(days) + static_cast<double>(nanoseconds) / static_cast<double>(kNanosecondsPerDay);
}

int64_t DayNumber(int64_t year, int64_t month, int64_t day) {
    return DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30);
}

int64_t LibraryDay(double serial) {
    // Julian day 2415019 is serial 0; J is positive over the range, so
    // truncation is the floor.
    return static_cast<int64_t>((serial + kJulianDateOfSerialZero) + 0.5) - kJulianDayOfSerialZero;
}

double DayKeyedSerial(int64_t day, double instant) {
    if (LibraryDay(instant) == day) {
        return instant;
    }
    // The instant's serial is at most day + 1 and its first addition rounded
    // up: halve [day, instant) down to the last serial still on `day`; a
    // whole day is always on its own day. Only stamps this close to midnight
    // come here.
    double lo = static_cast<double>(day), hi = instant;
    while (true) {
        const double mid = lo + (hi - lo) / 2;
        if (mid <= lo || mid >= hi) {
            return lo;
        }
        (LibraryDay(mid) == day ? lo : hi) = mid;
    }
}

bool DateFormat::Set(std::string_view form, std::string& error) {
    text_ = std::string(form);
    pattern_.clear();
    if (form == "auto") {
        kind_ = Kind::Auto;
        return true;
    }
    if (form == "serial") {
        kind_ = Kind::Serial;
        return true;
    }
    kind_ = Kind::Pattern;
    int seen[128] = {};
    for (size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '%') {
            pattern_.push_back({0, form[i], false});
            continue;
        }
        const char f = i + 1 < form.size() ? form[++i] : 0;
        if (f == '%') {
            pattern_.push_back({0, '%', false});
            continue;
        }
        if (f != 'Y' && f != 'm' && f != 'd' && f != 'H' && f != 'M' && f != 'S') {
            error = "--date-format: unknown field \"%" + std::string(f == 0 ? "" : std::string(1, f)) +
                    "\": a pattern is made of %Y %m %d %H %M %S, %% and literal characters";
            return false;
        }
        if (++seen[static_cast<unsigned char>(f)] > 1) {
            error = std::string("--date-format: %") + f + " appears twice";
            return false;
        }
        pattern_.push_back({f, 0, false});
    }
    for (size_t i = 0; i < pattern_.size(); ++i) {
        const bool before = i > 0 && pattern_[i - 1].field != 0;
        const bool after = i + 1 < pattern_.size() && pattern_[i + 1].field != 0;
        pattern_[i].fullWidth = pattern_[i].field != 0 && (before || after);
    }
    const auto has = [&](char f) { return seen[static_cast<unsigned char>(f)] > 0; };
    if (!has('Y') || !has('m') || !has('d')) {
        error = "--date-format: a pattern needs %Y, %m and %d";
        return false;
    }
    if ((has('M') && !has('H')) || (has('S') && !has('M'))) {
        error = "--date-format: %M needs %H, and %S needs %M";
        return false;
    }
    return true;
}

DateRead DateFormat::ReadPattern(std::string_view text, double& serial, uint32_t& tie) const {
    Civil c;
    size_t pos = 0;
    for (size_t p = 0; p < pattern_.size(); ++p) {
        const Piece& piece = pattern_[p];
        if (piece.field == 0) {
            if (pos >= text.size() || text[pos] != piece.literal) {
                return DateRead::NotADate;
            }
            ++pos;
            continue;
        }
        // %Y is four digits; the others one or two, and two when no
        // separator tells where they end.
        const size_t most = piece.field == 'Y' ? 4 : 2;
        size_t n = 0;
        while (n < most && pos + n < text.size() && IsDigit(text[pos + n])) {
            ++n;
        }
        int64_t value = 0;
        if (n == 0 || ((piece.field == 'Y' || piece.fullWidth) && n != most) || !Digits(text, pos, n, value)) {
            return DateRead::NotADate;
        }
        pos += n;
        switch (piece.field) {
            case 'Y':
                c.year = value;
                break;
            case 'm':
                c.month = value;
                break;
            case 'd':
                c.day = value;
                break;
            case 'H':
                c.hour = value;
                break;
            case 'M':
                c.minute = value;
                break;
            default: {
                c.second = value;
                // A fraction of a second, unless the pattern itself goes on with '.'.
                const bool dotNext =
                    p + 1 < pattern_.size() && pattern_[p + 1].field == 0 && pattern_[p + 1].literal == '.';
                if (!dotNext && pos < text.size() && text[pos] == '.') {
                    size_t end = pos + 1;
                    while (end < text.size() && IsDigit(text[end])) {
                        ++end;
                    }
                    if (!Fraction(text.substr(pos + 1, end - pos - 1), c.nanosecond)) {
                        return DateRead::NotADate;
                    }
                    pos = end;
                }
            }
        }
    }
    return pos == text.size() ? SerialOfCivil(c, serial, tie) : DateRead::NotADate;
}

DateRead DateFormat::Read(std::string_view text, double& serial) const {
    uint32_t tie = 0;
    return Read(text, serial, tie);
}

DateRead DateFormat::Read(std::string_view text, double& serial, uint32_t& tie) const {
    tie = kSerialTie;
    switch (kind_) {
        case Kind::Serial:
            return Serial(text, kSerialEnd, serial);
        case Kind::Pattern:
            return ReadPattern(text, serial, tie);
        case Kind::Auto:
            break;
    }
    if (const DateRead iso = IsoDate(text, serial, tie); iso != DateRead::NotADate) {
        return iso;
    }
    if (text.size() == 8) {
        Civil c;
        if (Digits(text, 0, 4, c.year) && Digits(text, 4, 2, c.month) && Digits(text, 6, 2, c.day)) {
            const DateRead ymd = SerialOfCivil(c, serial, tie);
            return ymd == DateRead::BadCalendarDate ? DateRead::NotYmd : ymd;
        }
    }
    tie = kSerialTie;
    return Serial(text, kAutoSerialEnd, serial);
}

std::string DateFormat::Problem(DateRead why) const {
    switch (why) {
        case DateRead::Ok:
            return "";
        case DateRead::BadCalendarDate:
            return "no such date or time";
        case DateRead::BeforeReform:
            return "before 15 October 1582; give such dates as serial day numbers (the library reads them in the "
                   "Julian calendar)";
        case DateRead::NotYmd:
            return "8 digits that are not a YYYYMMDD date; for a serial day number give --date-format serial";
        case DateRead::LargeSerial:
            return "a serial day number after 31 December 9999; if that is meant, give --date-format serial";
        case DateRead::OutOfRange:
            return "a serial day number outside the library's range, -2415019 to 2145023242";
        case DateRead::NotADate:
            break;
    }
    switch (kind_) {
        case Kind::Auto:
            return "not YYYY-MM-DD[ HH:MM[:SS[.fffffffff]]], YYYYMMDD or a serial day number (see --date-format)";
        case Kind::Serial:
            return "not a number (--date-format serial)";
        case Kind::Pattern:
            break;
    }
    return "does not match --date-format \"" + text_ + "\"";
}

bool LibraryYearMonth(double serial, int32_t& year, int32_t& month) {
    if (!(serial >= kFirstSerial && serial < kSerialEnd)) {
        return false;
    }
    // The library's breakdown: Julian Day, then Meeus' conversion, Julian
    // calendar before 15 October 1582. Every quantity here is positive, so
    // truncation and floor agree.
    const int64_t day = LibraryDay(serial);
    const int64_t z = day + kJulianDayOfSerialZero;
    int64_t a = z;
    if (day >= static_cast<int64_t>(kFirstGregorianSerial)) {
        const auto alpha = static_cast<int64_t>((static_cast<double>(z) - 1867216.25) / 36524.25);
        a = z + 1 + alpha - alpha / 4;
    }
    const int64_t b = a + 1524;
    const auto c = static_cast<int64_t>((static_cast<double>(b) - 122.1) / 365.25);
    const auto d = static_cast<int64_t>(365.25 * static_cast<double>(c));
    const auto e = static_cast<int64_t>(static_cast<double>(b - d) / 30.6001);
    month = static_cast<int32_t>(e < 14 ? e - 1 : e - 13);
    year = static_cast<int32_t>(month > 2 ? c - 4716 : c - 4715);
    return true;
}

}  // namespace ombrisk_cli
