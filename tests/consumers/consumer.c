/* A program of someone else's that uses the installed library. */
#include <stdio.h>

#include "ombrisk.h"

int main(void) {
    const double dates[3] = {38383.0, 38411.0, 38412.0}; /* 31 Jan, 28 Feb, 1 Mar 2005 */
    const double values[3] = {80.0, 100.0, 150.0};
    double results[3];
    Ombrisk(dates, values, results, 3, 0, 0);
    if (results[0] != 0.0 || results[1] != 25.0 || results[2] != 50.0) {
        printf("wrong figures: %g %g %g\n", results[0], results[1], results[2]);
        return 1;
    }
    Ombrisk2(dates, values, results, 3, 0, 0, 40.0);
    if (results[2] != 125.0) {
        printf("wrong scaled figure: %g\n", results[2]);
        return 1;
    }
    printf("consumer ok\n");
    return 0;
}
