// The ombrisk program end to end, as a user runs it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostile_inputs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ombrisk_test::HostileInput;
using ombrisk_test::HostileInputs;
using ombrisk_test::Utf16;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Result {
    int exit = -1;   // the exit status, or -1 when killed
    int signal = 0;  // the signal that killed it
    std::string out;
    std::string err;
};

// How the program is started, beyond its arguments.
struct Launch {
    std::string stdinPath = "/dev/null";
    enum class Stdout { File, Closed, ReadOnly, Pipe } stdoutIs = Stdout::File;
    rlim_t fileLimit = RLIM_INFINITY;  // RLIMIT_FSIZE
    rlim_t stackLimit = 0;             // RLIMIT_STACK, the size of a new thread's stack; 0: as it is
    std::string directory;             // to run in; empty: the test's directory
    bool noCoreFile = false;           // RLIMIT_CORE 0, for signals that dump one
};

// A scratch directory per test, under the test framework's temporary
// directory, in which the program runs.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = (fs::path(::testing::TempDir()) /
                ("ombrisk-cli-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name()))
                   .string();
        fs::remove_all(dir_);
        ASSERT_TRUE(fs::create_directories(dir_));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    pid_t Start(const std::vector<std::string>& args, const Launch& launch = Launch()) {
        std::vector<std::string> all = {OMBRISK_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        const std::string out = Path(".out"), err = Path(".err");
        const std::string directory = launch.directory.empty() ? dir_ : launch.directory;
        Spit(out, "");
        int pipeEnds[2] = {-1, -1};
        if (launch.stdoutIs == Launch::Stdout::Pipe) {
            EXPECT_EQ(pipe(pipeEnds), 0);
        }
        // Only calls that are safe after fork in a program with threads.
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open(launch.stdinPath.c_str(), O_RDONLY);
            const int o =
                open(out.c_str(), launch.stdoutIs == Launch::Stdout::ReadOnly ? O_RDONLY : O_WRONLY | O_TRUNC);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(pipeEnds[1] >= 0 ? pipeEnds[1] : o, 1) < 0 ||
                dup2(e, 2) < 0 || chdir(directory.c_str()) != 0) {
                _exit(126);
            }
            if (launch.stdoutIs == Launch::Stdout::Closed) {
                close(1);
            }
            const struct rlimit file = {launch.fileLimit, launch.fileLimit};
            const struct rlimit stack = {launch.stackLimit, launch.stackLimit};
            const struct rlimit noCore = {0, 0};
            if ((launch.noCoreFile && setrlimit(RLIMIT_CORE, &noCore) != 0) ||
                (launch.fileLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &file) != 0) ||
                (launch.stackLimit != 0 && setrlimit(RLIMIT_STACK, &stack) != 0)) {
                _exit(126);
            }
            execve(argv[0], argv.data(), environ);
            _exit(127);
        }
        EXPECT_GT(pid, 0);
        if (pipeEnds[1] >= 0) {
            close(pipeEnds[1]);
        }
        stdoutPipe_ = pipeEnds[0];
        return pid;
    }

    Result Wait(pid_t pid) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        Result r;
        if (WIFEXITED(status)) {
            r.exit = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            r.signal = WTERMSIG(status);
        }
        r.out = Slurp(Path(".out"));
        if (stdoutPipe_ >= 0) {
            char buffer[4096];
            for (ssize_t n; (n = read(stdoutPipe_, buffer, sizeof buffer)) > 0;) {
                r.out.append(buffer, static_cast<size_t>(n));
            }
            close(stdoutPipe_);
            stdoutPipe_ = -1;
        }
        r.err = Slurp(Path(".err"));
        return r;
    }

    Result Run(const std::vector<std::string>& args, const Launch& launch = Launch()) {
        return Wait(Start(args, launch));
    }
    Result Run(const std::vector<std::string>& args, const std::string& stdinPath) {
        Launch launch;
        launch.stdinPath = stdinPath;
        return Run(args, launch);
    }

    // The program's leftovers in the directory: temporary files.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> found;
        for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
            if (e.path().filename().string().find("ombrisk-") != std::string::npos) {
                found.push_back(e.path().filename().string());
            }
        }
        return found;
    }

    std::string dir_;
    int stdoutPipe_ = -1;  // the read end when standard output is a pipe
};

const char* const kSmall = ombrisk_test::SmallSeries();

struct Good {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    std::string out;
};

