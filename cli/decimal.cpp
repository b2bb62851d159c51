#include "decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ombrisk_cli {

NumberRead ReadNumber(std::string_view text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-')) {
            return NumberRead::NotANumber;
        }
    }
    if (first == last) {
        return NumberRead::NotANumber;
    }
    const auto [end, ec] = std::from_chars(first, last, value);
    if (end != last) {
        return NumberRead::NotANumber;
    }
    if (ec == std::errc()) {
        return NumberRead::Ok;
    }
    if (ec != std::errc::result_out_of_range) {
        return NumberRead::NotANumber;
    }
    // from_chars says only "out of range": strtod, on the same text that
    // from_chars took whole, tells an underflow (kept) from an overflow.
    const std::string copy(first, last);
    const double nearest = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(nearest)) {
        return NumberRead::Overflow;
    }
    value = nearest;
    return NumberRead::Ok;
}

}  // namespace ombrisk_cli
