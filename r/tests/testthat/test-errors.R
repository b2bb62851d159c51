# Bad input stops with an error that names the fault and what to do.
test_that("bad input gives a clear error", {
    x <- on_days(c(1, 2, 3), c("2020-01-31", "2020-02-28", "2020-03-31"))
    text <- x
    storage.mode(text) <- "character"
    backwards <- xts::.xts(c(1, 2), c(86400 * 2, 86400), tclass = "Date", check = FALSE)
    early <- on_days(c(1, 2), c("1582-10-14", "1600-01-01"))
    late <- xts::xts(c(1, 2), .POSIXct(c(0, 253402300800), tz = "UTC"))
    expect_error(monthlyChange(c(1, 2, 3)), "has no dates: it is numeric, not an xts series")
    expect_error(rowChange(data.frame(a = 1)), "has no dates: it is data.frame")
    expect_error(monthlyChange(zoo::zoo(c(1, 2), 1:2)), "has no dates: its index is integer")
    expect_error(monthlyChange(text), "holds character values, not numbers")
    expect_error(monthlyChange(xts::xts(, zoo::index(x))), "has dates but no column of values")
    expect_error(changeTable(text), "holds character values, not numbers")
    expect_error(monthlyChange(backwards), "index\\[2\\] \\(1970-01-02\\) comes before the stamp above it")
    expect_error(yearlyChange(early), "index\\[1\\] \\(1582-10-14\\) is outside 15 October 1582 to 31 December 9999")
    expect_error(rowChange(late), "index\\[2\\] .* is outside 15 October 1582")
    huge <- xts::.xts(c(1, 2), c(0, 1e16), tclass = c("POSIXct", "POSIXt"), tzone = "UTC")
    expect_error(rowChange(huge), "index\\[2\\] .* is outside 15 October 1582")
    expect_error(ombrisk:::check_count(2^31), "2147483648 rows: the library takes at most 2\\^31 - 1")
    expect_error(monthlyChange(x, leading = NA), "leading must be TRUE or FALSE")
    expect_error(monthlyChange(x, reference = "a"), "reference must be NULL or one number")
    for (bad in list(0, Inf, -Inf, NA_real_, NaN)) {
        expect_error(monthlyChange(x, reference = bad), "reference must be a finite nonzero number")
        expect_error(rowChange(x, reference = bad), "reference must be a finite nonzero number")
    }
    expect_error(periodChange(x, "weekly"), "should be one of")
    expect_error(changeTable(cbind(x, x)), "x has 2 columns: changeTable\\(\\) takes one")
})

test_that("integer values and zoo series are taken as they are", {
    x <- on_days(c(80L, 100L, 150L), c("2020-01-31", "2020-02-28", "2020-03-31"))
    expect_identical(figures(monthlyChange(x)), c(0, 25, 50))
    expect_identical(figures(monthlyChange(zoo::as.zoo(x))), c(0, 25, 50))
})
