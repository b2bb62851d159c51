// The program's rules one by one: date forms, numbers and messages, and
// the program's copies of the library's calendar tied to the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "calendar.h"
#include "library_calls.h"
#include "month_summary.h"
#include "period_calls.h"
#include "row_order.h"
#include "scratch_file.h"
#include "decimal.h"
#include "diagnostics.h"
#include "report.h"
#include "serial_date.h"
#include "series_reader.h"
#include "year_spans.h"

// Allocations counted while gCounting is set, for the reader's cost per bad row.
std::atomic<bool> gCounting{false};
std::atomic<size_t> gAllocations{0};

// Not inlined, so that the compiler does not see free() meet new.
[[gnu::noinline]] void* operator new(size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace ombrisk_cli {
namespace {

uint64_t Bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

DateFormat Format(const char* form) {
    DateFormat f;
    std::string error;
    EXPECT_TRUE(f.Set(form, error)) << error;
    return f;
}

// The same instant in every form gives the same bits, and they are whole
// days plus nanoseconds / 86400e9 rounded once. The expected values were
// worked out apart from this code, in Python: days + ns / 86400e9.
TEST(SerialDate, EveryFormGivesTheSameBits) {
    struct Case {
        const char* format;
        const char* text;
        double serial;
    };
    const Case cases[] = {
        // (22*3600 + 15*60 + 6.012127733) / 86400 would round twice and give ...e1ep-1.
        {"auto", "1899-12-30T22:15:06.012127733", 0x1.dab3c98ba5e1dp-1},
        {"auto", "1899-12-30 22:15:06.012127733", 0x1.dab3c98ba5e1dp-1},
        {"%d/%m/%Y %H:%M:%S", "30/12/1899 22:15:06.012127733", 0x1.dab3c98ba5e1dp-1},
        {"auto", "2024-02-29T16:00:00.5", 0x1.624f55561783ap+15},
        {"%Y%m%d %H%M%S", "20240229 160000.500", 0x1.624f55561783ap+15},
        {"auto", "2024-02-29", 45351.0},
        {"auto", "20240229", 45351.0},
        {"auto", "45351", 45351.0},
        {"%d.%m.%Y", "29.2.2024", 45351.0},
        {"%m/%d/%Y %H:%M", "02/29/2024 00:00", 45351.0},
        {"auto", "2958465.5", 2958465.5},
        {"auto", "-2415019", -2415019.0},
        {"serial", "2145023242.5", 2145023242.5},
        {"serial", "1e-400", 0.0},
        {"%Y%m%d", "20201101", 44136.0},
        {"%Y%m%d%H%M", "202011010930", 44136.395833333336},
        {"%d.%m.%Y", "1.11.2020", 44136.0},
    };
    for (const Case& c : cases) {
        double serial = -1.0;
        EXPECT_EQ(Format(c.format).Read(c.text, serial), DateRead::Ok) << c.format << " " << c.text;
        EXPECT_EQ(Bits(serial), Bits(c.serial)) << c.format << " " << c.text;
    }
    EXPECT_EQ(Bits(SerialOf(45351, 57'600'500'000'000)), Bits(0x1.624f55561783ap+15));
}

TEST(SerialDate, RefusesWhatItWouldHaveToGuess) {
    struct Case {
        const char* format;
        const char* text;
        DateRead why;
    };
    const Case cases[] = {
        {"auto", "20240230", DateRead::NotYmd},
        {"auto", "12345678", DateRead::NotYmd},
        {"auto", "2958466", DateRead::LargeSerial},
        {"auto", "2024-02-30", DateRead::BadCalendarDate},
        {"auto", "2024-01-01T24:00", DateRead::BadCalendarDate},
        {"auto", "2024-01-01T12:00:00.1234567891", DateRead::NotADate},
        {"auto", "2024-01-01x", DateRead::NotADate},
        {"auto", "1582-10-04", DateRead::BeforeReform},
        {"auto", "nan", DateRead::NotADate},
        {"auto", "inf", DateRead::NotADate},
        {"auto", "-2415020", DateRead::OutOfRange},
        {"serial", "2145023243", DateRead::OutOfRange},
        {"serial", "1e400", DateRead::OutOfRange},
        {"serial", "2024-01-01", DateRead::NotADate},
        {"%d.%m.%Y", "29.02.2023", DateRead::BadCalendarDate},
        {"%d.%m.%Y", "29.02.24", DateRead::NotADate},
        {"%d.%m.%Y", "29.02.2024 ", DateRead::NotADate},
        // Fields without a separator between them need their full width.
        {"%Y%m%d", "2020111", DateRead::NotADate},
        {"%Y%m%d", "202011", DateRead::NotADate},
        {"%d%m%Y", "1112020", DateRead::NotADate},
        {"%Y-%m-%d %H%M", "2020-11-01 930", DateRead::NotADate},
    };
    for (const Case& c : cases) {
        double serial = 0.0;
        EXPECT_EQ(Format(c.format).Read(c.text, serial), c.why) << c.format << " " << c.text;
    }
}

TEST(SerialDate, RefusesPatternsItCannotReadBy) {
    for (const char* form : {"%d.%m", "%Y-%m-%d %M", "%Y-%m-%d %H:%M:%S %S", "%Y-%m-%d %q", "%Y-%m-%d %"}) {
        DateFormat f;
        std::string error;
        EXPECT_FALSE(f.Set(form, error)) << form;
        EXPECT_NE(error.find("--date-format"), std::string::npos) << error;
    }
}

// Period names come from the library's own breakdown, Julian calendar
// before the reform included.
TEST(SerialDate, LibraryYearMonth) {
    struct Case {
        double serial;
        int32_t year, month;
    };
    const Case cases[] = {
        {60, 1900, 2},        {61, 1900, 3},       {38352.9999999998, 2005, 1}, {38352.9999999997, 2004, 12},
        {-0.25, 1899, 12},    {-115858, 1582, 10}, {-115859, 1582, 10},         {-693596, 0, 12},
        {-2415019, -4712, 1}, {2958465, 9999, 12}, {2145023242, 5874774, 2},
    };
    for (const Case& c : cases) {
        int32_t year = 0, month = 0;
        ASSERT_TRUE(LibraryYearMonth(c.serial, year, month)) << c.serial;
        EXPECT_EQ(year, c.year) << c.serial;
        EXPECT_EQ(month, c.month) << c.serial;
    }
    int32_t year, month;
    EXPECT_FALSE(LibraryYearMonth(2145023243, year, month));
    EXPECT_FALSE(LibraryYearMonth(-2415019.5, year, month));
}

// The library's own breakdown, for the serials the program tests its
// copies on.
ombrisk::CalendarDate Library(double serial) {
    ombrisk::CalendarDate d{serial, 0, 0, 0};
    ombrisk::SerialToCalendar(d);
    return d;
}

// The serials to try: every day with fractions near both of its ends
// around each boundary of the range and of the calendars, and a random
// sample of the rest.
std::vector<double> SampleSerials() {
    std::vector<double> out;
    for (const double edge : {kFirstSerial, kSerialEnd, kFirstGregorianSerial, 0.0, kAutoSerialEnd}) {
        for (double day = edge - 400; day <= edge + 400; ++day) {
            for (const double f : {0.0, 1e-9, 0.25, 0.5, 0.9999999998, 0.9999999999}) {
                out.push_back(day + f);
                out.push_back(std::nextafter(day + 1.0, day));
            }
        }
    }
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> any(kFirstSerial, kSerialEnd);
    for (int i = 0; i < 2'000'000; ++i) {
        const double s = any(random);
        out.push_back(s);
        out.push_back(std::floor(s));
        out.push_back(std::nextafter(std::floor(s), s - 1.0));
    }
    return out;
}

// The program names periods and keys days with its own copy of the
// breakdown: it must agree with the library's wherever the library is
// defined, and say so where it is not.
static_assert(kJulianDateOfSerialZero == ombrisk::kSerialZeroJulianDate &&
                  kJulianDayOfSerialZero == ombrisk::kSerialZeroJulianDay,
              "serial 0's Julian date and day");
static_assert(kFirstSerial == ombrisk::kFirstSerial && kSerialEnd == ombrisk::kLastSerial + 1.0, "the range");
static_assert(kFirstGregorianSerial == ombrisk::kGregorianReformDay - ombrisk::kSerialZeroJulianDay, "the reform");

TEST(LibraryCopies, YearMonthAndDayAreTheLibrarys) {
    for (const double s : SampleSerials()) {
        int32_t year = 0, month = 0;
        const bool inRange = LibraryYearMonth(s, year, month);
        ASSERT_EQ(inRange, s >= kFirstSerial && s < kSerialEnd) << s;
        if (!inRange) {
            continue;
        }
        const ombrisk::CalendarDate d = Library(s);
        ASSERT_EQ(year, d.year) << s;
        ASSERT_EQ(month, d.month) << s;
        // The library's day of a serial, by its date, is LibraryDay's.
        const ombrisk::CalendarDate day = Library(static_cast<double>(LibraryDay(s)));
        ASSERT_TRUE(day.year == d.year && day.month == d.month && day.day == d.day) << s;
        ASSERT_EQ(static_cast<double>(LibraryDay(s) + ombrisk::kSerialZeroJulianDay),
                  std::floor(ombrisk::JulianDate(s)))
            << s;
    }
}

// The constants the program keeps: the library clamps outside its range,
// so the ends are where that starts; the reform is where the Julian
// calendar stops; the end of 9999 is the first day of 10000.
TEST(LibraryCopies, ConstantsAreTheLibrarys) {
    const auto ymd = [](int64_t y, int64_t m, int64_t d) { return y * 10000 + m * 100 + d; };
    const auto date = [&](double s) {
        const ombrisk::CalendarDate d = Library(s);
        return ymd(d.year, d.month, d.day);
    };
    EXPECT_EQ(date(kFirstSerial), ymd(-4712, 1, 1));
    EXPECT_EQ(date(kFirstSerial - 1), date(kFirstSerial));  // clamped: the range starts here
    EXPECT_NE(date(kFirstSerial + 1), date(kFirstSerial));
    EXPECT_EQ(date(kSerialEnd - 1), ymd(5874774, 2, 28));
    EXPECT_EQ(date(kSerialEnd), date(kSerialEnd - 1));  // clamped: the range ends before here
    EXPECT_EQ(date(kFirstGregorianSerial), ymd(1582, 10, 15));
    EXPECT_EQ(date(kFirstGregorianSerial - 1), ymd(1582, 10, 4));
    EXPECT_EQ(date(kAutoSerialEnd), ymd(10000, 1, 1));
    EXPECT_EQ(date(kAutoSerialEnd - 1), ymd(9999, 12, 31));
    EXPECT_EQ(static_cast<double>(DayNumber(1582, 10, 15)), kFirstGregorianSerial);
    EXPECT_EQ(static_cast<double>(DayNumber(10000, 1, 1)), kAutoSerialEnd);
}

// A calendar date's serial is keyed on its own day, however near midnight,
// and stays in order with the instants around it.
TEST(SerialDate, ACalendarDateKeepsItsDay) {
    const DateFormat iso = Format("auto");
    for (int64_t day = DayNumber(1582, 10, 15); day < DayNumber(10000, 1, 1); day += 997) {
        double previous = static_cast<double>(day);
        for (const int64_t ns : {int64_t{0}, int64_t{43'200'000'000'000}, int64_t{86'399'999'000'000},
                                 int64_t{86'399'999'999'000}, int64_t{86'399'999'999'999}}) {
            const double serial = DayKeyedSerial(day, SerialOf(day, ns));
            EXPECT_EQ(LibraryDay(serial), day) << day << " " << ns;
            EXPECT_GE(serial, previous) << day << " " << ns;
            const ombrisk::CalendarDate d = Library(serial);
            const ombrisk::CalendarDate whole = Library(static_cast<double>(day));
            EXPECT_EQ(d.day * 100 + d.month, whole.day * 100 + whole.month) << day << " " << ns;
            previous = serial;
        }
        EXPECT_LT(previous, static_cast<double>(day + 1));
    }
    double serial = 0.0;
    ASSERT_EQ(iso.Read("9999-12-31 23:59:59.999999999", serial), DateRead::Ok);
    EXPECT_EQ(Library(serial).year, 9999);
    EXPECT_EQ(Library(serial).month, 12);
    ASSERT_EQ(iso.Read("2020-01-31 23:59:59.999999", serial), DateRead::Ok);
    EXPECT_EQ(Library(serial).month, 1);
    // A serial given as a number keeps the library's rule.
    ASSERT_EQ(iso.Read("43861.99999999999", serial), DateRead::Ok);
    EXPECT_EQ(Library(serial).month, 2);
}

// Rows in date order follow the instants their stamps name, however close:
// stamps held back to one serial before midnight, stamps closer than a
// double's step, and a serial number that reads as the same double as a
// stamp. Each list is in ascending order (worked out with exact fractions
// in Python); read in reverse and shuffled it must come back so.
TEST(DateOrder, FollowsTheExactInstant) {
    const std::vector<std::vector<const char*>> lists = {
        {"2020-01-31 23:59:59.99998", "2020-01-31 23:59:59.999999", "2020-01-31 23:59:59.999999999", "2020-02-29"},
        {"2020-01-01 12:00:00", "2020-01-01 12:00:00.0000001", "2020-01-01 12:00:00.0000002",
         "2020-01-01 12:00:00.000000201"},
        // 43831.333333333336 is the double nearest 08:00, 209.55 ns after it,
        // and the serial of the stamps either side of it too.
        {"2020-01-01 07:59:59.999999999", "2020-01-01 08:00:00", "2020-01-01 08:00:00.000000209", "43831.333333333336",
         "2020-01-01 08:00:00.00000021"},
        // 43831.25 is 06:00 exactly: the same instant, file order kept.
        {"2020-01-01 05:59:59.9999999", "2020-01-01 06:00:00.000000000", "43831.25", "2020-01-01 06:00:00.0000001"},
        {"9999-12-31 23:59:59.99996", "9999-12-31 23:59:59.99997", "9999-12-31 23:59:59.999999999"},
    };
    const DateFormat iso = Format("auto");
    std::mt19937 random(7);
    for (const auto& list : lists) {
        for (int round = 0; round < 20; ++round) {
            std::vector<size_t> file(list.size());
            std::iota(file.begin(), file.end(), size_t{0});
            if (round == 0) {
                std::reverse(file.begin(), file.end());
            } else {
                std::shuffle(file.begin(), file.end(), random);
            }
            std::vector<double> serials;
            std::vector<uint32_t> ties;
            for (const size_t k : file) {
                double serial = 0.0;
                uint32_t tie = 0;
                ASSERT_EQ(iso.Read(list[k], serial, tie), DateRead::Ok) << list[k];
                serials.push_back(serial);
                ties.push_back(tie);
            }
            std::vector<uint32_t> order = DateOrder({serials.data(), ties.data(), 0, serials.size()});
            if (order.empty()) {
                order.resize(file.size());
                std::iota(order.begin(), order.end(), 0u);
            }
            std::vector<size_t> got;
            for (const uint32_t i : order) {
                got.push_back(file[i]);
            }
            // Equal instants (06:00 twice) keep file order: compare instants' ranks.
            std::vector<size_t> expected(file.size());
            std::iota(expected.begin(), expected.end(), size_t{0});
            const auto rank = [&](size_t k) { return std::string(list[k]) == "43831.25" ? k - 1 : k; };
            for (size_t j = 0; j < got.size(); ++j) {
                EXPECT_EQ(rank(got[j]), rank(expected[j])) << list[0] << " round " << round;
            }
        }
    }
}

// Date order equals a plain stable sort by instant, bit for bit, on
// generated rows of every shape: ascending, ascending with steps back
// (merged, in parts), newest first (reversed), shuffled (radix sorted),
// with many equal serials and tie keys of every kind.
TEST(DateOrder, IsAStableSort) {
    std::mt19937 random(3);
    for (int round = 0; round < 600; ++round) {
        // Some of every shape long enough to be worked on in parts, on threads.
        const size_t n = round % 150 < 5 ? 66000 + random() % 20000 : random() % 2000;
        const int shape = round % 5;
        const bool withTies = round % 2 == 0;
        std::vector<double> serials(n);
        std::vector<uint32_t> ties(n, kWholeSecondTie);
        const double day = 43831.0;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t pick = random() % 8;
            // Few distinct serials make many ties; some near midnight.
            serials[i] = pick == 0 ? day + 1.0 - 1e-10 : day + static_cast<double>(random() % 64) / 16.0;
            serials[i] = pick == 1 ? std::nextafter(serials[i], 0.0) : serials[i];
            if (pick == 2) {
                serials[i] = static_cast<double>(random()) - 2147483648.0 / 2;  // spread wide
            }
            if (withTies) {
                const uint32_t kind = random() % 3;
                ties[i] = kind == 0 ? kSerialTie : kind == 1 ? kWholeSecondTie : random() & kFractionTieMask;
            }
        }
        const RowInstants rows{serials.data(), withTies ? ties.data() : nullptr, kWholeSecondTie, n};
        std::vector<uint32_t> sorted(n);
        std::iota(sorted.begin(), sorted.end(), 0u);
        std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) { return rows.Before(a, b); });
        std::vector<double> s2(n);
        std::vector<uint32_t> t2(n);
        for (size_t k = 0; k < n; ++k) {
            s2[k] = serials[sorted[k]];
            t2[k] = ties[sorted[k]];
        }
        if (shape == 1 || shape == 2) {
            std::copy(s2.begin(), s2.end(), serials.begin());
            std::copy(t2.begin(), t2.end(), ties.begin());
            if (shape == 1 && round % 2 == 0 && n > 2) {
                // Blocks of the ascending rows in another order, as concatenated exports come.
                std::vector<size_t> cuts{0, n};
                for (int k = random() % 100; k > 0; --k) {
                    cuts.push_back(random() % n);
                }
                std::sort(cuts.begin(), cuts.end());
                std::vector<size_t> blocks(cuts.size() - 1);
                std::iota(blocks.begin(), blocks.end(), size_t{0});
                std::shuffle(blocks.begin(), blocks.end(), random);
                size_t at = 0;
                for (const size_t b : blocks) {
                    for (size_t k = cuts[b]; k < cuts[b + 1]; ++k, ++at) {
                        serials[at] = s2[k];
                        ties[at] = t2[k];
                    }
                }
            } else if (shape == 1) {
                // Steps back: rotate slices of the ascending rows.
                for (int steps = random() % 300; steps > 0 && n > 2; --steps) {
                    const size_t a = random() % n, b = a + random() % (n - a);
                    std::rotate(serials.begin() + a, serials.begin() + (a + b) / 2, serials.begin() + b);
                    std::rotate(ties.begin() + a, ties.begin() + (a + b) / 2, ties.begin() + b);
                }
            }
        } else if (shape == 3) {
            std::reverse_copy(s2.begin(), s2.end(), serials.begin());
            std::reverse_copy(t2.begin(), t2.end(), ties.begin());
        }
        std::vector<uint32_t> expected(n);
        std::iota(expected.begin(), expected.end(), 0u);
        std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) { return rows.Before(a, b); });
        const std::vector<uint32_t> order = DateOrder(rows);
        bool ascending = true;
        for (size_t i = 1; i < n; ++i) {
            ascending = ascending && !rows.Before(i, i - 1);
        }
        if (ascending) {
            EXPECT_TRUE(order.empty()) << round;
        } else {
            ASSERT_EQ(order, expected) << round << " shape " << shape;
        }
    }
}

