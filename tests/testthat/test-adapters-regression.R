# lung with a 0/1 status and no missing covariates: prodlim would read
# survival's 1/2 status as two causes.
lung01 <- function() {
  lung <- na.omit(survival::lung[, c("time", "status", "age", "sex", "ph.ecog", "ph.karno", "wt.loss")])
  lung$status <- lung$status - 1
  lung
}

test_that("survreg and psm: survival of each distribution at the user's times, with each stratum's scale", {
  skip_if_not_installed("survival")
  lung <- lung01()
  strata <- survival::strata
  nd <- data.frame(age = c(50, 62, 75), sex = c(2, 1, 2), ph.ecog = c(0, 1, 2), row.names = c("p", "q", "r"))
  grid <- c(0, 30, 180.5, 365, 1000)
  fits <- list(
    weibull = survival::survreg(survival::Surv(time, status) ~ age + strata(sex), data = lung),
    lognormal = survival::survreg(survival::Surv(time, status) ~ age + strata(sex), data = lung, dist = "lognormal"),
    loglogistic = survival::survreg(survival::Surv(time, status) ~ age + strata(sex), data = lung, dist = "loglogistic"),
    exponential = survival::survreg(survival::Surv(time, status) ~ age + sex, data = lung, dist = "exponential"),
    rayleigh = survival::survreg(survival::Surv(time, status) ~ age + sex, data = lung, dist = "rayleigh")
  )
  for (d in names(fits)) {
    fit <- fits[[d]]
    cv <- as_curves(fit, times = grid, newdata = nd)
    scale <- if (length(fit$scale) > 1) fit$scale[paste0("sex=", nd$sex)] else rep(fit$scale, 3)
    lp <- predict(fit, newdata = nd, type = "lp")
    expected <- t(vapply(1:3, function(i) 1 - survival::psurvreg(grid, lp[[i]], scale[[i]], d), grid))
    expect_equal(unname(cv$values), expected, tolerance = 1e-13, label = d)
    expect_identical(cv$values[, 1], c(p = 1, q = 1, r = 1))
    expect_identical(cv$times, grid)
  }
  # the closed form of the Weibull
  fit <- fits$weibull
  lp <- predict(fit, newdata = nd, type = "lp")
  scale <- fit$scale[paste0("sex=", nd$sex)]
  expect_equal(unname(as_curves(fit, times = grid, newdata = nd)$values),
               unname(exp(-(outer(exp(-lp), grid))^(1 / scale))), tolerance = 1e-13)
  # the same distribution given as a list
  mine <- survival::survreg(survival::Surv(time, status) ~ age + strata(sex), data = lung,
                            dist = survival::survreg.distributions$weibull)
  expect_equal(as_curves(mine, times = grid, newdata = nd), as_curves(fit, times = grid, newdata = nd),
               tolerance = 1e-13)

  # strata of two variables: survival at survreg's own quantiles is 1 - p
  fit <- survival::survreg(survival::Surv(time, status) ~ age + strata(sex, ph.ecog), data = lung)
  p <- c(0.1, 0.5, 0.9)
  q <- predict(fit, newdata = nd, type = "quantile", p = p)
  for (i in 1:3) {
    cv <- as_curves(fit, times = q[i, ], newdata = nd[i, ])
    expect_equal(unname(cv$values[1, ]), 1 - p, tolerance = 1e-13)
    expect_identical(rownames(cv$values), rownames(nd)[i])
  }

  skip_if_not_installed("rms")
  ps <- rms::psm(survival::Surv(time, status) ~ age + sex, data = lung, dist = "weibull")
  cv <- as_curves(ps, times = grid, newdata = nd)
  surv_fun <- rms::Survival(ps)
  lp <- predict(ps, newdata = nd, type = "lp")
  expect_equal(unname(cv$values), unname(t(vapply(lp, function(l) surv_fun(grid, l), grid))), tolerance = 1e-13)
  expect_equal(unname(cv$values[, -1]), unname(rms::survest(ps, nd, times = grid[-1])), tolerance = 1e-6)

  gauss <- survival::survreg(survival::Surv(time, status) ~ age, data = lung, dist = "gaussian")
  wei <- fits$weibull
  expect_argument_errors(list(
    list(quote(as_curves(wei, newdata = nd[0, ])),
         paste("`times` must be given: the fit's survival does not get down to 0.001 for these subjects (or there are",
               "none), so that no default grid reaches its quantiles.")),
    list(quote(as_curves(wei, times = grid)), "`newdata` is missing: give the subjects to predict for, as a data frame."),
    list(quote(as_curves(wei, times = c(5, 1), newdata = nd)), "`times` must be strictly increasing; times[2] = 1 comes after times[1] = 5."),
    list(quote(as_curves(gauss, times = grid, newdata = nd)), "`x` must be fitted with a distribution of positive times, not \"gaussian\"."),
    list(quote(as_curves(wei, times = grid, newdata = nd, type = "lp")), "unused argument: `type`.")
  ))
})

