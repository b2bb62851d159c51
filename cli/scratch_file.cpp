#include "scratch_file.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ombrisk_cli {

#ifdef _WIN32

// The C runtime's tmpfile() makes its file in the root of the current
// drive, which a user without administrator rights may not write to: the
// user's own temporary folder instead, the file deleted by the system once
// its last handle is closed.
std::FILE* ScratchFile() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    wchar_t name[MAX_PATH];
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"omb", 0, name) == 0) {
        return nullptr;
    }
    // GetTempFileNameW made the file, empty, so that the name is ours.
    const HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) {
        _close(fd);
    }
    return file;
}

#else

// In TMPDIR, as the user's other tools put theirs (tmpfile() would take
// /tmp, which is often in memory), its name gone as soon as it is made.
std::FILE* ScratchFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string name = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    name += "/ombrisk-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return std::tmpfile();
    }
    unlink(name.c_str());
    std::FILE* file = fdopen(fd, "w+");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

#endif

}  // namespace ombrisk_cli
