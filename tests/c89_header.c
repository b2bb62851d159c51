/* Compiled as C89 only to prove that the public header is, and that its
 * version is the build's (project(VERSION) in CMakeLists.txt, which the DLL's
 * version resource carries too). */
#include "ombrisk.h"

#if OMBRISK_VERSION_MAJOR != OMBRISK_BUILD_MAJOR || OMBRISK_VERSION_MINOR != OMBRISK_BUILD_MINOR || \
    OMBRISK_VERSION_PATCH != OMBRISK_BUILD_PATCH
#error "OMBRISK_VERSION_* in ombrisk.h differ from project(VERSION) in CMakeLists.txt"
#endif

typedef void(OMBRISK_CALL *OmbriskFunction)(const double *, const double *, double *, int32_t, int32_t, int32_t);

OmbriskFunction ombrisk_c89_check(void) { return &Ombrisk; }
