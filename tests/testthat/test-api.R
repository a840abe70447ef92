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
    list(quote(survival_at(cbind(0.95, surv), c(0, times), 1)), "`surv` must hold survival 1 at time 0 (its first grid time), but row 1 holds 0.95.")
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
    # (a power of 2: under valgrind R reads a literal such as 1e300 in 64-bit
    # arithmetic, another double, which the message would show exactly)
    list(quote(sample_event_times(rbind(c(0.9, 2^1000)), 1:2, "const_surv")),
         range_msg(1, 2, "1.0715086071862673e+301")),
    # the interpolations check the range while they compute, yet before any
    # other argument, wherever they read and whatever they compute
    list(quote(survival_at(big, 1:6, 3, "const_dens")), range_msg(5, 3, "-0.25")),
    list(quote(hazard_at(big, 1:7, -1, "const_dens")), range_msg(5, 3, "-0.25")),
    list(quote(survival_at(cbind(0.95, big), c(0, 1:7), 1)), range_msg(5, 4, "-0.25")),
    list(quote(density_at(big, 1:7, numeric(0), "const_haz")), range_msg(5, 3, "-0.25")),
    list(quote(survival_at(big, 1:7, c(NA, NaN))), range_msg(5, 3, "-0.25")),
    list(quote(survival_at(big, 1:7, 0.5, "const_haz")), range_msg(5, 3, "-0.25"))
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
      label <- paste(quantity, method)
      expect_identical(dimnames(r), list(c("a", "b"), c("0", "0.5", "1", "3", "4", "6")))
      # on curves that stay above 0 the plain routines give the same values,
      # but for the last bits of const_haz hazards, which log_ratio() keeps
      plain <- plain_values[[quantity]](surv, times, nt, method)
      if (method == "const_haz" && quantity != "survival") {
        expect_equal(unname(r), plain, tolerance = 1e-14, label = label)
      } else {
        expect_bits(unname(r), plain)
      }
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

