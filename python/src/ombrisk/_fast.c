/* ombrisk._fast: the package's one route into the Ombrisk library, and the
 * three passes over a whole series that NumPy makes more slowly.
 *
 * The library is opened by ctypes (ombrisk/_library.py finds it), which hands
 * this module the addresses of Ombrisk and Ombrisk2 once, in bind(); every
 * call into the library is made from here, without the GIL:
 *   call          one call of Ombrisk or Ombrisk2 on three arrays (change());
 *   period_ends   the library's periods of a walk of rows, a block at a time;
 * and the three passes:
 *   datetime_to_serial  instants to serial day numbers in one pass, one
 *                       division a day (NumPy's datetime64 arithmetic makes
 *                       several whole-length passes);
 *   group_order   rows by group and by date within each group: a counting
 *                 pass, and a merge sort of each group that does not ascend.
 *                 np.lexsort((key, codes)) gives the same order, slower: on
 *                 2.5e7 rows of 10^4 groups, 2.2 s against 0.08 s in group
 *                 order, 10.3 s against 2.0 s shuffled (NumPy 1.24, one core);
 *   fill_runs     each period's figure on its run of rows, in place (see
 *                 there for np.repeat's cost).
 * The library's own exports stay its two functions. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define NS_PER_DAY INT64_C(86400000000000)
#define SERIAL_OF_1970 INT64_C(25569)
#define FIRST_SERIAL INT64_C(-115858)  /* 15 October 1582, the first Gregorian day */
#define LAST_SERIAL INT64_C(2145023242) /* 28 February 5874774, the library's last day */

enum { CONVERTED = 0, NOT_A_TIME = 1, BEFORE_REFORM = 2, AFTER_RANGE = 3 };

static int IsFormat(const Py_buffer *view, const char *codes) {
    const char *f = view->format != NULL ? view->format : "B";
    if (*f == '@' || *f == '=' || *f == '<') {
        ++f;
    }
    return f[0] != '\0' && f[1] == '\0' && strchr(codes, f[0]) != NULL;
}

/* Gets obj's one-dimensional buffer (flags: contiguous or strided, writable)
 * of 8-byte items of one of codes ("d" float64, "lq" int64); otherwise sets
 * a TypeError naming what. 0 on success, with the buffer held. */
static int GetWords(PyObject *obj, Py_buffer *view, int flags, const char *codes, const char *what) {
    if (PyObject_GetBuffer(obj, view, flags | PyBUF_FORMAT) != 0) {
        return -1;
    }
    if (view->ndim != 1 || view->itemsize != 8 || !IsFormat(view, codes)) {
        PyErr_Format(PyExc_TypeError, "%s must be a one-dimensional %s buffer", what,
                     codes[0] == 'd' ? "float64" : "int64");
        PyBuffer_Release(view);
        return -1;
    }
    return 0;
}

/* Instants are converted a block at a time: whole days and nanoseconds into
 * the day first, then the quotients and sums in a loop the compiler can
 * vectorise (packed division is the same IEEE division). */
#define BLOCK 256

typedef struct {
    int64_t unitsPerDay; /* the unit divides a day: this many make one */
    int64_t daysPerUnit; /* or it is whole days: this many */
    int64_t unitNs;
    /* The day last seen, as [dayStart, dayStart + unitsPerDay): sorted
     * instants need no division. */
    int64_t dayStart;
    int64_t day;
    int haveDay;
} Converter;

/* One instant: t units since 1970 as whole days since 1970 and nanoseconds
 * into the day (floor division); nothing overflows. */
static int Split(Converter *c, int64_t t, int64_t *days, int64_t *ns) {
    if (t == INT64_MIN) {
        return NOT_A_TIME;
    }
    if (c->unitsPerDay > 0) {
        /* t - dayStart, taken unsigned, is exact whenever t >= dayStart. */
        if (c->haveDay && t >= c->dayStart && (uint64_t)t - (uint64_t)c->dayStart < (uint64_t)c->unitsPerDay) {
            *days = c->day;
            *ns = (int64_t)((uint64_t)t - (uint64_t)c->dayStart) * c->unitNs;
        } else {
            int64_t d = t / c->unitsPerDay;
            int64_t rem = t % c->unitsPerDay;
            if (rem < 0) {
                rem += c->unitsPerDay;
                d -= 1;
            }
            /* The first day of datetime64[ns] starts before INT64_MIN. */
            c->haveDay = (uint64_t)t - (uint64_t)INT64_MIN >= (uint64_t)rem;
            if (c->haveDay) {
                c->day = d;
                c->dayStart = t - rem;
            }
            *days = d;
            *ns = rem * c->unitNs;
        }
    } else {
        /* Far outside the range before the multiplication can overflow. */
        if (t < (FIRST_SERIAL - SERIAL_OF_1970) / c->daysPerUnit - 1) {
            return BEFORE_REFORM;
        }
        if (t > (LAST_SERIAL - SERIAL_OF_1970) / c->daysPerUnit + 1) {
            return AFTER_RANGE;
        }
        *days = t * c->daysPerUnit;
        *ns = 0;
    }
    if (*days < FIRST_SERIAL - SERIAL_OF_1970) {
        return BEFORE_REFORM;
    }
    if (*days > LAST_SERIAL - SERIAL_OF_1970) {
        return AFTER_RANGE;
    }
    return CONVERTED;
}

