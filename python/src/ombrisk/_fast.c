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

/* datetime_to_serial(src, out, unit_ns) -> (status, index)
 * src: one-dimensional int64 buffer, any stride; out: contiguous float64 of
 * the same length. unit_ns divides a day or is a whole number of days.
 * Stops at the first entry that cannot be converted and returns its status
 * and index; (0, -1) when all were. */
static PyObject *DatetimeToSerial(PyObject *self, PyObject *args) {
    PyObject *srcObj, *outObj;
    long long unitNs;
    Py_buffer src, out;
    Py_ssize_t n, bad = -1;
    int status = CONVERTED;
    Converter c;
    (void)self;

    if (!PyArg_ParseTuple(args, "OOL", &srcObj, &outObj, &unitNs)) {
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
        Py_ssize_t start, j, m;
        for (start = 0; start < n && status == CONVERTED; start += BLOCK) {
            m = n - start < BLOCK ? n - start : BLOCK;
            for (j = 0; j < m; ++j, p += stride) {
                int64_t t, days, ns;
                memcpy(&t, p, sizeof t);
                status = Split(&c, t, &days, &ns);
                if (status != CONVERTED) {
                    bad = start + j;
                    m = j;
                    break;
                }
                wholeDays[j] = (double)(days + SERIAL_OF_1970);
                dayNs[j] = (double)ns;
            }
            /* The quotient rounded once, then the sum. */
            for (j = 0; j < m; ++j) {
                serials[start + j] = wholeDays[j] + dayNs[j] / 86400000000000.0;
            }
        }
    }
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&src);
    PyBuffer_Release(&out);
    return Py_BuildValue("in", status, bad);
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

static PyMethodDef kMethods[] = {
    {"datetime_to_serial", DatetimeToSerial, METH_VARARGS, "Instants since 1970 to serial day numbers."},
    {"no_value_to_nan", NoValueToNan, METH_O, "The no-value figure to NaN, in place."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "ombrisk._fast", NULL, -1, kMethods,
                                     NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__fast(void) { return PyModule_Create(&kModule); }