// An ascending series of n entries whose steps cross every kind of period
// edge (a month, a year, a gap of months, the same month number a year or
// two later, which is one period), with NaN, 0 and -0 values on either side.
std::pair<std::vector<double>, std::vector<double>> EdgeSeries(std::mt19937& random, size_t n) {
    std::vector<double> dates, values;
    double day = 43831.0;  // 1 January 2020
    for (size_t i = 0; i < n; ++i) {
        switch (random() % 8) {
            case 0:
                day += 28 + random() % 5;  // about a month on
                break;
            case 1:
                day += 365 * (1 + random() % 2);  // the same month number a year or two on
                break;
            case 2:
                day += 60 + random() % 200;  // a gap
                break;
            default:
                day += (random() % 3) * 0.25;  // within the day, or the next
        }
        dates.push_back(day);
        const uint32_t v = random() % 10;
        values.push_back(v == 0   ? std::numeric_limits<double>::quiet_NaN()
                         : v == 1 ? 0.0
                         : v == 2 ? -0.0
                                  : 1.0 + random() % 1000);
    }
    return {dates, values};
}

// The library called a chunk at a time gives the bits of one call over the
// whole series, whatever the chunk size: the inputs put chunk edges on
// every kind of period edge (a month, a year, a gap of months, the same
// month number a year or more later, which is one period) and NaN and zero
// values on either side of one.
TEST(PeriodCalls, ChunksGiveTheBitsOfOneCall) {
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        const size_t n = 1 + random() % 300;
        const auto series = EdgeSeries(random, n);
        const std::vector<double>&dates = series.first, &values = series.second;
        for (const bool byYear : {false, true}) {
            for (const bool endOnly : {false, true}) {
                FigureChoice choice;
                choice.byYear = byYear;
                choice.scaled = round % 3 == 0;
                choice.reference = round % 6 == 0 ? 0.0 : 2.5;
                std::vector<double> whole(n, kNoFigure);
                Call(dates.data(), values.data(), n, choice, endOnly, whole.data());
                const size_t chunk = 2 + random() % 9;
                std::vector<double> chunked;
                PeriodCalls calls(
                    choice, endOnly,
                    [&](size_t first, size_t count, const double* d, const double* v, const double* f) {
                        ASSERT_EQ(first, chunked.size());
                        for (size_t j = 0; j < count; ++j) {
                            ASSERT_EQ(Bits(d[j]), Bits(dates[first + j]));
                            ASSERT_EQ(Bits(v[j]), Bits(values[first + j]));
                            chunked.push_back(f[j]);
                        }
                    },
                    chunk);
                for (size_t i = 0; i < n; ++i) {
                    calls.Add(dates[i], values[i]);
                }
                calls.Finish();
                ASSERT_EQ(chunked.size(), n);
                for (size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(Bits(chunked[i]), Bits(whole[i]))
                        << "round " << round << " entry " << i << " chunk " << chunk << " byYear " << byYear;
                }
            }
        }
    }
}