test_that("stpm2 and pstpm2: the fit's own survival at the user's times, 1 at time 0", {
  skip_if_not_installed("survival")
  skip_if_not_installed("rstpm2")
  # rstpm2 evaluates its fitting call and formula where they are written
  nsx <- rstpm2::nsx
  gsm <- rstpm2::gsm
  brcancer <- rstpm2::brcancer
  nd <- brcancer[c(1, 5, 9), c("hormon", "x1")]
  rownames(nd) <- c("a", "b", "c")
  grid <- c(0, 100, 500.5, 2000)
  fits <- list(
    stpm2 = rstpm2::stpm2(survival::Surv(rectime, censrec == 1) ~ hormon + x1, data = brcancer, df = 3),
    pstpm2 = rstpm2::pstpm2(survival::Surv(rectime, censrec == 1) ~ hormon + x1, data = brcancer)
  )
  for (name in names(fits)) {
    fit <- fits[[name]]
    cv <- as_curves(fit, times = grid, newdata = nd)
    expect_identical(rownames(cv$values), c("a", "b", "c"))
    expect_identical(cv$values[, 1], c(a = 1, b = 1, c = 1))
    for (i in 1:3) {
      own <- rstpm2::predict(fit, newdata = cbind(nd[rep(i, 3), ], rectime = grid[-1]), type = "surv")
      expect_identical(unname(cv$values[i, -1]), own, label = name)
    }
    expect_identical(as_curves(fit, times = grid, newdata = nd[2, ])$values, cv$values[2, , drop = FALSE])
    # with limits: rstpm2's own, from predict(se.fit = TRUE)
    limited <- as_curves(fit, times = grid, newdata = nd, limits = TRUE)
    expect_identical(limited$values, cv$values)
    for (i in 1:3) {
      own <- rstpm2::predict(fit, newdata = cbind(nd[rep(i, 3), ], rectime = grid[-1]), type = "surv", se.fit = TRUE)
      expect_identical(unname(limited$lower[i, ]), c(1, own$lower), label = name)
      expect_identical(unname(limited$upper[i, ]), c(1, own$upper), label = name)
    }
  }
  fit <- fits$stpm2
  expect_argument_errors(list(
    list(quote(as_curves(fit, newdata = nd)), "`times` must be given: the times at which to evaluate the fit."),
    list(quote(as_curves(fit, times = grid)), "`newdata` is missing: give the subjects to predict for, as a data frame.")
  ))
})

