/* Writes ROWS ascending minute rows "YYYY-MM-DD HH:MM:SS,value" from 2000 to
 * standard output, fast enough to feed the program through a pipe:
 *     cc -O2 -o rows_gen bench/rows_gen.c && ./rows_gen 100000000 | ombrisk -
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int DaysIn(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

int main(int argc, char** argv) {
    const long long rows = argc > 1 ? atoll(argv[1]) : 10000000;
    static char buffer[1 << 20];
    size_t used = 0;
    int y = 2000, m = 1, d = 1, minute = 0;
    unsigned value = 1000000;
    unsigned long long state = 12;
    fputs("date,value\n", stdout);
    for (long long i = 0; i < rows; ++i) {
        if (used > sizeof buffer - 64) {
            fwrite(buffer, 1, used, stdout);
            used = 0;
        }
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        value += (unsigned)(state >> 60) % 3 == 0 ? 7 : 0;
        value -= (unsigned)(state >> 56) % 4 == 0 ? 5 : 0;
        used += (size_t)sprintf(buffer + used, "%04d-%02d-%02d %02d:%02d:00,%u.%04u\n", y, m, d, minute / 60,
                                minute % 60, value / 10000, value % 10000);
        if (++minute == 1440) {
            minute = 0;
            if (++d > DaysIn(y, m)) {
                d = 1;
                if (++m > 12) {
                    m = 1;
                    ++y;
                }
            }
        }
    }
    fwrite(buffer, 1, used, stdout);
    return 0;
}