/* The serials of the calendar days of contiguous instants in a unit that
 * divides a day: one division per new day, none for the other instants of a
 * day, which is all a sorted series pays. Returns the status, with the index
 * of the first entry that failed in *bad and whether the instants ascend. */
static int WholeDays(Converter *c, const int64_t *t, double *serials, Py_ssize_t n, Py_ssize_t *bad,
                     int *ascending) {
    /* The day [dayStart, dayStart + unitsPerDay) last met, and its serial. */
    uint64_t dayStart = 0;
    const uint64_t span = (uint64_t)c->unitsPerDay;
    double daySerial = 0.0;
    int haveDay = 0, up = 1;
    int64_t previous = INT64_MIN;
    Py_ssize_t i;
    for (i = 0; i < n; ++i) {
        const int64_t x = t[i];
        up &= x >= previous;
        previous = x;
        /* Unsigned, so that the difference is exact and cannot overflow. */
        if (haveDay && (uint64_t)x - dayStart < span) {
            serials[i] = daySerial;
            continue;
        }
        {
            int64_t days, ns;
            const int status = Split(c, x, &days, &ns);
            if (status != CONVERTED) {
                *bad = i;
                *ascending = up;
                return status;
            }
            /* Split's own check: the first day of datetime64[ns] starts before
             * INT64_MIN, and NaT must never fall inside a day. */
            haveDay = c->haveDay && c->dayStart != INT64_MIN;
            dayStart = (uint64_t)c->dayStart;
            daySerial = (double)(days + SERIAL_OF_1970);
            serials[i] = daySerial;
        }
    }
    *ascending = up;
    return CONVERTED;
}

/* WholeDays for instants known to ascend: each day's run is found by a
 * binary search for its first instant past the day and filled at once, so
 * that the instants in between are not even read. */