// The figures in date order worked out in slices, on threads, give the bits
// of one call over the rows put in date order, and the same notes on months
// that span years, however many slices: rows in file order with steps back
// and shuffled, slice edges on every kind of period edge.
TEST(DateOrderFigures, SlicesGiveTheBitsOfOneCall) {
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        const size_t n = 1 + random() % 400;
        auto edges = EdgeSeries(random, n);
        std::vector<double>&dates = edges.first, &values = edges.second;
        // File order: the ascending rows with slices rotated, or shuffled.
        std::vector<uint32_t> file(n);
        std::iota(file.begin(), file.end(), 0u);
        if (round % 2 == 0) {
            std::shuffle(file.begin(), file.end(), random);
        } else {
            for (int steps = 1 + random() % 4; steps > 0; --steps) {
                const size_t a = random() % n, b = a + random() % (n - a);
                std::rotate(file.begin() + a, file.begin() + (a + b) / 2, file.begin() + b);
            }
        }
        Series series;
        for (const uint32_t k : file) {
            series.dates.push_back(dates[k]);
            series.values.push_back(values[k]);
        }
        const std::vector<uint32_t> order = DateOrder(series.Instants());
        if (order.empty()) {
            continue;
        }
        // Rows of equal dates keep file order: the plain call is over the rows so sorted.
        for (size_t k = 0; k < n; ++k) {
            dates[k] = series.dates[order[k]];
            values[k] = series.values[order[k]];
        }
        for (const bool byYear : {false, true}) {
            for (const bool endOnly : {false, true}) {
                FigureChoice choice;
                choice.byYear = byYear;
                choice.scaled = round % 3 == 0;
                choice.reference = 2.5;
                std::vector<double> whole(n, kNoFigure);
                Call(dates.data(), values.data(), n, choice, endOnly, whole.data());
                YearSpans plain;
                for (const double d : dates) {
                    plain.Add(d);
                }
                const std::string plainNotes = plain.Notes();
                const size_t slices = 1 + random() % 9;
                Series copy = series;
                YearSpans spans;
                const std::vector<double> got =
                    FiguresInDateOrder(copy, order, choice, endOnly, byYear ? nullptr : &spans, slices);
                for (size_t k = 0; k < n; ++k) {
                    ASSERT_EQ(Bits(got[order[k]]), Bits(whole[k])) << "round " << round << " slices " << slices;
                }
                YearSpans endSpans;
                const std::vector<PeriodEnd> ends =
                    PeriodEnds(series, order, choice, byYear ? nullptr : &endSpans, slices);
                std::vector<PeriodEnd> expected;
                std::vector<double> ended(n, kNoFigure);
                Call(dates.data(), values.data(), n, choice, true, ended.data());
                for (size_t k = 0; k < n; ++k) {
                    if (Bits(ended[k]) != Bits(kNoFigure)) {
                        expected.push_back({order[k], ended[k], k});
                    }
                }
                ASSERT_EQ(ends.size(), expected.size()) << round;
                for (size_t j = 0; j < ends.size(); ++j) {
                    ASSERT_EQ(ends[j].entry, expected[j].entry) << round;
                    ASSERT_EQ(ends[j].at, expected[j].at) << round;
                    ASSERT_EQ(Bits(ends[j].figure), Bits(expected[j].figure)) << round;
                }
                if (!byYear) {
                    EXPECT_EQ(spans.Notes(), plainNotes) << round;
                    EXPECT_EQ(endSpans.Notes(), plainNotes) << round;
                }
            }
        }
    }
}