TEST_F(Program, WritesEachForm) {
    // Newest first, with two rows of one day: the series is read in date
    // order, the day's rows in file order, and each row keeps its place.
    const std::string shuffled = "d,v\n2020-02-10,5\n2020-01-15,1\n2020-02-10,6\n2020-01-20,2\n";
    const std::string newestFirst = "2020-03-31,121\n2020-02-28,110\n2020-01-31,100\n";
    const Good cases[] = {
        {"stamps a serial cannot tell apart, in the order of their instants",
         "2020-01-31 23:59:59.999999,100\n2020-01-31 23:59:59.99998,200\n2020-02-29,300\n"
         "2020-03-01 12:00:00.0000002,1\n2020-03-01 12:00:00.0000001,2\n",
         {},
         "date,value,change\n2020-01-31 23:59:59.999999,100,-50\n2020-01-31 23:59:59.99998,200,-50\n"
         "2020-02-29,300,200\n2020-03-01 12:00:00.0000002,1,-99.66666666666667\n"
         "2020-03-01 12:00:00.0000001,2,-99.66666666666667\n"},
        {"periods end at the row of the latest instant",
         "2020-01-31 23:59:59.999999,100\n2020-01-31 23:59:59.99998,200\n2020-02-29,300\n",
         {"--periods"},
         "period,date,value,change\n2020-01,2020-01-31 23:59:59.999999,100,-50\n2020-02,2020-02-29,300,200\n"},
        {"rows",
         kSmall,
         {},
         "Date,Close,change\n2024-01-30,80,25\n2024-01-31,100,25\n2024-02-01 09:30,100,25\n"
         "2024-02-29T16:00:00.5,125,25\n2025-01-02,150,19.999999999999996\n"},
        {"years, end only, rounded",
         kSmall,
         {"--by", "year", "--end-only", "--digits", "2"},
         "Date,Close,change\n2024-01-30,80,\n2024-01-31,100,\n2024-02-01 09:30,100,\n"
         "2024-02-29T16:00:00.5,125,56.25\n2025-01-02,150,20.00\n"},
        {"periods",
         kSmall,
         {"--periods"},
         "period,Date,Close,change\n2024-01,2024-01-31,100,25\n2024-02,2024-02-29T16:00:00.5,125,25\n"
         "2025-01,2025-01-02,150,19.999999999999996\n"},
        {"periods by year",
         kSmall,
         {"--periods", "--by", "year", "--reference", "50"},
         "period,Date,Close,change\n2024,2024-02-29T16:00:00.5,125,90\n2025,2025-01-02,150,50\n"},
        {"no header, serials, nan, inf and NA",
         "45658.5,10\n45659,nan\n45690,inf\n",
         {},
         "date,value,change\n45658.5,10,nan\n45659,nan,nan\n45690,inf,NA\n"},
        {"columns by name, quoted fields",
         "Volume,\"Date\",Close\n1000,2024-01-30,80\n2000,\"2024-01-31\" ,100\n",
         {"--date-column", "date", "--value-column", "CLOSE"},
         "Date,Close,change\n2024-01-30,80,25\n2024-01-31,100,25\n"},
        {"a name of digits",
         "Date,2019,2020\n2020-01-31,1,2\n2020-02-29,1,3\n",
         {"--value-column", "name:2020"},
         "Date,2020,change\n2020-01-31,2,0\n2020-02-29,3,50\n"},
        {"non-ASCII names in any case",
         "Datum;\xC3\x84nderung \xCE\xA3\n2020-01-31;2\n2020-02-29;3\n",
         {"--value-column", "\xC3\xA4NDERUNG \xCF\x83"},
         "Datum;\xC3\x84nderung \xCE\xA3;change\n2020-01-31;2;0\n2020-02-29;3;50\n"},
        {"Greek capitals with accents, Cyrillic past Я",
         "Ґрунт;Ώρα Ά\n2020-01-31;2\n2020-02-29;3\n",
         {"--date-column", "ґрунт", "--value-column", "ώρα ά"},
         "Ґрунт;Ώρα Ά;change\n2020-01-31;2;0\n2020-02-29;3;50\n"},
        {"a name holding another delimiter is quoted, to read back",
         "date,\"a;b\"\n2020-01-31,2\n",
         {},
         "date,\"a;b\",change\n2020-01-31,2,0\n"},
        {"a spreadsheet's sep= line names the delimiter",
         "sep=;\r\nDatum;Kurs\r\n2020-01-31;2\r\n2020-02-29;3\r\n",
         {},
         "Datum;Kurs;change\n2020-01-31;2;0\n2020-02-29;3;50\n"},
        {"CR, LF and CRLF line ends, mixed",
         "d,v\r2020-01-31,1\r\n2020-02-29,2\n2020-03-31,3\r",
         {},
         "d,v,change\n2020-01-31,1,0\n2020-02-29,2,100\n2020-03-31,3,50\n"},
        {"a European export, written back the same way",
         "\xEF\xBB\xBF"
         "Datum;Kurs\n31.01.2020;1,5\n29.02.2020;3\n",
         {"--decimal-comma", "--date-format", "%d.%m.%Y", "--digits", "1"},
         "\xEF\xBB\xBF"
         "Datum;Kurs;change\n31.01.2020;1,5;0,0\n29.02.2020;3;100,0\n"},
        {"a European export as plain CSV",
         "\xEF\xBB\xBF"
         "Datum;Kurs\n31.01.2020;1,5\n29.02.2020;3\n",
         {"--decimal-comma", "--date-format", "%d.%m.%Y", "--plain-csv"},
         "Datum,Kurs,change\n31.01.2020,1.5,0\n29.02.2020,3,100\n"},
        {"Unicode text: UTF-16LE, tabs, CRLF",
         Utf16(u"Datum\tKurs \u20AC\r\n31.01.2020\t1,5\r\n29.02.2020\t3\r\n", false),
         {"--decimal-comma", "--date-format", "%d.%m.%Y", "--value-column", "Kurs \xE2\x82\xAC"},
         "\xEF\xBB\xBF"
         "Datum\tKurs \xE2\x82\xAC\tchange\n31.01.2020\t1,5\t0\n29.02.2020\t3\t100\n"},
        {"UTF-16BE, a character beyond the BMP",
         Utf16(u"Date,Close \U0001D11E\n2020-01-31,2\n2020-02-29,3\n", true),
         {"--periods"},
         "\xEF\xBB\xBF"
         "period,Date,Close \xF0\x9D\x84\x9E,change\n2020-01,2020-01-31,2,0\n"
         "2020-02,2020-02-29,3,50\n"},
        {"a delimiter that numbers can hold gives way to a comma",
         "d.v\n2020-01-31.100\n2020-02-29.110\n",
         {"--delimiter", "."},
         "d,v,change\n2020-01-31,100,0\n2020-02-29,110,10.000000000000009\n"},
        {"tab separated, YYYYMMDD",
         "day\tprice\n20200131\t2\n20200228\t3\n",
         {},
         "day\tprice\tchange\n20200131\t2\t0\n20200228\t3\t50\n"},
        {"adjacent pattern fields at full width",
         "d,v\n20201101,2\n20201201,3\n",
         {"--date-format", "%Y%m%d"},
         "d,v,change\n20201101,2,0\n20201201,3,50\n"},
        {"underflow reads as the nearest double", "2020-01-31,1e-400\n", {}, "date,value,change\n2020-01-31,0,NA\n"},
        {"newest first",
         newestFirst,
         {},
         "date,value,change\n2020-03-31,121,10.000000000000009\n2020-02-28,110,10.000000000000009\n2020-01-31,100,0\n"},
        {"newest first, in the given order",
         newestFirst,
         {"--order", "given"},
         "date,value,change\n2020-03-31,121,0\n2020-02-28,110,-9.090909090909093\n"
         "2020-01-31,100,-9.090909090909093\n"},
        {"shuffled, one day twice",
         shuffled,
         {},
         "d,v,change\n2020-02-10,5,200\n2020-01-15,1,100\n2020-02-10,6,200\n"
         "2020-01-20,2,100\n"},
        {"shuffled, end only",
         shuffled,
         {"--end-only"},
         "d,v,change\n2020-02-10,5,\n2020-01-15,1,\n2020-02-10,6,200\n2020-01-20,2,100\n"},
        {"shuffled, periods",
         shuffled,
         {"--periods"},
         "period,d,v,change\n2020-01,2020-01-20,2,100\n2020-02,2020-02-10,6,200\n"},
        {"newest first, table",
         newestFirst,
         {"--table"},
         "Change in percent\n"
         "Year     Jan      Feb      Mar      Apr      May      Jun      Jul      Aug      Sep      Oct      Nov      Dec   Annual\n"
         "2020    0.00*   10.00    10.00" +
             std::string(1 + 9 * 9, ' ') + "   21.00*\n" +
             std::string(
                 "* not the change from the month (or year) just before: the period before it is earlier (a gap in\n"
                 "  the dates), or it is the first period, measured from its own first value\n")},
        // A stamp's calendar day decides its period, however near midnight;
        // a serial number is read by the library's rule.
        {"a second before midnight is that day's",
         "d,v\n2020-01-31 23:59:59.999999,100\n2020-02-29T23:59:59.999999999,110\n"
         "9999-12-31 23:59:59.999999999,121\n",
         {"--periods"},
         "period,d,v,change\n2020-01,2020-01-31 23:59:59.999999,100,0\n"
         "2020-02,2020-02-29T23:59:59.999999999,110,10.000000000000009\n"
         "9999-12,9999-12-31 23:59:59.999999999,121,10.000000000000009\n"},
        {"a serial just before midnight is the next day's",
         "d,v\n43861.99999999999,1\n",
         {"--periods"},
         "period,d,v,change\n2020-02,43861.99999999999,1,0\n"},
        {"a table after a gap",
         "d,v\n2020-02-28,100\n2021-01-04,200\n2021-02-01,300\n",
         {"--table"},
         "Change in percent\n"
         "Year     Jan      Feb      Mar      Apr      May      Jun      Jul      Aug      Sep      Oct      Nov      Dec   Annual\n"
         "2020" +
             std::string(9, ' ') + "    0.00*" + std::string(10 * 9, ' ') + "    0.00*\n" + "2021  100.00*   50.00 " +
             std::string(10 * 9, ' ') + "  200.00\n" +
             std::string(
                 "* not the change from the month (or year) just before: the period before it is earlier (a gap in\n"
                 "  the dates), or it is the first period, measured from its own first value\n")},
    };
    for (const Good& c : cases) {
        Spit(Path("in.csv"), c.input);
        std::vector<std::string> args = c.args;
        args.push_back(Path("in.csv"));
        const Result r = Run(args);
        EXPECT_EQ(r.exit, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

// One month number across a gap of whole years is one period of the
// library's walk: the figure stays, and a note names the period and its years.
TEST_F(Program, NotesAMonthThatSpansYears) {
    const std::string halted = "d,v\n2020-03-31,100\n2021-03-01,50\n2021-04-01,55\n";
    const std::string note =
        "ombrisk: note: 2021-03 spans 2020\u2013"
        "2021: rows of one month number with no other month "
        "between are one period\n";
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> args;
        std::string out;  // empty: not checked
        std::string err;
    };
    std::string yearEnds = "d,v\n";
    for (int year = 2020; year <= 2023; ++year) {
        yearEnds += std::to_string(year) + "-12-31," + std::to_string(100 + 20 * (year - 2020)) + "\n";
    }
    std::string manyGaps = "d,v\n";
    for (int year = 2000; year < 2024; year += 2) {
        manyGaps += std::to_string(year) + "-01-31,1\n" + std::to_string(year + 1) + "-01-31,2\n" +
                    std::to_string(year + 1) + "-05-31,3\n";
    }
    const Case cases[] = {
        {"rows",
         halted,
         {},
         "d,v,change\n2020-03-31,100,-50\n2021-03-01,50,-50\n2021-04-01,55,10.000000000000009\n",
         note},
        {"newest first", "d,v\n2021-04-01,55\n2021-03-01,50\n2020-03-31,100\n", {}, "", note},
        {"periods",
         halted,
         {"--periods"},
         "period,d,v,change\n2021-03,2021-03-01,50,-50\n2021-04,2021-04-01,55,10.000000000000009\n",
         note},
        {"table", halted, {"--table"}, "", note},
        {"by year", halted, {"--by", "year"}, "", ""},
        {"year ends",
         yearEnds,
         {"--periods"},
         "period,d,v,change\n2023-12,2023-12-31,160,60.00000000000001\n",
         "ombrisk: note: 2023-12 spans 2020\u2013"
         "2023: rows of one month number with no other month between are one period\n"},
        {"given order, going back",
         "d,v\n2021-03-01,50\n2020-03-31,100\n",
         {"--order", "given"},
         "",
         "ombrisk: note: 2020-03 spans 2020\u2013"
         "2021: rows of one month number with no other month between are one period\n"},
        {"a gap of months within a year", "d,v\n2020-03-31,100\n2020-05-01,50\n", {}, "", ""},
        {"ten shown, the rest counted", manyGaps, {}, "", ""},
    };
    for (const Case& c : cases) {
        Spit(Path("in.csv"), c.input);
        std::vector<std::string> args = c.args;
        args.push_back(Path("in.csv"));
        const Result r = Run(args);
        EXPECT_EQ(r.exit, 0) << c.name << "\n" << r.err;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out) << c.name;
        }
        if (std::string(c.name) == "ten shown, the rest counted") {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 11) << r.err;
            EXPECT_NE(r.err.find("ombrisk: note: 2001-01 spans 2000\u2013"
                                 "2001: "),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("ombrisk: note: and 2 more periods that span years\n"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
    }
}

TEST_F(Program, TheSampleTable) {
    const Result r = Run({"--table", OMBRISK_SOURCE "/examples/prices.csv"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Slurp(OMBRISK_SOURCE "/tests/cli/expected_prices_table.txt"));
}

// The same sample, every row written in the other order, gives the same
// table; the semicolon and decimal-comma sample gives it too.
TEST_F(Program, TheSampleInAnyOrderAndDialect) {
    const std::string sample = Slurp(OMBRISK_SOURCE "/examples/prices.csv");
    std::vector<std::string> rows;
    std::istringstream lines(sample);
    std::string header;
    std::getline(lines, header);
    for (std::string line; std::getline(lines, line);) {
        rows.push_back(line);
    }
    std::string reversed = header + "\n";
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        reversed += *row + "\n";
    }
    Spit(Path("reversed.csv"), reversed);
    const std::string expected = Slurp(OMBRISK_SOURCE "/tests/cli/expected_prices_table.txt");
    const Result r = Run({"--table", Path("reversed.csv")});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    const Result de = Run({"--table", "--plain-csv", "--decimal-comma", "--date-format", "%d.%m.%Y",
                           OMBRISK_SOURCE "/examples/prices-de.csv"});
    EXPECT_EQ(de.exit, 0) << de.err;
    EXPECT_EQ(de.out, expected);
}

// A long series written newest first gives every row the figure it has in
// the ascending file, every entry's and the period ends' alone: the rows
// come out in the file's order, each with its own.
TEST_F(Program, NewestFirstGivesEachRowItsFigure) {
    std::vector<std::string> rows;
    for (int i = 0; i < 100'000; ++i) {
        rows.push_back(std::to_string(40000 + i / 3) + "." + std::to_string(i % 3) + "," +
                       std::to_string(100 + (i * 7919) % 1000) + "\n");
    }
    std::string ascending = "d,v\n", descending = "d,v\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        ascending += rows[i];
        descending += rows[rows.size() - 1 - i];
    }
    Spit(Path("up.csv"), ascending);
    Spit(Path("down.csv"), descending);
    for (const char* form : {"--by=month", "--end-only"}) {
        const Result up = Run({form, Path("up.csv")});
        const Result down = Run({form, Path("down.csv")});
        ASSERT_EQ(up.exit, 0) << up.err;
        ASSERT_EQ(down.exit, 0) << down.err;
        std::vector<std::string> upLines, downLines;
        std::istringstream a(up.out), b(down.out);
        for (std::string line; std::getline(a, line);) {
            upLines.push_back(line);
        }
        for (std::string line; std::getline(b, line);) {
            downLines.push_back(line);
        }
        ASSERT_EQ(upLines.size(), rows.size() + 1);
        std::reverse(downLines.begin() + 1, downLines.end());
        EXPECT_TRUE(upLines == downLines) << form;
    }
}

// Each column is as wide as its widest figure needs, with a space before
// it: at any --digits, with huge figures and NA, every row splits at its
// spaces into its year and its cells, each ending under its heading.
TEST_F(Program, TableColumnsFitTheirFigures) {
    std::string input = "d,v\n";
    const char* const values[] = {"1", "3e10",   "2e-5", "0",    "5",   "-1e300", "1e300",
                                  "7", "1e-300", "9",    "1e17", "0.5", "-123",   "2"};
    int k = 0;
    for (int year = 2019; year <= 2021; ++year) {
        for (int month = 1; month <= 12; ++month) {
            char date[16];
            std::snprintf(date, sizeof date, "%04d-%02d-15", year, month);
            input += std::string(date) + "," + values[k++ % 14] + "\n";
        }
    }
    Spit(Path("in.csv"), input);
    for (int digits = 0; digits <= 17; ++digits) {
        const Result r = Run({"--table", "--digits", std::to_string(digits), Path("in.csv")});
        ASSERT_EQ(r.exit, 0) << r.err;
        std::istringstream lines(r.out);
        std::string title, heads;
        std::getline(lines, title);
        std::getline(lines, heads);
        std::vector<size_t> ends;  // where each heading ends
        for (size_t i = 0; i < heads.size(); ++i) {
            if (heads[i] != ' ' && (i + 1 == heads.size() || heads[i + 1] == ' ')) {
                ends.push_back(i + 1);
            }
        }
        ASSERT_EQ(ends.size(), 14u) << heads;
        const std::regex cell("^(-?[0-9]+(\\.[0-9]+)?|NA)\\*?$");
        for (int row = 0; row < 3; ++row) {
            std::string line;
            std::getline(lines, line);
            EXPECT_EQ(line.substr(0, 4), std::to_string(2019 + row));
            size_t column = 1;
            for (size_t i = 4; i < line.size();) {
                while (i < line.size() && line[i] == ' ') {
                    ++i;
                }
                const size_t start = i;
                while (i < line.size() && line[i] != ' ') {
                    ++i;
                }
                const std::string text = line.substr(start, i - start);
                EXPECT_TRUE(std::regex_match(text, cell)) << digits << ": " << text << "\n" << r.out;
                const size_t end = i - (text.back() == '*' ? 1 : 0);
                while (column < ends.size() && ends[column] < end) {
                    ++column;
                }
                EXPECT_LT(column, ends.size()) << digits << ": " << line;
                EXPECT_EQ(end, column < ends.size() ? ends[column] : 0) << digits << ": " << text << "\n" << r.out;
                ++column;
            }
        }
    }
}

TEST_F(Program, EmptyInputGivesTheHeaderAndAWarning) {
    // Only blank lines, the last with a space, exactly 1 and 2 MiB long:
    // the reader's first line once pointed into a block that had grown.
    std::vector<std::string> inputs = {"", "Date,Close\n", "\n\r\n"};
    for (const size_t size : {size_t{1} << 20, size_t{2} << 20}) {
        std::string text;
        while (text.size() + 4 < size) {
            text += "\r\n";
        }
        text += std::string(size - text.size() - 2, ' ') + "\r\n";
        inputs.push_back(text);
    }
    for (const std::string& input : inputs) {
        Spit(Path("in.csv"), input);
        for (const bool pipe : {false, true}) {
            const Result r = pipe ? Run({"-"}, Path("in.csv")) : Run({Path("in.csv")});
            EXPECT_EQ(r.exit, 0) << r.err;
            EXPECT_EQ(r.out, input[0] == 'D' ? "Date,Close,change\n" : "date,value,change\n");
            EXPECT_NE(r.err.find(pipe ? "ombrisk: <stdin>: no rows" : "ombrisk: " + Path("in.csv") + ": no rows"),
                      std::string::npos)
                << r.err;
        }
    }
}

// Each hostile input fails with its status and message, and leaves an
// existing -o file exactly as it was, with nothing else beside it.
TEST_F(Program, HostileInputs) {
    const std::string target = Path("target.csv");
    for (const HostileInput& c : HostileInputs()) {
        Spit(Path("in.csv"), c.input);
        Spit(target, "the caller's file\n");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {Path("in.csv"), "-o", target});
        const Result r = Run(args);
        EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r.err;
        const std::string err = std::regex_replace(c.err, std::regex("in\\.csv"), Path("in.csv"));
        EXPECT_TRUE(std::regex_search(r.err, std::regex(err))) << c.name << ":\n" << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(Slurp(target), "the caller's file\n") << c.name;
        EXPECT_TRUE(Leftovers().size() == 0) << c.name;
    }
}

