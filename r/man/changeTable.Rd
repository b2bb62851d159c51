\name{changeTable}
\alias{changeTable}
\title{Years by Months: Each Month's and Each Year's Change}
\description{
A matrix with a row for every year from the first of \code{x} to the last,
the columns \code{Jan} to \code{Dec} with each month's change and
\code{Annual} with the year's, in percent: the figures of
\code{\link{monthlyChange}} and \code{\link{yearlyChange}}, each in the cell
of its period's last row.
}
\usage{
changeTable(x)
}
\arguments{
  \item{x}{An \pkg{xts} series of one column of numbers, as for
    \code{\link{periodChange}}.}
}
\details{
Rows whose value is NA are left out first, as \code{na = "omit"}. A cell is
NA where there is no row, and where the period is measured from 0. The first
month and the first year are measured from the first value of \code{x}: a
partial period's change. A month number straight on across a gap of whole
years is one period, whose figure is in the cell of its last row.
}
\value{
A numeric matrix with dimnames \code{Year} (the years, as text) and the
thirteen column names.
}
\examples{
x <- xts::xts(c(100, 110, 99, 120),
              as.Date(c("2019-11-29", "2019-12-31", "2020-02-28", "2020-03-31")))
changeTable(x)
}
\keyword{ts}
