surv <- rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8))
times <- c(1, 2, 4)

test_that("bad arguments are refused, naming the argument and what was expected", {
  cases <- list(
    list(quote(survival_at(letters, times, 1)), "`surv` must be a numeric matrix or a data frame of numbers, not a character vector of length 26."),
    list(quote(survival_at(matrix("a"), 1, 1)), "`surv` must be a numeric matrix or a data frame of numbers, not a character matrix."),
    list(quote(hazard_at(data.frame(x = 1, y = "a"), 1:2, 1, "const_haz")), "`surv` must hold numbers only; column y of the data frame does not."),
    list(quote(density_at(array(1, c(1, 1, 1)), 1, 1, "const_dens")), "`surv` must be a numeric matrix or a data frame of numbers, not a 3-dimensional array."),
    list(quote(survival_at(matrix(0.5, 2, 0), numeric(0), 1)), "`surv` has no columns: it needs one per grid time."),
    list(quote(cif_at(matrix(0.5, 0, 0), numeric(0), 1)), "`cif` has no columns: it needs one per grid time."),
    list(quote(survival_at(surv, c(1, 2), 1)), "`times` must give one time per column: 3 columns but 2 times."),
    list(quote(survival_at(surv, c(2, 1, 4), 1)), "`times` must be strictly increasing; times[2] = 1 comes after times[1] = 2."),
    list(quote(survival_at(surv, c(1, 2, 2), 1)), "`times` must be strictly increasing; times[2] and times[3] are both 2."),
    list(quote(survival_at(surv, c(-1, 2, 4), 1)), "`times` must not be negative; times[1] is -1."),
    list(quote(survival_at(surv, c(1, NA, 4), 1)), "`times` must hold finite numbers; times[2] is NA."),
    list(quote(survival_at(surv, c(1, 2, Inf), 1)), "`times` must hold finite numbers; times[3] is Inf."),
    list(quote(survival_at(surv, factor(1:3), 1)), "`times` must be a numeric vector, not an object of class factor."),
    list(quote(survival_at(surv, times)), "`new_times` is missing: give the times at which to evaluate."),
    list(quote(cif_at(surv)), "`times` is missing: give one time per column."),
    list(quote(continuous_to_survival(surv)), "`times` is missing: give one time per column."),
    list(quote(discrete_to_survival()), "`x` is missing: give a numeric matrix or a data frame of numbers."),
    list(quote(survival_at(surv, times, c(1, -2))), "`new_times` must not be negative (curves start at time 0); new_times[2] is -2."),
    list(quote(cif_at(surv, times, "1")), "`new_times` must be a numeric vector, not \"1\"."),
    list(quote(survival_at(surv, times, 1, "linear")), "`method` must be one of \"const_surv\", \"const_dens\" or \"const_haz\", not \"linear\"."),
    list(quote(survival_at(surv, times, 1, "const_h")), "`method` must be one of \"const_surv\", \"const_dens\" or \"const_haz\", not \"const_h\"."),
    list(quote(survival_at(surv, times, 1, NULL)), "`method` must be one of \"const_surv\", \"const_dens\" or \"const_haz\", not NULL."),
    list(quote(hazard_at(surv, times, 1)), "`method` is missing: choose \"const_surv\", \"const_dens\" or \"const_haz\"."),
    list(quote(density_at(surv, times, 1, NA_character_)), "`method` must be one of \"const_surv\", \"const_dens\" or \"const_haz\", not NA."),
    list(quote(discrete_to_survival(surv, "rate")), "`from` must be \"hazard\" or \"density\", not \"rate\"."),
    list(quote(is_prob_matrix(surv, c("surv", "cdf"))), "`type` must be one of \"survival\", \"probability\", \"density\", \"cdf\", \"cif\" or \"hazard\", not a character vector of length 2."),
    list(quote(continuous_to_survival(surv, times, trapezoid = NA)), "`trapezoid` must be TRUE or FALSE, not NA."),
    list(quote(clamp_survival(surv, eps = c(0, 1))), "`eps` must be a single number in [0, 1], not a double vector of length 2."),
    list(quote(clamp_survival(surv, eps = 2)), "`eps` must be a single number in [0, 1], not 2."),
    list(quote(clamp_survival(surv, eps = NA)), "`eps` must be a single number in [0, 1], not NA."),
    list(quote(clamp_survival(surv, tol = -1)), "`tol` must be a single number of at least 0, not -1."),
    list(quote(clamp_survival(surv, tol = 1:2)), "`tol` must be a single number of at least 0, not an integer vector of length 2."),
    list(quote(is_prob_matrix(list(1), "surv")), "`x` must be a numeric matrix or a data frame of numbers, not an object of class list."),
    # what needs a pass over the data is checked by the compiled routine, with the same class and call
    list(quote(survival_at(cbind(0.95, surv), c(0, times), 1)), "`surv` must hold survival 1 at time 0 (its first grid time), but row 1 holds 0.95."),
    list(quote(lumevita_threads(0)), "`n` must be a whole number of at least 1, not 0.")
  )
  expect_argument_errors(cases)
})