// Help fits 80 columns, gives each option's description on its line, says
// what the manual leaves to it, and ends with three examples, which run.
TEST_F(Program, HelpAndVersion) {
    const Result help = Run({"--help"});
    EXPECT_EQ(help.exit, 0);
    for (const char* needle : {"header when neither", "NA:", "measured from its own first value", "Exit status: 0",
                               "2 a usage error", "cannot hold a line end", "byte order mark", "NO_COLOR",
                               "read-only file", "left as it was", "UTF-16", "in date order"}) {
        EXPECT_NE(help.out.find(needle), std::string::npos) << needle;
    }
    std::vector<std::string> lines;
    std::istringstream text(help.out);
    for (std::string line; std::getline(text, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        lines.push_back(line);
    }
    for (const char* option : {"--date-column", "--value-column", "--date-format", "--delimiter", "--decimal-comma",
                               "--by", "--order", "--end-only", "--periods", "--reference", "--table", "--digits",
                               "--plain-csv", "--output", "--help", "--version"}) {
        const std::regex line(std::string("^  (-[a-z], )?") + option + "( [A-Za-z|]+)? +[a-z(].*");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return std::regex_match(l, line);
        })) << option;
    }
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4], "Examples:");
    for (size_t i = lines.size() - 3; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].substr(0, 10), "  ombrisk ") << lines[i];
        std::vector<std::string> args;
        std::istringstream words(lines[i].substr(10));
        for (std::string w; words >> w;) {
            args.push_back(w);
        }
        Launch fromSource;
        fromSource.directory = OMBRISK_SOURCE;
        const Result r = Run(args, fromSource);
        EXPECT_EQ(r.exit, 0) << lines[i] << "\n" << r.err;
        EXPECT_NE(r.out, "") << lines[i];
    }
    const Result version = Run({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, "ombrisk " OMBRISK_VERSION "\n");
}

