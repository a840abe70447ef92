test_that("curves from a matrix or data frame: checked, named, the caller's object untouched", {
  expect_s3_class(cv, "lumevita_curves")
  expect_identical(cv$values, `colnames<-`(surv, c("1", "2", "4")))
  expect_identical(cv$times, times)
  expect_identical(cv$kind, "survival")
  unnamed <- as_curves(data.frame(x = c(1L, NA), y = c(0.5, 0.2)), times = c(0, 3))
  expect_identical(unnamed$values, matrix(c(1, NA, 0.5, 0.2), 2, dimnames = list(c("1", "2"), c("0", "3"))))
  expect_identical(as_curves(cv), cv)
  expect_identical(colnames(surv), NULL)
  # columns named as the results name their times, so that they read back exactly
  odd <- c(0.1 + 0.2, 1 / 3, 1e5)
  expect_identical(colnames(as_curves(surv, times = odd)$values), colnames(survival_at(surv, times, odd)))
  # a grid time of 0 holds survival 1 (or NA); cumulative incidence may start above 0
  expect_identical(as_curves(cbind(c(1, NA), surv), times = c(0, times))$times, c(0, times))
  expect_identical(as_curves(cbind(0.1, 1 - surv), times = c(0, times), kind = "cif")$times, c(0, times))

  cases <- list(
    list(quote(as_curves(cbind(c(1, 0.95), surv), times = c(0, times))),
         "`x` must hold survival 1 at time 0 (its first time), but row 2 holds 0.95."),
    list(quote(as_curves(letters, times = 1)), "`x` must be a numeric matrix or a data frame of numbers, not a character vector of length 26."),
    list(quote(as_curves(surv)), "`times` must be given: one time per column of `x`."),
    list(quote(as_curves(surv, times = 1:2)), "`times` must give one time per column: 3 columns but 2 times."),
    list(quote(as_curves(surv, times = c(2, 1, 4))), "`times` must be strictly increasing; times[2] = 1 comes after times[1] = 2."),
    list(quote(as_curves(surv, times = c(1, 1, 4))), "`times` must be strictly increasing; times[1] and times[2] are both 1."),
    list(quote(as_curves(surv, times = c(-1, 1, 4))), "`times` must not be negative; times[1] is -1."),
    list(quote(as_curves(surv, times = c(1, 2, Inf))), "`times` must hold finite numbers; times[3] is Inf."),
    list(quote(as_curves(surv, times = c(1, NA, 4))), "`times` must hold finite numbers; times[2] is NA."),
    list(quote(as_curves(surv, times = times, kind = "hazard")), "`kind` must be \"survival\" or \"cif\", not \"hazard\"."),
    list(quote(as_curves(surv, times = times, time = 2)), "unused argument: `time`."),
    list(quote(as_curves(surv, times, "cif", 2)), "unused argument: 2."),
    # values outside [0, 1] are refused for both kinds, the first one located
    list(quote(as_curves(rbind(c(0.9, 0.5), c(1.07, 0.4)), times = 1:2)),
         "`x` must hold survival probabilities in [0, 1] (or NA), but row 2, column 1 holds 1.07; clamp_survival() brings values into range."),
    list(quote(as_curves(rbind(c(0.9, Inf)), times = 1:2)),
         "`x` must hold survival probabilities in [0, 1] (or NA), but row 1, column 2 holds Inf; clamp_survival() brings values into range."),
    list(quote(as_curves(rbind(c(0.1, 0.2), c(NA, -1e-17)), times = 1:2, kind = "cif")),
         "`x` must hold cumulative incidences in [0, 1] (or NA), but row 2, column 2 holds -1e-17; clamp_survival(eps = 0) brings values into range.")
  )
  expect_argument_errors(cases)
  # the bounds and missing values pass; clamping is the way in for the rest
  expect_identical(as_curves(rbind(c(1, NaN, 0)), times = 1:3, kind = "cif")$values[1, ], c(`1` = 1, `2` = NaN, `3` = 0))
  strays <- rbind(p = c(1.07, 0.5, -0.002))
  expect_identical(suppressWarnings(as_curves(clamp_survival(strays, eps = 0), times = times))$values,
                   rbind(p = c(`1` = 1, `2` = 0.5, `4` = 0)))
})

