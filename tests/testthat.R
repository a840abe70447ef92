library(testthat)
library(lumevita)

test_check("lumevita")
