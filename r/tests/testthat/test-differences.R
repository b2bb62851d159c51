# Where the package differs from quantmod on purpose: each case a small
# series, the figures it must give, and why.
days <- c("2020-01-15", "2020-01-31", "2020-02-14", "2020-02-28", "2020-03-13", "2020-03-31", "2020-04-30")

cases <- list(
    list(why = "the first period is measured from its own first value",
         values = c(80, 100, 100, 150, 150, 120, 132), args = list(),
         want = c(25, 50, -20, 10)),
    list(why = "without leading, the first period is NA, as quantmod's",
         values = c(80, 100, 100, 150, 150, 120, 132), args = list(leading = FALSE),
         want = c(NA, 50, -20, 10)),
    list(why = "a period ending on NA is NA, and so is the next, measured from it",
         values = c(80, 100, 100, NA, 150, 120, 132), args = list(),
         want = c(25, NA, NA, 10)),
    list(why = "an all-NA period stays, NA",
         values = c(80, 100, NA, NA, 150, 120, 132), args = list(),
         want = c(25, NA, NA, 10)),
    list(why = "a zero divisor gives NA, not Inf",
         values = c(80, 0, 100, 150, 150, 120, 132), args = list(),
         want = c(-100, NA, -20, 10)),
    list(why = "NA inside a period is passed over: only its end counts",
         values = c(80, 100, NA, 150, NA, 120, 132), args = list(),
         want = c(25, 50, -20, 10)),
    list(why = "with a reference, the change in value units as a percentage of it",
         values = c(80, 100, 100, 150, 150, 120, 132), args = list(reference = 200),
         want = c(10, 25, -15, 6))
)

test_that("monthly figures where quantmod would differ", {
    for (case in cases) {
        x <- on_days(case$values, days)
        got <- do.call(monthlyChange, c(list(x), case$args))
        expect_equal(figures(got), as.numeric(case$want), label = case$why)
        expect_identical(zoo::index(got), zoo::index(x[c(2, 4, 6, 7)]), label = case$why)
    }
})

test_that("na = 'omit' leaves out NA rows before the periods are found", {
    x <- on_days(c(80, 100, NA, NA, 150, 120, 132), days)
    got <- monthlyChange(x, na = "omit")
    expect_equal(figures(got), c(25, 20, 10))
    expect_identical(zoo::index(got), zoo::index(x[c(2, 6, 7)]))
})

test_that("one month number across a gap of whole years is one period, stamped at its end", {
    x <- on_days(c(100, 110, 121, 133.1), c("2019-12-31", "2020-01-31", "2021-01-29", "2021-02-26"))
    got <- monthlyChange(x)
    expect_identical(zoo::index(got), zoo::index(x[c(1, 3, 4)]))
    expect_equal(figures(got), c(0, 21, 10))
})

test_that("rowChange gives every row its period's figure, on x's own index", {
    x <- on_days(c(80, 100, 100, NA, 150, 120, 132), days)
    got <- rowChange(x)
    expect_identical(zoo::index(got), zoo::index(x))
    expect_equal(figures(got), c(25, 25, NA, NA, NA, NA, 10))
    expect_equal(figures(rowChange(x, "yearly", reference = 40)), rep(130, 7))
    y <- walk(seq(as.Date("2001-01-01"), as.Date("2004-12-31"), by = "day"))
    ends <- monthlyChange(y)
    expect_identical(figures(rowChange(y)[zoo::index(ends)]), figures(ends))
})

test_that("changeTable has a row a year, a column a month and the year's change", {
    x <- on_days(c(100, 110, NA, 99, 120, 150),
                 c("2019-11-29", "2019-12-31", "2020-01-31", "2020-02-28", "2022-03-31", "2022-04-29"))
    got <- changeTable(x)
    expect_identical(dimnames(got), list(Year = c("2019", "2020", "2021", "2022"),
                                         c(month.abb, "Annual")))
    expect_equal(got["2019", c("Nov", "Dec", "Annual")], c(Nov = 0, Dec = 10, Annual = 10))
    expect_equal(got["2020", "Feb"], -10)
    expect_true(is.na(got["2020", "Jan"]))
    expect_equal(got["2020", "Annual"], -10)
    expect_true(all(is.na(got["2021", ])))
    expect_equal(got["2022", c("Mar", "Apr", "Annual")], c(Mar = 120 / 99 * 100 - 100, Apr = 25,
                                                           Annual = 150 / 99 * 100 - 100))
    expect_identical(sum(!is.na(got)), 8L)
    # NA rows still count for the years covered, as the Python package's table.
    na_ends <- on_days(c(NA, 100, 110, NA), c("2018-06-29", "2019-11-29", "2019-12-31", "2021-01-29"))
    expect_identical(rownames(changeTable(na_ends)), as.character(2018:2021))
    expect_identical(rownames(changeTable(na_ends[c(1, 4)])), as.character(2018:2021))
})
