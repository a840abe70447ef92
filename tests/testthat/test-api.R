surv <- rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8))
times <- c(1, 2, 4)

test_that("bad arguments are refused in R, naming the argument and what was expected", {
  cases <- list(
    list(quote(survival_at(letters, times, 1)), "`surv` must be a numeric matrix or a data frame of numbers, not a character vector of length 26."),
    list(quote(survival_at(matrix("a"), 1, 1)), "`surv` must be a numeric matrix or a data frame of numbers, not a character matrix."),
    list(quote(hazard_at(data.frame(x = 1, y = "a"), 1:2, 1)), "`surv` must hold numbers only; column y of the data frame does not."),
    list(quote(density_at(array(1, c(1, 1, 1)), 1, 1)), "`surv` must be a numeric matrix or a data frame of numbers, not a 3-dimensional array."),
    list(quote(survival_at(surv, c(1, 2), 1)), "`times` must give one time per column: 3 columns but 2 times."),
    list(quote(survival_at(surv, c(2, 1, 4), 1)), "`times` must be in ascending order."),
    list(quote(survival_at(surv, c(1, NA, 4), 1)), "`times` must not contain NA or NaN."),
    list(quote(survival_at(surv, factor(1:3), 1)), "`times` must be a numeric vector, not an object of class factor."),
    list(quote(survival_at(surv, times, c(1, NaN))), "`new_times` must not contain NA or NaN."),
    list(quote(cif_at(surv, times, "1")), "`new_times` must be a numeric vector, not a character vector of length 1."),
    list(quote(continuous_to_survival(surv, times, trapezoid = NA)), "`trapezoid` must be TRUE or FALSE, not a logical vector of length 1."),
    list(quote(clamp_survival(surv, eps = c(0, 1))), "`eps` must be a single number, not a double vector of length 2."),
    list(quote(clamp_survival(surv, tol = NULL)), "`tol` must be a single number, not NULL."),
    list(quote(is_prob_matrix(list(1), "surv")), "`x` must be a numeric matrix or a data frame of numbers, not an object of class list.")
  )
  for (case in cases) {
    cnd <- condition_of(eval(case[[1]]))
    expect_s3_class(cnd, "lumevita_argument_error")
    expect_identical(conditionMessage(cnd), case[[2]])
    expect_identical(conditionCall(cnd), case[[1]])
  }
  expect_error(survival_at(surv, times, 1, "linear"), "should be one of")
  expect_error(discrete_to_survival(surv, "rate"), "should be one of")
  expect_error(is_prob_matrix(surv, "Surv"), "should be one of")
})

test_that("names are kept, new times name the columns, data frames are taken as matrices", {
  r <- survival_at(surv, times, c(0.5, 3), "const_dens")
  expect_identical(dimnames(r), list(c("a", "b"), c("0.5", "3")))
  expect_identical(unname(r), c_interp_surv_mat(surv, times, c(0.5, 3), "const_dens"))
  df <- as.data.frame(surv)
  expect_identical(hazard_at(df, times, 3, "const_haz"), hazard_at(surv, times, 3, "const_haz"))
  expect_identical(cif_at(1 - surv, times, 2)[, 1], 1 - surv[, 2])
  # integer and logical inputs
  expect_identical(discrete_to_survival(matrix(0:1, 1)), matrix(c(1, 0), 1))
  h <- matrix(c(0.1, 0.2), 1, dimnames = list("p1", c("t1", "t2")))
  expect_identical(dimnames(discrete_to_survival(h, "density")), dimnames(h))
  expect_identical(dimnames(continuous_to_survival(h, 1:2, "hazard", TRUE)), dimnames(h))
  expect_true(is_prob_matrix(data.frame(x = c(0.9, 1), y = c(0.5, 0.2)), "surv"))
})

test_that("unsorted new times are evaluated in order and returned in the caller's order", {
  nt <- c(5, 0, 3, 1.5, 0.5, 3)
  for (fun in list(survival_at, hazard_at, density_at)) {
    for (method in c("const_surv", "const_dens", "const_haz")) {
      one_by_one <- vapply(nt, function(t) fun(surv, times, t, method)[, 1], numeric(2))
      expect_identical(unname(fun(surv, times, nt, method)), unname(one_by_one))
    }
  }
  expect_identical(unname(cif_at(1 - surv, times, nt)),
                   unname(vapply(nt, function(t) cif_at(1 - surv, times, t)[, 1], numeric(2))))
  expect_identical(colnames(survival_at(surv, times, nt)), as.character(nt))
})

test_that("clamp_survival leaves the caller's matrix alone and warns from its own call", {
  m <- rbind(c(1.2, 0.5, -0.01))
  keep <- m + 0
  expect_warning(r <- clamp_survival(m, eps = 0.001), "values were clamped", fixed = TRUE)
  expect_identical(m, keep)
  expect_identical(r, rbind(c(1, 0.5, 0.001)))
  w <- tryCatch(clamp_survival(m), warning = function(w) w)
  expect_identical(conditionCall(w), quote(clamp_survival(m)))
  expect_silent(clamp_survival(rbind(c(1 + 1e-9, 0.5))))
})

test_that("round trips: discrete hazards and survival, continuous hazards and survival", {
  set.seed(6)
  h <- matrix(runif(4 * 6, 0, 0.3), 4)
  s <- discrete_to_survival(h, "hazard")
  grid <- 1:6
  # the discrete hazard of the step at each grid time gives the hazards back
  expect_equal(hazard_at(s, grid, grid, "const_surv"), h, tolerance = 1e-12, ignore_attr = TRUE)
  expect_equal(density_at(s, grid, grid, "const_surv"),
               -t(apply(cbind(1, s), 1, diff)), tolerance = 1e-12, ignore_attr = TRUE)
  # const_haz hazards are piecewise constant: integrating them by right ends gives the curve back
  expect_equal(continuous_to_survival(hazard_at(s, grid, grid, "const_haz"), grid),
               s, tolerance = 1e-12, ignore_attr = TRUE)
})
