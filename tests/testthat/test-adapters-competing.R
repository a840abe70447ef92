melanoma <- function() dataset("Melanoma", "riskRegression")
fresh <- function(x) unserialize(serialize(x, NULL))

test_that("riskRegression: CSC and FGR give predictRisk()'s incidence at any time within follow-up", {
  skip_if_not_installed("riskRegression")
  skip_if_not_installed("prodlim")
  mel <- melanoma()
  Hist <- prodlim::Hist
  csc <- riskRegression::CSC(Hist(time, status) ~ age + sex + logthick, data = mel)
  fgr <- riskRegression::FGR(Hist(time, status) ~ age + sex + logthick, data = mel, cause = 2)
  nd <- mel[c(3, 10, 50, 51), ]
  rownames(nd) <- c("p", "q", "r", "s")
  untouched <- fresh(nd)
  # before the first event, at and between event times, at the end of follow-up
  at <- c(0, 5, 10, 30, 185, 186.5, 1000, 2565.25, 3458, 4000, max(mel$time))
  # riskRegression makes a data.table of the data frame it is given, in place:
  # its own predictions are made for a copy
  risk <- function(fit, times, cause) {
    riskRegression::predictRisk(fit, newdata = fresh(nd), times = times, cause = cause)
  }

  set <- as_curves(csc, newdata = nd)
  expect_identical(names(set), c("1", "2"))
  expect_identical(attr(set, "by"), "cause")
  for (cause in names(set)) {
    cv <- set[[cause]]
    expect_identical(cv$kind, "cif")
    expect_identical(cv$times, sort(unique(as.double(mel$time[mel$status != 0]))))
    expect_identical(rownames(cv$values), rownames(nd))
    expect_identical(unname(cif_at(cv, at)), risk(csc, at, cause))
    expect_identical(as_curves(csc, newdata = nd, cause = as.numeric(cause)), cv)
  }
  fg <- as_curves(fgr, newdata = nd)
  expect_identical(fg$times, sort(unique(as.double(mel$time[mel$status == 2]))))
  expect_identical(unname(cif_at(fg, at)), risk(fgr, at, 2))
  expect_identical(as_curves(fgr, newdata = nd, cause = "2"), fg)
  # the user's times, and a single subject
  grid <- c(100, 1000.5, 2000)
  expect_identical(as_curves(csc, newdata = nd, times = grid, cause = 2)$values,
                   `dimnames<-`(risk(csc, grid, 2), list(rownames(nd), c("100", "1000.5", "2000"))))
  expect_identical(unname(as_curves(fgr, newdata = nd[2, ], times = grid)$values), risk(fgr, grid, 2)[2, , drop = FALSE])
  expect_identical(nd, untouched)

  expect_argument_errors(list(
    list(quote(as_curves(csc)), "`newdata` is missing: give the subjects to predict for, as a data frame."),
    list(quote(as_curves(fgr, times = grid)), "`newdata` is missing: give the subjects to predict for, as a data frame."),
    list(quote(as_curves(csc, newdata = nd, cause = 3)), "`cause` must be \"1\" or \"2\", not \"3\"."),
    list(quote(as_curves(csc, newdata = nd, cause = c(1, 2))), "`cause` must be \"1\" or \"2\", not a double vector of length 2."),
    list(quote(as_curves(fgr, newdata = nd, cause = 1)), "`cause` must be \"2\", not \"1\"."),
    list(quote(as_curves(csc, newdata = nd, times = c(5, 1))), "`times` must be strictly increasing; times[2] = 1 comes after times[1] = 5."),
    list(quote(as_curves(fgr, newdata = nd, times = numeric(0))), "`times` must hold at least one time at which to evaluate the fit."),
    list(quote(as_curves(csc, newdata = nd, at = 5)), "unused argument: `at`.")
  ))
})

