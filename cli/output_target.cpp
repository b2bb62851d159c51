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

}  // namespace ombrisk_cli
