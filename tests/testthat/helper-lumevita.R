# Identical to the last bit, the sign of zeros included (identical() treats
# -0 and +0 alike; 1 / x tells them apart).
expect_bits <- function(object, expected) {
  expect_identical(object, expected)
  expect_identical(1 / object, 1 / expected)
}

# R's byte-code compiler keeps one copy of constants that are identical(), and
# identical(0, -0) is TRUE: a literal -0 in a function (or a loop at top
# level) can come out as +0. A negative zero made once by the interpreter:
neg_zero <- -0
stopifnot(identical(1 / neg_zero, -Inf))

# A one-row survival matrix from a vector.
row_mat <- function(...) matrix(c(...), nrow = 1)

# n random survival curves over k grid times: running products of 1 - r / scale
# with r uniform on (0, 1), so that no value is an exact binary fraction.
random_curves <- function(n, k, scale = 3) {
  s <- matrix(runif(n * k), n)
  for (i in seq_len(n)) s[i, ] <- cumprod(1 - s[i, ] / scale)
  s
}

# The error an expression raises, or NULL.
condition_of <- function(expr) {
  tryCatch({ expr; NULL }, error = function(cnd) cnd)
}

# R's count of cons cells and vector cells in use, after a full collection.
cells_in_use <- function() {
  g <- gc(full = TRUE)
  c(ncells = g[1, 1], vcells = g[2, 1])
}

# Calls call_it() 300 times, after 50 to warm up, and expects R's memory use
# to stay flat: a call that fails must release what it allocated or protected.
# Anything a call keeps is at least one node, so 300 calls that each keep
# something add some 300 cons cells; runs of calls that keep nothing move the
# count by a few dozen at most.
expect_memory_flat <- function(call_it, label) {
  expect_memory_flat_each(stats::setNames(list(call_it), label))
}

# The same for each of a named list of calls, all warmed up first. A full
# collection takes a few tenths of a second once the model packages are
# loaded, so the calls are measured together; only when memory grows are
# they measured one by one, to name the culprit. The expectations come after
# the measures, since what the reporter keeps of each is memory in use too.
expect_memory_flat_each <- function(calls) {
  quietly <- function(call_it) tryCatch(call_it(), error = function(e) NULL)
  growth <- function(labels) {
    before <- cells_in_use()
    for (label in labels) for (i in seq_len(reps(300))) quietly(calls[[label]])
    cells_in_use() - before
  }
  flat <- function(g) g[["ncells"]] < 100 && g[["vcells"]] < 2000
  for (call_it in calls) for (i in seq_len(reps(50))) quietly(call_it)
  together <- growth(names(calls))
  measures <- if (flat(together)) {
    stats::setNames(list(together), toString(names(calls)))
  } else {
    stats::setNames(lapply(names(calls), growth), names(calls))
  }
  for (label in names(measures)) {
    g <- measures[[label]]
    expect_lt(g[["ncells"]], 100, label = paste(label, "cons cells"))
    expect_lt(g[["vcells"]], 2000, label = paste(label, "vector cells"))
  }
}

methods <- c("const_surv", "const_dens", "const_haz")

# Checks fun(mat, times, new_times, method) against a list of expected rows
# named by method, to the last bit.
expect_interp <- function(fun, mat, times, new_times, expected) {
  for (method in names(expected)) {
    got <- fun(mat, times, new_times, method)
    want <- matrix(expected[[method]], nrow = nrow(mat), byrow = TRUE)
    expect_identical(got, want, label = sprintf("%s at (%s)", method, toString(new_times)))
    expect_identical(1 / got, 1 / want, label = sprintf("sign of zeros, %s", method))
  }
}

# Columns of mat beyond the grid have no influence.
expect_extra_columns_ignored <- function(fun) {
  m <- rbind(c(0.8, 0.4, 99), c(0.7, 0.1, -5))
  for (method in methods) {
    expect_identical(fun(m, c(2, 4), c(0, 1, 3, 5, 7), method),
                     fun(m[, 1:2], c(2, 4), c(0, 1, 3, 5, 7), method))
  }
}

# The refusals every interpolation shares: unknown keys before anything else,
# a grid longer than the matrix, an empty grid where a value needs one.
expect_interp_refusals <- function(fun) {
  unknown <- "Unknown interpolation method."
  for (key in c("Const_surv", "const_haz ", "const", "", "NA", "const_survival")) {
    expect_error(fun(matrix(0.5, 2, 2), c(1, 2), 1, key), unknown, fixed = TRUE,
                 class = "Rcpp::exception")
    expect_error(fun(matrix(numeric(0), 0, 2), c(1, 2), 1, key), unknown, fixed = TRUE)
    expect_error(fun(matrix(0.5, 2, 2), c(1, 2), numeric(0), key), unknown, fixed = TRUE)
    # the key is parsed before the sizes are looked at
    expect_error(fun(matrix(0.5, 2, 1), c(1, 2, 3), 1, key), unknown, fixed = TRUE)
  }
  for (method in methods) {
    for (rows in c(0, 3)) {
      expect_error(fun(matrix(0.5, rows, 2), c(1, 2, 3), 1.5, method),
                   "times has length 3 but mat has only 2 columns: each grid time needs its column.",
                   fixed = TRUE, class = "Rcpp::exception")
    }
    expect_identical(fun(matrix(0.5, 0, 2), c(1, 2), c(1, 5, 9), method), matrix(numeric(0), 0, 3))
    expect_identical(fun(matrix(0.5, 3, 2), c(1, 2), numeric(0), method), matrix(numeric(0), 3, 0))
  }
}

