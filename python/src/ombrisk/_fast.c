/* The two passes that NumPy would make slowly for the package: instants to
 * serial day numbers, and the no-value figure to NaN. Not part of the
 * Ombrisk library, whose exports stay its two functions. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <string.h>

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

/* no_value_to_nan(buffer): every entry equal to 3.4e38 becomes NaN, in place. */
static PyObject *NoValueToNan(PyObject *self, PyObject *arg) {
    Py_buffer view;
    Py_ssize_t i, n;
    (void)self;
    if (PyObject_GetBuffer(arg, &view, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE | PyBUF_FORMAT) != 0) {
        return NULL;
    }
    if (view.itemsize != 8 || !IsFormat(&view, "d")) {
        PyErr_SetString(PyExc_TypeError, "no_value_to_nan needs a contiguous float64 buffer");
        PyBuffer_Release(&view);
        return NULL;
    }
    n = view.len / 8;
    Py_BEGIN_ALLOW_THREADS
    {
        double *x = (double *)view.buf;
        const double noValue = (double)3.4e38;
        const double nan = Py_NAN;
        for (i = 0; i < n; ++i) {
            if (x[i] == noValue) {
                x[i] = nan;
            }
        }
    }
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&view);
    Py_RETURN_NONE;
}

/* Reads a one-dimensional float64 buffer of any stride; 0 on success. */
static int GetDoubles(PyObject *obj, Py_buffer *view, const char *name) {
    if (PyObject_GetBuffer(obj, view, PyBUF_STRIDED_RO | PyBUF_FORMAT) != 0) {
        return -1;
    }
    if (view->ndim != 1 || view->itemsize != 8 || !IsFormat(view, "d")) {
        PyErr_Format(PyExc_TypeError, "%s needs a one-dimensional float64 buffer", name);
        PyBuffer_Release(view);
        return -1;
    }
    return 0;
}

/* count_nan(values) -> the number of NaN entries, without a mask the length
 * of the values. */
static PyObject *CountNan(PyObject *self, PyObject *arg) {
    Py_buffer view;
    Py_ssize_t i, n, count = 0;
    (void)self;
    if (GetDoubles(arg, &view, "count_nan") != 0) {
        return NULL;
    }
    n = view.shape[0];
    Py_BEGIN_ALLOW_THREADS
    {
        const char *p = (const char *)view.buf;
        for (i = 0; i < n; ++i, p += view.strides[0]) {
            double x;
            memcpy(&x, p, sizeof x);
            count += x != x;
        }
    }
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&view);
    return PyLong_FromSsize_t(count);
}

/* check_serials(serials, low, high) -> (index, ascending): the first entry
 * not in [low, high) (NaN never is), or -1, and whether the entries before
 * it never go down. */
static PyObject *CheckSerials(PyObject *self, PyObject *args) {
    PyObject *obj;
    double low, high;
    Py_buffer view;
    Py_ssize_t i, n, bad = -1;
    int ascending = 1;
    (void)self;
    if (!PyArg_ParseTuple(args, "Odd", &obj, &low, &high) || GetDoubles(obj, &view, "check_serials") != 0) {
        return NULL;
    }
    n = view.shape[0];
    Py_BEGIN_ALLOW_THREADS
    {
        const char *p = (const char *)view.buf;
        double previous = low;
        for (i = 0; i < n; ++i, p += view.strides[0]) {
            double x;
            memcpy(&x, p, sizeof x);
            if (!(x >= low && x < high)) {
                bad = i;
                break;
            }
            ascending &= x >= previous;
            previous = x;
        }
    }
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&view);
    return Py_BuildValue("nO", bad, ascending ? Py_True : Py_False);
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
    if (PyObject_GetBuffer(codesObj, &codes, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        return NULL;
    }
    if (PyObject_GetBuffer(keysObj, &keys, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyBuffer_Release(&codes);
        return NULL;
    }
    if (PyObject_GetBuffer(outObj, &out, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE | PyBUF_FORMAT) != 0) {
        PyBuffer_Release(&codes);
        PyBuffer_Release(&keys);
        return NULL;
    }
    n = codes.len / 8;
    if (codes.itemsize != 8 || keys.itemsize != 8 || out.itemsize != 8 || !IsFormat(&codes, "lq") ||
        !IsFormat(&keys, "lq") || !IsFormat(&out, "lq") || keys.len / 8 != n || out.len / 8 != n || groups < 0) {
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

static PyMethodDef kMethods[] = {
    {"datetime_to_serial", DatetimeToSerial, METH_VARARGS, "Instants since 1970 to serial day numbers."},
    {"no_value_to_nan", NoValueToNan, METH_O, "The no-value figure to NaN, in place."},
    {"count_nan", CountNan, METH_O, "The number of NaN entries."},
    {"group_order", GroupOrder, METH_VARARGS, "Rows by group, and by key within a group."},
    {"check_serials", CheckSerials, METH_VARARGS, "The first serial out of range, and whether they ascend."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "ombrisk._fast", NULL, -1, kMethods,
                                     NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__fast(void) { return PyModule_Create(&kModule); }