static int AscendingWholeDays(Converter *c, const int64_t *t, double *serials, Py_ssize_t n, Py_ssize_t *bad) {
    const uint64_t span = (uint64_t)c->unitsPerDay;
    Py_ssize_t i = 0;
    while (i < n) {
        int64_t days, ns;
        const int status = Split(c, t[i], &days, &ns);
        Py_ssize_t lo = i + 1, hi = n, j;
        if (status != CONVERTED) {
            *bad = i;
            return status;
        }
        {
            const double serial = (double)(days + SERIAL_OF_1970);
            /* t ascends from t[i] >= dayStart, so t[j] - dayStart, taken
             * unsigned, ascends too: the first j where it reaches span. */
            const uint64_t dayStart = (uint64_t)t[i] - (uint64_t)ns / (uint64_t)c->unitNs;
            while (lo < hi) {
                const Py_ssize_t mid = lo + (hi - lo) / 2;
                if ((uint64_t)t[mid] - dayStart < span) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            for (j = i; j < lo; ++j) {
                serials[j] = serial;
            }
        }
        i = lo;
    }
    return CONVERTED;
}

/* datetime_to_serial(src, out, unit_ns, whole_days) -> (status, index, ascending)
 * src: one-dimensional int64 buffer, any stride; out: contiguous float64 of
 * the same length. unit_ns divides a day or is a whole number of days.
 * whole_days false: the instant's serial (whole days plus the quotient of
 * the nanoseconds into the day); true: the whole days alone, the serial of
 * the instant's calendar day, which the library keys exactly.
 * Stops at the first entry that cannot be converted and returns its status
 * and index; (0, -1, ascending) when all were, ascending telling whether no
 * instant comes before the one preceding it. */
static PyObject *DatetimeToSerial(PyObject *self, PyObject *args) {
    PyObject *srcObj, *outObj;
    long long unitNs;
    int wholeDaysOnly;
    Py_buffer src, out;
    Py_ssize_t n, bad = -1;
    int status = CONVERTED, ascending = 1;
    Converter c;
    (void)self;

    if (!PyArg_ParseTuple(args, "OOLp", &srcObj, &outObj, &unitNs, &wholeDaysOnly)) {
        return NULL;
    }
    if (unitNs <= 0 || (NS_PER_DAY % unitNs != 0 && unitNs % NS_PER_DAY != 0)) {
        PyErr_SetString(PyExc_ValueError, "the time unit must divide a day or be whole days");
        return NULL;
    }
    memset(&c, 0, sizeof c);
    c.unitNs = unitNs;
    if (NS_PER_DAY % unitNs == 0) {
        c.unitsPerDay = NS_PER_DAY / unitNs;
    } else {
        c.daysPerUnit = unitNs / NS_PER_DAY;
    }
    if (PyObject_GetBuffer(srcObj, &src, PyBUF_STRIDED_RO | PyBUF_FORMAT) != 0) {
        return NULL;
    }
    if (PyObject_GetBuffer(outObj, &out, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE | PyBUF_FORMAT) != 0) {
        PyBuffer_Release(&src);
        return NULL;
    }
    if (src.ndim != 1 || src.itemsize != 8 || !IsFormat(&src, "lq") || out.itemsize != 8 || !IsFormat(&out, "d") ||
        out.len / 8 != src.shape[0]) {
        PyErr_SetString(PyExc_TypeError, "datetime_to_serial needs a 1-D int64 source and a float64 output of its length");
        PyBuffer_Release(&src);
        PyBuffer_Release(&out);
        return NULL;
    }
    n = src.shape[0];
    if (wholeDaysOnly && c.unitsPerDay > 0 && src.strides[0] == 8) {
        Py_BEGIN_ALLOW_THREADS
        status = WholeDays(&c, (const int64_t *)src.buf, (double *)out.buf, n, &bad, &ascending);
        Py_END_ALLOW_THREADS
        PyBuffer_Release(&src);
        PyBuffer_Release(&out);
        return Py_BuildValue("inO", status, bad, ascending ? Py_True : Py_False);
    }
    Py_BEGIN_ALLOW_THREADS
    {
        const char *p = (const char *)src.buf;
        const Py_ssize_t stride = src.strides[0];
        double *serials = (double *)out.buf;
        double wholeDays[BLOCK], dayNs[BLOCK];
        int64_t previous = INT64_MIN;
        Py_ssize_t start, j, m;
        for (start = 0; start < n && status == CONVERTED; start += BLOCK) {
            m = n - start < BLOCK ? n - start : BLOCK;
            for (j = 0; j < m; ++j, p += stride) {
                int64_t t, days, ns;
                memcpy(&t, p, sizeof t);
                ascending &= t >= previous;
                previous = t;
                status = Split(&c, t, &days, &ns);
                if (status != CONVERTED) {
                    bad = start + j;
                    m = j;
                    break;
                }
                wholeDays[j] = (double)(days + SERIAL_OF_1970);
                dayNs[j] = (double)ns;
            }
            if (wholeDaysOnly) {
                memcpy(serials + start, wholeDays, (size_t)m * sizeof(double));
            } else {
                /* The quotient rounded once, then the sum. */
                for (j = 0; j < m; ++j) {
                    serials[start + j] = wholeDays[j] + dayNs[j] / 86400000000000.0;
                }
            }
        }
    }
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&src);
    PyBuffer_Release(&out);
    return Py_BuildValue("inO", status, bad, ascending ? Py_True : Py_False);
}

/* A group's rows, sorted by key: the keys with their rows, merged in runs
 * that double (a stable sort, so rows of one key keep their order). */
typedef struct {
    int64_t key;
    int64_t row;
} KeyedRow;

static void MergeSort(KeyedRow *a, KeyedRow *scratch, Py_ssize_t n) {
    Py_ssize_t width, lo;
    KeyedRow *from = a, *to = scratch, *swap;
    for (width = 1; width < n; width *= 2) {
        for (lo = 0; lo < n; lo += 2 * width) {
            Py_ssize_t mid = lo + width < n ? lo + width : n;
            Py_ssize_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            Py_ssize_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                to[k++] = from[j].key < from[i].key ? from[j++] : from[i++];
            }
            while (i < mid) {
                to[k++] = from[i++];
            }
            while (j < hi) {
                to[k++] = from[j++];
            }
        }
        swap = from;
        from = to;
        to = swap;
    }
    if (from != a) {
        memcpy(a, from, (size_t)n * sizeof *a);
    }
}

/* group_order(codes, keys, groups, order_out) -> count
 * codes: int64 group of each row, 0 <= code < groups, or negative for none;
 * keys: int64 sort key of each row (its instant). Writes to order_out the
 * rows with a group, grouped by code in ascending order and within a group
 * by key, stably, and returns how many it wrote. Rows already grouped come
 * out without a sort of their own: a counting pass places every group, and
 * a group whose keys ascend as given is left as it is. */