// Periods from runs of keys, cut into blocks anywhere and called a few
// periods at a time over their ends alone, give the bits of one call over
// every row, on the same edges as above; and each period has its rows.
TEST(PeriodFigures, RunsGiveTheBitsOfOneCall) {
    std::mt19937 random(12);
    for (int round = 0; round < 400; ++round) {
        const size_t n = 1 + random() % 300;
        const auto series = EdgeSeries(random, n);
        const std::vector<double>&dates = series.first, &values = series.second;
        for (const bool byYear : {false, true}) {
            FigureChoice choice;
            choice.byYear = byYear;
            choice.scaled = round % 3 == 0;
            choice.reference = round % 6 == 0 ? 0.0 : 2.5;
            std::vector<double> whole(n, kNoFigure);
            Call(dates.data(), values.data(), n, choice, true, whole.data());
            std::vector<double> got(n, kNoFigure);
            uint64_t rows = 0;
            PeriodFigures periods(
                choice,
                [&](const KeyRun& p, double f) {
                    ASSERT_EQ(p.firstRow, rows);
                    ASSERT_LT(p.lastRow, n);
                    ASSERT_EQ(Bits(p.firstDate), Bits(dates[p.firstRow]));
                    ASSERT_EQ(Bits(p.lastValue), Bits(values[p.lastRow]));
                    rows += p.Rows();
                    got[p.lastRow] = f;
                },
                1 + random() % 4);
            for (size_t from = 0; from < n;) {
                const size_t size = std::min<size_t>(n - from, 1 + random() % 20);
                std::vector<KeyRun> months, years;  // both at once, as the table takes them
                AppendKeyRuns(dates.data() + from, values.data() + from, size, from, &months, &years);
                for (const KeyRun& r : byYear ? years : months) {
                    periods.Add(r);
                }
                from += size;
            }
            periods.Finish();
            ASSERT_EQ(rows, n);
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(Bits(got[i]), Bits(whole[i])) << "round " << round << " entry " << i << " byYear " << byYear;
            }
        }
    }
}

