# A random walk of prices on the given stamps.
walk <- function(stamps, seed = 1) {
    set.seed(seed)
    xts::xts(cumprod(1 + stats::rnorm(length(stamps), 0, 0.01)) * 100, stamps)
}

# An xts series of values on dates given as text.
on_days <- function(values, days) xts::xts(values, as.Date(days))

figures <- function(x) as.numeric(zoo::coredata(x))