test_that("survival values outside [0, 1] are refused by every function that takes them", {
  range_msg <- function(row, col, value) {
    sprintf("`surv` must hold survival probabilities in [0, 1] (or NA), but row %d, column %d holds %s; clamp_survival() brings values into range.",
            row, col, value)
  }
  # the first column that holds one, its first row
  big <- matrix(0.5, 5, 7)
  big[2, 7] <- 2
  big[5, 3] <- -0.25
  cases <- list(
    list(quote(survival_at(rbind(c(0.5, Inf)), 1:2, 1.5)), range_msg(1, 2, "Inf")),
    list(quote(survival_at(rbind(c(0.5, 0.4), c(-Inf, NA)), 1:2, 1.5, "const_haz")), range_msg(2, 1, "-Inf")),
    list(quote(hazard_at(data.frame(a = c(1.07, 0.9), b = 0.5), 1:2, 1, "const_haz")), range_msg(1, 1, "1.07")),
    list(quote(density_at(big, 1:7, 3, "const_dens")), range_msg(5, 3, "-0.25")),
    list(quote(survival_at(rbind(c(NaN, 1 + 2^-52)), 1:2, 1)), range_msg(1, 2, "1.0000000000000002")),
    list(quote(survival_quantile(big, 1:7, 0.5, "const_surv")), range_msg(5, 3, "-0.25")),
    list(quote(sample_event_times(rbind(c(0.9, 1e300)), 1:2, "const_surv")), range_msg(1, 2, "1e+300"))
  )
  expect_argument_errors(cases)
  # the bounds pass, and missing values, which give missing values
  edge <- rbind(c(1, 0.5, 0), c(NA, NaN, 0))
  for (method in methods) {
    expect_identical(survival_at(edge, 1:3, 2, method), rbind(c_interp_surv_mat(edge[1, , drop = FALSE], 1:3, 2, method), NaN),
                     ignore_attr = TRUE)
  }
  # one value astray in the last row of a matrix large enough for every thread
  s <- matrix(0.5, 20003, 30)
  s[20003, 30] <- 1 + 2^-52
  for (k in 1:2) {
    expect_error(with_threads(k, hazard_at(s, 1:30, 1, "const_dens")), range_msg(20003, 30, "1.0000000000000002"),
                 fixed = TRUE, class = "lumevita_argument_error")
  }
  # the clamp takes them, which is the way in
  expect_identical(survival_at(suppressWarnings(clamp_survival(rbind(c(1.2, 0.5, -1)), eps = 0)), 1:3, 1:3),
                   rbind(c(`1` = 1, `2` = 0.5, `3` = 0)))
})

test_that("matrices with a class are taken as their numbers, unless the class says they are not", {
  counts <- table(c("a", "a", "b", "b", "b"), c(1, 2, 2, 1, 2))
  expect_identical(discrete_to_survival(counts / 10), discrete_to_survival(unclass(counts) / 10))
  expect_identical(survival_at(counts / 3, 1:2, 1.5, "const_dens"), survival_at(unclass(counts) / 3, 1:2, 1.5, "const_dens"))
  expect_identical(dimnames(survival_at(counts / 3, 1:2, 1.5)), list(c("a", "b"), "1.5"))
  tagged <- structure(surv, class = c("foo", "matrix"))
  expect_identical(survival_at(tagged, times, 3, "const_haz"), survival_at(surv, times, 3, "const_haz"))
  expect_identical(cif_at(tagged, times, 3), cif_at(surv, times, 3))
  expect_true(is_prob_matrix(tagged))
  expect_identical(class(tagged), c("foo", "matrix"))
  when <- matrix(as.Date("2024-01-01") + 0:5, 2)
  class(when) <- "Date"
  lag <- structure(matrix(0.5, 1, 2), class = "difftime", units = "days")
  cases <- list(
    list(quote(survival_at(when, 1:3, 1)), "`surv` must be a numeric matrix or a data frame of numbers, not an object of class Date."),
    list(quote(cif_at(lag, 1:2, 1)), "`cif` must be a numeric matrix or a data frame of numbers, not an object of class difftime."),
    list(quote(survival_at(data.frame(a = 0.5, b = as.Date("2024-01-01")), 1:2, 1)), "`surv` must hold numbers only; column b of the data frame does not."),
    list(quote(survival_at(data.frame(a = 0.5, b = factor("x")), 1:2, 1)), "`surv` must hold numbers only; column b of the data frame does not."),
    list(quote(survival_at(data.frame(a = 0.5, b = as.difftime(1, units = "days")), 1:2, 1)), "`surv` must hold numbers only; column b of the data frame does not."),
    list(quote(survival_at(table(c(1, 2)), 1:2, 1)), "`surv` must be a numeric matrix or a data frame of numbers, not an object of class table."),
    list(quote(survival_at(structure(matrix("a"), class = "foo"), 1, 1)), "`surv` must be a numeric matrix or a data frame of numbers, not an object of class foo.")
  )
  expect_argument_errors(cases)
})

