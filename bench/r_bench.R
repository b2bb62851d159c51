# Times the R package's monthlyChange() against quantmod's monthlyReturn() on
# 10^7 one-minute rows in memory (an xts series of one column, every minute
# of the day), in UTC and in Europe/Berlin, where each stamp's calendar day
# comes from the zone's offset. Every figure must be quantmod's times 100, to
# the bit, at the same stamps. Each time is the median of --repeats runs, with
# the spread (min to max) and the machine's load: the machine may be shared.
# Pin it with taskset for steadier figures. With the package installed (the
# test command leaves it in build/r/ombrisk.Rcheck, where R CMD check put it):
#
#   taskset -c 2 Rscript bench/r_bench.R [--rows N] [--repeats N] [--lib build/r/ombrisk.Rcheck]
#
# Measured on a shared x86_64 machine (R 4.2.2, xts 0.13.0, quantmod 0.4.20,
# R's own -O2), median of 5: UTC 0.062 s against 1.815 s (29x), Europe/Berlin
# 0.093 s against 2.835 s (30x), 229 months each, the same bits.
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
    at <- match(name, args)
    if (is.na(at)) default else args[at + 1L]
}
rows <- as.numeric(option("--rows", "1e7"))
repeats <- as.integer(option("--repeats", "5"))
lib <- option("--lib", NULL)

suppressPackageStartupMessages({
    library(xts)
    library(quantmod)
    library(ombrisk, lib.loc = lib)
})

load <- function() paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")

timed <- function(f) {
    times <- vapply(seq_len(repeats), function(i) {
        gc()
        system.time(f())[["elapsed"]]
    }, numeric(1))
    c(median = stats::median(times), min = min(times), max = max(times))
}

set.seed(42)
values <- cumprod(1 + stats::rnorm(rows, 0, 1e-4)) * 100
cat(sprintf("%s, R %s, xts %s, quantmod %s; %.0f rows; load before: %s\n",
            Sys.info()[["machine"]], getRversion(), packageVersion("xts"), packageVersion("quantmod"),
            rows, load()))
ratios <- c()
for (tz in c("UTC", "Europe/Berlin")) {
    stamps <- .POSIXct(1262304000 + 60 * (seq_len(rows) - 1), tz = tz)  # from 2010-01-01, UTC
    x <- xts(values, stamps)
    ours <- monthlyChange(x)
    theirs <- monthlyReturn(x)
    if (!identical(as.numeric(ours), as.numeric(theirs) * 100) || !identical(index(ours), index(theirs))) {
        stop(sprintf("%s: monthlyChange() is not monthlyReturn() * 100 at the same stamps", tz))
    }
    a <- timed(function() monthlyChange(x))
    b <- timed(function() monthlyReturn(x))
    ratios[tz] <- b[["median"]] / a[["median"]]
    cat(sprintf("%-14s %d months, the same bits. monthlyChange %.3f s (%.3f-%.3f), monthlyReturn %.3f s (%.3f-%.3f): %.1fx\n",
                tz, nrow(ours), a[["median"]], a[["min"]], a[["max"]], b[["median"]], b[["min"]], b[["max"]],
                ratios[[tz]]))
}
cat(sprintf("load after: %s\n", load()))
if (any(ratios < 10)) {
    stop("monthlyChange() is less than 10 times as fast as monthlyReturn()")
}
