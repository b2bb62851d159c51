\name{periodChange}
\alias{periodChange}
\alias{monthlyChange}
\alias{yearlyChange}
\title{Change of Every Month or Year of an xts Series, in Percent}
\description{
One row per calendar month (or year) of \code{x}, stamped at the period's
last row, with the change of each column in percent: the value at the
period's last row against the value at the last row of the period before.
}
\usage{
periodChange(x, period = c("monthly", "yearly"), leading = TRUE,
             na = c("keep", "omit"), reference = NULL)
monthlyChange(x, ...)
yearlyChange(x, ...)
}
\arguments{
  \item{x}{An \pkg{xts} series (or a \pkg{zoo} one) of numbers, with a
    \code{Date} or \code{POSIXct} index from 15 October 1582 to 31 December
    9999 in time order, of at most \eqn{2^{31}-1} rows.}
  \item{period}{\code{"monthly"} or \code{"yearly"}: calendar months or
    years of the index's own clock (\code{tzone(x)} for \code{POSIXct}).}
  \item{leading}{\code{TRUE}: the first period is measured from its own
    first value (a partial period's change); \code{FALSE}: it is NA, as
    quantmod's \code{leading = FALSE}.}
  \item{na}{\code{"keep"}: a period whose last row is NA is NA, and so is
    the next (its divisor is NA). \code{"omit"}: rows with an NA in any
    column are dropped first, as \code{na.omit(x)}.}
  \item{reference}{\code{NULL}, or a number: then each figure is the change
    in value units as a percentage of \code{reference}, \code{(end - base) /
    reference * 100}. It must be finite and nonzero.}
  \item{...}{The arguments of \code{periodChange} but \code{period}.}
}
\details{
A period is a run of rows in the same calendar month (or year): each row
counts by its calendar day on the index's clock, whatever its time of day.
Rows are grouped while the month (or year) number stays the same, so one
month number straight on across a gap of whole years (January 2020, then
January 2021) is one period. Months without rows get no row.

The figure is \code{(end / base - 1) * 100}, in this order of operations,
where \code{end} is the period's last value and \code{base} the last value
of the period before (for the first period, with \code{leading = TRUE}, the
first value of \code{x}). A base of 0 or NA gives NA, never \code{Inf}.

See \code{\link{ombrisk-package}} for how the figures compare with
quantmod's \code{periodReturn}: on clean data they are its figures times
100, to the bit.
}
\value{
An \pkg{xts} series with a row per period, at the stamp of its last row (in
the index class and time zone of \code{x}), and a column per column of
\code{x}, with its names: the changes in percent, NA where there is none.
}
\seealso{\code{\link{rowChange}}, \code{\link{changeTable}}}
\examples{
x <- xts::xts(c(80, 100, 150, 120),
              as.Date(c("2020-01-02", "2020-01-31", "2020-02-28", "2020-03-31")))
monthlyChange(x)                 # 25, 50, -20
monthlyChange(x, leading = FALSE)
yearlyChange(x)                  # 50
periodChange(x, reference = 200) # 10, 25, -15
}
\keyword{ts}
