/*
 * Ombrisk: period-by-period change figures of a dated series.
 *
 * Dates are serial day numbers held as doubles: day 0 is 30 December 1899,
 * day 2 is 1 January 1900, and the fraction is the time of day. Entries are
 * grouped into calendar months or calendar years by their date, in the order
 * given (consecutive entries with the same month number, or the same year,
 * form one period); every period gets one figure in percent.
 *
 * Both functions keep no state and may be called from any thread at once.
 * A non-positive count reads and writes nothing.
 */
#ifndef OMBRISK_H
#define OMBRISK_H

#include <stdint.h>

#if defined(_WIN32)
#  define OMBRISK_CALL __cdecl
#  if defined(OMBRISK_BUILDING)
#    define OMBRISK_API __declspec(dllexport)
#  elif defined(OMBRISK_STATIC)
#    define OMBRISK_API
#  else
#    define OMBRISK_API __declspec(dllimport)
#  endif
#else
#  define OMBRISK_CALL
#  if defined(OMBRISK_BUILDING) && defined(__GNUC__)
#    define OMBRISK_API __attribute__((visibility("default")))
#  else
#    define OMBRISK_API
#  endif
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
OMBRISK_API void OMBRISK_CALL Ombrisk(const double *dates,
                                      const double *values,
                                      double *results,
                                      int32_t count,
                                      int32_t byYear,
                                      int32_t periodEndOnly);

/*
 * Change of each period in value units, as a percentage of reference:
 *   (values[end] - base) / reference * 100
 * with periods, base and placement as for Ombrisk. A reference of +0, -0 or
 * NaN gives OMBRISK_NO_VALUE for every period (values is then not read).
 */
OMBRISK_API void OMBRISK_CALL Ombrisk2(const double *dates,
                                       const double *values,
                                       double *results,
                                       int32_t count,
                                       int32_t byYear,
                                       int32_t periodEndOnly,
                                       double reference);

#ifdef __cplusplus
}
#endif

#endif /* OMBRISK_H */
