library(testthat)
library(ombrisk)

test_check("ombrisk")
