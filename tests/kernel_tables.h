// The kernel tables under test: every table the build has, from the library's
// one list of them (kernels.cpp), so that the line adding an instruction set
// there puts it under every kernel test.
#ifndef OMBRISK_TESTS_KERNEL_TABLES_H
#define OMBRISK_TESTS_KERNEL_TABLES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kernels.h"

namespace ombrisk_test {

// Every table of the build, widest first, whether the CPU runs it or not.
inline std::vector<const ombrisk::Kernels*> BuildKernelTables() {
    const ombrisk::KernelList all = ombrisk::AllKernels();
    std::vector<const ombrisk::Kernels*> tables;
    for (int32_t k = 0; k < all.count; ++k) {
        tables.push_back(&all.first[k]);
    }
    return tables;
}

// The tables this CPU runs.
inline std::vector<const ombrisk::Kernels*> KernelTablesHere() {
    std::vector<const ombrisk::Kernels*> tables;
    for (const ombrisk::Kernels* k : BuildKernelTables()) {
        if (k->runsHere()) {
            tables.push_back(k);
        }
    }
    return tables;
}

// A test of one table (instantiated by OMBRISK_FOR_EACH_KERNEL_TABLE),
// skipped where the CPU cannot run it.
class KernelTableTest : public testing::TestWithParam<const ombrisk::Kernels*> {
protected:
    void SetUp() override {
        if (!GetParam()->runsHere()) {
            GTEST_SKIP() << "this CPU lacks the " << GetParam()->name << " instructions";
        }
    }
    const ombrisk::Kernels& Kernels() const { return *GetParam(); }
};

}  // namespace ombrisk_test

namespace ombrisk {
// A table in test names and messages: its name.
inline void PrintTo(const Kernels* kernels, std::ostream* out) { *out << kernels->name; }
}  // namespace ombrisk

// Runs the suite, a KernelTableTest, once for each table of the build.
#define OMBRISK_FOR_EACH_KERNEL_TABLE(Suite)                           \
    INSTANTIATE_TEST_SUITE_P(                                          \
        , Suite, testing::ValuesIn(ombrisk_test::BuildKernelTables()), \
        [](const testing::TestParamInfo<const ombrisk::Kernels*>& info) { return std::string(info.param->name); })

#endif
