# Identical to the last bit, the sign of zeros included (identical() treats
# -0 and +0 alike; 1 / x tells them apart).
expect_bits <- function(object, expected) {
  expect_identical(object, expected)
  expect_identical(1 / object, 1 / expected)
}

# A one-row survival matrix from a vector.
row_mat <- function(...) matrix(c(...), nrow = 1)

# The error an expression raises, or NULL.
condition_of <- function(expr) {
  tryCatch({ expr; NULL }, error = function(cnd) cnd)
}

# R's count of cons cells and vector cells in use, after a full collection.
cells_in_use <- function() {
  g <- gc(full = TRUE)
  c(ncells = g[1, 1], vcells = g[2, 1])
}