// Every command line of the program's manual (docs/cli.md) and of the
// README's section on the program runs as written from the repository's
// root (here from a folder that has its examples, so that what they write
// stays here).
TEST_F(Program, TheDocsExamplesRun) {
    fs::create_directory_symlink(OMBRISK_SOURCE "/examples", Path("examples"));
    struct Page {
        const char* path;
        const char* section;  // from this heading to the next; null: the whole page
        int atLeast;          // command lines
    };
    for (const Page page : {Page{"/docs/cli.md", nullptr, 6}, Page{"/README.md", "## The program", 3}}) {
        std::string text = Slurp(std::string(OMBRISK_SOURCE) + page.path);
        if (page.section != nullptr) {
            const size_t section = text.find(page.section);
            ASSERT_NE(section, std::string::npos) << page.path;
            text = text.substr(section, text.find("\n## ", section + 1) - section);
        }
        std::istringstream lines(text);
        int ran = 0;
        for (std::string line; std::getline(lines, line);) {
            const std::string program = "build/native/bin/ombrisk ";
            if (line.compare(0, program.size(), program) != 0) {
                continue;
            }
            std::string command = line.substr(program.size());
            command = command.substr(0, command.find('#'));
            std::vector<std::string> args;
            std::istringstream words(command);
            for (std::string w; words >> w;) {
                args.push_back(w);
            }
            const Result r = Run(args);
            EXPECT_EQ(r.exit, 0) << page.path << ": " << line << "\n" << r.err;
            ++ran;
        }
        EXPECT_GE(ran, page.atLeast) << page.path;
    }
}

