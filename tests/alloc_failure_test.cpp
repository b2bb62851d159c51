// When the scratch array cannot be had, a call writes nothing: the caller's
// results stay exactly as they were. The library's calloc is made to fail
// from outside: by interposing calloc (Linux), or by patching the DLL's import
// of it (Windows).
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "ombrisk.h"
#include "series.h"

namespace {
std::atomic<bool> gFailCalloc{false};
std::atomic<int> gFailedCallocs{0};
}  // namespace

#if defined(_WIN32)
#include <windows.h>

namespace {

using CallocFn = void*(__cdecl*)(size_t, size_t);
CallocFn gRealCalloc = nullptr;

void* __cdecl FailingCalloc(size_t n, size_t size) {
    if (gFailCalloc) {
        ++gFailedCallocs;
        return nullptr;
    }
    return gRealCalloc(n, size);
}

// Points Ombrisk.dll's import of calloc at FailingCalloc.
bool PatchCallocImport() {
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleA("Ombrisk.dll"));
    if (base == nullptr) {
        return false;
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name != 0;
         ++imp) {
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "calloc") != 0) {
                continue;
            }
            DWORD old = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
            gRealCalloc = reinterpret_cast<CallocFn>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<decltype(slots->u1.Function)>(&FailingCalloc);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return true;
        }
    }
    return false;
}

}  // namespace

#else

extern "C" void* __libc_calloc(size_t n, size_t size);

// Interposes the C library's calloc for every module of this process.
extern "C" void* calloc(size_t n, size_t size) {
    if (gFailCalloc) {
        ++gFailedCallocs;
        return nullptr;
    }
    return __libc_calloc(n, size);
}

namespace {
bool PatchCallocImport() { return true; }
}  // namespace

#endif

namespace {

using namespace ombrisk_test;

TEST(AllocationFailure, SeparateArraysNeedNoAllocation) {
    ASSERT_TRUE(PatchCallocImport());
    const DailySeries s;
    for (int32_t endOnly : {0, 1}) {
        std::vector<double> want(s.dates.size(), kUntouched), got(s.dates.size(), kUntouched);
        Ombrisk(s.dates.data(), s.values.data(), want.data(), s.count(), 0, endOnly);
        Ombrisk2(s.dates.data(), s.values.data(), want.data(), s.count(), 1, endOnly, 2.0);
        gFailedCallocs = 0;
        gFailCalloc = true;
        Ombrisk(s.dates.data(), s.values.data(), got.data(), s.count(), 0, endOnly);
        Ombrisk2(s.dates.data(), s.values.data(), got.data(), s.count(), 1, endOnly, 2.0);
        gFailCalloc = false;
        EXPECT_EQ(gFailedCallocs, 0);
        for (size_t j = 0; j < want.size(); ++j) {
            ASSERT_TRUE(SameBits(got[j], want[j])) << "entry " << j;
        }
    }
}

// Results that start inside dates would overwrite dates still to be read:
// such a call breaks every date down into a scratch array first.
TEST(AllocationFailure, ResultsOverlappingDatesAreLeftAsTheCallerHadThem) {
    ASSERT_TRUE(PatchCallocImport());
    const DailySeries s;
    for (int32_t endOnly : {0, 1}) {
        std::vector<double> memory = s.dates;
        memory.push_back(kUntouched);
        const std::vector<double> before = memory;
        gFailedCallocs = 0;
        gFailCalloc = true;
        Ombrisk(memory.data(), s.values.data(), memory.data() + 1, s.count(), 0, endOnly);
        Ombrisk2(memory.data(), s.values.data(), memory.data() + 1, s.count(), 1, endOnly, 2.0);
        gFailCalloc = false;
        EXPECT_EQ(gFailedCallocs, 2) << "each call asks for its scratch array once";
        for (size_t j = 0; j < memory.size(); ++j) {
            ASSERT_TRUE(SameBits(memory[j], before[j])) << "entry " << j;
        }
        // With calloc back, the same call writes its figures.
        Ombrisk(memory.data(), s.values.data(), memory.data() + 1, s.count(), 0, endOnly);
        EXPECT_FALSE(SameBits(memory.back(), kUntouched));
    }
}

}  // namespace
