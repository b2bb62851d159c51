// -o on POSIX systems: descriptors, mkstemp and rename, and signal
// handlers that remove the temporary file.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics.h"
#include "output_target.h"

namespace ombrisk_cli {

namespace {

// The temporary file that a signal must remove: written before the
// handlers can run, read only by them.
volatile std::sig_atomic_t gHasTemporary = 0;
char gTemporary[4096];

void Remember(const std::string& path) {
    gHasTemporary = 0;
    std::memset(gTemporary, 0, sizeof gTemporary);
    std::memcpy(gTemporary, path.data(), std::min(path.size(), sizeof gTemporary - 1));
    gHasTemporary = 1;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) { return path.substr(DirectoryOf(path).size()); }

bool gStandardOutputClosed = false;

std::string Why(int code) { return std::strerror(code); }

extern "C" void RemoveTemporaryAndDie(int signal) {
    // Only async-signal-safe calls: the default action then ends the
    // process as the signal would have, once this handler returns.
    if (gHasTemporary) {
        unlink(gTemporary);
    }
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

// Every signal that can be caught and whose default action ends the
// process, faults and the real-time signals among them.
sigset_t FatalSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                        SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS}) {
        sigaddset(&set, s);
    }
#ifdef SIGPOLL
    sigaddset(&set, SIGPOLL);
#endif
#ifdef SIGPWR
    sigaddset(&set, SIGPWR);
#endif
#ifdef SIGSTKFLT
    sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        sigaddset(&set, s);
    }
#endif
    return set;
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
    action.sa_mask = FatalSignals();
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction old;
        // A signal that the caller ignores stays ignored, and one that
        // someone else handles (a sanitizer) stays theirs.
        if (sigismember(&action.sa_mask, s) == 1 && sigaction(s, nullptr, &old) == 0 &&
            (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL) {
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
    if (IsOpen()) {
        return !failed_;  // opened early
    }
    if (IsStandardOutput()) {
        if (gStandardOutputClosed) {
            return Fail("it is closed");
        }
        handle_ = STDOUT_FILENO;
        return true;
    }
    struct stat st;
    if (lstat(path_.c_str(), &st) != 0) {
        if (errno == ENAMETOOLONG) {
            return Fail("its name is too long");
        }
        if (errno != ENOENT) {
            return Fail("cannot look at it", Why(errno));
        }
        const mode_t mask = umask(0);
        umask(mask);
        return OpenTemporary(path_, false, 0666 & ~mask);
    }
    std::string target = path_;
    if (S_ISLNK(st.st_mode)) {
        if (stat(path_.c_str(), &st) != 0) {
            return Fail("a symbolic link that leads nowhere", Why(errno));
        }
        // The link stays; the file it leads to is replaced. A pipe or a
        // device is opened through the link: /dev/stdout and >(...) lead to
        // "pipe:[...]", which has no path.
        char resolved[PATH_MAX];
        if (S_ISREG(st.st_mode)) {
            if (realpath(path_.c_str(), resolved) == nullptr || stat(resolved, &st) != 0) {
                return Fail("a symbolic link that leads nowhere", Why(errno));
            }
            target = resolved;
        }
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

bool OutputTarget::OpenEarly() {
    if (IsStandardOutput() || IsOpen()) {
        return false;
    }
    struct stat st;
    const bool absent = lstat(path_.c_str(), &st) != 0 && errno == ENOENT;
    if (!absent && (stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
        return false;
    }
    if (Open() && !InPlace()) {
        return true;
    }
    Discard();
    failed_ = false;
    error_.clear();
    return false;
}

void OutputTarget::Reserve(uint64_t bytes) {
#ifdef __linux__
    if (!IsOpen() || InPlace() || reserving_.joinable() || bytes == 0 ||
        bytes > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        return;
    }
    // Not posix_fallocate, which writes zeros where the file system cannot.
    // Writes meanwhile are safe: they go on from offset 0 whatever the size.
    const int fd = static_cast<int>(handle_);
    try {
        // Whether it takes the room or not, Commit cuts the file at what was written.
        reserving_ = std::thread([fd, bytes] { (void)fallocate(fd, 0, 0, static_cast<off_t>(bytes)); });
    } catch (const std::system_error&) {
        // No thread: no room taken ahead, which only costs time.
    }
#else
    (void)bytes;
#endif
}

bool OutputTarget::OpenTemporary(const std::string& finalPath, bool keepMode, unsigned mode) {
    CatchSignals();
    const char* const kSuffix = ".ombrisk-XXXXXX";
    std::string name =
        DirectoryOf(finalPath) + "." + Cut(BaseOf(finalPath), NAME_MAX - 1 - std::strlen(kSuffix), false) + kSuffix;
    // Blocked while the name is made and remembered, so that a signal
    // cannot leave it behind.
    const sigset_t block = FatalSignals();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &block, &old);
    const int fd = mkstemp(&name[0]);
    const int made = errno;
    if (fd >= 0) {
        Remember(name);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        return made == ENOENT ? Fail("its folder does not exist")
                              : Fail("cannot make a temporary file beside it", Why(made));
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
        written_ += static_cast<uint64_t>(n);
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
    const bool reserved = reserving_.joinable();
    if (reserved) {
        reserving_.join();
    }
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    ownsHandle_ = false;
    if (temporary_.empty()) {
        return close(fd) == 0 || Fail("close failed", Why(errno));
    }
    // Room taken and not written is given back, and whatever a failed
    // fallocate may have left past the end.
    if (reserved && ftruncate(fd, static_cast<off_t>(written_)) != 0) {
        const int code = errno;
        close(fd);
        DropTemporary(true);
        return Fail("write failed", Why(code));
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

void OutputTarget::DropTemporary(bool removeFile) {
    if (removeFile) {
        unlink(temporary_.c_str());
    }
    gHasTemporary = 0;
    temporary_.clear();
}

void OutputTarget::Discard() {
    if (reserving_.joinable()) {
        reserving_.join();
    }
    if (ownsHandle_) {
        close(static_cast<int>(handle_));
    }
    handle_ = -1;
    ownsHandle_ = false;
    if (!temporary_.empty()) {
        DropTemporary(true);
    }
}

}  // namespace ombrisk_cli
