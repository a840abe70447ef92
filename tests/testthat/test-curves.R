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
    list(quote(as_curves(surv, times, "cif", 2)), "unused argument: unnamed.")
  )
  expect_argument_errors(cases)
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
  # clamping keeps the curves
  wild <- as_curves(rbind(p = c(1.2, 0.5, -0.01)), times = times)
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
    list(quote(is_prob_matrix(cv, "cdf")), "unused argument: unnamed."),
    # matrices too: a misspelt argument is not dropped silently
    list(quote(survival_at(surv, times, 1, methd = "const_haz")), "unused argument: `methd`."),
    list(quote(cif_at(surv, times, 1, 2)), "unused argument: unnamed."),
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