static PyObject *GroupOrder(PyObject *self, PyObject *args) {
    PyObject *codesObj, *keysObj, *outObj;
    Py_ssize_t groups, n, i, g, placed = 0, longest = 0;
    Py_buffer codes, keys, out;
    Py_ssize_t *start = NULL;
    KeyedRow *buffer = NULL;
    int failed = 0;
    (void)self;
    if (!PyArg_ParseTuple(args, "OOnO", &codesObj, &keysObj, &groups, &outObj)) {
        return NULL;
    }
    if (GetWords(codesObj, &codes, PyBUF_C_CONTIGUOUS, "lq", "group_order: codes") != 0) {
        return NULL;
    }
    if (GetWords(keysObj, &keys, PyBUF_C_CONTIGUOUS, "lq", "group_order: keys") != 0) {
        PyBuffer_Release(&codes);
        return NULL;
    }
    if (GetWords(outObj, &out, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE, "lq", "group_order: order") != 0) {
        PyBuffer_Release(&codes);
        PyBuffer_Release(&keys);
        return NULL;
    }
    n = codes.len / 8;
    if (keys.len / 8 != n || out.len / 8 != n || groups < 0) {
        PyErr_SetString(PyExc_TypeError, "group_order needs int64 codes, keys and output of one length");
        failed = 1;
    } else {
        start = (Py_ssize_t *)PyMem_RawCalloc((size_t)groups + 1, sizeof *start);
        if (start == NULL) {
            PyErr_NoMemory();
            failed = 1;
        }
    }
    if (!failed) {
        const int64_t *code = (const int64_t *)codes.buf;
        const int64_t *key = (const int64_t *)keys.buf;
        int64_t *order = (int64_t *)out.buf;
        for (i = 0; i < n; ++i) {
            if (code[i] >= groups) {
                PyErr_SetString(PyExc_ValueError, "group_order: a code is not below the number of groups");
                failed = 1;
                break;
            }
            if (code[i] >= 0) {
                ++start[code[i] + 1];
            }
        }
        if (!failed) {
            for (g = 0; g < groups; ++g) {
                longest = start[g + 1] > longest ? start[g + 1] : longest;
                start[g + 1] += start[g];
            }
            placed = start[groups];
            buffer = (KeyedRow *)PyMem_RawMalloc((size_t)(2 * longest + 1) * sizeof *buffer);
            if (buffer == NULL) {
                PyErr_NoMemory();
                failed = 1;
            }
        }
        if (!failed) {
            Py_BEGIN_ALLOW_THREADS
            /* Counting pass: each row after the rows of its group before it. */
            for (i = 0; i < n; ++i) {
                if (code[i] >= 0) {
                    order[start[code[i]]++] = i;
                }
            }
            /* start[g] is now where group g + 1 begins. */
            for (g = 0; g < groups; ++g) {
                const Py_ssize_t lo = g == 0 ? 0 : start[g - 1], hi = start[g];
                Py_ssize_t j, m = hi - lo;
                int ascending = 1;
                for (j = 1; j < m && ascending; ++j) {
                    ascending = key[order[lo + j]] >= key[order[lo + j - 1]];
                }
                if (ascending) {
                    continue;
                }
                for (j = 0; j < m; ++j) {
                    buffer[j].key = key[order[lo + j]];
                    buffer[j].row = order[lo + j];
                }
                MergeSort(buffer, buffer + m, m);
                for (j = 0; j < m; ++j) {
                    order[lo + j] = buffer[j].row;
                }
            }
            Py_END_ALLOW_THREADS
        }
    }
    PyMem_RawFree(start);
    PyMem_RawFree(buffer);
    PyBuffer_Release(&codes);
    PyBuffer_Release(&keys);
    PyBuffer_Release(&out);
    return failed ? NULL : PyLong_FromSsize_t(placed);
}

/* fill_runs(results, bounds, figures): results[bounds[k]:bounds[k + 1]] =
 * figures[k] for every k, the runs given by ascending int64 bounds within
 * results. np.repeat(figures, np.diff(bounds)) gives the same, but makes an
 * array of the series' length first, then copied: for 10^7 rows in 1180
 * periods 26 ms and 10 ms against 5 ms here, which took series_change() from
 * 3.7 to about 7 ns an entry (bench/python_bench.py). */