test_that("results are the plain routines' values, named, with the input's row names", {
  nt <- c(0, 0.5, 1, 3, 4, 6)
  for (quantity in names(exported_values)) {
    for (method in methods) {
      r <- exported_values[[quantity]](surv, times, nt, method)
      expect_bits(unname(r), plain_values[[quantity]](surv, times, nt, method))
      expect_identical(dimnames(r), list(c("a", "b"), c("0", "0.5", "1", "3", "4", "6")))
    }
  }
  expect_identical(unname(cif_at(1 - surv, times, nt)), c_interp_cif_mat(1 - surv, times, nt))
  # data frames, integer and logical matrices; names of the conversions
  expect_identical(hazard_at(as.data.frame(surv), times, 3, "const_haz"), hazard_at(surv, times, 3, "const_haz"))
  expect_identical(discrete_to_survival(matrix(0:1, 1)), matrix(c(1, 0), 1))
  h <- matrix(c(0.1, 0.2), 1, dimnames = list("p1", c("t1", "t2")))
  expect_identical(discrete_to_survival(h, "density"),
                   structure(c_disc_dens_to_surv_mat(h), dimnames = dimnames(h)))
  expect_identical(continuous_to_survival(h, 1:2, "hazard", TRUE),
                   structure(c_cont_haz_to_surv_mat(h, 1:2, TRUE), dimnames = dimnames(h)))
  expect_true(is_prob_matrix(data.frame(x = c(0.9, 1), y = c(0.5, 0.2)), "surv"))
  # the kinds by name, the routine's short keys as synonyms
  rising <- rbind(c(0.2, 0.6))
  for (kind in list(c("survival", "surv"), c("probability", "prob"), c("density", "dens"),
                    c("cdf", "cdf"), c("cif", "cif"), c("hazard", "haz"))) {
    expect_identical(is_prob_matrix(rising, kind[1]), c_assert_prob_matrix(rising, kind[2]))
    expect_identical(is_prob_matrix(rising, kind[2]), c_assert_prob_matrix(rising, kind[2]))
  }
  expect_false(is_prob_matrix(rising))
  # a grid starting at 0 with survival 1 there
  expect_identical(survival_at(cbind(1, surv), c(0, times), 3, "const_dens"),
                   survival_at(surv, times, 3, "const_dens"))
})

test_that("column names read back as exactly the new times, as short as that allows", {
  # R reads numbers with long doubles, which valgrind computes in 64 bits:
  # there the shortest text that reads back can be longer
  skip_if_not(as.numeric("0.30000000000000004") == 0.1 + 0.2 && as.numeric(sprintf("%.17g", 1 / 3)) == 1 / 3,
              "R does not read numbers exactly here")
  nt <- c(0.1 + 0.2, 0.3, 1 / 3, 1e-5, 2.5e10, 0, -0, 7, Inf, exp(1), NA)
  r <- survival_at(surv, times, nt)
  expect_identical(colnames(r), c("0.30000000000000004", "0.3", "0.3333333333333333", "1e-05",
                                  "25000000000", "0", "-0", "7", "Inf", "2.718281828459045", "NA"))
  set.seed(11)
  nt <- c(runif(200) * 10^sample(-8:8, 200, TRUE), seq(0, 3, by = 0.1))
  r <- cif_at(1 - surv, times, nt)
  expect_identical(as.numeric(colnames(r)), nt)
  expect_false(anyDuplicated(colnames(r)) > 0 && anyDuplicated(nt) == 0)
})