test_that("cmprsk: cuminc's steps and crr's predictions, as timepoints() and predict.crr() give them", {
  skip_if_not_installed("cmprsk")
  # Group "b b" has an event at time 0 and no event of cause 1; its follow-up
  # ends at 3, that of "a" at 7, without an event.
  time <- c(1, 2, 2, 3, 4, 5, 6, 7, 0, 2, 3)
  status <- c(1, 2, 1, 0, 1, 2, 0, 0, 2, 2, 0)
  group <- c(rep("a", 8), rep("b b", 3))
  ci <- cmprsk::cuminc(time, status, group)
  set <- as_curves(ci)
  expect_identical(names(set), c("a 1", "b b 1", "a 2", "b b 2"))
  expected <- list(`a 1` = list(c(1, 2, 4, 7), c(1, 2, 3.25, 3.25) / 8),
                   `b b 1` = list(3, 0),
                   `a 2` = list(c(2, 5, 7), c(1, 2.25, 2.25) / 8),
                   `b b 2` = list(c(0, 2, 3), c(1, 2, 2) / 3))
  for (name in names(expected)) {
    expect_identical(set[[name]]$times, expected[[name]][[1]])
    expect_equal(unname(set[[name]]$values[1, ]), expected[[name]][[2]], tolerance = 1e-15)
    expect_identical(rownames(set[[name]]$values), name)
  }
  by_cause <- as_curves(ci, cause = 1)
  expect_identical(names(by_cause), c("a", "b b"))
  expect_identical(attr(by_cause, "by"), "group")
  common <- as_curves(ci, cause = "2", grid = "common")
  expect_identical(common$times, c(0, 2, 3, 5, 7))
  expect_identical(rownames(common$values), c("a", "b b"))

  # Real data: within each curve's follow-up, the values of cmprsk's timepoints().
  skip_if_not_installed("riskRegression")
  mel <- melanoma()
  by_sex <- cmprsk::cuminc(mel$time, mel$status, mel$sex)
  at <- c(0, 10, 99, 99.5, 185, 1000, 2000, 3000, 4000, 5000, 5565)
  # past a group's follow-up timepoints() gives NA, lumevita its last value
  # with a warning
  expect_warning(got <- cif_at(as_curves(by_sex), at), class = "lumevita_extrapolation_warning")
  want <- cmprsk::timepoints(by_sex, at)$est
  expect_identical(rownames(got), rownames(want))
  expect_identical(got[!is.na(want)], want[!is.na(want)])
  expect_true(anyNA(want))
  one <- cmprsk::cuminc(mel$time, mel$status)
  expect_identical(unname(cif_at(as_curves(one, cause = 2), at)), unname(cmprsk::timepoints(one, at)$est[2, , drop = FALSE]))

  cov <- model.matrix(~ age + sex + logthick, mel)[, -1]
  fit <- cmprsk::crr(mel$time, mel$status, cov)
  new <- cov[c(4, 8, 15), ]
  rownames(new) <- c("p", "q", "r")
  pred <- predict(fit, new)
  cv <- as_curves(fit, cov1 = new)
  expect_identical(cv$kind, "cif")
  expect_identical(cv$times, pred[, 1])
  expect_identical(unname(cv$values), unname(t(pred[, -1])))
  expect_identical(rownames(cv$values), rownames(new))
  expect_identical(unname(as_curves(fit, cov1 = new[2, ])$values), unname(cv$values[2, , drop = FALSE]))

  expect_argument_errors(list(
    list(quote(as_curves(ci, cause = 3)), "`cause` must be \"1\" or \"2\", not \"3\"."),
    list(quote(as_curves(ci, grid = "union")), "`grid` must be \"own\" or \"common\", not \"union\"."),
    list(quote(as_curves(fit)), "`cov1` is missing: give the covariates of the subjects, one row each, as predict.crr() takes them."),
    list(quote(as_curves(fit, cov1 = new, cov3 = new)), "unused argument: `cov3`.")
  ))
})