test_that("prodlim: each stratum on its own times, or on their union up to the earliest end, as prodlim predicts", {
  skip_if_not_installed("survival")
  skip_if_not_installed("prodlim")
  lung <- lung01()
  Hist <- prodlim::Hist
  by_sex <- prodlim::prodlim(Hist(time, status) ~ sex, data = lung)
  nd <- data.frame(sex = c(2, 1, 2), age = c(50, 60, 70), row.names = c("a", "b", "c"))
  set <- as_curves(by_sex)
  expect_identical(names(set), c("sex=1", "sex=2"))
  for (k in 1:2) {
    expect_identical(unname(set[[k]]$values[1, ]),
                     predict(by_sex, times = set[[k]]$times, newdata = data.frame(sex = k), type = "surv")[[1]])
    expect_identical(set[[k]]$times, sort(unique(lung$time[lung$sex == k])))
  }
  mine <- as_curves(by_sex, newdata = nd)
  expect_identical(names(mine), c("a", "b", "c"))
  expect_identical(mine$a$values, `rownames<-`(set$`sex=2`$values, "a"))
  expect_identical(mine$b$times, set$`sex=1`$times)

  # the common grid stops where the shorter stratum does: prodlim knows no
  # survival past its last time
  common <- as_curves(by_sex, newdata = nd, grid = "common")
  end <- max(lung$time[lung$sex == 2])
  expect_identical(common$times, sort(unique(lung$time[lung$time <= end])))
  expect_identical(unname(common$values), do.call(rbind, unname(predict(by_sex, times = common$times, newdata = nd, type = "surv"))))
  expect_identical(rownames(common$values), c("a", "b", "c"))
  expect_true(is.na(predict(by_sex, times = end + 1, newdata = nd[1, ], type = "surv")[[1]]))
  expect_identical(unname(survival_at(as_curves(by_sex, grid = "common"), c(10, 300, end))),
                   do.call(rbind, unname(predict(by_sex, times = c(10, 300, end), newdata = data.frame(sex = 1:2), type = "surv"))))

  # no covariates: one curves object, for the fit or for every subject
  km <- prodlim::prodlim(Hist(time, status) ~ 1, data = lung)
  one <- as_curves(km)
  expect_identical(one$times, sort(unique(lung$time)))
  expect_identical(unname(one$values[1, ]), predict(km, times = one$times, type = "surv"))
  expect_identical(unname(as_curves(km, newdata = nd)$values), unname(one$values[c(1, 1, 1), , drop = FALSE]))
  expect_identical(rownames(as_curves(km, newdata = nd)$values), c("a", "b", "c"))

  # a continuous covariate: each subject on its neighbourhood's times
  by_age <- prodlim::prodlim(Hist(time, status) ~ age, data = lung)
  mine <- as_curves(by_age, newdata = nd)
  common <- as_curves(by_age, newdata = nd, grid = "common")
  for (s in rownames(nd)) {
    expect_identical(unname(mine[[s]]$values[1, ]),
                     predict(by_age, times = mine[[s]]$times, newdata = nd[s, ], type = "surv")[[1]])
  }
  expect_identical(max(common$times), min(vapply(mine, function(cv) max(cv$times), 0)))
  expect_identical(unname(common$values), do.call(rbind, unname(predict(by_age, times = common$times, newdata = nd, type = "surv"))))

  two_causes <- prodlim::prodlim(Hist(time, status) ~ 1, data = survival::lung)
  expect_argument_errors(list(
    list(quote(as_curves(two_causes)), "`x` must be a survival fit, not a fit of model \"competing.risks\"."),
    list(quote(as_curves(by_sex, grid = "union")), "`grid` must be \"own\" or \"common\", not \"union\".")
  ))
})

test_that("glmnet Cox: glmnet's survfit at the penalty, rows named by newx", {
  skip_if_not_installed("survival")
  skip_if_not_installed("glmnet")
  lung <- lung01()
  X <- as.matrix(lung[, c("age", "sex", "ph.ecog", "ph.karno", "wt.loss")])
  y <- survival::Surv(lung$time, lung$status)
  fit <- glmnet::glmnet(X, y, family = "cox")
  nx <- X[c(3, 8, 20), ]
  sf <- survival::survfit(fit, s = 0.05, x = X, y = y, newx = nx)
  cv <- as_curves(fit, newx = nx, s = 0.05, x_train = X, y_train = y)
  expect_identical(cv$values, `dimnames<-`(t(sf$surv), list(rownames(nx), colnames(cv$values))))
  expect_identical(cv$times, sf$time)
  one <- as_curves(fit, newx = nx[2, , drop = FALSE], s = 0.05, x_train = X, y_train = y, events_only = TRUE)
  expect_identical(rownames(one$values), rownames(nx)[2])
  expect_identical(one$times, sf$time[sf$n.event > 0])
  expect_identical(unname(one$values[1, ]), sf$surv[sf$n.event > 0, 2])

  weighted <- glmnet::glmnet(X, y, family = "cox", weights = rep(1:2, length.out = nrow(X)))
  expect_argument_errors(list(
    list(quote(as_curves(fit, s = 0.05, x_train = X, y_train = y)),
         "`newx` must be given: the covariate matrix of the subjects to predict for."),
    list(quote(as_curves(fit, newx = nx, x_train = X, y_train = y)), "`s` must be given: the penalty (lambda) at which to predict."),
    list(quote(as_curves(fit, newx = nx, s = c(0.1, 0.2), x_train = X, y_train = y)),
         "`s` must be a single number of at least 0, not a double vector of length 2."),
    list(quote(as_curves(fit, newx = nx, s = 0.05, y_train = y)),
         "`x_train` and `y_train` must be given: the covariates and the response that `x` was fitted to."),
    list(quote(as_curves(fit, newx = nx, s = 0.05, x_train = X, y_train = y[-1])),
         "`y_train` must have one row per row of `x_train`, not 212 for 213."),
    list(quote(as_curves(fit, newx = nx, s = 0.05, x_train = X, y_train = lung$time)),
         "`y_train` must be a Surv object of right-censored or start-stop times, or a matrix of times (or start and stop times) and statuses, not a double vector of length 213."),
    list(quote(as_curves(weighted, newx = nx, s = 0.05, x_train = X, y_train = y)),
         "`x` was fitted with weights: give survival::survfit() of it to as_curves().")
  ))
})

