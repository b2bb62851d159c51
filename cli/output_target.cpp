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
volatile std::sig_atomic_t gHasTemporary = 0;

void Forget() { gHasTemporary = 0; }

#ifndef _WIN32
char gTemporary[4096];

void Remember(const std::string& path) {
    gHasTemporary = 0;
    std::memset(gTemporary, 0, sizeof gTemporary);
    std::memcpy(gTemporary, path.data(), std::min(path.size(), sizeof gTemporary - 1));
    gHasTemporary = 1;
}
#endif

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

bool OutputTarget::Fail(const std::string& what, const std::string& why) {
    if (!failed_) {
        error_ = "cannot write " + (IsStandardOutput() ? std::string("to standard output") : Shown(path_)) + ": " +
                 what + (why.empty() ? "" : ": " + why);
    }
    failed_ = true;
    return false;
}

void OutputTarget::DropTemporary(bool removeFile) {
    if (removeFile) {
#ifdef _WIN32
        DeleteFileW(Widened(temporary_).c_str());
#else
        unlink(temporary_.c_str());
#endif
    }
    Forget();
    temporary_.clear();
}

#ifndef _WIN32

namespace {

bool gStandardOutputClosed = false;

std::string Why(int code) { return std::strerror(code); }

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

void PrepareStandardStreams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
            gStandardOutputClosed = gStandardOutputClosed || fd == STDOUT_FILENO;
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
}

FileId IdOfStream(std::FILE* stream) {
    struct stat st;
    return fstat(fileno(stream), &st) == 0 ? IdOf(st) : FileId{};
}

bool OutputTarget::Is(const FileId& file) const {
    struct stat st;
    if (IsStandardOutput()) {
        return !gStandardOutputClosed && fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && IdOf(st) == file;
    }
    return stat(path_.c_str(), &st) == 0 && IdOf(st) == file;
}

bool OutputTarget::IsTerminal() const { return IsStandardOutput() && isatty(STDOUT_FILENO) == 1; }

bool OutputTarget::Open() {
    if (IsStandardOutput()) {
        if (gStandardOutputClosed) {
            return Fail("it is closed");
        }
        handle_ = STDOUT_FILENO;
        return true;
    }
    struct stat st;
    if (lstat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return Fail("cannot look at it", Why(errno));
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
            return Fail("a symbolic link that leads nowhere", Why(errno));
        }
        target = resolved;
    }
    if (S_ISREG(st.st_mode)) {
        // Replacing needs only the folder's permission; a file that its
        // owner made read-only (or that this user may not write) is kept.
        // Root may write anything, so for root no write bit at all counts.
        if ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) {
            return Fail("a read-only file, which -o does not replace");
        }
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
            return Fail("cannot open it", Why(errno));
        }
        if (fstat(fd, &opened) != 0 || !(S_ISCHR(opened.st_mode) || S_ISFIFO(opened.st_mode))) {
            close(fd);
            return Fail("it changed while being opened");
        }
        handle_ = fd;
        ownsHandle_ = true;
        return true;
    }
    return Fail(S_ISDIR(st.st_mode) ? "a directory"
                                    : "not a regular file, a character device or a FIFO, which are all it writes to");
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
        return Fail("cannot make a temporary file beside it", Why(made));
    }
    temporary_ = name;
    final_ = finalPath;
    handle_ = fd;
    ownsHandle_ = true;
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0 && keepMode) {
        const int code = errno;
        Discard();
        return Fail("cannot give the new file the old one's permissions", Why(code));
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
            return Fail("write failed", Why(errno));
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
        return close(fd) == 0 || Fail("close failed", Why(errno));
    }
    // On disk before it takes the old file's name: a crash after the rename
    // must not leave an empty file where the old one was.
    const int synced = fsync(fd) == 0 ? 0 : errno;
    const int closed = close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        const int code = synced != 0 ? synced : closed;
        DropTemporary(true);
        return Fail("write failed", Why(code));
    }
    if (rename(temporary_.c_str(), final_.c_str()) != 0) {
        const int code = errno;
        DropTemporary(true);
        return Fail("cannot move the new file into place", Why(code));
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

#else  // Windows: the same rules, in the forms that Windows has, with wide names.

namespace {

wchar_t gTemporaryWide[4096];

void Remember(const std::wstring& path) {
    gHasTemporary = 0;
    std::memset(gTemporaryWide, 0, sizeof gTemporaryWide);
    std::memcpy(gTemporaryWide, path.data(),
                std::min(path.size(), sizeof gTemporaryWide / sizeof gTemporaryWide[0] - 1) * sizeof(wchar_t));
    gHasTemporary = 1;
}

BOOL WINAPI RemoveTemporaryOnBreak(DWORD) {
    if (gHasTemporary) {
        DeleteFileW(gTemporaryWide);  // opened with FILE_SHARE_DELETE: gone at exit
    }
    return FALSE;
}

FileId IdOfHandle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    FileId id;
    if (h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(h, &info)) {
        id.known = true;
        id.device = info.dwVolumeSerialNumber;
        id.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    return id;
}

bool StandardOutputMissing(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }

}  // namespace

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

void PrepareStandardStreams() {}

FileId IdOfStream(std::FILE* stream) { return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))); }

