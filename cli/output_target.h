// Where the output goes, and how it gets there without harm to what was
// there: a regular file (or a symbolic link to one) is replaced atomically
// by a temporary file beside it that keeps its permission bits; a character
// device or a FIFO is written in place; "-" is standard output. A file that
// is read-only is not replaced. The temporary file is removed on every
// failure and on every signal that would end the program (Ctrl+C on
// Windows).
#ifndef OMBRISK_CLI_OUTPUT_TARGET_H
#define OMBRISK_CLI_OUTPUT_TARGET_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace ombrisk_cli {

// Once, first thing: a standard stream that the caller closed is opened
// onto the null device, so that no file takes its number (a closed standard
// output is then reported as one when it is written to), and a size limit
// on files (SIGXFSZ) fails a write instead of killing the program.
void PrepareStandardStreams();

// The identity of a file, whatever path or link leads to it.
struct FileId {
    bool known = false;
    uint64_t device = 0;
    uint64_t file = 0;
    uint64_t size = 0;  // for a regular file, else 0
    bool operator==(const FileId& o) const { return known && o.known && device == o.device && file == o.file; }
};

FileId IdOfStream(std::FILE* stream);

class OutputTarget {
public:
    // `path`: what -o gave; empty or "-" is standard output.
    explicit OutputTarget(std::string path);
    ~OutputTarget();  // discards what was not committed
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    bool IsStandardOutput() const { return path_.empty() || path_ == "-"; }
    // Whether writing here would write over the file with this identity.
    bool Is(const FileId& file) const;
    // Standard output on a terminal (colours make sense).
    bool IsTerminal() const;

    // Each false return leaves a message in Error(); what was at the target
    // is then as it was (in place targets keep what was written).
    bool Open();
    // Open() ahead of time, only where it makes a temporary file (for a
    // regular file, or a name not yet taken) and succeeds; else nothing is
    // done, and Open() later says why. The file can then take its room
    // (Reserve) while the input is read.
    bool OpenEarly();
    bool IsOpen() const { return handle_ >= 0; }
    // Room for about this many bytes, taken on a thread of its own where
    // the system can (Linux) while the caller goes on: on a disk in memory,
    // making a page costs more than filling it, and this way it is not made
    // on the writing thread. Commit gives back what was not written. Once,
    // after Open; writes may come before the room is taken (they then wait
    // for the file's lock).
    void Reserve(uint64_t bytes);
    bool Write(const char* data, size_t size);
    bool Commit();
    void Discard();
    const std::string& Error() const { return error_; }
    // Once open: written straight to the target (standard output, a FIFO, a
    // device), so a failure cannot take back what went out.
    bool InPlace() const { return temporary_.empty(); }

private:
    bool Fail(const std::string& what, const std::string& why = std::string());
    bool OpenTemporary(const std::string& finalPath, bool keepMode, unsigned mode);
    // The start of `name` that fits in `most` units (bytes, or UTF-16 code
    // units), cut between characters: a temporary name made from a long
    // file name must still be a legal name.
    static std::string Cut(const std::string& name, size_t most, bool utf16Units);
    // Done with the temporary file: moved into place, or removed.
    void DropTemporary(bool removeFile);

    std::string path_;
    std::string final_;      // the file that the temporary file replaces
    std::string temporary_;  // empty: writing in place
    intptr_t handle_ = -1;   // a descriptor, or a Windows HANDLE
    bool ownsHandle_ = false;
    bool failed_ = false;
    uint64_t written_ = 0;
    std::thread reserving_;  // joined before the file is committed or dropped
    std::string error_;
};

}  // namespace ombrisk_cli

#endif