test_that("mstate: state occupation of probtrans and msfit as summary.probtrans() gives it", {
  quiet_past_followup()   # evaluated past the end of follow-up on purpose
  skip_if_not_installed("mstate")
  skip_if_not_installed("survival")
  ebmt <- dataset("ebmt3", "mstate")
  tmat <- mstate::transMat(list(c(2, 3), 3, integer(0)), names = c("Tx", "PR", "RelDeath"))
  long <- mstate::msprep(time = c(NA, "prtime", "rfstime"), status = c(NA, "prstat", "rfsstat"),
                         data = ebmt, trans = tmat)
  strata <- survival::strata
  cox <- survival::coxph(survival::Surv(Tstart, Tstop, status) ~ strata(trans), data = long, method = "breslow")
  msf <- mstate::msfit(cox, variance = FALSE, trans = tmat)
  pt <- mstate::probtrans(msf, predt = 0, variance = FALSE)
  at <- c(0, 0.5, 1, 3, 100, 365.25, 1000, 2824, 3000)
  own <- function(pt, at, from = 1) summary(pt, times = at, from = from, variance = FALSE, extend = TRUE)[[from]]

  set <- as_curves(pt)
  expect_identical(names(set), c("PR", "RelDeath"))
  expect_identical(attr(set, "by"), "state")
  expect_identical(set$PR$times, pt[[1]]$time)
  expect_identical(unname(cif_at(set$PR, at)[1, ]), own(pt, at)$pstate2)
  expect_identical(unname(cif_at(set$RelDeath, at)[1, ]), own(pt, at)$pstate3)
  expect_true(is_prob_matrix(set$RelDeath))
  expect_false(is_prob_matrix(set$PR))     # a transient state is left again
  tx <- as_curves(pt, state = "Tx")
  expect_identical(tx$kind, "survival")
  expect_identical(unname(survival_at(tx, at)[1, ]), own(pt, at)$pstate1)
  expect_identical(unname(cif_at(as_curves(pt, state = 3, from = "PR"), at)[1, ]), own(pt, at, 2)$pstate3)
  expect_identical(as_curves(msf), set)
  # from a later prediction time: given the starting state then
  late <- mstate::probtrans(msf, predt = 100, variance = FALSE)
  after <- c(50, 100, 100.5, 400, 2000)
  expect_identical(unname(survival_at(as_curves(late, state = 1), after)[1, ]), c(1, own(late, after[-1])$pstate1))
  expect_identical(unname(cif_at(as_curves(late)$PR, after)[1, ]), c(0, own(late, after[-1])$pstate2))

  # Repeated times keep their last row.
  fake <- structure(list(data.frame(time = c(0, 1, 1, 2), pstate1 = c(1, 0.9, 0.7, 0.6), pstate2 = c(0, 0.1, 0.3, 0.4)),
                         data.frame(time = c(0, 1, 1, 2), pstate1 = 0, pstate2 = 1),
                         trans = matrix(c(NA, NA, 1, NA), 2), direction = "forward"), class = "probtrans")
  expect_identical(as_curves(fake)[["2"]]$values, matrix(c(0, 0.3, 0.4), 1, dimnames = list("1", c("0", "1", "2"))))
  expect_identical(as_curves(fake, state = 1)$values, matrix(c(1, 0.7, 0.6), 1, dimnames = list("1", c("0", "1", "2"))))

  # Illness-death with recovery: healthy is entered again.
  back <- mstate::transMat(list(c(2, 3), c(1, 3), integer(0)), names = c("H", "I", "D"))
  haz <- data.frame(time = rep(1:3, 4), Haz = c(1, 2, 3, 0.5, 1, 2, 2, 3, 5, 1, 1, 3) / 10, trans = rep(1:4, each = 3))
  recovery <- mstate::probtrans(structure(list(Haz = haz, trans = back), class = "msfit"), predt = 0, variance = FALSE)
  horizon <- mstate::probtrans(msf, predt = 1000, direction = "fixedhorizon", variance = FALSE)
  expect_argument_errors(list(
    list(quote(as_curves(pt, state = "X")), "`state` must be one of \"Tx\", \"PR\" or \"RelDeath\", not \"X\"."),
    list(quote(as_curves(pt, from = 4)), "`from` must be one of \"Tx\", \"PR\" or \"RelDeath\", not 4."),
    list(quote(as_curves(recovery, state = "H")),
         "`state` \"H\" is the starting state, which can be entered again: its probability is no survival curve."),
    list(quote(as_curves(horizon)),
         "`x` must be a forward prediction of probtrans(), not \"fixedhorizon\": its probabilities are functions of the prediction time."),
    list(quote(as_curves(msf, predt = 5)), "unused argument: `predt`.")
  ))
  expect_identical(names(as_curves(recovery)), c("I", "D"))
})

