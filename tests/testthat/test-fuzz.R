# Every routine called with random arguments of every R type and shape: each
# call must return a result of the right shape or raise one of the package's
# known errors. A failure names the seed and the call, to replay it.

# An exported function's routine, called as the exported function calls it.
door <- function(routine) function(...) {
  r <- .Call(routine, ...)
  if (is.object(r)) stop_problem(r, sys.call())
  r
}

known_errors <- c(
  "^Not compatible with requested type: \\[type=[A-Za-z]+; target=(double|logical)\\]\\.$",
  "^Not a matrix\\.$",
  "^Expecting a single value: \\[extent=[0-9]+\\]\\.$",
  "^Expecting a single string value: \\[type=[A-Za-z]+; extent=[0-9]+\\]\\.$",
  "^Unknown type\\.$",
  "^Unknown interpolation method\\.$",
  "^times has length [0-9]+ but mat has (only )?[0-9]+ columns: each (grid time needs its column|column needs its time)\\.$",
  "^times is empty: values at these new_times need at least one grid time\\.$",
  "^`surv` must hold survival 1 at time 0 \\(its first grid time\\), but row [0-9]+ holds .*\\.$",
  "^`surv` must hold survival probabilities in \\[0, 1\\] \\(or NA\\)\\.$",
  "^Unknown quantity: from must be \"hazard\" or \"density\"\\.$",
  "^times is empty: a summary of a curve needs at least one grid time\\.$",
  "^size must be a whole number from 0 to 2147483647\\.$",
  "^`[a-z_]+` is not what the R functions pass to this routine\\.$",
  "^`times` must give one time per column: [0-9]+ columns? but [0-9]+ times?\\.$",
  "^`times` must hold finite numbers; times\\[[0-9]+\\] is (NA|NaN|Inf|-Inf)\\.$",
  "^`times` must not be negative; times\\[[0-9]+\\] is .*\\.$",
  "^`times` must be strictly increasing; times\\[[0-9]+\\] (and times\\[[0-9]+\\] are both|= .* comes after times\\[[0-9]+\\] =) .*\\.$",
  "^`new_times` must not be negative \\(curves start at time 0\\); new_times\\[[0-9]+\\] is .*\\.$",
  "^`(probs|tau)` must not contain NA or NaN\\.$",
  "^`(probs|tau)` must hold numbers (in \\[0, 1\\]|of at least 0); (probs|tau)\\[[0-9]+\\] is .*\\.$",
  paste0("^`(surv|cif)` must hold (survival probabilities|cumulative incidences) in \\[0, 1\\] \\(or NA\\), ",
         "but row [0-9]+, column [0-9]+ holds .*; clamp_survival\\((eps = 0)?\\) brings values into range\\.$")
)
known_warnings <- c(
  "^Survival values outside \\[0,1\\] beyond tolerance; values were clamped\\.$",
  "^imaginary parts discarded in coercion$"
)

# Each list as one Perl pattern, compiled in microseconds where the default
# engine takes a quarter of a millisecond for the list: a message is known
# when one of its patterns matches. "." also matches a newline and "\\z" is
# the end of the text, as "." and "$" are in the default engine.
as_one_pattern <- function(patterns) paste0("(?s)", paste0("(?:", sub("\\$$", "\\\\z", patterns), ")", collapse = "|"))
known_error <- as_one_pattern(known_errors)
known_warning <- as_one_pattern(known_warnings)

fuzz_numbers <- function(k) {
  pool <- c(0, neg_zero, 1, 0.5, 0.25, 2, 3.5, 1e-13, -1, -0.2, 1.2, NaN, NA, Inf, -Inf, 1e300)
  sample(pool, k, replace = TRUE)
}

fuzz_other <- function() {
  switch(sample(17, 1),
    NULL, NA, NA_integer_, NA_real_, NA_character_, NA_complex_,
    "a", c("const_haz", "surv"), list(1, 2), data.frame(a = 1:2, b = c(0.5, 0.2)),
    factor(c("x", "y")), function(x) x, new.env(), as.raw(0:2), c(1i, 2i),
    TRUE, 1:3)
}

