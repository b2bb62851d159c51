// Decimal numbers as the program reads them: the whole text, nothing guessed.
#ifndef OMBRISK_CLI_DECIMAL_H
#define OMBRISK_CLI_DECIMAL_H

#include <string_view>

#include "exact_math.h"

namespace ombrisk_cli {

enum class NumberRead {
    Ok,
    NotANumber,  // empty, or text that is not one decimal number
    Overflow,    // beyond the double range
};

// Reads "[+|-]digits[.digits][e[+|-]digits]", "inf", "infinity" and "nan"
// (any case). A value too small for a double gives the nearest one, as
// strtod does; a value too large is refused.
NumberRead ReadNumber(std::string_view text, double& value);

}  // namespace ombrisk_cli

#endif