static PyObject *FillRuns(PyObject *self, PyObject *args) {
    PyObject *resultsObj, *boundsObj, *figuresObj;
    Py_buffer results, bounds, figures;
    Py_ssize_t k, runs;
    int ok;
    (void)self;
    if (!PyArg_ParseTuple(args, "OOO", &resultsObj, &boundsObj, &figuresObj)) {
        return NULL;
    }
    if (GetWords(resultsObj, &results, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE, "d", "fill_runs: results") != 0) {
        return NULL;
    }
    if (GetWords(boundsObj, &bounds, PyBUF_C_CONTIGUOUS, "lq", "fill_runs: bounds") != 0) {
        PyBuffer_Release(&results);
        return NULL;
    }
    if (GetWords(figuresObj, &figures, PyBUF_C_CONTIGUOUS, "d", "fill_runs: figures") != 0) {
        PyBuffer_Release(&results);
        PyBuffer_Release(&bounds);
        return NULL;
    }
    runs = figures.len / 8;
    ok = bounds.len / 8 == runs + 1;
    if (ok) {
        const int64_t *b = (const int64_t *)bounds.buf;
        for (k = 0; k < runs && ok; ++k) {
            ok = b[k] >= 0 && b[k] <= b[k + 1] && b[k + 1] <= (int64_t)(results.len / 8);
        }
    }
    if (!ok) {
        PyErr_SetString(PyExc_ValueError, "fill_runs needs ascending bounds within the results, one more than "
                                          "the figures");
    } else {
        Py_BEGIN_ALLOW_THREADS
        {
            double *r = (double *)results.buf;
            const double *f = (const double *)figures.buf;
            const int64_t *b = (const int64_t *)bounds.buf;
            for (k = 0; k < runs; ++k) {
                const double figure = f[k];
                int64_t i;
                for (i = b[k]; i < b[k + 1]; ++i) {
                    r[i] = figure;
                }
            }
        }
        Py_END_ALLOW_THREADS
    }
    PyBuffer_Release(&results);
    PyBuffer_Release(&bounds);
    PyBuffer_Release(&figures);
    if (!ok) {
        return NULL;
    }
    Py_RETURN_NONE;
}

/* Whether any of n contiguous doubles is NaN. */
static int AnyNan(const double *x, Py_ssize_t n) {
    Py_ssize_t i = 0;
#if defined(__SSE2__)
    __m128d any = _mm_setzero_pd(), other = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4) {
        const __m128d v = _mm_loadu_pd(x + i), w = _mm_loadu_pd(x + i + 2);
        any = _mm_or_pd(any, _mm_cmpunord_pd(v, v));
        other = _mm_or_pd(other, _mm_cmpunord_pd(w, w));
    }
    if (_mm_movemask_pd(_mm_or_pd(any, other))) {
        return 1;
    }
#endif
    for (; i < n; ++i) {
        if (x[i] != x[i]) {
            return 1;
        }
    }
    return 0;
}

/* Whether n contiguous instants never go down. b < a is the sign of b - a
 * corrected for overflow, in unsigned arithmetic (defined, and a loop the
 * compiler vectorises, which it does not do for a signed compare of 64-bit
 * integers on SSE2). */
static int IsAscending(const int64_t *t, Py_ssize_t n) {
    Py_ssize_t i;
    uint64_t down = 0;
    for (i = 1; i < n; ++i) {
        const uint64_t a = (uint64_t)t[i - 1], b = (uint64_t)t[i], d = b - a;
        down |= d ^ ((b ^ a) & (d ^ b));
    }
    return (down >> 63) == 0;
}

/* The first of figures[from] .. figures[n - 1] that is not NaN, or n: the
 * library writes few of a block's entries, so most are skipped four at a time. */
static Py_ssize_t NextWritten(const double *figures, Py_ssize_t from, Py_ssize_t n) {
    Py_ssize_t i = from;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128d a = _mm_loadu_pd(figures + i), b = _mm_loadu_pd(figures + i + 2);
        if (_mm_movemask_pd(_mm_cmpord_pd(a, a)) | _mm_movemask_pd(_mm_cmpord_pd(b, b))) {
            break;
        }
    }
#endif
    for (; i < n; ++i) {
        if (figures[i] == figures[i]) {
            return i;
        }
    }
    return n;
}

/* The library's two functions (C linkage, the caller removes the arguments),
 * set once by bind() before any call. */
#if defined(_WIN32)
#define OMBRISK_CALL __cdecl
#else
#define OMBRISK_CALL
#endif
typedef void(OMBRISK_CALL *OmbriskFunction)(const double *, const double *, double *, int32_t, int32_t, int32_t);
typedef void(OMBRISK_CALL *Ombrisk2Function)(const double *, const double *, double *, int32_t, int32_t, int32_t,
                                             double);
static OmbriskFunction gOmbrisk = NULL;
static Ombrisk2Function gOmbrisk2 = NULL;

