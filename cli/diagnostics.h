// What the program tells the user on standard error, and how.
#ifndef OMBRISK_CLI_DIAGNOSTICS_H
#define OMBRISK_CLI_DIAGNOSTICS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrisk_cli {

// Input text for a message: in double quotes, at most 40 characters, with
// control characters, quotes, backslashes and bytes that are not UTF-8
// escaped ("\x00"), and characters that cannot be seen as "\u{FEFF}"; a
// longer text ends in "..." and gives its length.
std::string Quoted(std::string_view text);

// A name (of a file, say) for a message: escaped as Quoted, but whole and
// without quotes unless it needed escaping.
std::string Shown(std::string_view name);

// Problems with rows, kept in line order: the first kShown are printed as
// "FILE:LINE: ...", the rest only counted.
class RowProblems {
public:
    static constexpr size_t kShown = 10;
    void Add(size_t line, std::string message);
    // Takes over another list whose lines come after this one's.
    void Append(RowProblems&& later, size_t lineOffset);
    size_t Count() const { return count_; }
    // Whether a problem added now would only be counted.
    bool Full() const { return shown_.size() >= kShown; }
    // Appends the lines to print to `messages`.
    void Print(const std::string& inputName, std::string& messages) const;

private:
    std::vector<std::pair<size_t, std::string>> shown_;
    size_t count_ = 0;
};

// Text on standard error, readable on a Windows console too.
void WriteError(const std::string& text);

// "ombrisk: MESSAGE" and a line end: the program's own messages, as
// opposed to those of a line of the input ("FILE:LINE: ...").
std::string Said(const std::string& message);

// Said(message) on standard error.
void Say(const std::string& message);

#ifdef _WIN32
// UTF-8 and the UTF-16 of Windows' wide calls.
std::wstring Widened(std::string_view utf8);
std::string Narrowed(std::wstring_view wide);

// What a Windows error code means, in a few words.
std::string WindowsError(unsigned long error);
#endif

}  // namespace ombrisk_cli

#endif