// Rows out of order summed up by calendar month, read a few at a time:
// every period in date order has the same first and last rows, last date
// text and figure as in one call over every row, and the same year-span
// notes. Equal instants in different forms, NaN and 0 at period ends, and
// gaps of whole years (one month number across them is one period).
TEST(MonthSummary, GivesThePeriodsOfEveryRowInDateOrder) {
    struct Collect final : RowSink {
        MonthSummary summary;
        bool Take(Series& rows, size_t first) override {
            MonthSummary::Block b = MonthSummary::Digest(rows, first, true);
            summary.Add(b);
            return true;
        }
    };
    struct Period {
        uint64_t firstDate, firstValue, lastDate, lastValue, figure;
        std::string text;
        bool operator==(const Period& o) const {
            return firstDate == o.firstDate && firstValue == o.firstValue && lastDate == o.lastDate &&
                   lastValue == o.lastValue && figure == o.figure && text == o.text;
        }
    };
    // Periods in the order given, from one call over it.
    const auto periodsOf = [](const Series& s, const std::vector<uint32_t>& order, const FigureChoice& choice) {
        const size_t n = s.size();
        std::vector<double> dates(n), values(n), figures(n, kNoFigure);
        for (size_t k = 0; k < n; ++k) {
            dates[k] = s.dates[order.empty() ? k : order[k]];
            values[k] = s.values[order.empty() ? k : order[k]];
        }
        Call(dates.data(), values.data(), n, choice, true, figures.data());
        std::vector<Period> periods;
        YearSpans spans;
        for (size_t k = 0, start = 0; k < n; ++k) {
            spans.Add(dates[k]);
            if (k + 1 == n || PeriodKey(dates[k + 1], choice.byYear) != PeriodKey(dates[k], choice.byYear)) {
                const size_t entry = order.empty() ? k : order[k];
                periods.push_back({Bits(dates[start]), Bits(values[start]), Bits(dates[k]), Bits(values[k]),
                                   Bits(figures[k]), std::string(s.MonthEndText(entry, dates[k]))});
                start = k + 1;
            }
        }
        return std::make_pair(periods, spans.Notes());
    };
    std::mt19937 random(29);
    const char* const values[] = {"nan", "0", "-0", "1.5", "-2", "1e300", "7"};
    for (int round = 0; round < 120; ++round) {
        std::string text = "date,value\n";
        const size_t rows = 1 + random() % 300;
        for (size_t i = 0; i < rows; ++i) {
            const int year = 2000 + static_cast<int>(random() % 4) * (round % 2 == 0 ? 1 : 3);
            const unsigned month = random() % 3 == 0 ? 3 : 1 + static_cast<unsigned>(random() % 12);
            const unsigned day = 1 + static_cast<unsigned>(random() % 3) * 13;
            const unsigned hour = random() % 2 == 0 ? 0 : 23;
            char date[64];
            switch (random() % 4) {
                case 0:  // a serial: the same instant as the stamps of that day at midnight
                    std::snprintf(date, sizeof date, "%lld", static_cast<long long>(DayNumber(year, month, day)));
                    break;
                case 1:
                    std::snprintf(date, sizeof date, "%04d-%02u-%02u", year, month, day);
                    break;
                case 2:
                    std::snprintf(date, sizeof date, "%04d-%02u-%02u %02u:00:00", year, month, day, hour);
                    break;
                default:
                    std::snprintf(date, sizeof date, "%04d-%02u-%02uT%02u:00:00.%s", year, month, day, hour,
                                  random() % 2 == 0 ? "0" : "000000001");
            }
            text += std::string(date) + "," + values[random() % 7] + "\n";
        }
        ReadOptions options;
        options.texts = DateTexts::MonthEnds;
        ReadOptions allTexts = options;
        allTexts.texts = DateTexts::All;
        ReadTuning tuning;
        tuning.block = 16 + random() % 400;
        tuning.threads = 3;
        Series whole, header;
        std::string messages;
        MemorySource a(text), b(text);
        ASSERT_EQ(ReadSeries(a, text.size(), "in.csv", options, tuning, whole, messages), ReadStatus::Ok) << messages;
        Collect collect;
        ASSERT_EQ(ReadSeries(b, text.size(), "in.csv", allTexts, tuning, header, messages, &collect), ReadStatus::Ok);
        ASSERT_TRUE(collect.summary.InCalendar());
        Series months;
        ASSERT_TRUE(collect.summary.InDateOrder(months));
        const std::vector<uint32_t> order = DateOrder(whole.Instants());
        for (const bool byYear : {false, true}) {
            FigureChoice choice;
            choice.byYear = byYear;
            choice.scaled = round % 3 == 0;
            choice.reference = 2.5;
            const auto expected = periodsOf(whole, order, choice);
            const auto got = periodsOf(months, {}, choice);
            ASSERT_EQ(got.first.size(), expected.first.size()) << round;
            for (size_t p = 0; p < got.first.size(); ++p) {
                ASSERT_TRUE(got.first[p] == expected.first[p]) << "round " << round << " period " << p;
            }
            EXPECT_EQ(got.second, expected.second) << round;
        }
    }
}

