// A temporary file that nobody else sees and that goes when it is closed,
// or when the program ends in any way: room on disk for bytes that can be
// read only once, such as a pipe's.
#ifndef OMBRISK_CLI_SCRATCH_FILE_H
#define OMBRISK_CLI_SCRATCH_FILE_H

#include <cstdio>

namespace ombrisk_cli {

// Open for reading and writing, in binary; null when none can be made.
std::FILE* ScratchFile();

}  // namespace ombrisk_cli

#endif
