// -o on Windows: the same rules in the forms that Windows has, with wide
// names, and a console handler that removes the temporary file.
#include <algorithm>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "diagnostics.h"
#include "output_target.h"

namespace ombrisk_cli {

namespace {

// The temporary file that Ctrl+C must remove: written before the handler
// can run, read only by it.
volatile std::sig_atomic_t gHasTemporary = 0;

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) { return path.substr(DirectoryOf(path).size()); }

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

// Windows takes no room ahead: the file is opened when it is written.
bool OutputTarget::OpenEarly() { return false; }

void OutputTarget::Reserve(uint64_t) {}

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
    // Wine reports a name past 255 characters as a missing folder.
    if (Widened(BaseOf(path_)).size() > 255) {
        return Fail("its name is too long");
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
    } else if (opened == ERROR_PATH_NOT_FOUND) {
        return Fail("its folder does not exist");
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
        // Room for the dot and ".ombrisk-PID-TICKS-ATTEMPT" in 255 units.
        const std::string name = DirectoryOf(finalPath) + "." + Cut(BaseOf(finalPath), 255 - 34, true) + ".ombrisk-" +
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

void OutputTarget::DropTemporary(bool removeFile) {
    if (removeFile) {
        DeleteFileW(Widened(temporary_).c_str());
    }
    gHasTemporary = 0;
    temporary_.clear();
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

}  // namespace ombrisk_cli
