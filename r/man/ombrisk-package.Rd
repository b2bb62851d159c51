\name{ombrisk-package}
\alias{ombrisk-package}
\alias{ombrisk}
\docType{package}
\title{Monthly and Yearly Percent Changes of xts Series, Bit-Exact}
\description{
Month-by-month and year-by-year changes, in percent, of every column of an
\pkg{xts} series, worked out by the Ombrisk library compiled into the
package. Every figure is IEEE double arithmetic in a fixed order: the same
bits on every platform and whatever flags compiled the package.

\itemize{
  \item \code{\link{periodChange}}, \code{\link{monthlyChange}},
    \code{\link{yearlyChange}}: one row per period, stamped at its last row.
  \item \code{\link{rowChange}}: every row of \code{x} with its period's figure.
  \item \code{\link{changeTable}}: years by months, with each year's change.
}

A period is a calendar month (or year) of the index's own clock: a
\code{POSIXct} index counts in its time zone, \code{tzone(x)}, as \pkg{xts}
groups it, and a \code{Date} index in its days. Only a stamp's calendar day
matters, so a stamp a microsecond before midnight is in its own day.
}
\section{Differences from quantmod}{
On clean data (no NA, no zero value) \code{monthlyChange(x)} is
\code{quantmod::monthlyReturn(x) * 100} to the bit, at the same stamps, and
\code{yearlyChange(x)} is \code{quantmod::yearlyReturn(x) * 100}. Elsewhere
they differ on purpose:
\describe{
  \item{Percent, not fraction.}{A change of 2.5\% is \code{2.5}, not
    \code{0.025}.}
  \item{NA.}{With \code{na = "keep"} (the default) a period whose last row
    is NA is NA, and so is the next period, whose divisor that value is; a
    period of NA rows only stays, as NA. quantmod drops NA closes with a
    warning, stamps a figure at another row and leaves out a month of NA.
    \code{na = "omit"} drops the rows with an NA first and then equals
    quantmod on \code{na.omit(x)}.}
  \item{Zero divisor.}{A period measured from a value of 0 is NA, never
    \code{Inf}.}
  \item{The first period.}{With \code{leading = TRUE} (the default, as
    quantmod's) the first period is measured from its own first value, so it
    is a partial period's change; \code{leading = FALSE} makes it NA.}
  \item{One month number across whole years.}{Rows are grouped while the
    month (or year) number stays the same: January 2020 followed straight by
    January 2021, with no row between, is one period, stamped at its last
    row. quantmod makes two.}
  \item{Every column.}{Each column of \code{x} gets its figures; quantmod
    takes the first (or the close).}
}
}
\keyword{package}
\keyword{ts}
