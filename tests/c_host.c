/* A plain C host: calls both functions through the public header, then
 * replays the table of calls that the other languages' hosts replay (every
 * figure to its bits, worked out apart from the library), on whatever CPU
 * this build is for.
 *
 *   c_host cases.txt */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ombrisk.h"

enum { kMaxCount = 64, kMaxLine = 4096 };

static int failures;

static double FromBits(const char *hex) {
    const uint64_t q = strtoull(hex, NULL, 16);
    double x;
    memcpy(&x, &q, sizeof x);
    return x;
}

static uint64_t ToBits(double x) {
    uint64_t q;
    memcpy(&q, &x, sizeof q);
    return q;
}

/* One line of the table: name function byYear periodEndOnly reference count
 * dates... values... expected..., doubles as their 64 bits in hex. */
static int RunCase(char *line) {
    char *field[6 + 3 * kMaxCount];
    int n = 0;
    char *token;
    for (token = strtok(line, " \n"); token != NULL; token = strtok(NULL, " \n")) {
        if (n == (int)(sizeof field / sizeof field[0])) {
            printf("FAILED: a case with more than %d entries\n", kMaxCount);
            return 0;
        }
        field[n++] = token;
    }
    if (n < 6) {
        printf("FAILED: a case with %d fields\n", n);
        return 0;
    }
    {
        const int function = atoi(field[1]);
        const int32_t byYear = atoi(field[2]);
        const int32_t periodEndOnly = atoi(field[3]);
        const double reference = FromBits(field[4]);
        const int32_t count = atoi(field[5]);
        double dates[kMaxCount];
        double values[kMaxCount];
        double results[kMaxCount];
        int32_t i;
        if (count < 1 || count > kMaxCount || n != 6 + 3 * count) {
            printf("FAILED: %s: wrong number of fields\n", field[0]);
            return 0;
        }
        for (i = 0; i < count; ++i) {
            dates[i] = FromBits(field[6 + i]);
            values[i] = FromBits(field[6 + count + i]);
            results[i] = -7777.0; /* what the table expects where nothing is written */
        }
        if (function == 1) {
            Ombrisk(dates, values, results, count, byYear, periodEndOnly);
        } else {
            Ombrisk2(dates, values, results, count, byYear, periodEndOnly, reference);
        }
        for (i = 0; i < count; ++i) {
            const uint64_t expected = ToBits(FromBits(field[6 + 2 * count + i]));
            if (ToBits(results[i]) != expected) {
                printf("FAILED: %s: results[%d] is %016llX, expected %016llX\n", field[0], (int)i,
                       (unsigned long long)ToBits(results[i]), (unsigned long long)expected);
                ++failures;
            }
        }
    }
    return 1;
}

int main(int argc, char **argv) {
    /* 31 January, 28 February and 1 March 2005 at noon. */
    const double dates[3] = {38383.5, 38411.5, 38412.5};
    const double values[3] = {80.0, 100.0, 0.0};
    double results[3];
    char line[kMaxLine];
    int cases = 0;
    FILE *table;

    if (argc != 2) {
        printf("usage: c_host cases.txt\n");
        return 2;
    }
    Ombrisk(dates, values, results, 3, 0, 0);
    if (results[0] != 0.0 || results[1] != 25.0 || results[2] != -100.0) {
        printf("FAILED: Ombrisk: %g %g %g\n", results[0], results[1], results[2]);
        ++failures;
    }
    Ombrisk2(dates, values, results, 3, 0, 0, 0.0);
    if (results[0] != OMBRISK_NO_VALUE || results[1] != OMBRISK_NO_VALUE || results[2] != OMBRISK_NO_VALUE) {
        printf("FAILED: Ombrisk2: %g %g %g\n", results[0], results[1], results[2]);
        ++failures;
    }
    Ombrisk2(dates, values, results, 3, 1, 1, 40.0);
    if (results[2] != -200.0) {
        printf("FAILED: Ombrisk2 by year: %g\n", results[2]);
        ++failures;
    }

    table = fopen(argv[1], "r");
    if (table == NULL) {
        printf("FAILED: cannot open %s\n", argv[1]);
        return 1;
    }
    while (fgets(line, sizeof line, table) != NULL) {
        if (strchr(line, '\n') == NULL && !feof(table)) {
            printf("FAILED: a line longer than %d bytes\n", kMaxLine - 1);
            ++failures;
            break;
        }
        if (line[0] == '#' || line[0] == '\n' || line[0] == '\0') {
            continue;
        }
        if (!RunCase(line)) {
            ++failures;
            break;
        }
        ++cases;
    }
    fclose(table);
    if (cases == 0) {
        printf("FAILED: no cases read\n");
        ++failures;
    }
    printf("%d cases, %d failed\n", cases, failures);
    return failures != 0;
}
