# A stamp's period is that of its calendar day on the index's own clock. The
# day is found with one zone offset a UTC day (and row by row on a day whose
# offset changes): it must be the day of the plain conversion, every row.
plain_serials <- function(x) {
    as.numeric(as.Date(as.POSIXlt(zoo::index(x), tz = xts::tzone(x)))) + 25569
}

zones <- c("UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu",
           "Pacific/Apia", "America/Sao_Paulo", "Africa/Casablanca", "Pacific/Chatham")

test_that("every stamp's day is the plain conversion's, near midnights and offset changes too", {
    set.seed(7)
    for (tz in zones) {
        # Local midnights of random days, and instants around them down to a
        # few microseconds, and random instants: 1900 to 2100.
        days <- sort(sample(-25567:47482, 400))
        midnights <- as.numeric(as.POSIXct(format(.Date(days)), tz = tz))
        around <- outer(midnights[!is.na(midnights)], c(-3600, -1, -5e-6, 0, 5e-6, 1, 3600), `+`)
        stamps <- sort(c(around, stats::runif(3000, -2.2e9, 4.1e9)))
        x <- xts::xts(seq_along(stamps), .POSIXct(stamps, tz = tz))
        expect_identical(ombrisk:::day_serials(x), plain_serials(x), label = tz)
    }
})

test_that("every minute across a year of changes in Berlin and Lord Howe is in its day", {
    for (tz in c("Europe/Berlin", "Australia/Lord_Howe")) {
        x <- xts::xts(numeric(527040), .POSIXct(seq(1.6e9, by = 60, length.out = 527040), tz = tz))
        expect_identical(ombrisk:::day_serials(x), plain_serials(x), label = tz)
    }
})

test_that("a stamp just before local midnight stays in its month", {
    jan31 <- as.POSIXct("2020-01-31 23:59:59", tz = "Europe/Berlin") + 0.999995
    x <- xts::xts(c(100, 110, 121), c(jan31 - 86400, jan31, jan31 + 1e-5))
    got <- monthlyChange(x)
    expect_equal(figures(got), c(10, 10))
    expect_identical(as.numeric(zoo::index(got)), as.numeric(c(jan31, jan31 + 1e-5)))
})

test_that("Date and POSIXct indexes of the same days give the same figures", {
    days <- seq(as.Date("2010-01-01"), as.Date("2013-12-31"), by = "day")
    by_date <- walk(days)
    by_time <- xts::xts(zoo::coredata(by_date), as.POSIXct(format(days), tz = "America/New_York") + 3600 * 23)
    expect_identical(figures(monthlyChange(by_date)), figures(monthlyChange(by_time)))
    expect_identical(figures(yearlyChange(by_date)), figures(yearlyChange(by_time)))
    expect_s3_class(zoo::index(monthlyChange(by_date)), "Date")
    expect_identical(xts::tzone(monthlyChange(by_time)), "America/New_York")
})
