/* A Windows host as users write one: loads Ombrisk.dll at run time, resolves
 * both functions by name and by ordinal, and calls them through cdecl
 * function pointers; on 32-bit also from a stack that is not 16-byte aligned,
 * which is all the 32-bit Windows ABI promises. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef void(__cdecl *OmbriskFn)(const double *, const double *, double *, int32_t, int32_t, int32_t);
typedef void(__cdecl *Ombrisk2Fn)(const double *, const double *, double *, int32_t, int32_t, int32_t, double);

static int passed;
static int failed;

static void Check(int ok, const char *what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s\n", what);
    }
}

#if defined(__i386__)
/* CallAtStackOffset(fn, offset, args, argBytes): copies argBytes of cdecl
 * arguments to the stack and calls fn with esp = offset (mod 16) at the call
 * instruction, where an aligned caller has 0. */
__asm__(
    ".text\n"
    ".globl _CallAtStackOffset\n"
    "_CallAtStackOffset:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 20(%ebp), %ecx\n"
    "    andl $-16, %esp\n"
    "    leal 15(%ecx), %edx\n"
    "    andl $-16, %edx\n"
    "    subl %edx, %esp\n"
    "    addl 12(%ebp), %esp\n"
    "    subl $16, %esp\n"
    "    movl %esp, %edi\n"
    "    movl 16(%ebp), %esi\n"
    "    cld\n"
    "    rep movsb\n"
    "    call *8(%ebp)\n"
    "    leal -8(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n");
void CallAtStackOffset(FARPROC fn, unsigned offset, const void *args, unsigned argBytes);

static unsigned PackArguments(unsigned char *args, const double *dates, const double *values, double *results,
                              int32_t count, int32_t byYear, int32_t periodEndOnly, const double *reference) {
    unsigned n = 0;
    memcpy(args + n, &dates, 4), n += 4;
    memcpy(args + n, &values, 4), n += 4;
    memcpy(args + n, &results, 4), n += 4;
    memcpy(args + n, &count, 4), n += 4;
    memcpy(args + n, &byYear, 4), n += 4;
    memcpy(args + n, &periodEndOnly, 4), n += 4;
    if (reference != NULL) {
        memcpy(args + n, reference, 8), n += 8;
    }
    return n;
}
#endif

int main(void) {
    /* 31 January, 28 February and 1 March 2005 at noon. */
    static const double dates[3] = {38383.5, 38411.5, 38412.5};
    static const double values[3] = {80.0, 100.0, 150.0};
    const double reference = 40.0;
    double results[3];
    double want1[3];
    double want2[3];
    HMODULE dll = LoadLibraryA("Ombrisk.dll");
    FARPROC byName1, byName2;
    OmbriskFn ombrisk;
    Ombrisk2Fn ombrisk2;

    if (dll == NULL) {
        printf("FAILED: LoadLibrary(Ombrisk.dll): error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    byName1 = GetProcAddress(dll, "Ombrisk");
    byName2 = GetProcAddress(dll, "Ombrisk2");
    Check(byName1 != NULL && byName2 != NULL, "both functions resolve by name");
    Check(byName1 == GetProcAddress(dll, MAKEINTRESOURCEA(1)), "Ombrisk is ordinal 1");
    Check(byName2 == GetProcAddress(dll, MAKEINTRESOURCEA(2)), "Ombrisk2 is ordinal 2");
    Check(GetProcAddress(dll, MAKEINTRESOURCEA(3)) == NULL, "there is no ordinal 3");
    if (byName1 == NULL || byName2 == NULL) {
        return 1;
    }
    ombrisk = (OmbriskFn)(void (*)(void))byName1;
    ombrisk2 = (Ombrisk2Fn)(void (*)(void))byName2;

    ombrisk(dates, values, results, 3, 0, 0);
    Check(results[0] == 0.0 && results[1] == 25.0 && results[2] == 50.0, "Ombrisk figures");
    memcpy(want1, results, sizeof results);
    ombrisk2(dates, values, results, 3, 0, 0, reference);
    Check(results[0] == 0.0 && results[1] == 50.0 && results[2] == 125.0, "Ombrisk2 figures");
    memcpy(want2, results, sizeof results);

#if defined(__i386__)
    {
        unsigned offset;
        for (offset = 0; offset < 16; offset += 4) {
            unsigned char args[32];
            unsigned n;
            char what[64];
            memset(results, 0, sizeof results);
            n = PackArguments(args, dates, values, results, 3, 0, 0, NULL);
            CallAtStackOffset(byName1, offset, args, n);
            sprintf(what, "Ombrisk with the stack off by %u", offset);
            Check(memcmp(results, want1, sizeof results) == 0, what);

            memset(results, 0, sizeof results);
            n = PackArguments(args, dates, values, results, 3, 0, 0, &reference);
            CallAtStackOffset(byName2, offset, args, n);
            sprintf(what, "Ombrisk2 with the stack off by %u", offset);
            Check(memcmp(results, want2, sizeof results) == 0, what);
        }
    }
#endif

    FreeLibrary(dll);
    printf("%d passed, %d failed\n", passed, failed);
    return failed != 0;
}
