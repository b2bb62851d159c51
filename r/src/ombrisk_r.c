/* The package's calls into the library: the calendar day of each index
 * stamp as the library's serial, the periods that the library finds, and
 * their figures. Everything R-shaped (checks with their messages, time
 * zones, xts objects) is in R/ombrisk.R. */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "exact_math.h" /* the NaN checks below need it as the library does */
#include "ombrisk.h"

/* 1970-01-01, R's day 0, as the library's serial. */
#define UNIX_DAY_SERIAL 25569
/* 15 October 1582 and 31 December 9999: from the first day on, the library
 * reads the Gregorian calendar, as R does; the last bounds what R labels. */
#define FIRST_SERIAL (-115858)
#define LAST_SERIAL 2958465
/* Seconds beyond any day of that range, within which DayOf is exact. */
#define SECONDS_LIMIT 1e15

enum { FINE = 0, NOT_FINITE = 1, GOES_BACK = 2, OUT_OF_RANGE = 3 };

/* floor(x) for |x| < 2^63, in line: without SSE4.1 floor() is a call. */
static double Floor(double x) {
    const int64_t whole = (int64_t)x;
    return (double)(whole - ((double)whole > x));
}

/* The day since 1970 of stamp t (seconds since 1970) on a clock offset
 * seconds ahead of UTC, in whole seconds: a stamp just before midnight stays
 * in its day. Exact: the whole seconds plus a whole offset are an integer
 * below 2^53, and the quotient's rounding (under 10^10 * 2^-53) is far from
 * the 1/86400 that could carry it across a whole day. */
static double DayOf(double t, double offset) { return Floor((Floor(t) + offset) / 86400.0); }

/* list(value, row, why): row is 0, or the 1-based row where why happened. */
static SEXP Outcome(SEXP value, R_xlen_t row, int why) {
    SEXP out = PROTECT(allocVector(VECSXP, 3));
    SET_VECTOR_ELT(out, 0, value);
    SET_VECTOR_ELT(out, 1, ScalarReal((double)row));
    SET_VECTOR_ELT(out, 2, ScalarInteger(why));
    UNPROTECT(1);
    return out;
}

/* Checks a stamp that starts a day: finite, within the range, and not before
 * the stamp above it. */
static int StampFault(double stamp, double above) {
    if (!(fabs(stamp) < SECONDS_LIMIT)) { /* NaN and infinities too */
        return NOT_FINITE;
    }
    return stamp < above ? GOES_BACK : FINE;
}

/* Where a day ends: the first second of the next, on a clock offset seconds
 * ahead. A stamp at or after the one above it and before its day's end is in
 * the same day (so finite and in range too): most rows need no more. Whole
 * numbers below 2^53 throughout, so a fused multiply-add gives the same. */
static double DayEnd(double day, double offset) { return (day + 1.0) * 86400.0 - offset; }

/* day_runs(t) -> list(list(first, day), row, why)
 * The runs of consecutive stamps t (seconds since 1970, UTC) in one UTC day:
 * the 1-based row where each starts and its day since 1970. A time zone's
 * offset is then looked up once a run, not once a row. */
static SEXP DayRuns(SEXP tObj) {
    const R_xlen_t n = XLENGTH(tObj);
    const double *t = REAL(tObj);
    R_xlen_t runs = 0, i, k = 0;
    double above = -INFINITY, end = -INFINITY;
    for (i = 0; i < n; above = t[i], ++i) {
        if (t[i] >= above && t[i] < end) {
            continue;
        }
        const int fault = StampFault(t[i], above);
        if (fault != FINE) {
            return Outcome(R_NilValue, i + 1, fault);
        }
        end = DayEnd(DayOf(t[i], 0.0), 0.0);
        ++runs;
    }
    SEXP first = PROTECT(allocVector(INTSXP, runs));
    SEXP days = PROTECT(allocVector(REALSXP, runs));
    for (i = 0, end = -INFINITY; i < n; ++i) {
        if (t[i] < end) {
            continue;
        }
        const double day = DayOf(t[i], 0.0);
        INTEGER(first)[k] = (int)(i + 1);
        REAL(days)[k] = day;
        end = DayEnd(day, 0.0);
        ++k;
    }
    SEXP value = PROTECT(allocVector(VECSXP, 2));
    SET_VECTOR_ELT(value, 0, first);
    SET_VECTOR_ELT(value, 1, days);
    SEXP out = Outcome(value, 0, FINE);
    UNPROTECT(3);
    return out;
}

/* serials(t, first, offsets) -> list(serials, row, why)
 * The library's serial of each stamp's calendar day on its own clock: rows
 * first[k] up to the next run's first are offsets[k] seconds ahead of UTC
 * (one run of offset 0 for UTC). */
