// Header names matched in any case, by Unicode's own mapping of each
// character to its capital (the system's on Windows, utf8proc's elsewhere).
#ifndef OMBRISK_CLI_CASE_FOLD_H
#define OMBRISK_CLI_CASE_FOLD_H

#include <string_view>

namespace ombrisk_cli {

// Whether two UTF-8 names are the same but for case. A byte that starts no
// character stands for itself, apart from every character.
bool SameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace ombrisk_cli

#endif