// Where -o points, and what the program's surroundings do to it. A failure
// leaves the target as it was, with nothing beside it.
TEST_F(Program, OutputTargets) {
    std::string big = "d,v\n";
    for (int i = 0; i < 200'000; ++i) {
        big += std::to_string(40000 + i / 8) + "," + std::to_string(i % 1000 + 1) + "\n";
    }
    Spit(Path("big.csv"), big);
    Spit(Path("in.csv"), kSmall);
    struct Case {
        const char* name;
        std::vector<std::string> args;  // the input and -o as each case needs them
        Launch launch;
        int exit;
        std::string err;                           // a regular expression
        std::function<void()> before;              // makes what the case needs
        std::function<void(const Result&)> after;  // checks what it left
    };
    const std::string target = Path("target.csv");
    const auto kept = [&](const Result&) { EXPECT_EQ(Slurp(target), "the caller's file\n"); };
    const auto makeTarget = [&] { Spit(target, "the caller's file\n"); };
    Launch closed, readOnlyStdout, fileLimit, noThreads;
    closed.stdoutIs = Launch::Stdout::Closed;
    readOnlyStdout.stdoutIs = Launch::Stdout::ReadOnly;
    fileLimit.fileLimit = 64 << 10;
    // No thread gets a stack of 512 GiB where memory is not overcommitted
    // that far (small enough a shift of the address space for TSan).
    noThreads.stackLimit = rlim_t{512} << 30;
    void* const huge = mmap(nullptr, noThreads.stackLimit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool threadsCanFail = huge == MAP_FAILED;
    if (!threadsCanFail) {
        munmap(huge, noThreads.stackLimit);
    }
    const Case cases[] = {
        {"a read-only file",
         {Path("in.csv"), "-o", target},
         Launch(),
         1,
         "^ombrisk: cannot write .*target.csv: a read-only file, which -o does not replace\n$",
         [&] {
             makeTarget();
             fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         [&](const Result& r) {
             kept(r);
             EXPECT_EQ(fs::status(target).permissions(),
                       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         }},
        {"-o ''", {Path("in.csv"), "-o", ""}, Launch(), 2, "^ombrisk: -o: empty", nullptr, nullptr},
        {"a directory",
         {Path("in.csv"), "-o", Path("folder")},
         Launch(),
         1,
         "a directory\n$",
         [&] { fs::create_directory(Path("folder")); },
         nullptr},
        {"standard output closed",
         {Path("in.csv")},
         closed,
         1,
         "^ombrisk: cannot write to standard output: it is closed\n$",
         nullptr,
         nullptr},
        {"standard output not writable",
         {Path("in.csv")},
         readOnlyStdout,
         1,
         "^ombrisk: cannot write to standard output: write failed: Bad file descriptor\n$",
         nullptr,
         nullptr},
        {"a file size limit (SIGXFSZ)",
         {Path("big.csv"), "-o", target},
         fileLimit,
         1,
         "^ombrisk: cannot write .*target.csv: write failed: File too large\n$",
         makeTarget,
         kept},
        {"no thread can start",
         {Path("big.csv"), "-o", target},
         noThreads,
         1,
         "^ombrisk: cannot start a thread \\(Resource temporarily unavailable\\)\n$",
         makeTarget,
         kept},
        {"names in any script",
         {"\xE4\xBE\xA1\xE6\xA0\xBC.csv", "--value-column", "Kurs \xE2\x82\xAC", "-o", "\xE5\x87\xBA\xE5\x8A\x9B.csv"},
         Launch(),
         0,
         "^$",
         [&] { Spit(Path("\xE4\xBE\xA1\xE6\xA0\xBC.csv"), "Datum,Kurs \xE2\x82\xAC\n2020-01-31,2\n2020-02-29,3\n"); },
         [&](const Result&) {
             EXPECT_EQ(Slurp(Path("\xE5\x87\xBA\xE5\x8A\x9B.csv")),
                       "Datum,Kurs \xE2\x82\xAC,change\n2020-01-31,2,0\n2020-02-29,3,50\n");
         }},
        {"a name of 254 bytes, whose temporary name must be shorter",
         {Path("in.csv"), "-o", Path(std::string(250, 'n') + ".csv")},
         Launch(),
         0,
         "^$",
         nullptr,
         [&](const Result&) {
             EXPECT_EQ(Slurp(Path(std::string(250, 'n') + ".csv")).substr(0, 18), "Date,Close,change\n");
         }},
        {"a name too long",
         {Path("in.csv"), "-o", Path(std::string(256, 'n'))},
         Launch(),
         1,
         "^ombrisk: cannot write .*/n{256}: its name is too long\n$",
         nullptr,
         nullptr},
        {"a missing folder",
         {Path("in.csv"), "-o", Path("none/out.csv")},
         Launch(),
         1,
         "^ombrisk: cannot write .*none/out.csv: its folder does not exist\n$",
         nullptr,
         nullptr},
        {"a missing input, named readably",
         {"prices-Zo\xC3\xAB.csv"},
         Launch(),
         1,
         "^ombrisk: cannot open prices-Zo\xC3\xAB.csv: No such file or directory\n$",
         nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        if (c.launch.stackLimit != 0 && !threadsCanFail) {
            std::printf("skipped \"%s\": this machine would map a thread's stack of 512 GiB\n", c.name);
            continue;
        }
        if (c.before) {
            c.before();
        }
        const Result r = Run(c.args, c.launch);
        EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << c.name << ":\n" << r.err;
        if (c.exit != 0) {
            EXPECT_EQ(r.out, "") << c.name;
        }
        if (c.after) {
            c.after(r);
        }
        EXPECT_TRUE(Leftovers().empty()) << c.name;
        std::error_code ignored;
        fs::permissions(target, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove(target, ignored);
    }
}

// A regular file is replaced and keeps its mode; through a link, the file
// it leads to is, and the link stays.
TEST_F(Program, ReplacesAFileAndKeepsItsModeAndLinks) {
    Spit(Path("in.csv"), kSmall);
    Spit(Path("private.csv"), "old\n");
    ASSERT_EQ(chmod(Path("private.csv").c_str(), 0600), 0);
    ASSERT_EQ(symlink("private.csv", Path("link.csv").c_str()), 0);
    const Result r = Run({Path("in.csv"), "--periods", "-o", Path("link.csv")});
    EXPECT_EQ(r.exit, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(Path("link.csv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(Path("private.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Slurp(Path("private.csv")).substr(0, 23), "period,Date,Close,chang");
    EXPECT_TRUE(Leftovers().empty());

    // A new file gets the usual mode; "-o -" is standard output.
    EXPECT_EQ(Run({Path("in.csv"), "-o", Path("new.csv")}).exit, 0);
    ASSERT_EQ(stat(Path("new.csv").c_str(), &st), 0);
    EXPECT_EQ(Slurp(Path("new.csv")).substr(0, 18), "Date,Close,change\n");
    const Result dash = Run({Path("in.csv"), "-o", "-"});
    EXPECT_EQ(dash.out.substr(0, 18), "Date,Close,change\n");
    EXPECT_NE(stat("-", &st), 0);

    // The file takes room ahead for about the input's size: an output
    // shorter than its input (a wide column left out) ends where it ends.
    std::string wide = "date,value,note\n";
    for (int day = 1; day <= 28; ++day) {
        wide += "2024-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "," + std::to_string(day) + "," +
                std::string(200, 'x') + "\n";
    }
    Spit(Path("wide.csv"), wide);
    const Result whole = Run({Path("wide.csv")});
    ASSERT_EQ(whole.exit, 0) << whole.err;
    ASSERT_EQ(Run({Path("wide.csv"), "-o", Path("new.csv")}).exit, 0);
    EXPECT_EQ(Slurp(Path("new.csv")), whole.out);
}

// The input, by any path or link, is never the output.
TEST_F(Program, RefusesToWriteOverTheInput) {
    Spit(Path("in.csv"), kSmall);
    ASSERT_EQ(symlink("in.csv", Path("soft.csv").c_str()), 0);
    ASSERT_EQ(link(Path("in.csv").c_str(), Path("hard.csv").c_str()), 0);
    for (const std::string& out : {Path("in.csv"), Path("soft.csv"), Path("hard.csv"), dir_ + "/./in.csv"}) {
        const Result r = Run({Path("in.csv"), "-o", out});
        EXPECT_EQ(r.exit, 2) << out;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(Path("in.csv")), kSmall);
    }
    const Result fromStdin = Run({"-", "-o", Path("soft.csv")}, Path("in.csv"));
    EXPECT_EQ(fromStdin.exit, 2);
    EXPECT_EQ(Slurp(Path("in.csv")), kSmall);
    EXPECT_TRUE(Leftovers().empty());
}

// Character devices are written in place and stay what they are; a full
// device is a failure, and a block device is refused. They are made here,
// never the system's own.
TEST_F(Program, WritesCharacterDevicesInPlace) {
    Spit(Path("in.csv"), kSmall);
    if (geteuid() != 0) {
        GTEST_SKIP() << "making character devices needs root";
    }
    ASSERT_EQ(mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    ASSERT_EQ(mknod(Path("block").c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
    const Result block = Run({Path("in.csv"), "-o", Path("block")});
    EXPECT_EQ(block.exit, 1);
    EXPECT_NE(block.err.find("not a regular file, a character device or a FIFO"), std::string::npos) << block.err;
    const Result ok = Run({Path("in.csv"), "-o", Path("null")});
    EXPECT_EQ(ok.exit, 0) << ok.err;
    const Result full = Run({Path("in.csv"), "-o", Path("full")});
    EXPECT_EQ(full.exit, 1);
    EXPECT_NE(full.err.find("ombrisk: cannot write " + Path("full") + ": write failed: No space left"),
              std::string::npos)
        << full.err;
    for (const char* device : {"null", "full"}) {
        struct stat st;
        ASSERT_EQ(lstat(Path(device).c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << device;
    }
    EXPECT_TRUE(Leftovers().empty());
}

// A link to a pipe, which has no path of its own, is written in place.
TEST_F(Program, WritesThroughALinkToAPipe) {
    Spit(Path("in.csv"), kSmall);
    Launch toPipe;
    toPipe.stdoutIs = Launch::Stdout::Pipe;
    const Result r = Run({Path("in.csv"), "--periods", "-o", "/dev/stdout"}, toPipe);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 24), "period,Date,Close,change");
}

TEST_F(Program, WritesAFifoInPlace) {
    Spit(Path("in.csv"), kSmall);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = Slurp(Path("fifo")); });
    const Result r = Run({Path("in.csv"), "--periods", "-o", Path("fifo")});
    reader.join();
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(got.substr(0, 24), "period,Date,Close,change");
    struct stat st;
    ASSERT_EQ(lstat(Path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Inputs of many blocks, read by several threads: line numbers run on
// across blocks, with CRLF and CR line ends, from a file or a pipe.
TEST_F(Program, LineNumbersRunOnAcrossBlocks) {
    for (const char* end : {"\r\n", "\r"}) {
        std::string text = std::string("d,v") + end;
        for (int i = 0; i < 400'000; ++i) {
            text += std::to_string(40000 + i / 8) + "," + (i == 349'998 ? "x" : std::to_string(i % 1000 + 1)) + end;
        }
        Spit(Path("in.csv"), text);
        const Result file = Run({Path("in.csv")});
        EXPECT_EQ(file.exit, 1);
        EXPECT_EQ(file.err, Path("in.csv") + ":350000: cannot read value \"x\"\n");
        // Through a pipe the size is not known beforehand.
        ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
        std::thread writer([&] { Spit(Path("pipe"), text); });
        const Result pipe = Run({"-"}, Path("pipe"));
        writer.join();
        unlink(Path("pipe").c_str());
        EXPECT_EQ(pipe.err, "<stdin>:350000: cannot read value \"x\"\n");
    }
    // Every row comes out in its place: the output less its change column
    // is the input with LF line ends.
    std::string text = "d,v\n";
    for (int i = 0; i < 400'000; ++i) {
        text += std::to_string(40000 + i / 8) + "," + std::to_string(i % 1000 + 1) + "\n";
    }
    Spit(Path("in.csv"), text);
    const Result r = Run({Path("in.csv")});
    EXPECT_EQ(r.exit, 0) << r.err;
    std::string rows;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        rows += line.substr(0, line.rfind(',')) + "\n";
    }
    EXPECT_TRUE(rows == text) << "the rows differ from the input";
}

// A signal that ends the program while the temporary file is being written
// removes it and leaves the target as it was.
TEST_F(Program, ASignalRemovesTheTemporaryFile) {
    {
        std::ofstream big(Path("in.csv"));
        for (int i = 0; i < 3'000'000; ++i) {
            big << 40000 + i / 4 << '.' << 25 * (i % 4) << ',' << 100 + i % 97 << ".125\n";
        }
    }
    Spit(Path("target.csv"), "the caller's file\n");
    for (const int signal : {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGRTMIN + 1}) {
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
        Launch noCore;
        noCore.noCoreFile = true;
        const pid_t pid = Start({Path("in.csv"), "-o", Path("target.csv")}, noCore);
        // Wait for the program's temporary file to appear, then stop the program.
        bool created = false;
        alignas(inotify_event) char events[4096];
        while (!created) {
            const ssize_t n = read(watch, events, sizeof events);
            ASSERT_GT(n, 0);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                created = created || (e->len > 0 && std::string(e->name).find("ombrisk-") != std::string::npos);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        kill(pid, signal);
        const Result r = Wait(pid);
        close(watch);
        EXPECT_EQ(r.signal, signal) << "exit " << r.exit;
        EXPECT_EQ(Slurp(Path("target.csv")), "the caller's file\n") << strsignal(signal);
        EXPECT_TRUE(Leftovers().empty()) << strsignal(signal);
        for (const std::string& name : Leftovers()) {
            fs::remove(Path(name));
        }
    }
}

}  // namespace

// Ascending rows are read as they come, without the whole input in memory;
// a row that goes back, however late, makes the program read the input
// whole from its start, from a file or a pipe. Each form then gives what
// the rows in date order give, and a pipe what a file gives.
TEST_F(Program, RowsThatGoBackLateAreReadWhole) {
    std::string ascending = "d,v\n", late = "d,v\n";
    for (int i = 0; i < 300'000; ++i) {
        const std::string row = std::to_string(40000 + i / 8) + "," + std::to_string(i % 1000 + 1) + "\n";
        ascending += row;
        if (i != 299'990) {
            late += row;
        }
    }
    late += std::to_string(40000 + 299'990 / 8) + ",991\n";  // back a day or so, at the end
    Spit(Path("ascending.csv"), ascending);
    Spit(Path("late.csv"), late);
    for (const std::vector<std::string> form :
         {std::vector<std::string>{"--periods"}, {"--table", "--digits", "4"}, {"--by", "year", "--periods"}}) {
        std::vector<std::string> a = form, b = form;
        a.push_back(Path("ascending.csv"));
        b.push_back(Path("late.csv"));
        const Result sorted = Run(a), back = Run(b);
        EXPECT_EQ(sorted.exit, 0) << sorted.err;
        EXPECT_EQ(back.out, sorted.out) << form[0];
        std::vector<std::string> c = form;
        c.push_back("-");
        ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
        std::thread writer([&] { Spit(Path("pipe"), late); });
        const Result pipe = Run(c, Path("pipe"));
        writer.join();
        unlink(Path("pipe").c_str());
        EXPECT_EQ(pipe.out, sorted.out) << form[0];
    }
    // Rows: the same from a file and a pipe, both ways.
    for (const char* name : {"ascending.csv", "late.csv"}) {
        const Result file = Run({Path(name)});
        ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
        std::thread writer([&] { Spit(Path("pipe"), name == std::string("late.csv") ? late : ascending); });
        const Result pipe = Run({"-"}, Path("pipe"));
        writer.join();
        unlink(Path("pipe").c_str());
        EXPECT_EQ(file.exit, 0);
        EXPECT_EQ(pipe.out, file.out) << name;
        EXPECT_EQ(std::count(file.out.begin(), file.out.end(), '\n'), 300'001);
    }
}

// Rows out of order over many blocks, summed up by month for --periods and
// --table: the messages are those of a read in memory, in file order, the
// read's own before the table's date check, and nothing is written.
TEST_F(Program, RowsOutOfOrderTellTheirProblemsInFileOrder) {
    const auto input = [](bool badValue) {
        std::string text = "d,v\n";
        for (int line = 2; line < 300'002; ++line) {
            const bool outside = line == 200'000 || line == 250'000;
            text += (outside ? std::string("2958466") : std::to_string(60000 - (line - 2) / 8)) + "," +
                    (badValue && line == 280'000 ? "x" : std::to_string(line % 1000 + 1)) + "\n";
        }
        return text;
    };
    const std::string bad = Path("in.csv") + ":280000: cannot read value \"x\"\n";
    const std::string outside =
        Path("in.csv") + ":200000: date \"2958466\" is outside 15 October 1582 to 9999, which the table covers\n";
    struct Case {
        bool badValue;
        const char* form;
        int exit;
        std::string err;
    };
    for (const Case& c : {Case{true, "--table", 1, bad}, Case{true, "--periods", 1, bad},
                          Case{false, "--table", 1, outside}, Case{false, "--periods", 0, ""}}) {
        Spit(Path("in.csv"), input(c.badValue));
        const Result r = Run({c.form, "--date-format", "serial", Path("in.csv"), "-o", Path("out.csv")});
        EXPECT_EQ(r.exit, c.exit) << c.form << " " << c.badValue;
        EXPECT_EQ(r.err, c.err) << c.form << " " << c.badValue;
        EXPECT_EQ(access(Path("out.csv").c_str(), F_OK) == 0, c.exit == 0) << c.form << " " << c.badValue;
        unlink(Path("out.csv").c_str());
    }
}

// A file that changes between the read that works out the figures and the
// one that writes its rows is an error, not rows with figures of others.
TEST_F(Program, AFileChangedBetweenItsTwoReadsFails) {
    std::string text = "d,v\n";
    for (int i = 0; i < 300'000; ++i) {
        text += std::to_string(40000 + i / 8) + "," + std::to_string(i % 1000 + 100) + "\n";
    }
    Spit(Path("in.csv"), text);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    const pid_t pid = Start({Path("in.csv"), "-o", Path("fifo")});
    // The FIFO opens once the first read is done; the rows then wait for
    // this end, so the last row is changed before the second read gets to it.
    const int fifo = open(Path("fifo").c_str(), O_RDONLY);
    ASSERT_GE(fifo, 0);
    const int in = open(Path("in.csv").c_str(), O_WRONLY);
    ASSERT_GE(in, 0);
    ASSERT_EQ(pwrite(in, "999", 3, static_cast<off_t>(text.size() - 4)), 3);
    close(in);
    char buffer[1 << 16];
    while (read(fifo, buffer, sizeof buffer) > 0) {
    }
    close(fifo);
    const Result r = Wait(pid);
    EXPECT_EQ(r.exit, 1);
    // Rows went into the FIFO as they were read: the message cannot say none did.
    EXPECT_NE(r.err.find("changed while it was read; the rows written before"), std::string::npos) << r.err;
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Rows in any order give what the same rows in date order give, read as
// they come: the in-memory read's month-end texts, its date order, its
// period slices on threads and its gathered copy. Many months in each
// block, each month's last row in one form or another, and a month number
// with no other month between in many years, for the notes.
TEST_F(Program, ShuffledRowsGiveWhatSortedRowsGive) {
    struct Row {
        int64_t minute;
        std::string text;
    };
    std::vector<Row> rows;
    std::mt19937 random(7);
    char text[64];
    for (int day = 0; day < 40'000; day += 1 + static_cast<int>(random() % 5)) {
        // 1700 on, a March alone in a year now and then.
        const int64_t serial = -72'683 + day * 7;
        for (int k = 0; k < 6; ++k) {
            const int minute = static_cast<int>(random() % 1440);
            std::snprintf(text, sizeof text, "%lld.%04d", static_cast<long long>(serial), minute * 10'000 / 1440);
            const std::string value = random() % 50 == 0   ? "nan"
                                      : random() % 50 == 0 ? "0"
                                                           : std::to_string(random() % 900 + 100);
            rows.push_back({serial * 1440 + minute, std::string(text) + "," + value + "\n"});
        }
    }
    for (int year = 0; year < 200; ++year) {
        // From 2500: March, March, July, ...
        const auto serial = static_cast<int64_t>(219'147 + year * 365.2425) + (year % 3 == 2 ? 186 : 64);
        for (int k = 0; k < 3; ++k) {
            std::snprintf(text, sizeof text, "%lld.%d", static_cast<long long>(serial), k + 1);
            rows.push_back({serial * 1440 + 144 * (k + 1), std::string(text) + "," + std::to_string(100 + k) + "\n"});
        }
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.minute < b.minute; });
    rows.erase(std::unique(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.minute == b.minute; }),
               rows.end());
    ASSERT_GT(rows.size(), size_t{1} << 16);  // on threads
    const auto write = [&](const std::string& name) {
        std::string all = "d,v\n";
        for (const Row& r : rows) {
            all += r.text;
        }
        Spit(Path(name), all);
    };
    write("sorted.csv");
    std::vector<Row> sorted = rows;
    std::shuffle(rows.begin(), rows.end(), random);
    write("shuffled.csv");
    rows = sorted;
    for (size_t at = 1000; at + 500 < rows.size(); at += 30'000) {
        std::rotate(rows.begin() + static_cast<ptrdiff_t>(at), rows.begin() + static_cast<ptrdiff_t>(at + 300),
                    rows.begin() + static_cast<ptrdiff_t>(at + 500));
    }
    write("nearly.csv");
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{"--periods"}, {"--table", "--digits", "4"}, {"--by", "year", "--periods"}, {}}) {
        std::vector<std::string> args = form;
        args.push_back(Path("sorted.csv"));
        const Result expected = Run(args);
        ASSERT_EQ(expected.exit, 0) << expected.err;
        for (const char* name : {"shuffled.csv", "nearly.csv"}) {
            args.back() = Path(name);
            const Result got = Run(args);
            EXPECT_EQ(got.exit, 0) << got.err;
            EXPECT_EQ(got.err, expected.err) << name;
            if (!form.empty()) {
                EXPECT_EQ(got.out, expected.out) << form[0] << " " << name;
            } else {
                // A row per input row, in the file's order: the same lines.
                EXPECT_EQ(SortedLines(got.out), SortedLines(expected.out)) << name;
            }
        }
    }
}