test_that("finegray: kind = \"cif\" reads the Fine-Gray survfit as cumulative incidence", {
  skip_if_not_installed("survival")
  m <- mgus_events()
  fg <- survival::finegray(survival::Surv(etime, event) ~ ., data = m, etype = "pcm")
  cox <- survival::coxph(survival::Surv(fgstart, fgstop, fgstatus) ~ age + sex, weights = fgwt, data = fg)
  nd <- data.frame(age = c(60, 80), sex = c("F", "M"), row.names = c("p", "q"))
  sf <- survival::survfit(cox, newdata = nd)
  cv <- as_curves(cox, newdata = nd, kind = "cif")
  expect_identical(cv$kind, "cif")
  expect_identical(cv$values, `dimnames<-`(1 - t(sf$surv), list(c("p", "q"), as.character(sf$time))))
  # the survfit's own confidence limits, turned over: the incidence's lower limit is 1 - upper
  with_limits <- as_curves(sf, kind = "cif")
  expect_identical(with_limits$values, cv$values)
  expect_identical(unname(with_limits$lower), unname(1 - t(sf$upper)))
  expect_identical(unname(with_limits$upper), unname(1 - t(sf$lower)))
  expect_identical(as_curves(cox, newdata = nd)$kind, "survival")
  # The weighted Kaplan-Meier of the finegray data is the Aalen-Johansen estimate.
  km <- survival::survfit(survival::Surv(fgstart, fgstop, fgstatus) ~ 1, weights = fgwt, data = fg)
  aj <- survival::survfit(survival::Surv(etime, event) ~ 1, data = m)
  at <- c(6, 60.5, 120, 240, 400)
  expect_equal(cif_at(as_curves(km, kind = "cif"), at), cif_at(as_curves(aj, state = "pcm"), at), tolerance = 1e-14)
  expect_argument_errors(list(
    list(quote(as_curves(km, kind = "hazard")), "`kind` must be \"survival\" or \"cif\", not \"hazard\"."),
    list(quote(as_curves(cox, newdata = nd, kind = NA)), "`kind` must be \"survival\" or \"cif\", not NA.")
  ))
})

