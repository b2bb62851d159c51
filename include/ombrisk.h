/*
 * Ombrisk: period-by-period change figures of a dated series.
 *
 * Dates are serial day numbers held as doubles: day 0 is 30 December 1899,
 * day 2 is 1 January 1900, and the fraction is the time of day. Dates before
 * 15 October 1582 are read in the Julian calendar, later ones in the
 * Gregorian. The range is serial -2415019 (1 January 4713 BC) to 2145023242
 * (28 February 5874774); a date outside it, NaN or an infinity counts as the
 * nearest end. Entries are grouped into calendar months or calendar years by
 * their date, in the order given (consecutive entries with the same month
 * number, or the same year, form one period; dates are never sorted); every
 * period gets one figure in percent.
 *
 * What a caller can rely on, for both functions:
 *
 * - Arrays. dates, values and results each hold count doubles. A
 *   non-positive count reads and writes nothing (any pointer may then be
 *   null). Only results is written; any double in dates or values (NaN,
 *   infinities, subnormals) is read without a fault.
 * - Results are values. Each entry written is a plain double, the figure of
 *   its period: a number in percent, NaN or an infinity as the arithmetic
 *   gives them, or OMBRISK_NO_VALUE. Nothing points into the arrays after
 *   the call, and nothing is kept from one call to the next.
 * - Aliasing. dates and values may be the same array or overlap. results
 *   may be the same array as values: each period's base is then the figure
 *   already written for the period before, its end value still the
 *   caller's. results may overlap dates in any way: every date is read
 *   before a figure is written over it. Any other overlap of results with
 *   values gives the figures of the walk done period by period in entry
 *   order, each from its base and end value as they are when it is reached.
 * - Memory. A call allocates nothing, unless results starts inside dates
 *   (after its first entry): then it takes a scratch array of 4 bytes per
 *   entry from the C heap, and if that cannot be had it returns with
 *   results exactly as it was.
 * - Floating point. Each call works under the default environment (round
 *   to nearest, every exception masked, no flush-to-zero, no
 *   denormals-are-zero) whatever the caller set, raises no floating-point
 *   exception to the caller even with traps enabled, and returns with the
 *   caller's control and status words as it found them. So the figures are
 *   the same bits on every platform and on every call.
 * - Threads. Calls from any number of threads at once are independent as
 *   long as no call writes memory that another reads or writes.
 */
#ifndef OMBRISK_H
#define OMBRISK_H

#include <stdint.h>

/* The version of this header and of the library built with it (the same as
 * the build's and, in Ombrisk.dll, the version resource's). */
#define OMBRISK_VERSION_MAJOR 1
#define OMBRISK_VERSION_MINOR 0
#define OMBRISK_VERSION_PATCH 0

#if defined(_WIN32)
#define OMBRISK_CALL __cdecl
#if defined(OMBRISK_BUILDING)
#define OMBRISK_API __declspec(dllexport)
#elif defined(OMBRISK_STATIC)
#define OMBRISK_API
#else
#define OMBRISK_API __declspec(dllimport)
#endif
#else
#define OMBRISK_CALL
#if defined(OMBRISK_BUILDING) && defined(__GNUC__)
#define OMBRISK_API __attribute__((visibility("default")))
#else
#define OMBRISK_API
#endif
#endif

/* The figure written for a period that has no defined change (a divisor of
 * zero or NaN). Compare results against it with ==. The cast keeps it a
 * double where the host evaluates in extended precision (x87 with
 * FLT_EVAL_METHOD 2), or the bare literal would compare unequal. */
#define OMBRISK_NO_VALUE ((double)3.4e38)

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Relative change of each period, in percent:
 *   (values[end] / base - 1) * 100
 * where end is the period's last entry and base is the value at the last
 * entry of the previous period (for the first period: values[0]).
 * A base of +0, -0 or NaN gives OMBRISK_NO_VALUE.
 * byYear nonzero: periods are calendar years; zero: calendar months.
 * periodEndOnly nonzero: only each period's last entry of results is
 * written, the others keep their content; zero: every entry of the period.
 */
OMBRISK_API void OMBRISK_CALL Ombrisk(const double *dates, const double *values, double *results, int32_t count,
                                      int32_t byYear, int32_t periodEndOnly);

/*
 * Change of each period in value units, as a percentage of reference:
 *   (values[end] - base) / reference * 100
 * with periods, base and placement as for Ombrisk; a base of zero is an
 * ordinary number here. A reference of +0, -0 or NaN gives OMBRISK_NO_VALUE
 * for every period, and values is then not read: it may be null.
 */
OMBRISK_API void OMBRISK_CALL Ombrisk2(const double *dates, const double *values, double *results, int32_t count,
                                       int32_t byYear, int32_t periodEndOnly, double reference);

#ifdef __cplusplus
}
#endif

#endif /* OMBRISK_H */
