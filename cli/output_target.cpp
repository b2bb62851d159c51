#include "output_target.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "diagnostics.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ombrisk_cli {

namespace {

// The temporary file that a signal must remove: written before the
// handlers can run, read only by them.
char gTemporary[4096];
volatile std::sig_atomic_t gHasTemporary = 0;

void Forget() { gHasTemporary = 0; }

void Remember(const std::string& path) {
    gHasTemporary = 0;
    std::memset(gTemporary, 0, sizeof gTemporary);
    std::memcpy(gTemporary, path.data(), std::min(path.size(), sizeof gTemporary - 1));
    gHasTemporary = 1;
}

std::string DirectoryOf(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\:");
#else
    const size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) { return path.substr(DirectoryOf(path).size()); }

}  // namespace

OutputTarget::OutputTarget(std::string path) : path_(std::move(path)) {}

OutputTarget::~OutputTarget() { Discard(); }

bool OutputTarget::Fail(const std::string& what, int code) {
    if (!failed_) {
        error_ = "cannot write " + (IsStandardOutput() ? std::string("to standard output") : Shown(path_)) + ": " + what + (code != 0 ? std::string(": ") + std::strerror(code) : "");
    }
    failed_ = true;
    return false;
}

void OutputTarget::DropTemporary(bool removeFile) {
    if (removeFile) {
#ifdef _WIN32
        DeleteFileA(temporary_.c_str());
#else
        unlink(temporary_.c_str());
#endif
    }
    Forget();
    temporary_.clear();
}

#ifndef _WIN32

namespace {

extern "C" void RemoveTemporaryAndDie(int signal) {
    if (gHasTemporary) {
        unlink(gTemporary);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void CatchSignals() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, s);
    }
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal that the caller ignores stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            sigaction(s, &action, nullptr);
        }
    }
}

FileId IdOf(const struct stat& st) {
    FileId id;
    id.known = true;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.file = static_cast<uint64_t>(st.st_ino);
    id.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return id;
}

}  // namespace

FileId IdOfStream(std::FILE* stream) {
    struct stat st;
    return fstat(fileno(stream), &st) == 0 ? IdOf(st) : FileId{};
}

bool OutputTarget::Is(const FileId& file) const {
    struct stat st;
    if (IsStandardOutput()) {
        return fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && IdOf(st) == file;
    }
    return stat(path_.c_str(), &st) == 0 && IdOf(st) == file;
}

bool OutputTarget::IsTerminal() const { return IsStandardOutput() && isatty(STDOUT_FILENO) == 1; }

bool OutputTarget::Open() {
    if (IsStandardOutput()) {
        handle_ = STDOUT_FILENO;
        return true;
    }
    struct stat st;
    if (lstat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return Fail("cannot look at it", errno);
        }
        const mode_t mask = umask(0);
        umask(mask);
        return OpenTemporary(path_, false, 0666 & ~mask);
    }
    std::string target = path_;
    if (S_ISLNK(st.st_mode)) {
        // The link stays; the file it leads to is replaced.
        char resolved[PATH_MAX];
        if (realpath(path_.c_str(), resolved) == nullptr || stat(resolved, &st) != 0) {
            return Fail("a symbolic link that leads nowhere", errno);
        }
        target = resolved;
    }
    if (S_ISREG(st.st_mode)) {
        if (!OpenTemporary(target, true, st.st_mode & 07777)) {
            return false;
        }
        // Only root can give the file back to its owner; try, and set the
        // bits again, which a change of owner may clear.
        if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
            fchown(static_cast<int>(handle_), st.st_uid, st.st_gid) == 0) {
            fchmod(static_cast<int>(handle_), st.st_mode & 07777);
        }
        return true;
    }
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        struct stat opened;
        if (fd < 0) {
            return Fail("cannot open it", errno);
        }
        if (fstat(fd, &opened) != 0 || !(S_ISCHR(opened.st_mode) || S_ISFIFO(opened.st_mode))) {
            close(fd);
            return Fail("it changed while being opened", 0);
        }
        handle_ = fd;
        ownsHandle_ = true;
        return true;
    }
    return Fail(S_ISDIR(st.st_mode) ? "a directory"
                                    : "not a regular file, a character device or a FIFO, which are all it writes to",
                0);
}

bool OutputTarget::OpenTemporary(const std::string& finalPath, bool keepMode, unsigned mode) {
    CatchSignals();
    std::string name = DirectoryOf(finalPath) + "." + BaseOf(finalPath) + ".ombrisk-XXXXXX";
    // Blocked while the name is made and remembered, so that a signal
    // cannot leave it behind.
    sigset_t block, old;
    sigemptyset(&block);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&block, s);
    }
    sigprocmask(SIG_BLOCK, &block, &old);
    const int fd = mkstemp(&name[0]);
    const int made = errno;
    if (fd >= 0) {
        Remember(name);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        return Fail("cannot make a temporary file beside it", made);
    }
    temporary_ = name;
    final_ = finalPath;
    handle_ = fd;
    ownsHandle_ = true;
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0 && keepMode) {
        const int code = errno;
        Discard();
        return Fail("cannot give the new file the old one's permissions", code);
    }
    return true;
}