/* bind(ombrisk, ombrisk2): the addresses of the loaded library's functions. */
static PyObject *Bind(PyObject *self, PyObject *args) {
    unsigned long long first, second;
    (void)self;
    if (!PyArg_ParseTuple(args, "KK", &first, &second)) {
        return NULL;
    }
    if (first == 0 || second == 0) {
        PyErr_SetString(PyExc_ValueError, "bind: a function address of 0");
        return NULL;
    }
    gOmbrisk = (OmbriskFunction)(uintptr_t)first;
    gOmbrisk2 = (Ombrisk2Function)(uintptr_t)second;
    Py_RETURN_NONE;
}

static int Bound(void) {
    if (gOmbrisk == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "ombrisk._fast: the library is not bound (ombrisk._library binds it)");
        return 0;
    }
    return 1;
}

/* call(dates, values, results, by_year, end_only, reference) -> None
 * Ombrisk (reference None) or Ombrisk2 on contiguous float64 arrays of one
 * length of at most 2**31 - 1 entries; results writable. */
static PyObject *Call(PyObject *self, PyObject *args) {
    PyObject *datesObj, *valuesObj, *resultsObj, *referenceObj;
    int byYear, endOnly;
    double reference = 0.0;
    Py_buffer dates, values, results;
    Py_ssize_t n;
    PyObject *result = NULL;
    (void)self;
    if (!PyArg_ParseTuple(args, "OOOiiO", &datesObj, &valuesObj, &resultsObj, &byYear, &endOnly, &referenceObj) ||
        !Bound()) {
        return NULL;
    }
    if (referenceObj != Py_None) {
        reference = PyFloat_AsDouble(referenceObj);
        if (reference == -1.0 && PyErr_Occurred()) {
            return NULL;
        }
    }
    if (GetWords(datesObj, &dates, PyBUF_C_CONTIGUOUS, "d", "call: dates") != 0) {
        return NULL;
    }
    if (GetWords(valuesObj, &values, PyBUF_C_CONTIGUOUS, "d", "call: values") != 0) {
        PyBuffer_Release(&dates);
        return NULL;
    }
    if (GetWords(resultsObj, &results, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE, "d", "call: results") != 0) {
        PyBuffer_Release(&dates);
        PyBuffer_Release(&values);
        return NULL;
    }
    n = dates.len / 8;
    if (values.len / 8 != n || results.len / 8 != n || n > INT32_MAX) {
        PyErr_SetString(PyExc_ValueError, "call: dates, values and results of one length, at most 2**31 - 1");
    } else {
        const double *d = (const double *)dates.buf, *v = (const double *)values.buf;
        double *r = (double *)results.buf;
        if (n > 0) {
            Py_BEGIN_ALLOW_THREADS
            if (referenceObj == Py_None) {
                gOmbrisk(d, v, r, (int32_t)n, byYear != 0, endOnly != 0);
            } else {
                gOmbrisk2(d, v, r, (int32_t)n, byYear != 0, endOnly != 0, reference);
            }
            Py_END_ALLOW_THREADS
        }
        Py_INCREF(Py_None);
        result = Py_None;
    }
    PyBuffer_Release(&dates);
    PyBuffer_Release(&values);
    PyBuffer_Release(&results);
    return result;
}

/* Rows handed to the library at a time: their dates, values of 1 and the
 * figures stay in the first-level cache. */
#define WALK_BLOCK 2048

enum { WALKED = 0, UNSORTED = 4, NO_MEMORY = 5 };

typedef struct {
    int64_t *at;
    Py_ssize_t count, capacity;
} Steps;

static int Push(Steps *s, int64_t step) {
    if (s->count == s->capacity) {
        Py_ssize_t capacity = s->capacity ? 2 * s->capacity : 1024;
        int64_t *at = (int64_t *)PyMem_RawRealloc(s->at, (size_t)capacity * sizeof *at);
        if (at == NULL) {
            return 0;
        }
        s->at = at;
        s->capacity = capacity;
    }
    s->at[s->count++] = step;
    return 1;
}

static PyObject *StepsToBytes(const Steps *s) {
    return PyBytes_FromStringAndSize((const char *)s->at, (Py_ssize_t)(s->count * (Py_ssize_t)sizeof(int64_t)));
}

/* period_ends(by_year, dates, stamps, unit_ns, values, positions, check_order)
 *   -> (status, row, starts, ends, left_out)
 * The library's periods of a walk, found by the library itself a block of
 * rows at a time: it writes a period's figure at its last entry only, so
 * with values of 1 what it writes marks the ends, and two dates one after
 * the other across blocks are in one period exactly when it writes the
 * first of them no figure.
 * The walk: the rows at positions (int64) in that order, or all rows as
 * given when positions is None; their dates are dates[row] (float64) or, when
 * dates is None, the serials of the calendar days of stamps[row] (int64 in a
 * unit of unit_ns that divides a day). values (float64), unless None: rows
 * whose value is NaN are left out. check_order: stop with UNSORTED (4) when
 * an instant of stamps comes before the one walked before it.
 * starts and ends are bytes of int64 walk steps (positions of the walk, which
 * are the rows when positions is None), one of each per period. A stamp that
 * cannot be converted stops the walk with its status and row. */
