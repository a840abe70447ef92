test_that("every error carries the user's call, named by the generic called", {
  skip_if_not_installed("survival")
  km <- survival::survfit(survival::Surv(time, status) ~ sex, data = survival::lung)
  cox <- survival::coxph(survival::Surv(time, status) ~ age, data = survival::lung)
  set <- new_curve_set(list(a = cv, b = cv[1, ]), "stratum")
  later <- conditional_curves(cv, 1.5, "const_haz")
  nested <- data.frame(id = 1:2)
  nested$.pred <- list(1, 2)
  forged <- structure(list(), class = "lumevita_curves")
  # checks in the methods, in the workers they share, and after the routines
  calls <- list(
    quote(survival_at(surv, times, -1)), quote(hazard_at(surv, times, 1, "linear")),
    quote(density_at(surv, 1:2, 1, "const_haz")), quote(cif_at(surv, times)),
    quote(survival_quantile(surv, times, 2, "const_haz")), quote(restricted_mean(surv, times, -1, "const_dens")),
    quote(sample_event_times(surv, times, "const_haz", size = -1)), quote(is_prob_matrix(surv, "bad")),
    quote(clamp_survival(surv, eps = 2)), quote(discrete_to_survival(surv, "rate")),
    quote(continuous_to_survival(surv, rev(times))), quote(as_long(surv, key = "bad")),
    quote(survival_at(cv, -1)), quote(survival_at(cv, 1, limits = TRUE)), quote(hazard_at(cv, 1)),
    quote(density_at(later, 1, "const_dens")), quote(cif_at(cv, 1)), quote(survival_quantile(cv, 2, "const_haz")),
    quote(restricted_mean(later, 1, "const_haz")), quote(restricted_mean(cv, method = "const_haz")),
    quote(sample_event_times(cv, "const_haz", size = 1.5)), quote(is_prob_matrix(cv, 1)),
    quote(clamp_survival(cv, tol = -1)), quote(as_long(cv, origin = NA)), quote(plot(cv, what = "odds")),
    quote(survival_at(set, -1)), quote(survival_quantile(set, 0.5, "const_haz", limits = TRUE)),
    quote(restricted_mean(set, Inf)), quote(sample_event_times(set, "const_haz", 2, 3)),
    quote(clamp_survival(set, eps = NA)), quote(as_long(set, 1)), quote(print(set, n = -1)),
    quote(summary(set, 1)), quote(conditional_curves(set, 9, "const_haz")),
    quote(rbind(cv, set)), quote(rbind(cv, cif_cv)), quote(c(cv, 3)), quote(cv[3, ]), quote(set[5]),
    quote(`dimnames<-`(cv, list(1:5))), quote(as.matrix(cv, 1)), quote(as.data.frame(forged)),
    quote(as_curves(surv, times = 1:2)), quote(as_curves(cv, kind = "cif")), quote(as_curves(set, 1)),
    quote(as_curves(km, grid = "mine")), quote(as_curves(cox, newdata = data.frame(age = 60), kind = 1)),
    quote(as_curves(nested))
  )
  for (case in calls) {
    cnd <- condition_of(eval(case))
    expect_s3_class(cnd, "lumevita_argument_error")
    expect_identical(conditionCall(cnd), case, label = deparse(case))
  }
  # a problem that the routine reports, on curves and on a curve set
  op <- options(lumevita.huge_pages = "no")
  on.exit(options(op))
  for (case in list(quote(survival_at(cv, 1)), quote(restricted_mean(set, 1, "const_dens")))) {
    expect_identical(conditionCall(condition_of(eval(case))), case, label = deparse(case))
  }
})

test_that("calls that R makes otherwise name what the user wrote", {
  # R dispatches rbind() from within, without deparse.level; a function
  # passes its own `...` on
  bind <- function(...) rbind(...)
  expect_identical(conditionCall(condition_of(bind(cv, 2))), quote(rbind(cv, 2)))
  expect_identical(conditionCall(condition_of(rbind(a = cv, 2, deparse.level = 2))), quote(rbind(a = cv, 2)))
  # do.call() puts the values in the call, under the generic's name
  cnd <- condition_of(do.call(survival_at, list(surv, times, -1)))
  expect_identical(conditionCall(cnd), as.call(list(as.name("survival_at"), surv, times, -1)))
  # rownames<- calls dimnames<-, whose own call the error carries
  named <- cv
  expect_identical(conditionCall(condition_of(rownames(named) <- "a"))[[1]], as.name("dimnames<-"))
  # warnings too, with their own class
  ended <- as_curves(surv, times = times, followup = 2)
  w <- tryCatch(survival_at(ended, 3), warning = identity)
  expect_s3_class(w, "lumevita_extrapolation_warning")
  expect_identical(conditionCall(w), quote(survival_at(ended, 3)))
  w <- tryCatch(clamp_survival(rbind(1.5)), warning = identity)
  expect_identical(conditionCall(w), quote(clamp_survival(rbind(1.5))))
})

test_that("unused arguments are named as the user wrote them", {
  long <- matrix(0.5, 2, 3)
  cases <- list(
    list(quote(survival_at(cv, 1, "const_haz", 2)), "unused argument: 2."),
    list(quote(survival_at(cv, 1, "const_haz", 2, "b")), "unused arguments: 2 and \"b\"."),
    list(quote(hazard_at(surv, times, 1, "const_haz", long)), "unused argument: long."),
    list(quote(density_at(surv, times, 1, "const_dens", matrix(0.5, nrow = 2, ncol = 3))), "unused argument: an unnamed argument."),
    list(quote(cif_at(cif_cv, 1, matrix(0.5, nrow = 2, ncol = 3), 7, tmes = 2)),
         "unused arguments: an unnamed argument, 7 and `tmes`."),
    list(quote(survival_at(new_times = 1, method = "const_haz", surv, times, NULL, NA)), "unused arguments: NULL and NA."),
    list(quote(is_prob_matrix(surv, "surv", "cif")), "unused argument: \"cif\"."),
    list(quote(survival_at(cv, 1, "const_surv", )), "unused argument: an unnamed argument.")
  )
  expect_argument_errors(cases)
  # passed on through a function's `...`
  wrapper <- function(...) survival_at(surv, times, 1, "const_surv", ...)
  cnd <- condition_of(wrapper(3, matrix(0.5, nrow = 2, ncol = 3), methd = 1))
  expect_s3_class(cnd, "lumevita_argument_error")
  expect_identical(conditionMessage(cnd), "unused arguments: 3, an unnamed argument and `methd`.")
  # do.call() puts the values themselves in the call
  values <- list(list(matrix(0.5, 1000, 1000), "a double matrix"), list(1:3, "an integer vector of length 3"),
                 list(cv, "an object of class lumevita_curves"), list(NA, "NA"), list("abc", "\"abc\""))
  for (v in values) {
    expect_error(do.call(survival_at, list(surv, times, 1, "const_surv", v[[1]])), sprintf("unused argument: %s.", v[[2]]),
                 fixed = TRUE, class = "lumevita_argument_error")
  }
  expect_error(do.call(wrapper, list(matrix(0.5, 1000, 1000))), "unused argument: a double matrix.",
               fixed = TRUE, class = "lumevita_argument_error")
  # the extra arguments are never evaluated
  expect_error(survival_at(cv, 1, "const_surv", stop("evaluated, which it must not be")), "unused argument: an unnamed argument.",
               fixed = TRUE, class = "lumevita_argument_error")
})
