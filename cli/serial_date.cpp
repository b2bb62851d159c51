#include "serial_date.h"

#include <charconv>
#include <cmath>

namespace ombrisk_cli {

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

const int64_t kSerialZero = DaysFromCivil(1899, 12, 30);
constexpr double kFirstGregorianSerial = -115858.0;  // 15 October 1582
constexpr double kEndSerial = 2958466.0;             // 1 January 10000

int DaysInMonth(int64_t y, int64_t m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Reads exactly `digits` decimal digits at text[pos].
bool Digits(std::string_view text, size_t pos, size_t digits, int64_t& out) {
    if (pos + digits > text.size()) {
        return false;
    }
    out = 0;
    for (size_t i = pos; i < pos + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

bool ParseTime(std::string_view text, double& fraction) {
    int64_t h, mi, s = 0;
    if (!Digits(text, 0, 2, h) || text.size() < 5 || text[2] != ':' || !Digits(text, 3, 2, mi)) {
        return false;
    }
    size_t pos = 5;
    double subsecond = 0.0;
    if (pos < text.size()) {
        if (text[pos] != ':' || !Digits(text, pos + 1, 2, s)) {
            return false;
        }
        pos += 3;
        if (pos < text.size()) {
            if (text[pos] != '.' || pos + 1 == text.size() || text.size() - pos - 1 > 9) {
                return false;
            }
            int64_t digits;
            if (!Digits(text, pos + 1, text.size() - pos - 1, digits)) {
                return false;
            }
            subsecond = static_cast<double>(digits) / std::pow(10.0, static_cast<double>(text.size() - pos - 1));
        }
    }
    if (h > 23 || mi > 59 || s > 59) {
        return false;
    }
    fraction = (static_cast<double>(h * 3600 + mi * 60 + s) + subsecond) / 86400.0;
    return true;
}

}  // namespace

DateParse ParseDate(std::string_view text, double& serial) {
    int64_t y, m, d;
    if (text.size() >= 10 && Digits(text, 0, 4, y) && text[4] == '-' && Digits(text, 5, 2, m) && text[7] == '-' &&
        Digits(text, 8, 2, d)) {
        if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) {
            return DateParse::NotADate;
        }
        double fraction = 0.0;
        if (text.size() > 10 && ((text[10] != 'T' && text[10] != ' ') || !ParseTime(text.substr(11), fraction))) {
            return DateParse::NotADate;
        }
        const auto day = static_cast<double>(DaysFromCivil(y, m, d) - kSerialZero);
        if (day < kFirstGregorianSerial) {
            return DateParse::BeforeReform;
        }
        serial = day + fraction;
        return DateParse::Ok;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, ec] = std::from_chars(first, last, serial);
    return ec == std::errc() && end == last && first != last ? DateParse::Ok : DateParse::NotADate;
}

bool YearMonthOfSerial(double serial, int32_t& year, int32_t& month) {
    // The library's own day: it adds the Julian Date offset before it truncates.
    const double julian = (serial + 2415018.5) + 0.5;
    if (!(julian >= kFirstGregorianSerial + 2415019.0 && julian < kEndSerial + 2415019.0)) {
        return false;
    }
    // Days since 1 March of year 0, then the civil date (Hinnant's algorithm).
    const int64_t z = static_cast<int64_t>(julian) - 2415019 + kSerialZero + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int32_t>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return true;
}

}  // namespace ombrisk_cli