test_that("timereg: S0 on the fit's own times; survival beyond [0, 1] refused, or clamped on request", {
  skip_if_not_installed("survival")
  skip_if_not_installed("timereg")
  lung <- lung01()
  nd <- lung[c(1, 2, 3), c("age", "sex")]
  rownames(nd) <- c("a", "b", "c")
  additive <- timereg::aalen(survival::Surv(time, status) ~ age + sex, data = lung, n.sim = 0, resample.iid = 0)
  pred <- predict(additive, newdata = nd, se = FALSE, uniform = FALSE)
  expect_gt(max(pred$S0), 1)
  expect_warning(clamped <- as_curves(additive, newdata = nd, clamp = TRUE), "values were clamped")
  expect_identical(unname(clamped$values), suppressWarnings(clamp_survival(pred$S0)))
  expect_identical(clamped$times, pred$time)
  expect_identical(rownames(clamped$values), c("a", "b", "c"))
  # the message names the first value out of range, column by column
  first <- arrayInd(which(pred$S0 > 1)[1], dim(pred$S0))
  refused <- sprintf(paste0("`x` predicts survival outside [0, 1] for %d of 3 subjects (subject %s holds %s at time %s), ",
                            "as additive hazards can: `clamp = TRUE` clamps it by clamp_survival()."),
                     sum(rowSums(pred$S0 > 1) > 0), rownames(nd)[first[1]],
                     format(pred$S0[first], digits = 15), format(pred$time[first[2]], digits = 15))

  prop <- timereg::prop
  cox <- timereg::cox.aalen(survival::Surv(time, status) ~ prop(age) + sex, data = lung, n.sim = 0, resample.iid = 0)
  pred <- predict(cox, newdata = nd, se = FALSE, uniform = FALSE)
  cv <- as_curves(cox, newdata = nd)
  expect_identical(cv$values, `dimnames<-`(pred$S0, list(rownames(nd), colnames(cv$values))))
  expect_identical(cv$times, pred$time)
  expect_identical(as_curves(cox, newdata = nd, clamp = TRUE), cv)

  expect_argument_errors(list(
    list(quote(as_curves(additive, newdata = nd)), refused),
    list(quote(as_curves(cox)), "`newdata` is missing: give the subjects to predict for, as a data frame."),
    list(quote(as_curves(cox, newdata = nd, clamp = NA)), "`clamp` must be TRUE or FALSE, not NA.")
  ))
})

test_that("partykit survival trees: each node's Kaplan-Meier curve on the union of the nodes' times", {
  skip_if_not_installed("survival")
  skip_if_not_installed("partykit")
  skip_if_not_installed("coin")   # ctree()'s log-rank scores of a survival response
  lung <- lung01()
  tree <- partykit::ctree(survival::Surv(time, status) ~ age + sex + ph.ecog, data = lung)
  # a subject of each terminal node, and another of the first
  nodes <- predict(tree, type = "node")
  expect_gt(length(unique(nodes)), 1)
  rows <- c(match(unique(nodes), nodes), which(nodes == nodes[1])[2])
  nd <- lung[rows, ]
  rownames(nd) <- letters[seq_along(rows)]
  fits <- predict(tree, newdata = nd, type = "prob")
  cv <- as_curves(tree, newdata = nd)
  expect_identical(rownames(cv$values), rownames(nd))
  expect_identical(cv$times, sort(unique(unlist(lapply(fits, `[[`, "time")))))
  for (i in seq_along(rows)) {
    expect_identical(unname(cv$values[i, ]), step_at(fits[[i]]$time, fits[[i]]$surv, cv$times))
    expect_identical(unname(survival_at(cv, fits[[i]]$time)[i, ]), fits[[i]]$surv)
  }
  # without newdata, the learning sample
  all <- as_curves(tree)
  expect_identical(rownames(all$values), rownames(lung))
  expect_identical(all$times, cv$times)
  expect_identical(all$values[rows, ], `rownames<-`(cv$values, rownames(lung)[rows]))

  regression <- partykit::ctree(age ~ sex, data = lung)
  expect_argument_errors(list(
    list(quote(as_curves(regression)), "`x` must be a tree of a survival response (Surv), not of a double vector of length 213."),
    list(quote(as_curves(tree, data = nd)), "unused argument: `data`.")
  ))
})

