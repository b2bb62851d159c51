# On clean data every figure is quantmod's, times 100, to the bit, at the same
# stamps: daily Date series and intraday POSIXct ones on their own clocks.
skip_if_not_installed("quantmod")

clean <- list(
    daily = seq(as.Date("2000-01-03"), as.Date("2018-12-31"), by = "day"),
    hourly_utc = .POSIXct(seq(1.2e9, by = 3600, length.out = 30000), tz = "UTC"),
    berlin = .POSIXct(seq(1.2e9 + 0.25, by = 1800, length.out = 60000), tz = "Europe/Berlin"),
    new_york = .POSIXct(seq(9e8, by = 7200, length.out = 30000), tz = "America/New_York"),
    kathmandu = .POSIXct(seq(1e9, by = 3600, length.out = 20000), tz = "Asia/Kathmandu")
)

test_that("monthly and yearly figures are quantmod's in percent, with and without the first period", {
    for (name in names(clean)) {
        x <- walk(clean[[name]])
        for (period in c("monthly", "yearly")) {
            for (leading in c(TRUE, FALSE)) {
                ours <- periodChange(x, period, leading = leading)
                theirs <- quantmod::periodReturn(x, period, leading = leading)
                label <- paste(name, period, leading)
                expect_identical(figures(ours), figures(theirs) * 100, label = label)
                expect_identical(zoo::index(ours), zoo::index(theirs), label = label)
            }
        }
    }
    x <- walk(clean$berlin)
    expect_identical(monthlyChange(x), periodChange(x, "monthly"))
    expect_identical(yearlyChange(x, leading = FALSE), periodChange(x, "yearly", leading = FALSE))
})

test_that("na = 'omit' is quantmod on na.omit(x), an all-NA month left out", {
    x <- walk(clean$daily, seed = 2)
    set.seed(3)
    x[sample(nrow(x), 300)] <- NA
    x["2005-03"] <- NA
    for (period in c("monthly", "yearly")) {
        ours <- periodChange(x, period, na = "omit")
        theirs <- quantmod::periodReturn(stats::na.omit(x), period)
        expect_identical(figures(ours), figures(theirs) * 100)
        expect_identical(zoo::index(ours), zoo::index(theirs))
    }
})

test_that("each column of x is measured as a series of its own", {
    x <- walk(clean$hourly_utc)
    both <- cbind(a = x, b = x * 2 + 1)
    ours <- monthlyChange(both)
    expect_identical(colnames(ours), c("a", "b"))
    expect_identical(figures(ours[, "b"]), figures(quantmod::monthlyReturn(both[, "b"])) * 100)
    expect_identical(figures(ours[, "a"]), figures(monthlyChange(x)))
})