empty_grid <- "times is empty: values at these new_times need at least one grid time."

# Hazards and densities without a grid: zeros under const_surv (every time is
# an origin or before-grid case), an error where a value needs a grid point.
expect_rate_empty_grid <- function(fun) {
  expect_identical(fun(matrix(0.5, 2, 1), numeric(0), c(0, 1, NaN), "const_surv"), matrix(0, 2, 3))
  for (method in c("const_dens", "const_haz")) {
    expect_error(fun(matrix(0.5, 2, 1), numeric(0), 0, method), empty_grid, fixed = TRUE)
    expect_identical(fun(matrix(0.5, 0, 1), numeric(0), 0, method), matrix(numeric(0), 0, 1))
  }
}

# The repetitions of a loop: all of them, or the share LUMEVITA_TEST_REPS
# gives (tools/valgrind.sh sets it: under valgrind R runs some 30 times
# slower). Only counts of repetitions scale, never which cases run.
reps <- function(n) {
  share <- as.numeric(Sys.getenv("LUMEVITA_TEST_REPS", "1"))
  if (is.na(share) || share <= 0 || share > 1) stop("LUMEVITA_TEST_REPS must be in (0, 1]")
  max(1L, as.integer(ceiling(n * share)))
}

# Values past the end of follow-up without their warning, for the rest of the
# calling test: for tests of other things that evaluate curves there.
quiet_past_followup <- function(env = parent.frame()) {
  old <- options(lumevita.warn_extrapolation = FALSE)
  do.call(on.exit, list(call("options", old), add = TRUE), envir = env)
  invisible()
}

# Each cell of `object` within `rel` of `expected`, relative to it: the same
# cells missing (NA as NA, NaN as NaN), the same infinities, and the others
# at most rel * |expected| apart (exactly equal where expected is 0).
expect_close <- function(object, expected, rel, label = "") {
  object <- unname(object)
  expected <- unname(expected)
  ok <- identical(dim(object), dim(expected)) && length(object) == length(expected)
  if (ok) {
    same <- ifelse(is.na(expected), is.na(object) & is.nan(object) == is.nan(expected),
                   !is.na(object) & (object == expected |
                                     is.finite(expected) & abs(object - expected) <= rel * abs(expected)))
    ok <- all(same)
  }
  bad <- if (ok) integer(0) else head(which(!same), 3)
  expect(ok, sprintf("%s: %s", label, if (length(bad)) {
    paste(sprintf("cell %d is %.17g, not %.17g", bad, object[bad], expected[bad]), collapse = "; ")
  } else {
    "the shapes differ"
  }))
  invisible(object)
}

# Four curves on the grid 1, 2, 4, one for each way a curve can end, and the
# times at which test-interp_*.R work out their values by hand: the origin,
# the first interval, grid times, inside an interval, and the tail, up to the
# falling line's zero at 6 and beyond. Values and times are binary fractions,
# so that every value made by +, -, * and / is exact.
hand_times <- c(1, 2, 4)
hand_rows <- rbind(falling = c(0.75, 0.5, 0.25), flat_end = c(0.75, 0.5, 0.5),
                   rising_end = c(0.75, 0.25, 0.5), to_zero = c(0.75, 0.5, 0))
hand_at <- c(0, 0.5, 1, 1.5, 3, 4, 5, 6, 8, Inf)

# fun(hand_rows, hand_times, hand_at, method) against the values worked out by
# hand, a row of them per curve: exact under const_surv and const_dens;
# under const_haz, where values go through pow() and log(), to 4 ulps.
expect_by_hand <- function(fun, expected) {
  for (method in names(expected)) {
    want <- matrix(unlist(expected[[method]]), nrow(hand_rows), byrow = TRUE)
    got <- unname(fun(hand_rows, hand_times, hand_at, method))
    label <- sprintf("%s by hand", method)
    if (method == "const_haz") {
      expect_close(got, want, 4 * .Machine$double.eps, label)
    } else {
      expect_identical(got, want, label = label)
    }
  }
}

# A result of curves without the marks of its extrapolated cells (each part
# of a result with limits), for comparisons with the values alone.
unmarked <- function(x) {
  if (is.list(x) && !is.data.frame(x)) return(lapply(x, unmarked))
  attr(x, "extrapolated") <- NULL
  x
}
