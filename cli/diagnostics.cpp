#include "diagnostics.h"

#include <cstdio>

namespace ombrisk_cli {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    size_t n;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + n > s.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (size_t k = i + 2; k < i + n; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) {
            return 0;
        }
    }
    return n;
}

// Appends up to `limit` characters of `text` escaped; returns the bytes used.
size_t Escape(std::string_view text, size_t limit, bool escapeQuote, std::string& out) {
    size_t i = 0;
    for (size_t chars = 0; i < text.size() && chars < limit; ++chars) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            if (const size_t n = Utf8Length(text, i); n > 0) {
                out.append(text.substr(i, n));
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

void RowProblems::Print(const std::string& inputName) const {
    for (const auto& [line, message] : shown_) {
        const std::string text = inputName + ":" + std::to_string(line) + ": " + message + "\n";
        std::fputs(text.c_str(), stderr);
    }
    if (count_ > shown_.size()) {
        Say("and " + std::to_string(count_ - shown_.size()) + " more rows that cannot be read");
    }
}

void Say(const std::string& message) {
    const std::string text = "ombrisk: " + message + "\n";
    std::fputs(text.c_str(), stderr);
}

}  // namespace ombrisk_cli
