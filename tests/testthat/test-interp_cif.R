test_that("cumulative incidence is a right-continuous step function from 0", {
  m <- row_mat(0.1, 0.3, 0.6)
  expect_identical(c_interp_cif_mat(m, 1:3, c(0.5, 1, 1.5, 2, 3, 10)), row_mat(0, 0.1, 0.1, 0.3, 0.6, 0.6))
  expect_identical(c_interp_cif_mat(m, 1:3, 0), row_mat(0))
  expect_identical(c_interp_cif_mat(m, c(0, 2, 3), c(0, -0)), row_mat(0.1, 0.1))
  expect_identical(c_interp_cif_mat(row_mat(0.4), 2, c(1, 2, 5, NaN, -Inf, Inf)),
                   row_mat(0, 0.4, 0.4, 0.4, 0, 0.4))
  # repeated grid times: the last of them
  expect_identical(c_interp_cif_mat(row_mat(0.1, 0.2, 0.3, 0.4), c(1, 2, 2, 3), 2), row_mat(0.3))
  # values are copied as stored, the sign of zeros included
  expect_bits(c_interp_cif_mat(row_mat(1.2, -0.5, NaN, -0), 1:4, c(1, 2, 3, 4.5)),
              row_mat(1.2, -0.5, NaN, -0))
})

test_that("NaN and unsorted evaluation times follow the cursor inside the grid only", {
  m <- row_mat(0.1, 0.3, 0.6)
  expect_identical(c_interp_cif_mat(m, 1:3, c(NaN, 2.5, NaN)), row_mat(0.1, 0.3, 0.3))
  expect_identical(c_interp_cif_mat(m, 1:3, c(1.5, 2.5)), row_mat(0.1, 0.3))
  expect_identical(c_interp_cif_mat(m, 1:3, c(2.5, 1.5)), row_mat(0.3, 0.3))
  expect_identical(c_interp_cif_mat(m, 1:3, c(2.5, 0.5, 10)), row_mat(0.3, 0, 0.6))
})

test_that("on sorted times it matches stepfun and findInterval", {
  set.seed(5)
  tt <- sort(runif(15, 1, 9))
  cif <- 1 - random_curves(6, 15)
  nt <- sort(c(runif(50, 0, 12), tt[c(1, 4, 15)]))
  expect_identical(c_interp_cif_mat(cif, tt, nt), t(apply(cif, 1, function(r) stepfun(tt, c(0, r))(nt))))
  idx <- findInterval(nt, tt)
  expect_identical(c_interp_cif_mat(cif, tt, nt), cbind(0, cif)[, idx + 1])
  # extra columns are ignored
  expect_identical(c_interp_cif_mat(cbind(cif, 7), tt, nt), c_interp_cif_mat(cif, tt, nt))
})

test_that("shapes and out-of-contract grids", {
  expect_identical(c_interp_cif_mat(matrix(0.5, 0, 2), 1:2, 1:3), matrix(numeric(0), 0, 3))
  expect_identical(c_interp_cif_mat(matrix(0.5, 3, 2), 1:2, numeric(0)), matrix(numeric(0), 3, 0))
  expect_error(c_interp_cif_mat(matrix(0.5, 2, 1), numeric(0), 0), empty_grid, fixed = TRUE)
  expect_identical(c_interp_cif_mat(matrix(0.5, 0, 1), numeric(0), 0), matrix(numeric(0), 0, 1))
  expect_error(c_interp_cif_mat(matrix(0.5, 2, 2), 1:3, 1),
               "times has length 3 but mat has only 2 columns: each grid time needs its column.",
               fixed = TRUE, class = "Rcpp::exception")
})