test_that("curves given to as_curves() come back as they are; other arguments are refused", {
  set <- new_curve_set(list(a = cv, b = cv), "stratum")
  expect_identical(as_curves(cv), cv)
  expect_identical(as_curves(cv, kind = "survival"), cv)
  expect_identical(as_curves(set, kind = "survival"), set)
  expect_identical(as_curves(cif_cv, kind = "cif"), cif_cv)
  cases <- list(
    list(quote(as_curves(cv, times = times)), "unused argument: `times`."),
    list(quote(as_curves(cv, times)), "unused argument: times."),
    list(quote(as_curves(set, c(1, 2, 4), "cif")), "unused arguments: c(1, 2, 4) and \"cif\"."),
    list(quote(as_curves(cv, knd = "cif")), "unused argument: `knd`."),
    list(quote(as_curves(cv, kind = "cif")), "`kind` must be the curves' own kind, \"survival\", not \"cif\"."),
    list(quote(as_curves(set, kind = "cif")), "`kind` must be the curves' own kind, \"survival\", not \"cif\"."),
    list(quote(as_curves(cif_cv, kind = "surv")), "`kind` must be \"survival\" or \"cif\", not \"surv\"."),
    list(quote(as_curves(structure(list(), class = "lumevita_curves"))), "`x` must be curves made by as_curves().")
  )
  expect_argument_errors(cases)
})

test_that("unused arguments are named as the user wrote them", {
  long <- matrix(0.5, 2, 3)
  cases <- list(
    list(quote(survival_at(cv, 1, "const_haz", 2)), "unused argument: 2."),
    list(quote(survival_at(cv, 1, "const_haz", 2, "b")), "unused arguments: 2 and \"b\"."),
    list(quote(hazard_at(surv, times, 1, "const_haz", long)), "unused argument: long."),
    list(quote(density_at(surv, times, 1, "const_dens", matrix(0.5, nrow = 2, ncol = 3))), "unused argument: the 5th argument."),
    list(quote(cif_at(cif_cv, 1, matrix(0.5, nrow = 2, ncol = 3), 7, tmes = 2)),
         "unused arguments: the 3rd argument, 7 and `tmes`."),
    list(quote(survival_at(new_times = 1, method = "const_haz", surv, times, NULL, NA)), "unused arguments: NULL and NA."),
    list(quote(is_prob_matrix(surv, "surv", "cif")), "unused argument: \"cif\".")
  )
  expect_argument_errors(cases)
  # passed on through a function's `...`: the call does not show the places
  wrapper <- function(...) survival_at(surv, times, 1, "const_surv", ...)
  cnd <- condition_of(wrapper(3, matrix(0.5, nrow = 2, ncol = 3), methd = 1))
  expect_s3_class(cnd, "lumevita_argument_error")
  expect_identical(conditionMessage(cnd), "unused arguments: 3, an unnamed argument and `methd`.")
  # do.call() puts the values themselves in the call
  expect_error(do.call(survival_at, list(surv, times, 1, "const_surv", matrix(0.5, 1000, 1000))),
               "unused argument: the 5th argument.", fixed = TRUE, class = "lumevita_argument_error")
  expect_error(do.call(wrapper, list(matrix(0.5, 1000, 1000))), "unused argument: a double matrix.",
               fixed = TRUE, class = "lumevita_argument_error")
  # the extra arguments are never evaluated
  expect_error(survival_at(cv, 1, "const_surv", stop("evaluated, which it must not be")), "unused argument: the 4th argument.",
               fixed = TRUE, class = "lumevita_argument_error")
})

test_that("hand-built curve sets are refused by every method, the empty one included", {
  empty <- structure(list(), class = "lumevita_curve_set")
  mixed <- structure(list(a = cv, b = cif_cv), class = "lumevita_curve_set", by = "set")
  unnamed <- structure(list(cv, cv), class = "lumevita_curve_set", by = "set")
  nested <- structure(list(a = new_curve_set(list(b = cv))), class = "lumevita_curve_set", by = "set")
  made <- "`%s` must be curves made by as_curves()."
  none <- "`%s` must be curves made by as_curves(), not an empty curve set."
  cases <- list(
    list(quote(survival_at(empty, 1)), sprintf(none, "surv")),
    list(quote(hazard_at(empty, 1, "const_haz")), sprintf(none, "surv")),
    list(quote(density_at(empty, 1, "const_haz")), sprintf(none, "surv")),
    list(quote(cif_at(empty, 1)), sprintf(none, "cif")),
    list(quote(survival_quantile(empty, 0.5, "const_surv")), sprintf(none, "surv")),
    list(quote(restricted_mean(empty, 1, "const_surv")), sprintf(none, "surv")),
    list(quote(sample_event_times(empty, "const_surv")), sprintf(none, "surv")),
    list(quote(is_prob_matrix(empty)), sprintf(none, "x")),
    list(quote(clamp_survival(empty)), sprintf(none, "surv")),
    list(quote(as_curves(empty)), sprintf(none, "x")),
    list(quote(print(empty)), sprintf(none, "x")),
    list(quote(as_long(empty)), sprintf(none, "x")),
    list(quote(plot(empty)), sprintf(none, "x")),
    list(quote(survival_at(mixed, 1)), sprintf(made, "surv")),
    list(quote(is_prob_matrix(mixed)), sprintf(made, "x")),
    list(quote(print(unnamed)), sprintf(made, "x")),
    list(quote(as_curves(nested)), sprintf(made, "x"))
  )
  expect_argument_errors(cases)
  # every method of the class, present and to come, refuses the empty set or works
  pdf(NULL)
  on.exit(grDevices::dev.off())
  for (method in ls(asNamespace("lumevita"), pattern = "[.]lumevita_curve_set$")) {
    generic <- sub("[.]lumevita_curve_set$", "", method)
    cnd <- tryCatch({ utils::capture.output(do.call(generic, list(empty))); NULL }, error = function(e) e)
    if (!is.null(cnd)) expect_s3_class(cnd, "lumevita_argument_error")
  }
})