// A streamed input may pass 2^32 rows, also in a 32-bit program: a period's
// rows and its entry numbers are counted in 64 bits.
TEST(PeriodFigures, CountsPastFourBillionRows) {
    const uint64_t big = uint64_t{3} << 31;
    std::vector<KeyRun> runs;
    for (int k = 0; k < 3; ++k) {
        KeyRun r;
        r.key = k < 2 ? 1 : 2;  // the first two are one period
        r.firstRow = k * big;
        r.lastRow = (k + 1) * big - 1;
        r.firstDate = r.lastDate = 43831.0 + 31 * (k / 2);
        r.firstValue = r.lastValue = 100.0 + k;
        runs.push_back(r);
    }
    std::vector<std::pair<uint64_t, uint64_t>> got;
    PeriodFigures periods(FigureChoice{}, [&](const KeyRun& p, double) { got.emplace_back(p.firstRow, p.Rows()); });
    for (const KeyRun& r : runs) {
        periods.Add(r);
    }
    periods.Finish();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(uint64_t{0}, 2 * big));
    EXPECT_EQ(got[1], std::make_pair(2 * big, big));
}

// Output keeps the input's delimiter unless a figure's text could hold it.
TEST(Report, OutputDelimiterIsNeverInANumber) {
    const struct {
        char input, decimalMark, output;
    } cases[] = {
        {',', '.', ','}, {';', ',', ';'}, {'\t', ',', '\t'}, {'|', '.', '|'}, {'.', '.', ','},
        {'.', ',', '.'}, {',', ',', ';'}, {'-', '.', ','},   {'+', ',', ';'}, {'7', '.', ','},
        {'e', '.', ','}, {'N', '.', ','}, {'f', '.', ','},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputDelimiter(c.input, c.decimalMark), c.output) << c.input << " with " << c.decimalMark;
    }
}

