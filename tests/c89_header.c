/* Compiled as C89 only to prove that the public header is. */
#include "ombrisk.h"

typedef void (OMBRISK_CALL *OmbriskFunction)(const double *, const double *, double *, int32_t, int32_t, int32_t);

OmbriskFunction ombrisk_c89_check(void) { return &Ombrisk; }