bool OutputTarget::Is(const FileId& file) const {
    if (IsStandardOutput()) {
        return IdOfHandle(GetStdHandle(STD_OUTPUT_HANDLE)) == file;
    }
    const HANDLE h = CreateFileW(Widened(path_).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
        const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
        if (StandardOutputMissing(h)) {
            return Fail("it is closed");
        }
        _setmode(_fileno(stdout), _O_BINARY);
        handle_ = reinterpret_cast<intptr_t>(h);
        return true;
    }
    const std::wstring path = Widened(path_);
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(h);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            handle_ = reinterpret_cast<intptr_t>(h);
            ownsHandle_ = true;
            return true;
        }
        CloseHandle(h);
    }
    const DWORD opened = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return Fail("a directory");
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            return Fail("a read-only file, which -o does not replace");
        }
    } else if (opened != ERROR_FILE_NOT_FOUND && opened != ERROR_SUCCESS) {
        return Fail("cannot open it", WindowsError(opened));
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
        const std::wstring wide = Widened(name);
        gHasTemporary = 0;
        const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            Remember(wide);
            temporary_ = name;
            final_ = finalPath;
            handle_ = reinterpret_cast<intptr_t>(h);
            ownsHandle_ = true;
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return Fail("cannot make a temporary file beside it", WindowsError(GetLastError()));
        }
    }
    return Fail("cannot make a temporary file beside it", "every name tried is taken");
}

bool OutputTarget::Write(const char* data, size_t size) {
    if (failed_ || handle_ == -1) {
        return false;
    }
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    DWORD mode = 0;
    if (!ownsHandle_ && GetConsoleMode(h, &mode)) {
        // A console shows characters, not UTF-8 bytes; each write here ends
        // at a line end, so no character is cut in two.
        const std::wstring wide = Widened(std::string_view(data, size));
        DWORD written = 0;
        return WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0 ||
               Fail("write failed", WindowsError(GetLastError()));
    }
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) {
            return Fail("write failed", WindowsError(GetLastError()));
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
        return CloseHandle(h) != 0 || Fail("close failed", WindowsError(GetLastError()));
    }
    const bool flushed = FlushFileBuffers(h) != 0;
    const DWORD flushError = flushed ? ERROR_SUCCESS : GetLastError();
    const bool closed = CloseHandle(h) != 0;
    if (!flushed || !closed) {
        const DWORD error = !flushed ? flushError : GetLastError();
        DropTemporary(true);
        return Fail("write failed", WindowsError(error));
    }
    if (!MoveFileExW(Widened(temporary_).c_str(), Widened(final_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DropTemporary(true);
        return Fail("cannot move the new file into place", WindowsError(error));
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