test_that("other models through predictRisk(); classes that nothing takes get an error naming the class", {
  skip_if_not_installed("riskRegression")
  skip_if_not_installed("prodlim")
  skip_if_not_installed("survival")
  mel <- melanoma()
  Hist <- prodlim::Hist
  Surv <- survival::Surv
  sel <- riskRegression::selectCox(Surv(time, status != 0) ~ age + sex + thick, data = mel)
  nd <- mel[c(2, 30, 90), ]
  untouched <- fresh(nd)
  grid <- c(0, 100, 1000.5, 3000)
  risk <- riskRegression::predictRisk(sel, newdata = fresh(nd), times = grid)
  cv <- as_curves(sel, newdata = nd, times = grid)
  expect_identical(cv$kind, "survival")
  expect_identical(unname(cv$values), 1 - risk)
  expect_identical(rownames(cv$values), rownames(nd))
  expect_identical(nd, untouched)
  wg <- riskRegression::wglm(Hist(time, status) ~ age + sex, formula.censor = Surv(time, status == 0) ~ 1,
                             data = mel, times = c(1000, 2000), cause = 1)
  ci <- as_curves(wg, newdata = nd, times = c(1000, 2000), cause = 1)
  expect_identical(ci$kind, "cif")
  expect_identical(unname(ci$values), riskRegression::predictRisk(wg, newdata = fresh(nd), times = c(1000, 2000), cause = 1))

  # by default at the model's event times, kept in the fit selectCox wraps,
  # where the Cox model jumps: predictRisk()'s values between them too
  by_events <- as_curves(sel, newdata = nd)
  expect_identical(by_events$times, as.double(sort(unique(mel$time[mel$status != 0]))))
  expect_identical(by_events$method, "const_surv")
  expect_identical(by_events$followup, rep(as.double(max(mel$time)), 3))
  between <- c(10, 99.5, 1000.25, 2222, 3000.5)
  expect_equal(unname(survival_at(by_events, between)),
               1 - riskRegression::predictRisk(sel, newdata = fresh(nd), times = between), tolerance = 1e-14)
  # on a few times of the user's the step is off between them: the method
  # kept is one that comes closer to the model there
  coarse <- as_curves(sel, newdata = nd, times = c(500, 1500, 3000))
  mid <- c(250, 1000, 2250)
  model <- 1 - riskRegression::predictRisk(sel, newdata = fresh(nd), times = mid)
  gap <- function(m) max(abs(unname(survival_at(coarse, mid, m)) - model))
  expect_false(coarse$method == "const_surv")
  expect_lt(gap(coarse$method), gap("const_surv"))

  binary <- stats::glm(I(status == 1) ~ age, data = mel, family = stats::binomial)
  expect_argument_errors(list(
    list(quote(as_curves(binary, newdata = nd)),
         "`times` must be given: the times at which to evaluate the fit, whose event times cannot be found in it."),
    list(quote(as_curves(sel, times = grid)), "`newdata` is missing: give the subjects to predict for, as a data frame."),
    list(quote(as_curves(sel, newdata = nd, times = grid, kind = "cif")), "unused argument: `kind` (the kind follows `cause`)."),
    list(quote(as_curves(sel, newdata = nd, times = grid, data = nd)), "unused argument: `data`."),
    list(quote(as_curves(binary, newdata = nd, times = 100)),
         "predictRisk() of riskRegression gave a double vector of length 3 for a model of class glm, not a matrix of 3 subjects by 1 time: it does not predict curves.")
  ))

  linear <- stats::lm(time ~ age, data = mel)
  madeup <- structure(list(), class = c("madeup", "model"))
  for (case in list(quote(as_curves(linear)), quote(as_curves(linear, newdata = nd, times = grid)),
                    quote(as_curves(madeup, times = 1)))) {
    cnd <- condition_of(eval(case))
    expect_s3_class(cnd, "lumevita_argument_error")
    expect_identical(conditionCall(cnd), case)
    msg <- conditionMessage(cnd)
    expect_match(msg, sprintf("^as_curves\\(\\) takes no object of class %s\\. ", class(eval(case[[2]]))[1]))
    expect_match(msg, "It takes fits of class [^;]*\\bcoxph\\b[^;]*\\bcuminc\\b[^;]*\\bsurvfit\\b")
    expect_match(msg, "predictRisk() method of riskRegression", fixed = TRUE)
    expect_match(msg, "`as_curves(values, times = ...)`.", fixed = TRUE)
  }
  # vectors and lists keep the matrix route's error
  expect_error(as_curves(factor("a"), times = 1), "takes no object of class factor", class = "lumevita_argument_error")
  expect_error(as_curves(list(1, 2), times = 1), "`x` must be a numeric matrix", class = "lumevita_argument_error")
})
