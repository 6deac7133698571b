library(testthat)
library(Tavilor)

test_check("Tavilor")
