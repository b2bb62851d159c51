# Month-by-month and year-by-year changes of xts series, from the Ombrisk
# library compiled into the package (src/). The library takes serial day
# numbers (day 0 = 30 December 1899); here each index stamp becomes the serial
# of its calendar day on the index's own clock, tzone(x), as xts groups it.

UNIX_DAY_SERIAL <- 25569     # 1970-01-01
MAX_ROWS <- 2^31 - 1
FAULTS <- c("is not a finite time", "comes before the stamp above it: the index must be in time order",
            "is outside 15 October 1582 to 31 December 9999, which the package covers")

check_count <- function(n) {
    if (n > MAX_ROWS) {
        stop(sprintf("x has %.0f rows: the library takes at most 2^31 - 1 (2147483647) at a time; split the series, e.g. by year",
                     n), call. = FALSE)
    }
    invisible(n)
}

# An xts series of numbers, or a clear error saying what to do.
as_series <- function(x, what = "x") {
    if (!xts::is.xts(x)) {
        if (inherits(x, "zoo")) {
            x <- tryCatch(xts::as.xts(x), error = function(e) {
                stop(sprintf(paste0("%s has no dates: its index is %s, not dates or times. Put the dates in its ",
                                    "index, e.g. xts::xts(values, order.by = dates) with Date or POSIXct dates"),
                             what, class(zoo::index(x))[1]), call. = FALSE)
            })
        } else {
            stop(sprintf(paste0("%s has no dates: it is %s, not an xts series. Put the dates in its index, e.g. ",
                                "xts::xts(values, order.by = dates) with Date or POSIXct dates"),
                         what, class(x)[1]), call. = FALSE)
        }
    }
    check_count(NROW(x))
    # A zero-width series has dates but no values (and no dim: NCOL says 1).
    if (length(x) == 0L && length(xts::.index(x)) > 0L) {
        stop(sprintf("%s has dates but no column of values: give it one, e.g. xts::xts(values, order.by = dates)",
                     what), call. = FALSE)
    }
    type <- typeof(x)
    if (type == "integer") {
        storage.mode(x) <- "double"
    } else if (type != "double") {
        stop(sprintf(paste0("%s holds %s values, not numbers: convert them first, e.g. ",
                            "storage.mode(%s) <- \"double\" once you know they all read as numbers"),
                     what, type, what), call. = FALSE)
    }
    x
}

# The index's clock: xts groups a POSIXct index in tzone(x) ("" is the
# session's zone), a Date index in UTC.
clock_of <- function(x) {
    tz <- xts::tzone(x)
    if (is.null(tz) || length(tz) == 0 || is.na(tz[1])) "" else tz[1]
}

# Seconds ahead of UTC at whole seconds s, in zone tz: the wall clock's time
# (from the broken-down time's fields) less the instant.
zone_offsets <- function(s, tz) {
    lt <- as.POSIXlt(.POSIXct(s, tz = tz))
    as.numeric(as.Date(lt)) * 86400 + lt$hour * 3600 + lt$min * 60 + floor(lt$sec) - s
}

stamp_fault <- function(x, outcome) {
    row <- outcome[[2]]
    why <- outcome[[3]]
    # The C code calls a stamp beyond any day it can place "not finite": a
    # finite one is out of range.
    if (why == 1L && is.finite(xts::.index(x)[row])) {
        why <- 3L
    }
    stop(sprintf("index[%.0f] (%s) %s", row, format(zoo::index(x)[row]), FAULTS[why]), call. = FALSE)
}

# The library's serial of each row's calendar day, on the index's own clock.
# The zone's offset is looked up for each distinct UTC day at its first and
# last second; only the rows of a day in which the offset changes are looked
# up one by one.
day_serials <- function(x) {
    t <- xts::.index(x)
    if (!is.double(t)) {
        t <- as.double(t)
    }
    tz <- clock_of(x)
    n <- length(t)
    if (n == 0L) {
        return(double(0))
    }
    if (tz %in% c("UTC", "GMT")) {
        first <- 1L
        offsets <- 0
    } else {
        runs <- .Call(C_ombrisk_day_runs, t)
        if (runs[[3]] != 0L) {
            stamp_fault(x, runs)
        }
        first <- runs[[1]][[1]]
        start <- runs[[1]][[2]] * 86400
        offsets <- zone_offsets(start, tz)
        split <- which(offsets != zone_offsets(start + 86399, tz))
        if (length(split)) {
            last <- c(first[-1] - 1L, n)[split]
            rows <- unlist(Map(seq.int, first[split], last), use.names = FALSE)
            keep <- -split
            first <- c(first[keep], rows)
            offsets <- c(offsets[keep], zone_offsets(floor(t[rows]), tz))
            order <- order(first)
            first <- first[order]
            offsets <- offsets[order]
        }
    }
    out <- .Call(C_ombrisk_serials, t, as.integer(first), as.double(offsets))
    if (out[[3]] != 0L) {
        stamp_fault(x, out)
    }
    out[[1]]
}

