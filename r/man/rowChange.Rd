\name{rowChange}
\alias{rowChange}
\title{Every Row's Period Change, in Percent}
\description{
\code{x}'s own index, and on every row the figure of its period: the change
of its calendar month (or year), as \code{\link{periodChange}} gives it at
the period's last row.
}
\usage{
rowChange(x, period = c("monthly", "yearly"), reference = NULL)
}
\arguments{
  \item{x}{An \pkg{xts} series of numbers, as for \code{\link{periodChange}}.}
  \item{period}{\code{"monthly"} or \code{"yearly"}.}
  \item{reference}{\code{NULL}, or a finite nonzero number: the change in
    value units as a percentage of it.}
}
\details{
NA values are kept, as \code{periodChange(x, na = "keep")}: every row of a
period whose last row is NA, and of the period after it, is NA; so is every
row of a period measured from 0. The first period is measured from its own
first value.
}
\value{
An \pkg{xts} series on the index of \code{x}, with its columns.
}
\examples{
x <- xts::xts(c(80, 100, 150, 120),
              as.Date(c("2020-01-02", "2020-01-31", "2020-02-28", "2020-03-31")))
rowChange(x)   # 25, 25, 50, -20
}
\keyword{ts}
