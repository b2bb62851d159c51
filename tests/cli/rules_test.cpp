// The program's rules one by one: date forms, numbers and messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "decimal.h"
#include "diagnostics.h"
#include "serial_date.h"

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
        {60, 1900, 2},           {61, 1900, 3},           {38352.9999999998, 2005, 1},
        {38352.9999999997, 2004, 12}, {-0.25, 1899, 12},  {-115858, 1582, 10},
        {-115859, 1582, 10},     {-693596, 0, 12},        {-2415019, -4712, 1},
        {2958465, 9999, 12},     {2145023242, 5874774, 2},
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
    const std::string longField(10'000'000, 'x');
    EXPECT_EQ(Quoted(longField), "\"" + std::string(40, 'x') + "\"... (10000000 bytes)");
}

}  // namespace
}  // namespace ombrisk_cli
