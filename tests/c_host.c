/* A plain C host: calls both functions through the public header. */
#include <stdio.h>

#include "ombrisk.h"

int main(void) {
    /* 31 January, 28 February and 1 March 2005 at noon. */
    const double dates[3] = {38383.5, 38411.5, 38412.5};
    const double values[3] = {80.0, 100.0, 0.0};
    double results[3];
    int failures = 0;

    Ombrisk(dates, values, results, 3, 0, 0);
    if (results[0] != 0.0 || results[1] != 25.0 || results[2] != -100.0) {
        printf("Ombrisk: %g %g %g\n", results[0], results[1], results[2]);
        ++failures;
    }
    Ombrisk2(dates, values, results, 3, 0, 0, 0.0);
    if (results[0] != OMBRISK_NO_VALUE || results[1] != OMBRISK_NO_VALUE || results[2] != OMBRISK_NO_VALUE) {
        printf("Ombrisk2: %g %g %g\n", results[0], results[1], results[2]);
        ++failures;
    }
    Ombrisk2(dates, values, results, 3, 1, 1, 40.0);
    if (results[2] != -200.0) {
        printf("Ombrisk2 by year: %g\n", results[2]);
        ++failures;
    }
    printf("%d passed, %d failed\n", 3 - failures, failures);
    return failures != 0;
}