fuzz_matrix <- function() {
  r <- sample(0:4, 1)
  c <- sample(c(0:5, 17:20), 1)   # above 16 doubles R takes a vector from malloc
  x <- fuzz_numbers(r * c)
  switch(sample(10, 1),
    matrix(x, r, c), matrix(x, r, c), matrix(x, r, c), matrix(x, r, c),
    matrix(as.integer(is.finite(x) & x > 0), r, c),
    matrix(x > 0.3, r, c),
    matrix(complex(real = x), r, c),
    array(fuzz_numbers(8), c(2, 2, 2)),
    fuzz_numbers(r),
    fuzz_other())
}

# Often as many times as the matrix has columns, so that calls get past the
# size checks.
fuzz_times <- function(mat = NULL) {
  k <- if (is.matrix(mat) && runif(1) < 0.6) ncol(mat) else sample(c(0:6, 17:24), 1)
  x <- fuzz_numbers(k)
  switch(sample(6, 1), x, sort(x), sort(abs(x)), cumsum(abs(x)), sample(0:4, length(x), replace = TRUE), fuzz_other())
}

fuzz_key <- function(keys) {
  near <- c(toupper(keys), paste0(keys, " "), substr(keys, 1, 5), "", "NA", "const")
  switch(sample(4, 1), sample(keys, 1), sample(keys, 1), sample(near, 1), fuzz_other())
}

fuzz_scalar <- function() {
  switch(sample(5, 1), fuzz_numbers(1), fuzz_numbers(1), fuzz_numbers(sample(0:2, 1)),
         sample(list(TRUE, NA, 0.5, 1L, "yes", NULL, as.raw(1), 1i), 1)[[1]], fuzz_other())
}

interp_keys <- c("const_surv", "const_dens", "const_haz")
interp_args <- function() {
  m <- fuzz_matrix()
  list(m, fuzz_times(m), fuzz_times(), fuzz_key(interp_keys))
}
routines <- list(
  assert = list(fun = c_assert_prob_matrix,
                args = function() list(fuzz_matrix(), fuzz_key(c("surv", "prob", "dens", "cdf", "cif", "haz")))),
  clamp = list(fun = c_clamp_surv, args = function() list(fuzz_matrix(), fuzz_scalar(), fuzz_scalar())),
  cif = list(fun = c_interp_cif_mat,
             args = function() { m <- fuzz_matrix(); list(m, fuzz_times(m), fuzz_times()) }),
  density = list(fun = c_interp_density_mat, args = function() interp_args()),
  hazard = list(fun = c_interp_hazard_mat, args = function() interp_args()),
  surv = list(fun = c_interp_surv_mat, args = function() interp_args()),
  disc_dens = list(fun = c_disc_dens_to_surv_mat, args = function() list(fuzz_matrix())),
  disc_haz = list(fun = c_disc_haz_to_surv_mat, args = function() list(fuzz_matrix())),
  cont_dens = list(fun = c_cont_dens_to_surv_mat,
                   args = function() { m <- fuzz_matrix(); list(m, fuzz_times(m), fuzz_scalar()) }),
  cont_haz = list(fun = c_cont_haz_to_surv_mat,
                  args = function() { m <- fuzz_matrix(); list(m, fuzz_times(m), fuzz_scalar()) }),
  # the exported functions' routines, reached without the checks in R: their
  # value, or their problem raised as the exported functions raise it
  survival_at = list(fun = door(`_lumevita_survival_at`), args = function() interp_args()),
  hazard_at = list(fun = door(`_lumevita_hazard_at`), args = function() interp_args()),
  density_at = list(fun = door(`_lumevita_density_at`), args = function() interp_args()),
  cif_at = list(fun = door(`_lumevita_cif_at`),
                args = function() { m <- fuzz_matrix(); list(m, fuzz_times(m), fuzz_times()) }),
  discrete = list(fun = door(`_lumevita_discrete_to_survival`),
                  args = function() list(fuzz_matrix(), fuzz_key(c("hazard", "density")))),
  continuous = list(fun = door(`_lumevita_continuous_to_survival`),
                    args = function() {
                      m <- fuzz_matrix()
                      list(m, fuzz_times(m), fuzz_key(c("hazard", "density")), fuzz_scalar())
                    }),
  clamp_new = list(fun = door(`_lumevita_clamp_survival`),
                   args = function() list(fuzz_matrix(), fuzz_scalar(), fuzz_scalar())),
  threads = list(fun = function(n) {
                   old <- .Call(`_lumevita_threads`, 0)
                   on.exit(.Call(`_lumevita_threads`, old))
                   .Call(`_lumevita_threads`, n)
                   .Call(`_lumevita_threads`, 0)   # the setting it made
                 }, args = function() list(fuzz_scalar())),
  max_threads = list(fun = function() .Call(`_lumevita_max_threads`), args = function() list()),
  quantile = list(fun = survival_quantile_routine, args = function() interp_args()),
  rmst = list(fun = restricted_mean_routine, args = function() interp_args()),
  cif_quantile = list(fun = cif_quantile_routine,
                      args = function() { m <- fuzz_matrix(); list(m, fuzz_times(m), fuzz_times()) }),
  sample = list(fun = sample_event_times_routine,
                args = function() { m <- fuzz_matrix(); list(m, fuzz_times(m), fuzz_scalar(), fuzz_key(interp_keys)) })
)