check_flag <- function(value, name) {
    if (!is.logical(value) || length(value) != 1L || is.na(value)) {
        stop(sprintf("%s must be TRUE or FALSE", name), call. = FALSE)
    }
    value
}

check_reference <- function(reference) {
    if (is.null(reference)) {
        return(NULL)
    }
    if (!is.numeric(reference) || length(reference) != 1L) {
        stop("reference must be NULL or one number", call. = FALSE)
    }
    # 0 or NA would give no figure at all and an infinity 0 everywhere: a
    # success with figures that mean nothing.
    if (!is.finite(reference) || reference == 0) {
        stop(sprintf("reference must be a finite nonzero number, not %s: the figures are the change as a percentage of it",
                     format(reference)), call. = FALSE)
    }
    as.double(reference)
}

drop_na_rows <- function(x) {
    if (anyNA(x)) stats::na.omit(x) else x
}

# An xts series of values on rows of x's index (all of them when NULL), with
# x's column names, time class and zone.
same_clock <- function(values, x, rows = NULL) {
    index <- xts::.index(x)
    if (!is.null(rows)) {
        index <- index[rows]
    }
    if (!is.null(colnames(x))) {
        dimnames(values) <- list(NULL, colnames(x))
    }
    xts::.xts(values, index, tclass = xts::tclass(x), tzone = xts::tzone(x), check = FALSE)
}

periodChange <- function(x, period = c("monthly", "yearly"), leading = TRUE, na = c("keep", "omit"),
                         reference = NULL) {
    period <- match.arg(period)
    na <- match.arg(na)
    leading <- check_flag(leading, "leading")
    reference <- check_reference(reference)
    x <- as_series(x)
    if (na == "omit") {
        x <- drop_na_rows(x)
    }
    by_year <- period == "yearly"
    serials <- day_serials(x)
    ends <- .Call(C_ombrisk_period_ends, serials, by_year)
    figures <- .Call(C_ombrisk_period_figures, serials, x, NCOL(x), ends, by_year, reference)
    if (!leading && length(ends)) {
        figures[1L, ] <- NA_real_
    }
    same_clock(figures, x, ends)
}

monthlyChange <- function(x, ...) periodChange(x, "monthly", ...)

yearlyChange <- function(x, ...) periodChange(x, "yearly", ...)

rowChange <- function(x, period = c("monthly", "yearly"), reference = NULL) {
    period <- match.arg(period)
    reference <- check_reference(reference)
    x <- as_series(x)
    serials <- day_serials(x)
    figures <- .Call(C_ombrisk_row_figures, serials, x, NCOL(x), period == "yearly", reference)
    same_clock(figures, x)
}

MONTHS <- c("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")

changeTable <- function(x) {
    x <- as_series(x)
    if (NCOL(x) != 1L) {
        stop(sprintf("x has %d columns: changeTable() takes one, e.g. x[, 1]", NCOL(x)), call. = FALSE)
    }
    # The years run from x's first row to its last, NA rows too, as the
    # Python package's table: only then are the NA rows left out.
    serials <- day_serials(x)
    kept <- !is.na(zoo::coredata(x)[, 1L])
    if (length(serials) == 0L) {
        return(matrix(numeric(0), 0L, 13L, dimnames = list(Year = character(0), c(MONTHS, "Annual"))))
    }
    year_of <- function(s) as.POSIXlt(.Date(s - UNIX_DAY_SERIAL))$year + 1900L
    years <- seq.int(year_of(serials[1L]), year_of(serials[length(serials)]))
    cells <- matrix(NA_real_, length(years), 13L, dimnames = list(Year = years, c(MONTHS, "Annual")))
    x <- x[kept]
    serials <- serials[kept]
    for (by_year in if (length(serials)) c(FALSE, TRUE)) {
        ends <- .Call(C_ombrisk_period_ends, serials, by_year)
        figures <- .Call(C_ombrisk_period_figures, serials, x, 1L, ends, by_year, NULL)
        lt <- as.POSIXlt(.Date(serials[ends] - UNIX_DAY_SERIAL))
        column <- if (by_year) 13L else lt$mon + 1L
        cells[cbind(lt$year + 1900L - years[1L] + 1L, column)] <- figures[, 1L]
    }
    cells
}
