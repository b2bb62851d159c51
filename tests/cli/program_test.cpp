// The ombrisk program end to end, as a user runs it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Result {
    int exit = -1;    // the exit status, or -1 when killed
    int signal = 0;   // the signal that killed it
    std::string out;
    std::string err;
};

// A scratch directory per test, in which the program runs.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/ombrisk-cli-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    pid_t Start(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
        std::vector<std::string> all = {OMBRISK_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, Path(".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, Path(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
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
        r.err = Slurp(Path(".err"));
        return r;
    }

    Result Run(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
        return Wait(Start(args, stdinPath));
    }

    // The program's leftovers in the directory: temporary files.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> found;
        if (DIR* d = opendir(dir_.c_str())) {
            while (const dirent* e = readdir(d)) {
                if (std::string(e->d_name).find("ombrisk-") != std::string::npos) {
                    found.push_back(e->d_name);
                }
            }
            closedir(d);
        }
        return found;
    }

    std::string dir_;
};

const char* const kSmall =
    "Date,Close\n"
    "2024-01-30,80\n"
    "2024-01-31,100\n"
    "2024-02-01 09:30,100\n"
    "2024-02-29T16:00:00.5,125\n"
    "2025-01-02,150\n";

struct Good {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    std::string out;
};

TEST_F(Program, WritesEachForm) {
    const Good cases[] = {
        {"rows", kSmall, {},
         "Date,Close,change\n2024-01-30,80,25\n2024-01-31,100,25\n2024-02-01 09:30,100,25\n"
         "2024-02-29T16:00:00.5,125,25\n2025-01-02,150,19.999999999999996\n"},
        {"years, end only, rounded", kSmall, {"--by", "year", "--end-only", "--digits", "2"},
         "Date,Close,change\n2024-01-30,80,\n2024-01-31,100,\n2024-02-01 09:30,100,\n"
         "2024-02-29T16:00:00.5,125,56.25\n2025-01-02,150,20.00\n"},
        {"periods", kSmall, {"--periods"},
         "period,Date,Close,change\n2024-01,2024-01-31,100,25\n2024-02,2024-02-29T16:00:00.5,125,25\n"
         "2025-01,2025-01-02,150,19.999999999999996\n"},
        {"periods by year", kSmall, {"--periods", "--by", "year", "--reference", "50"},
         "period,Date,Close,change\n2024,2024-02-29T16:00:00.5,125,90\n2025,2025-01-02,150,50\n"},
        {"no header, serials, nan, inf and NA", "45658.5,10\n45659,nan\n45690,inf\n", {},
         "date,value,change\n45658.5,10,nan\n45659,nan,nan\n45690,inf,NA\n"},
        {"columns by name, quoted fields", "Volume,\"Date\",Close\n1000,2024-01-30,80\n2000,\"2024-01-31\" ,100\n",
         {"--date-column", "date", "--value-column", "CLOSE"}, "Date,Close,change\n2024-01-30,80,25\n2024-01-31,100,25\n"},
        {"CR, LF and CRLF line ends, mixed", "d,v\r2020-01-31,1\r\n2020-02-29,2\n2020-03-31,3\r", {},
         "d,v,change\n2020-01-31,1,0\n2020-02-29,2,100\n2020-03-31,3,50\n"},
        {"a European export", "\xEF\xBB\xBF" "Datum;Kurs\n31.01.2020;1,5\n29.02.2020;3\n",
         {"--decimal-comma", "--date-format", "%d.%m.%Y"}, "Datum,Kurs,change\n31.01.2020,1.5,0\n29.02.2020,3,100\n"},
        {"tab separated, YYYYMMDD", "day\tprice\n20200131\t2\n20200228\t3\n", {},
         "day,price,change\n20200131,2,0\n20200228,3,50\n"},
        {"underflow reads as the nearest double", "2020-01-31,1e-400\n", {}, "date,value,change\n2020-01-31,0,NA\n"},
        {"a table after a gap", "d,v\n2020-01-31,100\n2021-01-04,200\n2021-02-01,300\n", {"--table"},
         "Change in percent\n"
         "Year     Jan      Feb      Mar      Apr      May      Jun      Jul      Aug      Sep      Oct      Nov      Dec   Annual\n"
         "2020" + std::string(12 * 9, ' ') + "    0.00*\n" +
         "2021  100.00*   50.00 " + std::string(10 * 9, ' ') + "  200.00\n" +
         "* not the change from the month (or year) just before: the period before it is earlier (a gap in\n"
         "  the dates), or it is the first period, measured from its own first value\n"},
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

TEST_F(Program, TheSampleTable) {
    const Result r = Run({"--table", OMBRISK_SOURCE "/examples/prices.csv"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Slurp(OMBRISK_SOURCE "/tests/cli/expected_prices_table.txt"));
}

TEST_F(Program, EmptyInputGivesTheHeaderAndAWarning) {
    for (const char* input : {"", "Date,Close\n", "\n\r\n"}) {
        Spit(Path("in.csv"), input);
        const Result r = Run({Path("in.csv")});
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.out, *input == 'D' ? "Date,Close,change\n" : "date,value,change\n");
        EXPECT_NE(r.err.find("ombrisk: " + Path("in.csv") + ": no rows"), std::string::npos) << r.err;
    }
}

struct Hostile {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    int exit;
    std::string err;  // a regular expression; "in.csv" stands for the input's path
};

// Each hostile input fails with its status and message, and leaves an
// existing -o file exactly as it was, with nothing else beside it.
TEST_F(Program, HostileInputs) {
    const std::string tenBad = [] {
        std::string s = "d,v\n";
        for (int i = 0; i < 13; ++i) {
            s += "2020-01-01,x\n";
        }
        return s;
    }();
    const Hostile cases[] = {
        {"overflow", "d,v\n2020-01-01,1\n2020-01-02,1e400\n", {}, 1,
         "^in.csv:3: value \"1e400\" is beyond the range of a double\n$"},
        {"negative overflow", "2020-01-02,-1e400\n", {}, 1, "^in.csv:1: value \"-1e400\" is beyond"},
        {"text after a quoted field", "d,v\n\"2020-01-02\"x,1\n", {}, 1,
         "^in.csv:2: field 1: text after the closing quote: \"x\"\n$"},
        {"unterminated quote", "d,v\n2020-01-01,1\n\"2020-01-02,1\n", {}, 1,
         "^in.csv:3: field 1: a quote that is not closed on the line\n$"},
        {"NUL bytes only", std::string(64, '\0'), {}, 1, "^in.csv:1: a NUL byte at column 1\n$"},
        {"a NUL byte in a row", std::string("d,v\n2020-01-01,1\n2020-01-02,\0" "1\n", 31), {}, 1,
         "^in.csv:3: a NUL byte at column 12\n$"},
        {"CR only, bad row", "d,v\r2020-01-01,1\r2020-01-02,abc\r", {}, 1, "^in.csv:3: cannot read value \"abc\"\n$"},
        {"bad YYYYMMDD", "d,v\n20240230,1\n", {}, 1, "^in.csv:2: cannot read date \"20240230\": 8 digits"},
        {"large serial", "d,v\n3000000,1\n", {}, 1, "^in.csv:2: .*--date-format serial"},
        {"decimal comma without the flag", "d;v\n2020-01-01;1,5\n", {}, 1,
         "^in.csv:2: cannot read value \"1,5\"; for a decimal comma give --decimal-comma\n$"},
        {"a point with --decimal-comma", "d;v\n2020-01-01;1.234\n", {"--decimal-comma"}, 1,
         "^in.csv:2: value \"1.234\" has a '.', which --decimal-comma does not read\n$"},
        {"more fields than the header", "d,v\n2020-01-01,1,2\n", {}, 1,
         "^in.csv:2: 3 fields separated by ',', where the first line has 2\n$"},
        {"fewer fields than the columns", "d;v;w\n2020-01-01;1\n", {"--value-column", "3"}, 1,
         "^in.csv:2: 2 fields separated by ';', where the first line has 3 and column 3 is read\n$"},
        {"a long bad field", "d,v\n2020-01-01," + std::string(1 << 20, '7') + "x\n", {}, 1,
         "^in.csv:2: cannot read value \"7{40}\"\\.\\.\\. \\(1048577 bytes\\)\n$"},
        {"non-printable bytes", "d,v\n2020-01-01,\x01\xff\n", {}, 1, "^in.csv:2: cannot read value \"\\\\x01\\\\xff\"\n$"},
        {"ten shown, the rest counted", tenBad, {}, 1,
         "^(in.csv:[0-9]+: cannot read value \"x\"\n){10}ombrisk: and 3 more rows that cannot be read\n$"},
        {"before the reform", "d,v\n1582-10-04,1\n", {}, 1, "^in.csv:2: cannot read date \"1582-10-04\": before"},
        {"table going back", "d,v\n2024-02-01,1\n2024-01-15,2\n", {"--table"}, 1,
         "^in.csv:3: date \"2024-01-15\" goes back from \"2024-02-01\""},
        {"no such column", "Date,Close\n2020-01-01,1\n", {"--value-column", "price"}, 2,
         "^in.csv:1: no column named \"price\" in the header \\(\"Date\", \"Close\"\\)\n$"},
        {"two delimiters", "d,v;w\n", {}, 2, "^in.csv:1: the first line holds more than one of"},
        {"column 0", "d,v\n", {"--value-column", "0"}, 2, "^ombrisk: --value-column: column numbers start at 1"},
        {"one column twice", "d,v\n", {"--date-column", "2"}, 2, "^ombrisk: --date-column and --value-column name"},
        {"table with --by", kSmall, {"--table", "--by", "year"}, 2, "^ombrisk: --by excludes --table"},
        {"table with --end-only", kSmall, {"--table", "--end-only"}, 2, "^ombrisk: --end-only excludes --table"},
        {"a bad pattern", kSmall, {"--date-format", "%d.%m"}, 2, "^ombrisk: --date-format: a pattern needs"},
        {"decimal comma and comma", kSmall, {"--decimal-comma", "--delimiter", ","}, 2, "^ombrisk: --decimal-comma"},
        {"a bad option", kSmall, {"--by", "week"}, 2, "^ombrisk: --by: week not in"},
    };
    const std::string target = Path("target.csv");
    for (const Hostile& c : cases) {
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
        EXPECT_TRUE(Leftovers().empty()) << c.name;
    }
}

TEST_F(Program, HelpAndVersion) {
    const Result help = Run({"--help"});
    EXPECT_EQ(help.exit, 0);
    for (const char* needle : {"header when neither", "NA:", "measured from its own first value", "Exit status: 0", "2 a usage error",
                               "--date-format", "--periods", "--digits"}) {
        EXPECT_NE(help.out.find(needle), std::string::npos) << needle;
    }
    const Result version = Run({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, "ombrisk " OMBRISK_VERSION "\n");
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

// SIGTERM while the temporary file is being written removes it and leaves
// the target as it was.
TEST_F(Program, ASignalRemovesTheTemporaryFile) {
    {
        std::ofstream big(Path("in.csv"));
        for (int i = 0; i < 3'000'000; ++i) {
            big << 40000 + i / 4 << '.' << 25 * (i % 4) << ',' << 100 + i % 97 << ".125\n";
        }
    }
    Spit(Path("target.csv"), "the caller's file\n");
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
    const pid_t pid = Start({Path("in.csv"), "-o", Path("target.csv")});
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
    kill(pid, SIGTERM);
    const Result r = Wait(pid);
    close(watch);
    EXPECT_EQ(r.signal, SIGTERM) << "exit " << r.exit;
    EXPECT_EQ(Slurp(Path("target.csv")), "the caller's file\n");
    EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