TEST(Decimal, OverflowIsRefusedUnderflowKept) {
    double x = 1.0;
    EXPECT_EQ(ReadNumber("1e400", x), NumberRead::Overflow);
    EXPECT_EQ(ReadNumber("-1e400", x), NumberRead::Overflow);
    EXPECT_EQ(ReadNumber("4e-320", x), NumberRead::Ok);
    EXPECT_EQ(Bits(x), Bits(4e-320));
    EXPECT_EQ(ReadNumber("-1e-400", x), NumberRead::Ok);
    EXPECT_EQ(Bits(x), Bits(-0.0));
    EXPECT_EQ(ReadNumber("+1.5", x), NumberRead::Ok);
    EXPECT_EQ(x, 1.5);
    for (const char* bad : {"", "+", "+-1", "1.5x", "0x10", " 1", "1,5"}) {
        EXPECT_EQ(ReadNumber(bad, x), NumberRead::NotANumber) << bad;
    }
}

TEST(Diagnostics, QuotedIsShortAndPrintable) {
    EXPECT_EQ(Quoted("abc"), "\"abc\"");
    EXPECT_EQ(Quoted(std::string("a\0b\"\\\xff", 6)), "\"a\\x00b\\\"\\\\\\xff\"");
    EXPECT_EQ(Quoted("d\xc3\xa9j\xc3\xa0"), "\"d\xc3\xa9j\xc3\xa0\"");  // UTF-8 stays
    // What cannot be seen is named: a BOM, a no-break space, a C1 control, a
    // right-to-left mark, a tag.
    EXPECT_EQ(Quoted("\xEF\xBB\xBF"
                     "a\xC2\xA0"
                     "b\xC2\x85\xE2\x80\x8F\xF3\xA0\x80\x81"),
              "\"\\u{FEFF}a\\u{00A0}b\\u{0085}\\u{200F}\\u{E0001}\"");
    const std::string longField(10'000'000, 'x');
    EXPECT_EQ(Quoted(longField), "\"" + std::string(40, 'x') + "\"... (10000000 bytes)");
}

