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

/* One instant: t units of unitNs nanoseconds since 1970. Whole days by floor
 * division, then the nanoseconds into the day; nothing overflows. */
static int ToSerial(int64_t t, int64_t unitsPerDay, int64_t daysPerUnit, int64_t unitNs, double *serial) {
    int64_t days, ns;
    if (t == INT64_MIN) {
        return NOT_A_TIME;
    }
    if (unitsPerDay > 0) {
        days = t / unitsPerDay;
        ns = t % unitsPerDay;
        if (ns < 0) {
            ns += unitsPerDay;
            days -= 1;
        }
        ns *= unitNs;
    } else {
        /* Far outside the range before the multiplication can overflow. */
        if (t < (FIRST_SERIAL - SERIAL_OF_1970) / daysPerUnit - 1) {
            return BEFORE_REFORM;
        }
        if (t > (LAST_SERIAL - SERIAL_OF_1970) / daysPerUnit + 1) {
            return AFTER_RANGE;
        }
        days = t * daysPerUnit;
        ns = 0;
    }
    if (days < FIRST_SERIAL - SERIAL_OF_1970) {
        return BEFORE_REFORM;
    }
    if (days > LAST_SERIAL - SERIAL_OF_1970) {
        return AFTER_RANGE;
    }
    /* The quotient rounded once, then the sum. */
    *serial = (double)(days + SERIAL_OF_1970) + (double)ns / 86400000000000.0;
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
    Py_ssize_t i, n, bad = -1;
    int status = CONVERTED;
    int64_t unitsPerDay = 0, daysPerUnit = 0;
    (void)self;

    if (!PyArg_ParseTuple(args, "OOL", &srcObj, &outObj, &unitNs)) {
        return NULL;
    }
    if (unitNs <= 0 || (NS_PER_DAY % unitNs != 0 && unitNs % NS_PER_DAY != 0)) {
        PyErr_SetString(PyExc_ValueError, "the time unit must divide a day or be whole days");
        return NULL;
    }
    if (NS_PER_DAY % unitNs == 0) {
        unitsPerDay = NS_PER_DAY / unitNs;
    } else {
        daysPerUnit = unitNs / NS_PER_DAY;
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
        for (i = 0; i < n; ++i, p += stride) {
            int64_t t;
            memcpy(&t, p, sizeof t);
            status = ToSerial(t, unitsPerDay, daysPerUnit, (int64_t)unitNs, &serials[i]);
            if (status != CONVERTED) {
                bad = i;
                break;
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