test_that("unsorted and missing new times: each column as if evaluated alone", {
  nt <- c(5, 0, 3, NA, 1.5, 0.5, 3, NaN, 4)
  for (quantity in names(exported_values)) {
    for (method in methods) {
      one_by_one <- vapply(nt, function(t) exported_values[[quantity]](surv, times, t, method)[, 1], numeric(2))
      r <- exported_values[[quantity]](surv, times, nt, method)
      expect_bits(unname(r), unname(one_by_one))
    }
  }
  expect_identical(unname(cif_at(1 - surv, times, nt)),
                   unname(vapply(nt, function(t) cif_at(1 - surv, times, t)[, 1], numeric(2))))
  expect_identical(unname(is.na(survival_at(surv, times, nt)[1, ])), is.na(nt))
  # a lone NA is logical
  for (r in list(survival_at(surv, times, NA), hazard_at(surv, times, NA, "const_haz"), cif_at(surv, times, NA))) {
    expect_identical(r, matrix(NA_real_, 2, 1, dimnames = list(c("a", "b"), "NA")))
  }
  # NA stays NA, NaN stays NaN
  expect_identical(unname(is.nan(survival_at(surv, times, c(NA, NaN))[1, ])), c(FALSE, TRUE))
})

test_that("NA in, NA out: exactly the values that depend on a missing value are missing", {
  grid <- c(0.5, 1.25, 2, 3.5)
  curve <- c(0.91, 0.77, 0.52, 0.33)
  nt <- c(0, 0.25, 0.5, 0.9, 1.25, 1.6, 2, 3, 3.5, 4.2, 9)
  for (grid_at_zero in c(FALSE, TRUE)) {
    g <- if (grid_at_zero) c(0, grid) else grid
    row <- if (grid_at_zero) c(1, curve) else curve
    K <- length(g)
    # row k misses its value at grid time k; the last row misses nothing
    m <- matrix(row, K + 1, K, byrow = TRUE)
    for (missing in c(NA, NaN)) {
      spoiled <- m
      diag(spoiled[1:K, ]) <- missing
      for (quantity in names(exported_values)) {
        for (method in methods) {
          full <- unname(exported_values[[quantity]](m, g, nt, method))
          got <- unname(exported_values[[quantity]](spoiled, g, nt, method))
          hit <- rbind(vapply(nt, function(t) seq_len(K) %in% na_dependencies(t, g, method, quantity),
                              logical(K)), FALSE)
          label <- sprintf("%s %s on %s, %s", quantity, method, toString(g), missing)
          expect_identical(is.na(got), hit, label = label)
          expect_identical(is.nan(got[hit]), rep(is.nan(missing), sum(hit)), label = label)
          expect_bits(got[!hit], full[!hit])
        }
      }
      expect_identical(unname(is.na(cif_at(1 - spoiled, g, nt))),
                       rbind(outer(seq_len(K), findInterval(nt, g), `==`), FALSE))
    }
  }
  # the cases where the plain formulas would turn a missing value into a number
  s <- rbind(c(0.9, NA, 0.4))
  expect_true(all(is.na(survival_at(s, 1:3, c(1.5, 2.5), "const_haz"))))
  expect_true(all(is.na(survival_at(s, 1:3, c(1.5, 2.5), "const_dens"))))
  expect_true(is.na(hazard_at(rbind(NA), 2, 0, "const_haz")))
  expect_true(all(is.na(density_at(rbind(c(0.8, NA)), c(1, 2), 3, "const_dens"))))
})

test_that("the conversions and the clamp carry missing values along", {
  x <- rbind(c(0.1, NA, 0.2), c(0.1, 0.2, 0.3))
  expect_identical(is.na(discrete_to_survival(x)), rbind(c(FALSE, TRUE, TRUE), FALSE))
  expect_identical(is.na(continuous_to_survival(x, 1:3, "density", TRUE)), rbind(c(FALSE, TRUE, TRUE), FALSE))
  expect_identical(clamp_survival(rbind(c(NA, NaN, 2)), 0.1, 2), rbind(c(NA, NaN, 1)))
})

test_that("the caller's objects are left alone and double inputs are not copied", {
  m <- rbind(c(1.2, 0.5, -0.01))
  keep <- m + 0
  expect_warning(r <- clamp_survival(m, eps = 0.001), "values were clamped", fixed = TRUE)
  expect_identical(m, keep)
  expect_identical(r, rbind(c(1, 0.5, 0.001)))
  w <- tryCatch(clamp_survival(m), warning = function(w) w)
  expect_identical(conditionCall(w), quote(clamp_survival(m)))
  expect_silent(clamp_survival(rbind(c(1 + 1e-9, 0.5))))

  skip_if_not(capabilities("profmem"))
  s <- surv + 0
  tt <- times + 0
  copies <- capture.output({
    tracemem(s)
    tracemem(tt)
    survival_at(s, tt, c(3, 1), "const_haz")
    cif_at(s, tt, 2)
    discrete_to_survival(s)
    continuous_to_survival(s, tt)
    clamp_survival(s)
    is_prob_matrix(s)
    untracemem(s)
    untracemem(tt)
  })
  expect_identical(copies, character(0))
})