static SEXP Serials(SEXP tObj, SEXP firstObj, SEXP offsetsObj) {
    const R_xlen_t n = XLENGTH(tObj), runs = XLENGTH(firstObj);
    const double *t = REAL(tObj);
    const int *first = INTEGER(firstObj);
    const double *offsets = REAL(offsetsObj);
    if (XLENGTH(offsetsObj) != runs || (n > 0 && (runs == 0 || first[0] != 1))) {
        error("serials: the runs must start at row 1, one offset each");
    }
    SEXP serials = PROTECT(allocVector(REALSXP, n));
    double *s = REAL(serials);
    double above = -INFINITY;
    R_xlen_t k;
    for (k = 0; k < runs; ++k) {
        const R_xlen_t from = first[k] - 1, to = k + 1 < runs ? first[k + 1] - 1 : n;
        const double offset = offsets[k];
        double serial = 0.0, end = -INFINITY;
        R_xlen_t i;
        if (from < 0 || to > n || from > to || !(fabs(offset) <= 2 * 86400) || offset != floor(offset)) {
            error("serials: run %lld is not within the rows, or its offset is not one", (long long)k + 1);
        }
        for (i = from; i < to; above = t[i], ++i) {
            if (!(t[i] >= above && t[i] < end)) {
                const int fault = StampFault(t[i], above);
                if (fault != FINE) {
                    UNPROTECT(1);
                    return Outcome(R_NilValue, i + 1, fault);
                }
                const double day = DayOf(t[i], offset);
                serial = day + UNIX_DAY_SERIAL;
                if (serial < FIRST_SERIAL || serial > LAST_SERIAL) {
                    UNPROTECT(1);
                    return Outcome(R_NilValue, i + 1, OUT_OF_RANGE);
                }
                end = DayEnd(day, offset);
            }
            s[i] = serial;
        }
    }
    SEXP out = Outcome(serials, 0, FINE);
    UNPROTECT(1);
    return out;
}

static int32_t RowCount(SEXP serials) {
    if (XLENGTH(serials) > INT32_MAX) {
        error("more than 2^31 - 1 rows: the library takes at most that many in one call");
    }
    return (int32_t)XLENGTH(serials);
}

/* Rows handed to the library at a time, and one more: what it marks stays
 * in the first-level cache. */
#define BLOCK 2048

/* period_ends(serials, by_year) -> the 1-based last row of each period.
 * The library finds them itself: with a reference of NaN it writes its
 * no-value figure at each period's last entry only and reads no values.
 * A block's last entry is a period's end only if it is not in one period
 * with the next block's first, so each block is handed over with that one. */
static SEXP PeriodEnds(SEXP serialsObj, SEXP byYearObj) {
    const int32_t n = RowCount(serialsObj);
    const int32_t byYear = asLogical(byYearObj) == TRUE;
    const double *serials = REAL(serialsObj);
    double marks[BLOCK + 1];
    int32_t *ends = NULL, count = 0, capacity = 0, from;
    for (from = 0; from < n; from += BLOCK) {
        const int32_t m = n - from > BLOCK ? BLOCK + 1 : n - from;
        const int32_t own = n - from > BLOCK ? BLOCK : m;
        int32_t j;
        for (j = 0; j < m; ++j) {
            marks[j] = 0.0;
        }
        Ombrisk2(serials + from, NULL, marks, m, byYear, 1, R_NaN);
        for (j = 0; j < own; ++j) {
            if (marks[j] != 0.0) {
                if (count == capacity) {
                    const int32_t more = capacity ? (capacity < INT32_MAX / 2 ? 2 * capacity : INT32_MAX) : 1024;
                    int32_t *grown = (int32_t *)realloc(ends, (size_t)more * sizeof *grown);
                    if (grown == NULL) {
                        free(ends);
                        error("no memory for the periods' ends");
                    }
                    ends = grown;
                    capacity = more;
                }
                ends[count++] = from + j + 1;
            }
        }
    }
    SEXP out = allocVector(INTSXP, count);
    int32_t k;
    for (k = 0; k < count; ++k) {
        INTEGER(out)[k] = ends[k];
    }
    free(ends);
    return out;
}

/* NA where the library gives no figure (a divisor of 0 or NaN) and where the
 * arithmetic gives NaN (an NA value at the period's end). */
static double Figure(double x) { return (ISNAN(x) || x == OMBRISK_NO_VALUE) ? NA_REAL : x; }

