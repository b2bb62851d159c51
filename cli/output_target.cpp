#include "output_target.h"

#include "diagnostics.h"

namespace ombrisk_cli {

OutputTarget::OutputTarget(std::string path) : path_(std::move(path)) {}

OutputTarget::~OutputTarget() { Discard(); }

bool OutputTarget::Fail(const std::string& what, const std::string& why) {
    if (!failed_) {
        error_ = "cannot write " + (IsStandardOutput() ? std::string("to standard output") : Shown(path_)) + ": " +
                 what + (why.empty() ? "" : ": " + why);
    }
    failed_ = true;
    return false;
}

std::string OutputTarget::Cut(const std::string& name, size_t most, bool utf16Units) {
    size_t used = 0, units = 0;
    while (used < name.size()) {
        const auto lead = static_cast<unsigned char>(name[used]);
        size_t length = 1;  // a byte that starts no character counts alone
        if (lead >= 0xC0) {
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            for (size_t k = 1; k < length; ++k) {
                if (used + k >= name.size() || (static_cast<unsigned char>(name[used + k]) & 0xC0) != 0x80) {
                    length = 1;
                    break;
                }
            }
        }
        const size_t cost = !utf16Units ? length : length == 4 ? 2 : 1;
        if (units + cost > most) {
            break;
        }
        units += cost;
        used += length;
    }
    return name.substr(0, used);
}

}  // namespace ombrisk_cli
