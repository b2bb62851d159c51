#include "case_fold.h"

#ifdef _WIN32
#include <windows.h>

#include "diagnostics.h"
#else
#include <utf8proc.h>
#endif

namespace ombrisk_cli {

#ifdef _WIN32

namespace {

bool IsUtf8(std::string_view s) {
    return s.empty() ||
           MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0) > 0;
}

}  // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (!IsUtf8(a) || !IsUtf8(b)) {
        return a == b;
    }
    const std::wstring x = Widened(a), y = Widened(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
}

#else

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // The next character's capital, or past every code point a byte that
    // is not UTF-8.
    const auto next = [](std::string_view s, size_t& at) -> utf8proc_int32_t {
        const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + at);
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(s.size() - at), &c);
        if (n <= 0 || c < 0) {
            ++at;
            return 0x110000 + *p;
        }
        at += static_cast<size_t>(n);
        return utf8proc_toupper(c);
    };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (next(a, i) != next(b, j)) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

#endif

}  // namespace ombrisk_cli