test_that("results are named in R without a copy: one allocation of the result's size", {
  skip_if_not(capabilities("profmem"))
  set.seed(5)
  n <- 3000
  s <- t(apply(matrix(runif(n * 20, 0, 0.05), n), 1, function(h) cumprod(1 - h)))
  rownames(s) <- paste0("s", seq_len(n))
  tt <- seq_len(20) + 0
  nt <- seq(0.5, 25, length.out = 30)
  h <- s / 10
  # allocations of at least the result's size (n x 20 or n x 30 doubles)
  large <- function(expr) {
    file <- tempfile()
    on.exit(unlink(file))
    utils::Rprofmem(file, threshold = n * 20 * 8)
    force(expr)
    utils::Rprofmem(NULL)
    length(grep("^[0-9]+ ?:", readLines(file)))
  }
  calls <- list(
    survival_at = quote(survival_at(s, tt, nt, "const_haz")),
    hazard_at = quote(hazard_at(s, tt, nt, "const_dens")),
    density_at = quote(density_at(s, tt, nt, "const_haz")),
    cif_at = quote(cif_at(s, tt, nt)),
    discrete = quote(discrete_to_survival(h)),
    continuous = quote(continuous_to_survival(s, tt)),
    clamp = quote(clamp_survival(s)),
    quantile = quote(survival_quantile(s, tt, seq(0.01, 0.99, length.out = 30), "const_dens")),
    rmean = quote(restricted_mean(s, tt, nt, "const_dens")),
    sample = quote(sample_event_times(s, tt, "const_surv", size = 30))
  )
  for (name in names(calls)) {
    expr <- calls[[name]]
    expect_identical(large(eval(expr)), 1L, label = name)
  }
  # the value is the named result (discrete_to_survival() names it like s)
  r <- survival_at(s, tt, nt, "const_haz")
  expect_identical(dimnames(r), list(rownames(s), time_names(nt)))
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
  for (k in setdiff(seq_len(min(3, .Call(`_lumevita_max_threads`))), 1)) {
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

test_that("the README's recipe for future gives the bits of one call, without a warning", {
  skip_if_not_installed("future.apply")
  set.seed(42)
  s <- t(apply(matrix(runif(60 * 12), 60), 1, function(r) cumprod(1 - r / 4)))
  grid <- cumsum(runif(12, 0.5, 1.5))
  new_times <- runif(30, 0, 15)
  blocks <- lapply(split(seq_len(nrow(s)), rep(1:4, each = 15)), function(rows) s[rows, , drop = FALSE])
  # the workers load this build
  old <- future::plan(future::multisession, workers = 2, rscript_libs = .libPaths())
  on.exit(future::plan(old))
  parts <- expect_no_warning(future.apply::future_lapply(blocks, survival_at, times = grid,
                                                         new_times = new_times, method = "const_haz"))
  expect_bits(do.call(rbind, parts), survival_at(s, grid, new_times, "const_haz"))
})

test_that("the NA rule on curves of every shape, in any order of times", {
  # a cell whose inputs hold a missing value is the first of them; any other
  # cell is what it is whatever number stands in for the missing values
  set.seed(51)
  for (case in 1:9) {
    grid <- cumsum(runif(sample(c(1, 2, 5), 1), 0.05, 1) / 0.7)
    s <- random_curves(6, length(grid))
    # curves that reach 0 (at the end or before it), and flat and rising ends
    T <- length(grid)
    s[2, sample(T, 1):T] <- 0
    s[3, T] <- s[3, max(T - 1, 1)]
    s[4, T] <- min(1, s[4, max(T - 1, 1)] * 1.2)
    s[runif(length(s)) < 0.2] <- sample(c(NA, NaN), 1)
    if (case %% 3 == 0) {               # a grid that starts at 0, where survival is 1
      grid <- c(0, grid)
      s <- cbind(sample(c(1, 1, NA), nrow(s), replace = TRUE), s)
    }
    filled <- function(value) {
      f <- replace(s, is.na(s), value)
      if (grid[1] == 0) f[, 1] <- 1
      f
    }
    nt <- sample(c(0, grid, runif(6, 0, 1.5 * max(grid)), 50 * max(grid), Inf, NA))
    for (quantity in names(exported_values)) {
      for (method in methods) {
        fun <- exported_values[[quantity]]
        got <- unname(fun(s, grid, nt, method))
        low <- unname(fun(filled(0.2), grid, nt, method))
        high <- unname(fun(filled(0.7), grid, nt, method))
        want <- low
        for (j in seq_along(nt)) {
          if (is.na(nt[j])) next
          deps <- na_dependencies(nt[j], grid, method, quantity)
          for (i in seq_len(nrow(s))) {
            missing <- s[i, deps][is.na(s[i, deps])]
            if (length(missing)) want[i, j] <- missing[1]
          }
        }
        expect_bits(got, want)
        # the cells said to use no missing value do not change with the fill
        free <- !is.na(want)
        expect_identical(high[free], low[free], label = sprintf("%s %s, case %d", quantity, method, case))
      }
    }
  }
})

test_that("where the curve is at 0, densities are 0 and hazards Inf (the discrete hazard 1)", {
  # row, grid, time, method, then survival, hazard and density there
  cases <- list(
    # a curve that ends at 0: under const_haz 0 inside the last piece (a point
    # mass at its start), at its end and after; const_dens reaches 0 at 3 with
    # the line's slope; const_surv loses every survivor at 3
    list(c(0.8, 0.5, 0), 1:3, 2.5, "const_haz", 0, Inf, 0),
    list(c(0.8, 0.5, 0), 1:3, 3, "const_haz", 0, Inf, 0),
    list(c(0.8, 0.5, 0), 1:3, 4, "const_haz", 0, Inf, 0),
    list(c(0.8, 0.5, 0), 1:3, 2.5, "const_dens", 0.25, 0.5 / 0.25, 0.5),
    list(c(0.8, 0.5, 0), 1:3, 3, "const_dens", 0, Inf, 0.5),
    list(c(0.8, 0.5, 0), 1:3, 4, "const_dens", 0, Inf, 0),
    list(c(0.8, 0.5, 0), 1:3, 3, "const_surv", 0, 1, 0.5),
    list(c(0.8, 0.5, 0), 1:3, 4, "const_surv", 0, 0, 0),
    # a curve at 0 from 2 on: pieces that start at 0, S(t-) = 0 at 3
    list(c(0.8, 0, 0), 1:3, 1.5, "const_haz", 0, Inf, 0),
    list(c(0.8, 0, 0), 1:3, 2, "const_haz", 0, Inf, 0),
    list(c(0.8, 0, 0), 1:3, 2.5, "const_haz", 0, Inf, 0),
    list(c(0.8, 0, 0), 1:3, 3, "const_haz", 0, Inf, 0),
    list(c(0.8, 0, 0), 1:3, 2, "const_dens", 0, Inf, 0.8),
    list(c(0.8, 0, 0), 1:3, 2.5, "const_dens", 0, Inf, 0),
    list(c(0.8, 0, 0), 1:3, 3, "const_dens", 0, Inf, 0),
    list(c(0.8, 0, 0), 1:3, 3, "const_surv", 0, 1, 0),
    list(c(0.8, 0, 0), 1:3, 2.5, "const_surv", 0, 0, 0),
    # the first interval ends at 0: under const_haz a point mass at time 0
    list(0, 2, 0, "const_haz", 1, Inf, 0),
    list(0, 2, 1, "const_haz", 0, Inf, 0),
    list(0, 2, 0, "const_dens", 1, 0.5, 0.5),
    list(0, 2, 1, "const_dens", 0.5, 1, 0.5),
    list(0, 2, 2, "const_dens", 0, Inf, 0.5),
    list(0, 2, 3, "const_dens", 0, Inf, 0),
    list(0, 2, 2, "const_surv", 0, 1, 1),
    # the same after a grid time of 0
    list(c(1, 0), c(0, 2), 0, "const_haz", 1, Inf, 0),
    list(c(1, 0), c(0, 2), 2, "const_haz", 0, Inf, 0)
  )
  for (case in cases) {
    s <- rbind(case[[1]])
    label <- sprintf("%s at %s on (%s)", case[[4]], case[[3]], toString(case[[1]]))
    got <- c(survival_at(s, case[[2]], case[[3]], case[[4]]), hazard_at(s, case[[2]], case[[3]], case[[4]]),
             density_at(s, case[[2]], case[[3]], case[[4]]))
    expect_identical(got, unlist(case[5:7]), label = label)
  }

  # every Kaplan-Meier curve that reaches 0 (veteran's at 999, after 991)
  skip_if_not_installed("survival")
  fit <- survival::survfit(survival::Surv(time, status) ~ 1, data = survival::veteran)
  s <- rbind(fit$surv)
  nt <- c(995, 999, 1500, Inf)
  expect_identical(survival_at(s, fit$time, nt, "const_haz")[1, ], c(0, 0, 0, 0), ignore_attr = TRUE)
  expect_identical(hazard_at(s, fit$time, nt, "const_haz")[1, ], rep(Inf, 4), ignore_attr = TRUE)
  expect_identical(density_at(s, fit$time, nt, "const_haz")[1, ], c(0, 0, 0, 0), ignore_attr = TRUE)
  expect_identical(hazard_at(s, fit$time, nt, "const_dens")[1, -1], rep(Inf, 3), ignore_attr = TRUE)
  expect_identical(density_at(s, fit$time, nt, "const_dens")[1, ], c(rep(s[100] / 8, 2), 0, 0),
                   ignore_attr = TRUE)
})

test_that("hazards and densities are those of the curve survival_at() draws", {
  times <- c(1, 2, 4, 5)
  rows <- rbind(falling = c(0.9, 0.6, 0.45, 0.2), to_zero = c(0.9, 0.5, 0, 0), ends_at_zero = c(0.9, 0.7, 0.4, 0),
                flat_end = c(0.9, 0.6, 0.5, 0.5), rising_end = c(0.9, 0.6, 0.3, 0.36), nearly_flat = 0.7 - c(0, 1e-9, 2e-9, 4e-9))
  nt <- seq(0.0137, 14, length.out = 400)
  eps <- 1e-6
  for (method in c("const_dens", "const_haz")) {
    S <- survival_at(rows, times, nt, method)
    left <- (S - survival_at(rows, times, nt - eps, method)) / eps
    right <- (survival_at(rows, times, nt + eps, method) - S) / eps
    h <- hazard_at(rows, times, nt, method)
    f <- density_at(rows, times, nt, method)
    # -dS/dt wherever the curve is smooth around t (kinks and jumps aside)
    smooth <- abs(left - right) < 1e-4
    expect_gt(mean(smooth), 0.9)
    expect_equal(f[smooth], -(left[smooth] + right[smooth]) / 2, tolerance = 1e-7, label = method)
    # hazard = density / survival where survival is above 0; Inf and 0 where
    # the curve is at 0 around t
    live <- S > 0
    expect_equal(h[live] * S[live], f[live], tolerance = 1e-12, label = method)
    dead <- S == 0 & survival_at(rows, times, nt - eps, method) == 0
    expect_true(all(h[dead] == Inf & f[dead] == 0), label = method)
    expect_gt(sum(dead), 100)
  }
  # const_surv: the mass and the discrete hazard of each step, 0 between steps
  S <- unname(cbind(1, rows))
  f <- density_at(rows, times, times, "const_surv")
  expect_identical(unname(f), S[, 1:4] - S[, 2:5])
  expect_identical(unname(hazard_at(rows, times, times, "const_surv")), ifelse(S[, 1:4] == 0, 1, 1 - S[, 2:5] / S[, 1:4]))
  expect_true(all(hazard_at(rows, times, nt[!nt %in% times], "const_surv") == 0))
})

test_that("values at Inf are the limits of the values at finite times", {
  # end shapes on the grid 1, 2, 4; then survival, hazard and density at Inf
  ends <- rbind(falling = c(0.9, 0.8, 0.5), flat = c(0.9, 0.7, 0.7), rising = c(0.9, 0.5, 0.6), at_zero = c(0.9, 0.5, 0))
  times <- c(1, 2, 4)
  at_inf <- list(
    const_surv = list(c(0.5, 0.7, 0.6, 0), c(0, 0, 0, 0), c(0, 0, 0, 0)),
    const_dens = list(c(0, 0.7, 0, 0), c(Inf, 0, Inf, Inf), c(0, 0, 0, 0)),
    # the hazard of a falling end is its constant; a rising end is held at 1
    const_haz = list(c(0, 0.7, 1, 0), c(log(1.6) / 2, 0, 0, Inf), c(0, 0, 0, 0))
  )
  for (method in methods) {
    label <- method
    values <- function(t) cbind(survival_at(ends, times, t, method), hazard_at(ends, times, t, method),
                                density_at(ends, times, t, method))
    got <- values(Inf)
    expect_equal(unname(got), do.call(cbind, at_inf[[method]]), tolerance = 1e-15, label = label)
    expect_identical(got, values(1e300), ignore_attr = TRUE, label = label)
    expect_identical(got, values(1e6), ignore_attr = TRUE, label = label)
    # the summaries: a mean of Inf where the curve stays above 0, quantiles
    # of Inf for the levels it never gets down to
    expect_identical(is.infinite(restricted_mean(ends, times, Inf, method)[, 1]), got[, 1] > 0, label = label)
    level <- ifelse(got[, 1] > 0, pmin(got[, 1], apply(ends, 1, min)) / 2, 0.1)
    q <- diag(survival_quantile(ends, times, 1 - level, method))
    expect_identical(is.infinite(q), unname(got[, 1] > 0), label = label)
  }
})