test_that("gbm Cox: exp(-exp(f) H0) with gbm's Breslow hazard of the training data at its event times", {
  skip_if_not_installed("survival")
  skip_if_not_installed("gbm")
  lung <- lung01()
  set.seed(1)
  fit <- gbm::gbm(survival::Surv(time, status) ~ age + sex + ph.ecog, data = lung, distribution = "coxph",
                  n.trees = 50, interaction.depth = 2, n.cores = 1)
  y <- survival::Surv(lung$time, lung$status)
  nd <- lung[c(1, 7, 13), ]
  rownames(nd) <- c("a", "b", "c")
  cv <- as_curves(fit, newdata = nd, n.trees = 30, x_train = lung, y_train = y)
  events <- sort(unique(lung$time[lung$status == 1]))
  H0 <- gbm::basehaz.gbm(lung$time, lung$status, predict(fit, lung, n.trees = 30), t.eval = events, cumulative = TRUE)
  expect_identical(unname(cv$values), exp(-outer(exp(predict(fit, nd, n.trees = 30)), H0)))
  expect_identical(rownames(cv$values), c("a", "b", "c"))
  expect_identical(cv$times, events)
  # a matrix of times and statuses does as well as the Surv object
  expect_identical(as_curves(fit, newdata = nd, n.trees = 30, x_train = lung, y_train = cbind(lung$time, lung$status)), cv)

  gauss <- gbm::gbm(time ~ age, data = lung, distribution = "gaussian", n.trees = 5, n.cores = 1)
  counting <- survival::Surv(lung$time - 1, lung$time, lung$status)
  expect_argument_errors(list(
    list(quote(as_curves(fit, n.trees = 30, x_train = lung, y_train = y)), "`newdata` is missing: give the subjects to predict for, as a data frame."),
    list(quote(as_curves(fit, newdata = nd, x_train = lung, y_train = y)), "`n.trees` must be given: the number of trees to predict with."),
    list(quote(as_curves(fit, newdata = nd, n.trees = 51, x_train = lung, y_train = y)),
         "`n.trees` must be a single number in [1, 50], not 51."),
    list(quote(as_curves(fit, newdata = nd, n.trees = 2.5, x_train = lung, y_train = y)), "`n.trees` must be a whole number, not 2.5."),
    list(quote(as_curves(fit, newdata = nd, n.trees = 30)),
         "`x_train` and `y_train` must be given: the covariates and the response that `x` was fitted to."),
    list(quote(as_curves(fit, newdata = nd, n.trees = 30, x_train = lung, y_train = counting)),
         "`y_train` must be a Surv object of right-censored times, or a matrix of times and statuses, not a Surv object of type \"counting\"."),
    list(quote(as_curves(gauss, newdata = nd, n.trees = 5)),
         "`x` must be a Cox model (distribution \"coxph\"), not a model of distribution \"gaussian\".")
  ))
})

test_that("a matrix response of gbm and coxnet is read as Surv() reads it: 1 and 2 (2 the event), or 0 and 1; others refused", {
  skip_if_not_installed("survival")
  lung <- lung01()
  raw <- survival::lung[rownames(lung), ]          # status 1 (censored) and 2 (dead)
  y <- survival::Surv(lung$time, lung$status)
  cases <- list()
  if (requireNamespace("gbm", quietly = TRUE)) {
    set.seed(1)
    boosted <- gbm::gbm(survival::Surv(time, status) ~ age + sex + ph.ecog, data = lung, distribution = "coxph",
                        n.trees = 20, n.cores = 1)
    nd <- lung[c(1, 7, 13), ]
    cases$gbm <- function(response) as_curves(boosted, newdata = nd, n.trees = 20, x_train = lung, y_train = response)
  }
  if (requireNamespace("glmnet", quietly = TRUE)) {
    X <- as.matrix(lung[, c("age", "sex", "ph.ecog")])
    net <- glmnet::glmnet(X, y, family = "cox")
    cases$coxnet <- function(response) as_curves(net, newx = X[c(1, 7, 13), ], s = 0.05, x_train = X, y_train = response)
  }
  for (label in names(cases)) {
    make <- cases[[label]]
    want <- make(y)
    # the same curves from the Surv object and from each matrix coding
    expect_identical(make(cbind(raw$time, raw$status)), want, label = label)
    expect_identical(make(cbind(lung$time, lung$status)), want, label = label)
    expect_identical(make(cbind(time = lung$time, status = lung$status == 1)), want, label = label)
  }
  fit <- if (length(cases)) cases[[1]]
  odd <- cbind(lung$time, lung$status)
  odd[5, 2] <- 3
  mixed <- cbind(lung$time, lung$status)
  mixed[lung$status == 1, 2][1] <- 2
  start <- "`y_train` must hold in its last column the statuses 0 and 1 (1 the event) or 1 and 2 (2 the event), as Surv() reads them; "
  skip_if(is.null(fit), "neither gbm nor glmnet is installed")
  for (label in names(cases)) {
    make <- cases[[label]]
    for (case in list(list(odd, "row 5 holds 3."),
                      list(mixed, sprintf("it holds both 0 (row %d) and 2 (row %d).", which(mixed[, 2] == 0)[1],
                                          which(mixed[, 2] == 2)[1])))) {
      cnd <- condition_of(make(case[[1]]))
      expect_s3_class(cnd, "lumevita_argument_error")
      expect_identical(conditionMessage(cnd), paste0(start, case[[2]]), label = label)
    }
  }
})

