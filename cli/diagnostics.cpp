#include "diagnostics.h"

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ombrisk_cli {

namespace {

// The character at s[i] when a well-formed UTF-8 sequence starts there:
// its code point, with its length in `length`; otherwise `length` is 0.
uint32_t Utf8At(std::string_view s, size_t i, size_t& length) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    size_t n;
    unsigned char low = 0x80, high = 0xBF;
    length = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = b == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (i + n > s.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    uint32_t c = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = i + 1; k < i + n; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) {
            return 0;
        }
        c = (c << 6) | (byte(k) & 0x3F);
    }
    length = n;
    return c;
}

// Characters that show as nothing, or as a plain space, though they are
// not one: C1 controls, no-break and other spaces, joiners, direction
// marks, the byte order mark, variation selectors and tags.
bool Invisible(uint32_t c) {
    return (c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 ||
           c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFFB) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Appends up to `limit` characters of `text` escaped; returns the bytes used.
size_t Escape(std::string_view text, size_t limit, bool escapeQuote, std::string& out) {
    size_t i = 0;
    for (size_t chars = 0; i < text.size() && chars < limit; ++chars) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            size_t n = 0;
            if (const uint32_t c = Utf8At(text, i, n); n > 0) {
                if (Invisible(c)) {
                    char code[16];
                    std::snprintf(code, sizeof code, "\\u{%04X}", static_cast<unsigned>(c));
                    out += code;
                } else {
                    out.append(text.substr(i, n));
                }
                i += n;
                continue;
            }
        }
        if (b < 0x20 || b == 0x7F || b >= 0x80) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else if (b == '\\' || (escapeQuote && b == '"')) {
            out += '\\';
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(b);
        }
        ++i;
    }
    return i;
}

}  // namespace

std::string Quoted(std::string_view text) {
    constexpr size_t kLongest = 40;
    std::string out = "\"";
    const size_t used = Escape(text, kLongest, true, out);
    out += '"';
    if (used < text.size()) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

std::string Shown(std::string_view name) {
    std::string out;
    Escape(name, name.size(), false, out);
    return out == name ? out : "\"" + out + "\"";
}

void RowProblems::Add(size_t line, std::string message) {
    if (shown_.size() < kShown) {
        shown_.emplace_back(line, std::move(message));
    }
    ++count_;
}

void RowProblems::Append(RowProblems&& later, size_t lineOffset) {
    for (auto& [line, message] : later.shown_) {
        if (shown_.size() < kShown) {
            shown_.emplace_back(line + lineOffset, std::move(message));
        }
    }
    count_ += later.count_;
}

void RowProblems::Print(const std::string& inputName, std::string& messages) const {
    for (const auto& [line, message] : shown_) {
        messages += inputName + ":" + std::to_string(line) + ": " + message + "\n";
    }
    if (count_ > shown_.size()) {
        messages += Said("and " + std::to_string(count_ - shown_.size()) + " more rows that cannot be read");
    }
}

void WriteError(const std::string& text) {
#ifdef _WIN32
    // A console shows UTF-8 bytes in its own code page: hand it the
    // characters. Redirected, the bytes go as they are.
    const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
        const std::wstring wide = Widened(text);
        DWORD written = 0;
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

std::string Said(const std::string& message) { return "ombrisk: " + message + "\n"; }

void Say(const std::string& message) { WriteError(Said(message)); }

#ifdef _WIN32
std::wstring Widened(std::string_view utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    }
    return wide;
}

std::string Narrowed(std::wstring_view wide) {
    if (wide.empty()) {
        return std::string();
    }
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
    }
    return utf8;
}

std::string WindowsError(unsigned long error) {
    switch (error) {
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            return "the pipe is closed (the program reading it has ended)";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "the disk is full";
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_FILENAME_EXCED_RANGE:
            return "not a valid file name";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "no such file or folder";
        case ERROR_ACCESS_DENIED:
            return "access is denied";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "another program has the file open";
        case ERROR_WRITE_PROTECT:
            return "the disk is write-protected";
        case ERROR_INVALID_HANDLE:
            return "not an open file";
        default:
            return "Windows error " + std::to_string(error);
    }
}
#endif

}  // namespace ombrisk_cli