test_that("results are identical for any number of threads, rows not dividing evenly", {
  set.seed(31)
  n <- 1003
  grid <- sort(runif(40, 0.1, 10))
  s <- t(apply(matrix(runif(n * 40), n), 1, function(r) cumprod(1 - r / 6)))
  s[sample(length(s), 50)] <- NA
  nt <- c(runif(300, 0, 12), grid[1:5], 0)
  h <- matrix(runif(n * 40) / 10, n)
  results <- function() {
    r <- list(c_assert_prob_matrix(s, "surv"), cif_at(1 - s, grid, nt), c_interp_cif_mat(1 - s, grid, sort(nt)),
              discrete_to_survival(h), discrete_to_survival(h, "density"),
              continuous_to_survival(h, grid, "hazard", TRUE), continuous_to_survival(h, grid, "density"),
              suppressWarnings(clamp_survival(s * 1.01, 0.01)), suppressWarnings(c_clamp_surv(s * 1.01, 0.01, 0)))
    for (method in methods) {
      for (q in names(exported_values)) {
        r <- c(r, list(exported_values[[q]](s, grid, nt, method), plain_values[[q]](s, grid, nt, method)))
      }
    }
    r
  }
  one <- with_threads(1, results())
  for (k in 2:3) {
    other <- with_threads(k, results())
    for (i in seq_along(one)) expect_bits(other[[i]], one[[i]])
  }
  expect_identical(lumevita_threads(lumevita_threads()), lumevita_threads())
})

test_that("row blocks computed on a cluster give the same bits as one call", {
  set.seed(41)
  s <- t(apply(matrix(runif(50 * 12), 50), 1, function(r) cumprod(1 - r / 4)))
  grid <- cumsum(runif(12, 0.5, 1.5))
  nt <- runif(30, 0, 15)
  cl <- parallel::makeCluster(2)
  on.exit(parallel::stopCluster(cl))
  parallel::clusterCall(cl, .libPaths, .libPaths())   # the workers load this build
  blocks <- split(seq_len(nrow(s)), rep(1:3, length.out = nrow(s)))
  parts <- parallel::parLapply(cl, blocks, function(rows, s, grid, nt) {
    lumevita::survival_at(s[rows, , drop = FALSE], grid, nt, "const_haz")
  }, s = s, grid = grid, nt = nt)
  whole <- survival_at(s, grid, nt, "const_haz")
  # the values, to the bit (the names are each process's reading of the times)
  expect_bits(unname(do.call(rbind, parts)[order(unlist(blocks)), ]), unname(whole))
})

test_that("the exported functions are the reference under the NA rule, in any order of times", {
  set.seed(51)
  refs <- list(survival = ref_interp_surv, hazard = ref_interp_hazard, density = ref_interp_density)
  for (case in 1:6) {
    grid <- cumsum(runif(sample(c(1, 2, 5), 1), 0.05, 1) / 0.7)
    s <- random_curves(4, length(grid))
    s[runif(length(s)) < 0.2] <- sample(c(NA, NaN), 1)
    if (case %% 3 == 0) {               # a grid that starts at 0, where survival is 1
      grid <- c(0, grid)
      s <- cbind(sample(c(1, 1, NA), 4, replace = TRUE), s)
    }
    nt <- sample(c(0, grid, runif(6, 0, 1.5 * max(grid)), NA))
    for (quantity in names(refs)) {
      for (method in methods) {
        got <- unname(exported_values[[quantity]](s, grid, nt, method))
        want <- matrix(NA_real_, nrow(s), length(nt))
        for (j in seq_along(nt)) {
          if (is.na(nt[j])) next
          deps <- na_dependencies(nt[j], grid, method, quantity)
          for (i in seq_len(nrow(s))) {
            missing <- s[i, deps][is.na(s[i, deps])]
            want[i, j] <- if (length(missing)) missing[1] else refs[[quantity]](s[i, , drop = FALSE], grid, nt[j], method)
          }
        }
        expect_same_bits(got, want, label = sprintf("%s %s, case %d", quantity, method, case))
      }
    }
  }
})