// A regular file is read in parts side by side, each thread reading its
// own: the rows, their lines, the kept date texts and the messages are
// those of one reader going through it from a memory copy, on generated
// files cut into parts of a few bytes, at every kind of line end.
TEST(Reader, FilePartsReadAsOneReader) {
    std::mt19937 random(13);
    const char* const ends[] = {"\n", "\r\n", "\r"};
    const auto read = [](ByteSource& source, const std::string& text, const ReadOptions& options, size_t block,
                         Series& series, std::string& messages) {
        ReadTuning tuning;
        tuning.block = block;
        tuning.threads = 3;
        return ReadSeries(source, text.size(), "in.csv", options, tuning, series, messages);
    };
    for (int round = 0; round < 150; ++round) {
        std::string text = round % 3 == 0 ? "" : std::string("date,value") + ends[random() % 3];
        const size_t rows = random() % 200;
        for (size_t i = 0; i < rows; ++i) {
            const uint32_t kind = random() % 40;
            if (kind == 0) {
                text += "  ";  // a blank line
            } else if (kind == 1 && round % 4 == 0) {
                text += "2020-02-30,1";  // a bad row
            } else {
                char row[80];
                std::snprintf(row, sizeof row, "%s2020-%02u-%02u %02u:%02u:%02u%s, %u", kind == 2 ? "\"" : "",
                              1 + static_cast<unsigned>(random() % 12), 1 + static_cast<unsigned>(random() % 28),
                              static_cast<unsigned>(random() % 24), static_cast<unsigned>(random() % 60),
                              static_cast<unsigned>(random() % 60), kind == 2 ? "\"" : "",
                              static_cast<unsigned>(random() % 1000));
                text += row;
            }
            if (i + 1 < rows || random() % 2 == 0) {
                text += ends[random() % 3];
            }
        }
        ReadOptions options;
        options.texts = static_cast<DateTexts>(round % 3);
        const size_t block = 4 + random() % 60;
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
        std::rewind(file);
        FileSource parts(file, "in.csv");
        MemorySource whole(text);
        Series a, b;
        std::string ma, mb;
        const ReadStatus sa = read(parts, text, options, block, a, ma);
        const ReadStatus sb = read(whole, text, options, block, b, mb);
        std::fclose(file);
        ASSERT_EQ(sa, sb) << round;
        ASSERT_EQ(ma, mb) << round;
        if (sa != ReadStatus::Ok) {
            continue;  // the rows kept before a bad one are not used
        }
        ASSERT_EQ(a.size(), b.size()) << round;
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(Bits(a.dates[i]), Bits(b.dates[i])) << round;
            ASSERT_EQ(Bits(a.values[i]), Bits(b.values[i])) << round;
            ASSERT_EQ(a.LineOf(i), b.LineOf(i)) << round;
            ASSERT_EQ(a.MonthEndText(i, a.dates[i]), b.MonthEndText(i, b.dates[i])) << round;
        }
        EXPECT_EQ(a.ties, b.ties);
        EXPECT_EQ(a.tie, b.tie);
        EXPECT_EQ(a.dateText, b.dateText);
        EXPECT_EQ(a.dateLengths, b.dateLengths);
        EXPECT_EQ(a.dateName, b.dateName);
    }
}

// Rows that cannot be read cost no message beyond the ten shown: a file of
// many bad rows allocates far less than once a row.
TEST(Reader, BuildsMessagesOnlyForTheRowsShown) {
    std::string text = "d,v\n";
    constexpr size_t kBad = 100'000;
    for (size_t i = 0; i < kBad; ++i) {
        text += "2020-01-01,x" + std::to_string(i % 10) + "\n";
    }
    for (const unsigned threads : {1u, 4u}) {
        MemorySource source(text);
        Series series;
        std::string messages;
        ReadTuning tuning;
        tuning.block = 64 << 10;
        tuning.threads = threads;
        gAllocations = 0;
        gCounting = true;
        const ReadStatus status = ReadSeries(source, text.size(), "in.csv", ReadOptions(), tuning, series, messages);
        gCounting = false;
        EXPECT_EQ(status, ReadStatus::BadRows);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 11);
        EXPECT_NE(messages.find("in.csv:2: cannot read value \"x0\"\n"), std::string::npos) << messages;
        EXPECT_NE(messages.find("and 99990 more rows"), std::string::npos) << messages;
        EXPECT_LT(gAllocations.load(), kBad / 10) << threads << " threads";
    }
}

}  // namespace
}  // namespace ombrisk_cli

// A pipe's bytes come back as they went in: binary (no CR added before a
// line end, no end at a Ctrl+Z), past any buffer, after a rewind.
TEST(ScratchFile, GivesBackEveryByte) {
    std::FILE* file = ombrisk_cli::ScratchFile();
    ASSERT_NE(file, nullptr);
    std::string bytes;
    for (int i = 0; bytes.size() < (size_t{3} << 20); ++i) {
        bytes += "2020-01-02,1\n\r\n\x1a" + std::to_string(i) + '\0';
    }
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fseek(file, 0, SEEK_SET), 0);
    std::string back(bytes.size() + 1, '\0');
    EXPECT_EQ(std::fread(back.data(), 1, back.size(), file), bytes.size());
    back.resize(bytes.size());
    EXPECT_TRUE(back == bytes);
    EXPECT_EQ(std::fclose(file), 0);
}

#ifndef _WIN32
// Made in TMPDIR, where the user has room, and nameless there at once; a
// TMPDIR that is not there still gets one.
TEST(ScratchFile, GoesToTmpdirAndLeavesNoName) {
    char folder[] = "/tmp/ombrisk-scratch-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", folder, 1);
    std::FILE* file = ombrisk_cli::ScratchFile();
    setenv("TMPDIR", (std::string(folder) + "/gone").c_str(), 1);
    std::FILE* fallback = ombrisk_cli::ScratchFile();
    old != nullptr ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
    ASSERT_NE(file, nullptr);
    EXPECT_NE(fallback, nullptr);
    struct stat made {};
    ASSERT_EQ(fstat(fileno(file), &made), 0);
    EXPECT_EQ(made.st_nlink, 0u);
#ifdef __linux__
    // The name it had, which Linux keeps for an open file.
    char where[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
    ASSERT_GT(readlink(link.c_str(), where, sizeof where - 1), 0);
    EXPECT_EQ(std::string(where).rfind(std::string(folder) + "/", 0), 0u) << where;
#endif
    std::fclose(file);
    if (fallback != nullptr) {
        std::fclose(fallback);
    }
    EXPECT_EQ(rmdir(folder), 0) << "a name was left in " << folder;
}
#endif
