/* A 32-bit C host as most are built: C99 with x87 maths, where expressions
 * are evaluated in extended precision (FLT_EVAL_METHOD 2). The header's
 * no-value figure must still compare equal to what the library writes. */
#include <float.h>
#include <stdio.h>

#include "ombrisk.h"

int main(void) {
    /* 31 January and 28 February 2005: every base is zero. */
    const double dates[2] = {38383.0, 38411.0};
    const double values[2] = {0.0, 5.0};
    double results[2] = {1.0, 1.0};
    volatile double bare = 0.0;
    int failures = 0;

    /* Without excess precision this program shows nothing. */
    if (FLT_EVAL_METHOD != 2) {
        printf("FAILED: FLT_EVAL_METHOD is %d, not 2: not an x87 build\n", (int)FLT_EVAL_METHOD);
        return 1;
    }
    Ombrisk(dates, values, results, 2, 0, 0);
    if (!(results[0] == OMBRISK_NO_VALUE && results[1] == OMBRISK_NO_VALUE)) {
        printf("FAILED: Ombrisk results == OMBRISK_NO_VALUE\n");
        ++failures;
    }
    Ombrisk2(dates, values, results, 2, 0, 0, 0.0);
    if (results[0] != OMBRISK_NO_VALUE || results[1] != OMBRISK_NO_VALUE) {
        printf("FAILED: Ombrisk2 results != OMBRISK_NO_VALUE\n");
        ++failures;
    }
    /* The bare literal is a long double here, which is why the header casts. */
    bare = results[0];
    if (bare == 3.4e38) {
        printf("FAILED: the bare literal 3.4e38 compared equal: excess precision is not in effect\n");
        ++failures;
    }
    printf("%d failed\n", failures);
    return failures != 0;
}