static void Call(const double *dates, const double *values, double *results, int32_t count, int32_t byYear,
                 int32_t endOnly, SEXP reference) {
    if (isNull(reference)) {
        Ombrisk(dates, values, results, count, byYear, endOnly);
    } else {
        Ombrisk2(dates, values, results, count, byYear, endOnly, REAL(reference)[0]);
    }
}

static void CheckValues(SEXP x, int32_t n, int columns, SEXP reference) {
    if (TYPEOF(x) != REALSXP || XLENGTH(x) != (R_xlen_t)n * columns) {
        error("the values must be doubles, one per row and column");
    }
    if (!isNull(reference) && (TYPEOF(reference) != REALSXP || XLENGTH(reference) != 1)) {
        error("reference must be NULL or one double");
    }
}

/* period_figures(serials, x, columns, ends, by_year, reference)
 * -> a matrix of each period's figure (a row per end) in each column of x.
 * The library works them out from the first row and the periods' ends alone:
 * one after the other, each end is a period of its own, whose base is the
 * end before it, and the first row is in the first period. */
static SEXP PeriodFigures(SEXP serialsObj, SEXP x, SEXP columnsObj, SEXP endsObj, SEXP byYearObj, SEXP reference) {
    const int32_t n = RowCount(serialsObj);
    const int columns = asInteger(columnsObj);
    const int32_t byYear = asLogical(byYearObj) == TRUE;
    const int32_t periods = (int32_t)XLENGTH(endsObj);
    const int *ends = INTEGER(endsObj);
    const double *serials = REAL(serialsObj);
    CheckValues(x, n, columns, reference);
    if (periods == INT32_MAX) {
        error("period_figures: the first row and the ends are one entry more than the library takes");
    }
    SEXP out = PROTECT(allocMatrix(REALSXP, periods, columns));
    if (periods == 0) {
        UNPROTECT(1);
        return out;
    }
    double *dates = (double *)R_alloc((size_t)periods + 1, sizeof(double));
    double *values = (double *)R_alloc((size_t)periods + 1, sizeof(double));
    double *figures = (double *)R_alloc((size_t)periods + 1, sizeof(double));
    int32_t k;
    for (k = 0; k < periods; ++k) {
        if (ends[k] < 1 || ends[k] > n || (k > 0 && ends[k] <= ends[k - 1])) {
            error("period_figures: the ends must ascend within the rows");
        }
    }
    dates[0] = serials[0];
    for (k = 0; k < periods; ++k) {
        dates[k + 1] = serials[ends[k] - 1];
    }
    int c;
    for (c = 0; c < columns; ++c) {
        const double *column = REAL(x) + (R_xlen_t)c * n;
        double *target = REAL(out) + (R_xlen_t)c * periods;
        values[0] = column[0];
        for (k = 0; k < periods; ++k) {
            values[k + 1] = column[ends[k] - 1];
        }
        Call(dates, values, figures, periods + 1, byYear, 0, reference);
        for (k = 0; k < periods; ++k) {
            target[k] = Figure(figures[k + 1]);
        }
    }
    UNPROTECT(1);
    return out;
}

/* row_figures(serials, x, columns, by_year, reference) -> a matrix of every
 * row's period's figure in each column of x: the library's own reading. */
static SEXP RowFigures(SEXP serialsObj, SEXP x, SEXP columnsObj, SEXP byYearObj, SEXP reference) {
    const int32_t n = RowCount(serialsObj);
    const int columns = asInteger(columnsObj);
    const int32_t byYear = asLogical(byYearObj) == TRUE;
    CheckValues(x, n, columns, reference);
    SEXP out = PROTECT(allocMatrix(REALSXP, n, columns));
    int c;
    for (c = 0; c < columns; ++c) {
        double *target = REAL(out) + (R_xlen_t)c * n;
        int32_t i;
        Call(REAL(serialsObj), REAL(x) + (R_xlen_t)c * n, target, n, byYear, 0, reference);
        for (i = 0; i < n; ++i) {
            target[i] = Figure(target[i]);
        }
    }
    UNPROTECT(1);
    return out;
}

static const R_CallMethodDef kCalls[] = {
    {"ombrisk_day_runs", (DL_FUNC)&DayRuns, 1},       {"ombrisk_serials", (DL_FUNC)&Serials, 3},
    {"ombrisk_period_ends", (DL_FUNC)&PeriodEnds, 2}, {"ombrisk_period_figures", (DL_FUNC)&PeriodFigures, 6},
    {"ombrisk_row_figures", (DL_FUNC)&RowFigures, 5}, {NULL, NULL, 0},
};

void attribute_visible R_init_ombrisk(DllInfo *dll) {
    R_registerRoutines(dll, NULL, kCalls, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