static PyObject *PeriodEnds(PyObject *self, PyObject *args) {
    int byYear, checkOrder;
    long long unitNs;
    PyObject *datesObj, *stampsObj, *valuesObj, *positionsObj;
    Py_buffer dates, stamps, values, positions;
    int haveDates = 0, haveStamps = 0, haveValues = 0, havePositions = 0, status = WALKED, leftOut = 0;
    Py_ssize_t n = -1, m, badRow = -1;
    Steps starts = {NULL, 0, 0}, ends = {NULL, 0, 0};
    Converter c;
    PyObject *result = NULL;
    (void)self;
    if (!PyArg_ParseTuple(args, "iOOLOOp", &byYear, &datesObj, &stampsObj, &unitNs, &valuesObj, &positionsObj,
                          &checkOrder) ||
        !Bound()) {
        return NULL;
    }
    memset(&c, 0, sizeof c);
    if (datesObj != Py_None) {
        if (GetWords(datesObj, &dates, PyBUF_C_CONTIGUOUS, "d", "period_ends: dates") != 0) {
            goto done;
        }
        haveDates = 1;
        n = dates.len / 8;
    } else {
        if (GetWords(stampsObj, &stamps, PyBUF_C_CONTIGUOUS, "lq", "period_ends: stamps") != 0) {
            goto done;
        }
        haveStamps = 1;
        if (unitNs <= 0 || NS_PER_DAY % unitNs != 0) {
            PyErr_SetString(PyExc_TypeError, "period_ends: the stamps' unit must divide a day");
            goto done;
        }
        n = stamps.len / 8;
        c.unitNs = unitNs;
        c.unitsPerDay = NS_PER_DAY / unitNs;
    }
    if (valuesObj != Py_None) {
        if (GetWords(valuesObj, &values, PyBUF_C_CONTIGUOUS, "d", "period_ends: values") != 0) {
            goto done;
        }
        haveValues = 1;
        if (values.len / 8 != n) {
            PyErr_SetString(PyExc_ValueError, "period_ends: values must be one per row");
            goto done;
        }
    }
    m = n;
    if (positionsObj != Py_None) {
        Py_ssize_t k;
        if (GetWords(positionsObj, &positions, PyBUF_C_CONTIGUOUS, "lq", "period_ends: positions") != 0) {
            goto done;
        }
        havePositions = 1;
        m = positions.len / 8;
        for (k = 0; k < m; ++k) {
            const int64_t row = ((const int64_t *)positions.buf)[k];
            if (row < 0 || row >= n) {
                PyErr_SetString(PyExc_ValueError, "period_ends: a position outside the rows");
                goto done;
            }
        }
    }
    Py_BEGIN_ALLOW_THREADS
    {
        const OmbriskFunction ombrisk = gOmbrisk;
        const double *dateOf = haveDates ? (const double *)dates.buf : NULL;
        const int64_t *stampOf = haveStamps ? (const int64_t *)stamps.buf : NULL;
        const double *valueOf = haveValues ? (const double *)values.buf : NULL;
        const int64_t *rowOf = havePositions ? (const int64_t *)positions.buf : NULL;
        double blockDates[WALK_BLOCK], ones[WALK_BLOCK], figures[WALK_BLOCK];
        int64_t stepOf[WALK_BLOCK];
        double lastDate = 0.0, dayStartSerial = 0.0;
        uint64_t dayStart = 0;
        int haveDay = 0, haveLast = 0;
        int64_t lastStamp = INT64_MIN;
        Py_ssize_t step = 0, j;
        for (j = 0; j < WALK_BLOCK; ++j) {
            ones[j] = 1.0;
        }
        while (step < m && status == WALKED) {
            int k = 0, contiguous = 0;
            const double *walkDates = blockDates;
            const Py_ssize_t first = step;
            /* The common case first: the next rows as given, none left out. */
            if (rowOf == NULL) {
                const Py_ssize_t length = m - step < WALK_BLOCK ? m - step : WALK_BLOCK;
                contiguous = valueOf == NULL || !AnyNan(valueOf + step, length);
                if (contiguous) {
                    k = (int)length;
                    if (dateOf != NULL) {
                        walkDates = dateOf + step;
                    } else {
                        Py_ssize_t at = 0;
                        int up;
                        up = IsAscending(stampOf + step, length);
                        if (checkOrder && !(up && stampOf[step] >= lastStamp)) {
                            status = UNSORTED;
                            break;
                        }
                        status = up ? AscendingWholeDays(&c, stampOf + step, blockDates, length, &at)
                                    : WholeDays(&c, stampOf + step, blockDates, length, &at, &up);
                        if (status != CONVERTED) {
                            badRow = step + at;
                            break;
                        }
                        lastStamp = stampOf[step + length - 1];
                    }
                    step += length;
                }
            }
            for (; !contiguous && k < WALK_BLOCK && step < m; ++step) {
                const int64_t row = rowOf != NULL ? rowOf[step] : (int64_t)step;
                if (valueOf != NULL && valueOf[row] != valueOf[row]) {
                    leftOut = 1;
                    continue;
                }
                if (dateOf != NULL) {
                    blockDates[k] = dateOf[row];
                } else {
                    const int64_t t = stampOf[row];
                    if (checkOrder && t < lastStamp) {
                        status = UNSORTED;
                        break;
                    }
                    lastStamp = t;
                    if (!(haveDay && (uint64_t)t - dayStart < (uint64_t)c.unitsPerDay)) {
                        int64_t days, ns;
                        const int s = Split(&c, t, &days, &ns);
                        if (s != CONVERTED) {
                            status = s;
                            badRow = (Py_ssize_t)row;
                            break;
                        }
                        haveDay = c.haveDay && c.dayStart != INT64_MIN;
                        dayStart = (uint64_t)c.dayStart;
                        dayStartSerial = (double)(days + SERIAL_OF_1970);
                    }
                    blockDates[k] = dayStartSerial;
                }
                stepOf[k++] = step;
            }
            if (status != WALKED || k == 0) {
                break;
            }
            for (j = 0; j < k; ++j) {
                figures[j] = Py_NAN;
            }
            ombrisk(walkDates, ones, figures, k, byYear, 1);
            {
                int goesOn = 0;
                if (haveLast) {
                    /* Does the period open at the end of the last block go on here? */
                    double pair[2], pairFigures[2] = {Py_NAN, Py_NAN};
                    pair[0] = lastDate;
                    pair[1] = walkDates[0];
                    ombrisk(pair, ones, pairFigures, 2, byYear, 1);
                    goesOn = pairFigures[0] != pairFigures[0];
                }
                if (goesOn) {
                    --ends.count;
                } else if (!Push(&starts, contiguous ? first : stepOf[0])) {
                    status = NO_MEMORY;
                    break;
                }
            }
            for (j = NextWritten(figures, 0, k); j < k; j = NextWritten(figures, j + 1, k)) {
                const int64_t end = contiguous ? first + j : stepOf[j];
                if (!Push(&ends, end) ||
                    (j + 1 < k && !Push(&starts, contiguous ? first + j + 1 : stepOf[j + 1]))) {
                    status = NO_MEMORY;
                    break;
                }
            }
            lastDate = walkDates[k - 1];
            haveLast = 1;
            if (!contiguous) {
                continue;
            }
            /* WholeDays keeps its own day; the row by row path starts afresh. */
            haveDay = 0;
        }
    }
    Py_END_ALLOW_THREADS
    if (status == NO_MEMORY) {
        PyErr_NoMemory();
        goto done;
    }
    {
        PyObject *startBytes = StepsToBytes(&starts), *endBytes = StepsToBytes(&ends);
        if (startBytes != NULL && endBytes != NULL) {
            result = Py_BuildValue("inOOO", status, badRow, startBytes, endBytes, leftOut ? Py_True : Py_False);
        }
        Py_XDECREF(startBytes);
        Py_XDECREF(endBytes);
    }
done:
    if (haveDates) {
        PyBuffer_Release(&dates);
    }
    if (haveStamps) {
        PyBuffer_Release(&stamps);
    }
    if (haveValues) {
        PyBuffer_Release(&values);
    }
    if (havePositions) {
        PyBuffer_Release(&positions);
    }
    PyMem_RawFree(starts.at);
    PyMem_RawFree(ends.at);
    return result;
}

static PyMethodDef kMethods[] = {
    {"bind", Bind, METH_VARARGS, "The addresses of the loaded library's Ombrisk and Ombrisk2."},
    {"call", Call, METH_VARARGS, "Ombrisk or Ombrisk2 on three float64 arrays, without the GIL."},
    {"period_ends", PeriodEnds, METH_VARARGS, "The library's periods of a walk, found by the library."},
    {"datetime_to_serial", DatetimeToSerial, METH_VARARGS, "Instants since 1970 to serial day numbers."},
    {"group_order", GroupOrder, METH_VARARGS, "Rows by group, and by key within a group."},
    {"fill_runs", FillRuns, METH_VARARGS, "Each run of results set to its figure."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "ombrisk._fast", NULL, -1, kMethods,
                                     NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__fast(void) { return PyModule_Create(&kModule); }