test_that("survreg: the default grid reaches the usual quantiles, the method is the one closest to the model", {
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  colon <- survival::colon[survival::colon$etype == 2, ]
  nd <- data.frame(rx = c("Obs", "Lev", "Lev+5FU"), row.names = c("Obs", "Lev", "Lev+5FU"))
  probs <- c(0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99)
  # each method's curve through (0, 1) and the grid's values, from base R
  drawn <- function(values, times, at, method) {
    x <- c(0, times)
    y <- c(1, values)
    switch(method, const_surv = stats::stepfun(times, y)(at), const_dens = stats::approx(x, y, at)$y,
           const_haz = exp(stats::approx(x, log(y), at)$y))
  }
  for (dist in c("weibull", "lognormal", "loglogistic", "exponential")) {
    fit <- survival::survreg(Surv(time, status) ~ rx, data = colon, dist = dist)
    lp <- predict(fit, newdata = nd, type = "lp")
    model <- function(t, i) 1 - survival::psurvreg(t, lp[[i]], fit$scale, dist)
    cv <- as_curves(fit, newdata = nd)
    expect_length(cv$times, 1000)
    # the model's own quantiles, within the grid: no warning
    expect_silent(q <- survival_quantile(cv, probs))
    expect_equal(unname(q), unname(predict(fit, newdata = nd, type = "quantile", p = probs)), tolerance = 1e-4,
                 label = dist)
    # on the default grid and on a coarse one, the method kept is the one
    # whose curve is closest to the model at the middle of each interval
    for (curves in list(cv, as_curves(fit, newdata = nd, times = seq(100, 3000, by = 300)))) {
      mid <- (c(0, curves$times[-length(curves$times)]) + curves$times) / 2
      gaps <- vapply(c("const_haz", "const_dens", "const_surv"), function(m) {
        max(vapply(1:3, function(i) max(abs(drawn(curves$values[i, ], curves$times, mid, m) - model(mid, i))), 0))
      }, 0)
      expect_identical(curves$method, names(gaps)[which.min(gaps)], label = dist)
    }
  }
  expect_identical(as_curves(survival::survreg(Surv(time, status) ~ rx, data = colon), newdata = nd)$method, "const_haz")
  expect_identical(as_curves(survival::survreg(Surv(time, status) ~ rx, data = colon, dist = "lognormal"),
                             newdata = nd)$method, "const_dens")
  # a grid that ends before the median: the median of the last interval carried
  # on, not the model's, marked and with a warning
  fit <- survival::survreg(Surv(time, status) ~ rx, data = colon)
  short <- as_curves(fit, newdata = nd["Lev+5FU", , drop = FALSE], times = seq(30, 2500, by = 30))
  expect_warning(median <- survival_quantile(short, 0.5),
                 "`probs` gives quantiles past the last time point of the subject: the quantile of \"Lev+5FU\" for probs[1]",
                 fixed = TRUE, class = "lumevita_extrapolation_warning")
  theirs <- predict(fit, newdata = nd["Lev+5FU", , drop = FALSE], type = "quantile", p = 0.5)
  expect_gt(abs(median[1, 1] - theirs), 1)
  expect_identical(attr(median, "extrapolated"), matrix(1L, 1, 2, dimnames = list("Lev+5FU", c("row", "col"))))
})