test_that("functions on curves take the grid from them and check the kind", {
  nt <- c(5, 0, 3, 1.5, 0.5)
  for (fun in list(survival_at, hazard_at, density_at)) {
    for (method in methods) {
      expect_identical(fun(cv, nt, method), fun(surv, times, nt, method))
    }
  }
  expect_identical(cif_at(cif_cv, nt), cif_at(1 - surv, times, nt))
  expect_true(is_prob_matrix(cv))
  expect_true(is_prob_matrix(cif_cv))
  expect_false(is_prob_matrix(as_curves(1 - surv, times = times)))
  expect_false(is_prob_matrix(as_curves(surv, times = times, kind = "cif")))
  # clamping keeps the curves; as_curves() refuses such values, only a curves
  # object built by hand holds them
  wild <- structure(list(values = rbind(p = c(`1` = 1.2, `2` = 0.5, `4` = -0.01)), times = times, kind = "survival"),
                    class = "lumevita_curves")
  expect_warning(clamped <- clamp_survival(wild, eps = 0.001), "values were clamped")
  expect_identical(clamped$values, suppressWarnings(clamp_survival(wild$values, eps = 0.001)))
  expect_identical(clamped$times, times)
  w <- tryCatch(clamp_survival(wild), warning = function(w) w)
  expect_identical(conditionCall(w), quote(clamp_survival(wild)))

  cases <- list(
    list(quote(survival_at(cif_cv, 1)), "`surv` must be curves of kind \"survival\", not \"cif\"."),
    list(quote(hazard_at(cif_cv, 1, "const_haz")), "`surv` must be curves of kind \"survival\", not \"cif\"."),
    list(quote(density_at(cif_cv, 1, "const_dens")), "`surv` must be curves of kind \"survival\", not \"cif\"."),
    list(quote(cif_at(cv, 1)), "`cif` must be curves of kind \"cif\", not \"survival\"."),
    list(quote(clamp_survival(cif_cv)), "`surv` must be curves of kind \"survival\", not \"cif\"."),
    list(quote(survival_at(cv, c(1, -1))), "`new_times` must not be negative (curves start at time 0); new_times[2] is -1."),
    list(quote(hazard_at(cv, 1)), "`method` is missing: choose \"const_surv\", \"const_dens\" or \"const_haz\"."),
    list(quote(survival_at(cv)), "`new_times` is missing: give the times at which to evaluate."),
    list(quote(cif_at(cif_cv)), "`new_times` is missing: give the times at which to evaluate."),
    list(quote(restricted_mean(cv, method = "const_surv")), "`tau` is missing: give the horizons, Inf for the mean."),
    list(quote(survival_at(cv, 1, "const_haz", times = 2)), "unused argument: `times`."),
    list(quote(clamp_survival(cv, eps = "a")), "`eps` must be a single number in [0, 1], not \"a\"."),
    list(quote(is_prob_matrix(cv, "cdf")), "unused argument: \"cdf\"."),
    # matrices too: a misspelt argument is not dropped silently
    list(quote(survival_at(surv, times, 1, methd = "const_haz")), "unused argument: `methd`."),
    list(quote(cif_at(surv, times, 1, 2)), "unused argument: 2."),
    list(quote(clamp_survival(surv, eps = 0, tl = 1)), "unused argument: `tl`.")
  )
  expect_argument_errors(cases)
  expect_error(survival_at(cv, times, 1), "`method` must be one of", class = "lumevita_argument_error")
})


test_that("print", {
  expect_output(print(cv), "survival curves of 2 subjects on 3 times from 1 to 4", fixed = TRUE)
  set <- new_curve_set(list(one = cv, two = as_curves(surv[1, , drop = FALSE], times = c(2, 3, 5))), "stratum")
  expect_output(print(set), "2 sets of survival curves by stratum:\n  one: survival curves of 2 subjects")
  expect_output(print(set), "two: survival curves of 1 subject on 3 times from 2 to 5", fixed = TRUE)
  forged <- structure(list(values = surv, times = 1:3, kind = "survival"), class = "lumevita_curves")
  expect_argument_errors(list(list(quote(print(forged)), "`x` must be curves made by as_curves().")))
})