bool OutputTarget::Write(const char* data, size_t size) {
    if (failed_ || handle_ < 0) {
        return false;
    }
    while (size > 0) {
        const ssize_t n = write(static_cast<int>(handle_), data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail("write failed", errno);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputTarget::Commit() {
    if (failed_ || handle_ < 0) {
        return false;
    }
    if (!ownsHandle_) {
        return true;  // standard output
    }
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    ownsHandle_ = false;
    if (temporary_.empty()) {
        return close(fd) == 0 || Fail("close failed", errno);
    }
    // On disk before it takes the old file's name: a crash after the rename
    // must not leave an empty file where the old one was.
    const int synced = fsync(fd) == 0 ? 0 : errno;
    const int closed = close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        const int code = synced != 0 ? synced : closed;
        DropTemporary(true);
        return Fail("write failed", code);
    }
    if (rename(temporary_.c_str(), final_.c_str()) != 0) {
        const int code = errno;
        DropTemporary(true);
        return Fail("cannot move the new file into place", code);
    }
    DropTemporary(false);
    return true;
}

void OutputTarget::Discard() {
    if (ownsHandle_) {
        close(static_cast<int>(handle_));
    }
    handle_ = -1;
    ownsHandle_ = false;
    if (!temporary_.empty()) {
        DropTemporary(true);
    }
}

#else  // Windows: the same rules, in the forms that Windows has.

namespace {

BOOL WINAPI RemoveTemporaryOnBreak(DWORD) {
    if (gHasTemporary) {
        DeleteFileA(gTemporary);  // opened with FILE_SHARE_DELETE: gone at exit
    }
    return FALSE;
}

FileId IdOfHandle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    FileId id;
    if (h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)) {
        id.known = true;
        id.device = info.dwVolumeSerialNumber;
        id.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    return id;
}

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        default: return EIO;
    }
}

}  // namespace

FileId IdOfStream(std::FILE* stream) {
    return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

bool OutputTarget::Is(const FileId& file) const {
    if (IsStandardOutput()) {
        return IdOfHandle(GetStdHandle(STD_OUTPUT_HANDLE)) == file;
    }
    const HANDLE h = CreateFileA(path_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileId id = IdOfHandle(h);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
    }
    return id == file;
}

// ANSI colours are not sure to show on a Windows console.
bool OutputTarget::IsTerminal() const { return false; }

bool OutputTarget::Open() {
    if (IsStandardOutput()) {
        _setmode(_fileno(stdout), _O_BINARY);
        handle_ = reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
        return true;
    }
    const HANDLE h = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(h);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            handle_ = reinterpret_cast<intptr_t>(h);
            ownsHandle_ = true;
            return true;
        }
        CloseHandle(h);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        const DWORD attributes = GetFileAttributesA(path_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return Fail("a directory", 0);
        }
    }
    return OpenTemporary(path_, false, 0);
}

bool OutputTarget::OpenTemporary(const std::string& finalPath, bool, unsigned) {
    static bool installed = false;
    if (!installed) {
        installed = SetConsoleCtrlHandler(RemoveTemporaryOnBreak, TRUE) != 0;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = DirectoryOf(finalPath) + "." + BaseOf(finalPath) + ".ombrisk-" +
                                 std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) + "-" +
                                 std::to_string(attempt);
        const HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            Remember(name);
            temporary_ = name;
            final_ = finalPath;
            handle_ = reinterpret_cast<intptr_t>(h);
            ownsHandle_ = true;
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return Fail("cannot make a temporary file beside it", ErrnoOf(GetLastError()));
        }
    }
    return Fail("cannot make a temporary file beside it", EEXIST);
}

bool OutputTarget::Write(const char* data, size_t size) {
    if (failed_ || handle_ == -1) {
        return false;
    }
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data, chunk, &written, nullptr) || written == 0) {
            return Fail("write failed", ErrnoOf(GetLastError()));
        }
        data += written;
        size -= written;
    }
    return true;
}

bool OutputTarget::Commit() {
    if (failed_ || handle_ == -1) {
        return false;
    }
    if (!ownsHandle_) {
        return true;
    }
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    handle_ = -1;
    ownsHandle_ = false;
    if (temporary_.empty()) {
        return CloseHandle(h) != 0 || Fail("close failed", ErrnoOf(GetLastError()));
    }
    const bool flushed = FlushFileBuffers(h) != 0;
    const bool closed = CloseHandle(h) != 0;
    if (!flushed || !closed ||
        !MoveFileExA(temporary_.c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const int code = ErrnoOf(GetLastError());
        DropTemporary(true);
        return Fail("cannot move the new file into place", code);
    }
    DropTemporary(false);
    return true;
}

void OutputTarget::Discard() {
    if (ownsHandle_) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
    handle_ = -1;
    ownsHandle_ = false;
    if (!temporary_.empty()) {
        DropTemporary(true);
    }
}

#endif

}  // namespace ombrisk_cli