expected_dim <- function(name, args) {
  switch(name,
    assert = NULL,
    cif = , density = , hazard = , surv = , survival_at = , hazard_at = , density_at = , cif_at = ,
    quantile = , rmst = , cif_quantile = c(nrow(args[[1]]), length(args[[3]])),
    sample = c(nrow(args[[1]]), as.integer(suppressWarnings(as.double(args[[3]])))),
    dim(args[[1]]))
}

fuzz_problem <- function(name, args) {
  warnings <- character(0)
  result <- withCallingHandlers(
    tryCatch(do.call(routines[[name]]$fun, args), error = function(e) e),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  bad_warnings <- warnings[!grepl(known_warning, warnings, perl = TRUE)]
  if (length(bad_warnings)) return(paste("unknown warning:", bad_warnings[1]))
  if (inherits(result, "error")) {
    msg <- conditionMessage(result)
    if (!grepl(known_error, msg, perl = TRUE)) return(paste("unknown error:", msg))
    if (!inherits(result, "C++Error") && !inherits(result, "lumevita_argument_error")) {
      return(paste("error without C++Error class:", msg))
    }
    return(NULL)
  }
  if (name == "assert") {
    if (!(is.logical(result) && length(result) == 1 && !is.na(result))) return("assert did not give TRUE or FALSE")
    return(NULL)
  }
  if (name == "threads" || name == "max_threads") {
    if (!(is.integer(result) && length(result) == 1 && result >= 1)) return("threads did not give a count")
    if (name == "threads" && result > .Call(`_lumevita_max_threads`)) return("threads beyond the processors")
    return(NULL)
  }
  if (!is.double(result) || !identical(dim(result), expected_dim(name, args))) {
    return(sprintf("result of dim %s, type %s", toString(dim(result)), typeof(result)))
  }
  NULL
}

test_that("random arguments give a result of the right shape or a known error", {
  seed <- 20261216L
  set.seed(seed)
  for (name in names(routines)) {
    problems <- character(0)
    for (i in seq_len(reps(1000))) {
      args <- routines[[name]]$args()
      problem <- fuzz_problem(name, args)
      if (!is.null(problem)) {
        problems <- c(problems, sprintf("seed %d, %s call %d: %s\n  args: %s", seed, name, i, problem,
                                        paste(deparse(args, nlines = 5), collapse = " ")))
      }
    }
    expect(length(problems) == 0, paste(c(sprintf("%d problem(s) with %s", length(problems), name),
                                          head(problems, 3)), collapse = "\n"))
  }
})

test_that("origins and confidence limits with random arguments: a result or an argument error", {
  quiet_past_followup()   # random times reach past the curves' ends
  seed <- 20261217L
  set.seed(seed)
  m <- random_curves(3, 4)
  limited <- as_curves(m, times = 1:4, lower = m * 0.9, upper = pmin(m * 1.1, 1))
  # curves with their own method and counts, as a survfit's
  counted <- new_curves(m, 1:4, "survival", quote(as_curves(fit)), method = "const_surv",
                        counts = list(n.risk = matrix(c(10, 9, 7, 4), 3, 4, byrow = TRUE), n.event = matrix(1, 3, 4)))
  pool <- list(limited, conditional_curves(limited, 1.5, "const_dens"), counted,
               new_curve_set(list(a = limited, b = as_curves(m[1:2, ], times = c(2, 3, 5, 8), origin = 1))),
               cif_cv, m, NULL, "a")
  pick <- function() pool[[sample(length(pool), 1)]]
  calls <- list(
    conditional = function() conditional_curves(pick(), fuzz_scalar(), fuzz_key(interp_keys)),
    survival_at = function() survival_at(pick(), fuzz_times(), fuzz_key(interp_keys), limits = fuzz_scalar()),
    quantile = function() survival_quantile(pick(), fuzz_times(), fuzz_key(interp_keys), limits = fuzz_scalar()),
    incidence = function() cif_quantile(pick(), fuzz_times(), limits = fuzz_scalar()),
    mean_limits = function() restricted_mean(pick(), fuzz_times(), fuzz_key(interp_keys), limits = fuzz_scalar()),
    rmean = function() restricted_mean(pick(), fuzz_times(), fuzz_key(interp_keys)),
    hazard = function() hazard_at(pick(), fuzz_times(), fuzz_key(interp_keys)),
    as_curves = function() {
      x <- fuzz_matrix()
      as_curves(x, times = fuzz_times(x), origin = fuzz_scalar(), lower = fuzz_matrix(), upper = x)
    }
  )
  for (name in names(calls)) {
    problems <- character(0)
    for (i in seq_len(reps(300))) {
      result <- tryCatch(calls[[name]](), error = function(e) e, warning = function(w) w)
      ok <- if (inherits(result, "condition")) inherits(result, "lumevita_argument_error")
            else is.matrix(result) && is.double(result) ||
                 (is.list(result) && (identical(names(result), c("estimate", "lower", "upper")) ||
                                      identical(names(result), c("estimate", "se", "lower", "upper")))) ||
                 inherits(result, c("lumevita_curves", "lumevita_curve_set"))
      if (!ok) {
        problems <- c(problems, sprintf("seed %d, %s call %d: %s", seed, name, i,
                                        if (inherits(result, "condition")) conditionMessage(result) else class(result)[1]))
      }
    }
    expect(length(problems) == 0, paste(c(sprintf("%d problem(s) with %s", length(problems), name),
                                          head(problems, 3)), collapse = "\n"))
  }
})

test_that("subsets, bindings and row names of curves give curves or an argument error", {
  seed <- 20261217L
  set.seed(seed)
  cv <- as_curves(random_curves(4, 5), times = c(0.5, 1, 2, 3, 5))
  set <- new_curve_set(list(a = cv, b = cv[2:3, -1]), "stratum")
  fuzz_index <- function() {
    switch(sample(5, 1), fuzz_numbers(sample(0:6, 1)), sample(-6:6, sample(0:5, 1), replace = TRUE),
           sample(c(rownames(cv), colnames(cv), "a", "b", "z", NA), sample(0:3, 1), replace = TRUE),
           sample(c(TRUE, FALSE, NA), sample(c(1, 3:5), 1), replace = TRUE), fuzz_other())
  }
  operations <- list(
    rows_times = function(i, j) cv[i, j], subjects = function(i, j) cv[i], times = function(i, j) cv[, j],
    members = function(i, j) set[i], bind = function(i, j) rbind(cv, i), combine = function(i, j) c(cv, i, j),
    rename = function(i, j) `rownames<-`(cv, i)
  )
  problems <- character(0)
  for (k in seq_len(reps(300))) {
    i <- fuzz_index()
    j <- fuzz_index()
    for (name in names(operations)) {
      result <- tryCatch(operations[[name]](i, j), lumevita_argument_error = function(e) NULL,
                         error = function(e) e)
      want <- if (name == "members") "lumevita_curve_set" else "lumevita_curves"
      if (!is.null(result) && !inherits(result, want)) {
        problems <- c(problems, sprintf("seed %d, %s call %d: %s\n  args: %s", seed, name, k,
                                        if (inherits(result, "error")) conditionMessage(result) else class(result)[1],
                                        paste(deparse(list(i, j), nlines = 3), collapse = " ")))
      }
    }
  }
  expect(length(problems) == 0, paste(c(sprintf("%d problem(s)", length(problems)), head(problems, 3)),
                                      collapse = "\n"))
})
