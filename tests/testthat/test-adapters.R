test_that("survfit: Kaplan-Meier and Cox curves as survival computes them, never transposed by shape", {
  quiet_past_followup()   # evaluated past the end of follow-up on purpose
  skip_if_not_installed("survival")
  lung <- survival::lung
  km <- survival::survfit(survival::Surv(time, status) ~ 1, data = lung)
  k <- as_curves(km)
  expect_identical(k$values, matrix(km$surv, 1, dimnames = list("1", as.character(km$time))))
  expect_identical(k$times, km$time)
  at <- c(30, 180.5, 365, 700)
  expect_identical(unname(survival_at(k, at)[1, ]), summary(km, times = at)$surv)

  fit <- survival::coxph(survival::Surv(time, status) ~ age + sex, data = lung)
  nd <- data.frame(age = c(50, 62, 75), sex = c(1, 2, 1), row.names = c("p", "q", "r"))
  sf <- survival::survfit(fit, newdata = nd)
  cx <- as_curves(fit, newdata = nd)
  expect_identical(cx$values, `dimnames<-`(t(sf$surv), list(c("p", "q", "r"), as.character(sf$time))))
  # the adapter asks survfit() for no standard errors: the same curves without limits
  expect_identical(unclass(as_curves(sf))[names(cx)], unclass(cx))
  expect_identical(unname(as_curves(fit, newdata = nd[2, ])$values[1, ]), sf$surv[, 2])

  # As many subjects as time points: survfit's surv is square, times down the rows.
  d <- data.frame(time = c(1, 2, 3, 4, 1, 2, 3, 4), status = 1, x = c(0, 1, 0, 1, 1, 0, 0, 1))
  sq <- survival::survfit(survival::coxph(survival::Surv(time, status) ~ x, data = d),
                          newdata = data.frame(x = c(0, 1, 0.5, 2)))
  expect_identical(dim(sq$surv), c(4L, 4L))
  expect_identical(unname(as_curves(sq)$values), unname(t(sq$surv)))

  # A time 0 where only censoring happens is survival 1 there; an event at
  # time 0 is a curve that does not start from 1, refused at once.
  d0 <- data.frame(time = c(0, 1, 1, 2, 3, 4), status = c(0, 1, 0, 1, 0, 1))
  k0 <- survival::survfit(survival::Surv(time, status) ~ 1, data = d0)
  expect_identical(k0$time[1], 0)
  at <- c(0, 0.5, 1, 3.5, 9)
  expect_identical(unname(survival_at(as_curves(k0), at)[1, ]), summary(k0, times = at, extend = TRUE)$surv)
  d0$status[1] <- 1
  k0 <- survival::survfit(survival::Surv(time, status) ~ 1, data = d0)
  expect_error(as_curves(k0), "`x` must hold survival 1 at time 0 (its first grid time), but row 1 holds 0.833333333333333.",
               fixed = TRUE, class = "lumevita_argument_error")
})

test_that("survfit strata: own grids as a curve set, or the common grid as step functions", {
  quiet_past_followup()   # evaluated past the end of follow-up on purpose
  skip_if_not_installed("survival")
  lung <- survival::lung
  km <- survival::survfit(survival::Surv(time, status) ~ sex, data = lung)
  set <- as_curves(km)
  expect_s3_class(set, "lumevita_curve_set")
  expect_identical(names(set), c("sex=1", "sex=2"))
  for (k in 1:2) {
    expect_identical(set[[k]]$values, matrix(km[k]$surv, 1, dimnames = list(names(set)[k], as.character(km[k]$time))))
    expect_identical(set[[k]]$times, km[k]$time)
  }
  at <- c(100, 365, 500)
  stacked <- survival_at(set, at, "const_dens")
  expect_identical(stacked, rbind(survival_at(set[[1]], at, "const_dens"), survival_at(set[[2]], at, "const_dens")))
  expect_identical(rownames(stacked), c("sex=1", "sex=2"))

  common <- as_curves(km, grid = "common")
  union <- sort(unique(km$time))
  expect_identical(common$times, union)
  for (k in 1:2) {
    expect_identical(unname(common$values[k, ]), step_at(km[k]$time, km[k]$surv, union))
  }
  expect_identical(rownames(common$values), c("sex=1", "sex=2"))
  # exact under const_surv, anywhere
  grid <- c(0, 3, 5, 100.5, 1000, 1022, 2000)
  expect_identical(survival_at(common, grid), survival_at(set, grid))

  # A Cox model with strata: every subject in each stratum, rows named "stratum: subject".
  # strata() is found by name in the formula
  strata <- survival::strata
  fit <- survival::coxph(survival::Surv(time, status) ~ age + strata(sex), data = lung)
  nd <- data.frame(age = c(50, 70), row.names = c("p", "q"))
  both <- as_curves(fit, newdata = nd, grid = "common")
  expect_identical(rownames(both$values), c("sex=1: p", "sex=1: q", "sex=2: p", "sex=2: q"))
  own <- as_curves(fit, newdata = nd)
  expect_identical(survival_at(own, grid), survival_at(both, grid))
  # with the stratum in newdata, a stratum per subject, named by the subject
  mine <- as_curves(fit, newdata = data.frame(age = c(50, 70), sex = 2:1, row.names = c("p", "q")))
  expect_identical(names(mine), c("p", "q"))
  expect_identical(rownames(survival_at(mine, 100)), c("p", "q"))
})

test_that("events_only keeps the event times, which changes nothing under const_surv", {
  quiet_past_followup()   # evaluated past the end of follow-up on purpose
  skip_if_not_installed("survival")
  km <- survival::survfit(survival::Surv(time, status) ~ sex, data = survival::lung)
  ev <- as_curves(km, events_only = TRUE)
  all <- as_curves(km)
  for (k in 1:2) {
    keep <- km[k]$n.event > 0
    expect_identical(ev[[k]]$times, km[k]$time[keep])
    expect_identical(unname(ev[[k]]$values[1, ]), km[k]$surv[keep])
  }
  grid <- seq(0, 1100, by = 7.5)
  expect_identical(survival_at(ev, grid), survival_at(all, grid))
  # lung's last times are censorings: the flat tail goes away under const_dens
  expect_false(identical(survival_at(ev, 900, "const_dens"), survival_at(all, 900, "const_dens")))
  common <- as_curves(km, grid = "common", events_only = TRUE)
  expect_identical(common$times, sort(unique(km$time[km$n.event > 0])))
  # errors name the user's call, also when the fit has no strata to put on a grid
  one <- survival::survfit(survival::Surv(time, status) ~ 1, data = survival::lung)
  cox <- survival::coxph(survival::Surv(time, status) ~ age, data = survival::lung)
  nd <- data.frame(age = 60)
  grid_msg <- "`grid` must be \"own\" or \"common\", not \"union\"."
  cases <- list(
    list(quote(as_curves(km, events_only = NA)), "`events_only` must be TRUE or FALSE, not NA."),
    list(quote(as_curves(km, grid = "union")), grid_msg),
    list(quote(as_curves(one, grid = "union")), grid_msg),
    list(quote(as_curves(cox, newdata = nd, grid = "union")), grid_msg),
    list(quote(as_curves(cox, newdata = nd, events_only = NA)), "`events_only` must be TRUE or FALSE, not NA."),
    list(quote(as_curves(one, event_only = TRUE)), "unused argument: `event_only`.")
  )
  expect_argument_errors(cases)
})

test_that("events_only: a stratum without events stays at survival 1, on its own grid or the common one", {
  quiet_past_followup()   # evaluated past the end of follow-up on purpose
  skip_if_not_installed("survival")
  d <- survival::lung
  # arm C holds only censored subjects
  d$arm <- ifelse(d$status == 1 & d$age > 65, "C", ifelse(d$sex == 1, "A", "B"))
  km <- survival::survfit(survival::Surv(time, status) ~ arm, data = d)
  expect_identical(sum(km[3]$n.event), 0)
  ev <- as_curves(km, events_only = TRUE)
  expect_identical(names(ev), c("arm=A", "arm=B", "arm=C"))
  for (k in 1:2) {
    keep <- km[k]$n.event > 0
    expect_identical(ev[[k]]$times, km[k]$time[keep])
    expect_identical(unname(ev[[k]]$values[1, ]), km[k]$surv[keep])
  }
  last <- max(km[3]$time)
  expect_identical(ev[[3]]$times, last)
  expect_identical(ev[[3]]$values, matrix(1, dimnames = list("arm=C", format(last))))
  grid <- c(0, 5, last, 2 * last)
  for (method in methods) {
    expect_identical(unname(unmarked(survival_at(ev[[3]], grid, method))), matrix(1, 1, 4))
    if (method != "const_surv") expect_identical(unname(unmarked(hazard_at(ev[[3]], grid, method))), matrix(0, 1, 4))
  }
  # the common grid is the union of the event times; the eventless arm adds none
  common <- as_curves(km, grid = "common", events_only = TRUE)
  expect_identical(common$times, sort(unique(km$time[km$n.event > 0])))
  expect_identical(unname(common$values[3, ]), rep(1, length(common$times)))
  expect_identical(survival_at(common, seq(0, 1100, by = 12.5)), survival_at(ev, seq(0, 1100, by = 12.5)))

  # the same in a stratified Cox model and in the states of a multi-state fit
  strata <- survival::strata
  cox <- survival::coxph(survival::Surv(time, status) ~ age + strata(arm), data = d)
  cs <- as_curves(cox, newdata = data.frame(age = 60, row.names = "p"), events_only = TRUE)
  got <- survival_at(cs, grid, "const_dens")
  expect_identical(rownames(got), paste0(names(cox_strata <- survival::survfit(cox, newdata = data.frame(age = 60))$strata), ": p"))
  expect_length(cox_strata, 3)
  expect_identical(unname(got[3, ]), rep(1, 4))
  m <- mgus_events()
  m$group <- ifelse(m$event == "death" & m$age > 85, "old", "rest")   # "old": deaths only
  ms <- survival::survfit(survival::Surv(etime, event) ~ group, data = m)
  flat <- as_curves(ms, events_only = TRUE)
  old <- ms[match("group=old", names(ms$strata)), ]
  rest <- ms[match("group=rest", names(ms$strata)), ]
  expect_true(sum(old$n.event[, 2]) == 0)
  expect_identical(flat[["group=old, pcm"]]$times, max(old$time))
  expect_identical(unname(flat[["group=old, pcm"]]$values), matrix(0))
  on_union <- as_curves(ms, events_only = TRUE, grid = "common")
  expect_identical(on_union$pcm$times, rest$time[rest$n.event[, 2] > 0])
  expect_identical(unname(unmarked(cif_at(on_union, c(10, 100, 400)))), unname(unmarked(cif_at(flat, c(10, 100, 400)))))
  expect_identical(unname(attr(cif_at(on_union, 400), "extrapolated")), unname(attr(cif_at(flat, 400), "extrapolated")))
  # everyone in "old" dies: survival's incidence of death ends a rounding error above 1
  expect_gt(max(old$pstate[, 3]), 1)
  expect_identical(max(flat[["group=old, death"]]$values), 1)
})

test_that("survfit values: rounding errors beyond [0, 1] are put on the bound, the rest refused", {
  fit <- function(surv) structure(list(time = c(1, 2, 3), surv = surv, n.event = c(1, 1, 1)), class = "survfit")
  rounded <- fit(c(1 + 2e-15, 0.5, -1e-13))
  expect_identical(unname(as_curves(rounded)$values), rbind(c(1, 0.5, 0)))
  expect_error(as_curves(fit(c(1, 0.5, -2e-12))), "but row 1, column 3 holds -2", class = "lumevita_argument_error")
  far <- fit(c(1.25, 0.5, 0))
  cases <- list(list(quote(as_curves(far)),
                     "`x` must hold survival probabilities in [0, 1] (or NA), but row 1, column 1 holds 1.25; clamp_survival() brings values into range."))
  expect_argument_errors(cases)
})

test_that("Cox predictions keep newdata's row names, with survival's own values (1, 2, 3 rows)", {
  skip_if_not_installed("survival")
  lung <- survival::lung
  strata <- survival::strata
  plain <- survival::coxph(survival::Surv(time, status) ~ age + sex, data = lung)
  by_sex <- survival::coxph(survival::Surv(time, status) ~ age + strata(sex), data = lung)
  nd <- data.frame(age = c(50, 62, 75), sex = c(1, 2, 1), row.names = c("p", "q", "r"))
  deaths <- sort(unique(lung$time[lung$status == 2]))
  at <- c(deaths[c(1, 10, 50, 100)], 305.5, 0)   # event times and between: steps, to the bit
  for (n in 1:3) {
    sub <- nd[seq_len(n), , drop = FALSE]
    for (fit in list(plain, by_sex)) {
      # without the stratum in newdata, every subject in every stratum
      if (identical(fit, by_sex)) sub <- sub[, "age", drop = FALSE]
      sf <- survival::survfit(fit, newdata = sub)
      got <- survival_at(as_curves(fit, newdata = sub), at)
      # survival's summary() of each curve, at the times in the order asked
      # for (older versions sort them and, for several strata and subjects,
      # summarise the first subject only)
      positive <- at[at > 0]
      curve <- function(one) c(summary(one, times = sort(positive))$surv[match(positive, sort(positive))], 1)
      if (is.null(sf$strata)) {
        want <- t(vapply(seq_len(n), function(k) curve(sf[k]), at))
        names <- rownames(sub)
      } else {
        # stratum by stratum, every subject in each
        strata_names <- names(sf$strata)
        want <- do.call(rbind, lapply(seq_along(strata_names), function(s) {
          t(vapply(seq_len(n), function(k) curve(if (n == 1) sf[s] else sf[s, k]), at))
        }))
        names <- paste0(rep(strata_names, each = n), ": ", rownames(sub))
      }
      label <- sprintf("%d rows, %s", n, if (is.null(sf$strata)) "unstratified" else "stratified")
      expect_identical(unname(got), want, label = label)
      expect_identical(rownames(got), names, label = label)
      # survfit() names its curves from 2 rows on: as_curves() of it agrees there
      if (n > 1) expect_identical(survival_at(as_curves(sf), at), got, label = label)
    }
  }

  m <- mgus_events()
  cox <- survival::coxph(survival::Surv(etime, event) ~ age + sex, data = m, id = id)
  nd <- data.frame(age = c(60, 80, 70), sex = c("F", "M", "M"), row.names = c("p", "q", "r"))
  at <- sort(c(unique(m$etime[m$event != "censor"])[c(1, 20, 200)], 60.5))
  for (n in 1:3) {
    sub <- nd[seq_len(n), , drop = FALSE]
    sf <- survival::survfit(cox, newdata = sub)
    sm <- summary(sf, times = at)
    got <- cif_at(as_curves(cox, newdata = sub), at)
    want <- do.call(rbind, lapply(c("pcm", "death"), function(s) {
      t(matrix(sm$pstate[, , match(s, sm$states)], ncol = n))
    }))
    expect_identical(unname(got), want)
    expect_identical(rownames(got), paste0(rep(c("pcm", "death"), each = n), ": ", rownames(sub)))
    # a multi-state survfit keeps its newdata, and so its names
    expect_identical(cif_at(as_curves(sf), at), got)
  }
})

test_that("multi-state survfit: cumulative incidence of each state as survival's pstate (mgus2)", {
  skip_if_not_installed("survival")
  m <- mgus_events()
  fit <- survival::survfit(survival::Surv(etime, event) ~ 1, data = m)
  set <- as_curves(fit)
  expect_identical(names(set), c("pcm", "death"))
  expect_identical(attr(set, "by"), "state")
  at <- c(12, 60.5, 120, 300)
  for (s in c("pcm", "death")) {
    expect_identical(set[[s]]$kind, "cif")
    expect_identical(unname(set[[s]]$values[1, ]), fit$pstate[, match(s, fit$states)])
    expect_identical(set[[s]]$times, fit$time)
    expect_identical(unname(cif_at(set[[s]], at)[1, ]),
                     summary(fit, times = at)$pstate[, match(s, fit$states)])
    one <- as_curves(fit, state = s, events_only = TRUE)
    expect_identical(one$times, fit$time[fit$n.event[, match(s, fit$states)] > 0])
    expect_identical(cif_at(one, at), cif_at(set[[s]], at))
  }
  expect_true(is_prob_matrix(set))
  expect_identical(rownames(cif_at(set, 60)), c("pcm: 1", "death: 1"))

  by_sex <- survival::survfit(survival::Surv(etime, event) ~ sex, data = m)
  flat <- as_curves(by_sex)
  expect_identical(names(flat), c("sex=F, pcm", "sex=M, pcm", "sex=F, death", "sex=M, death"))
  expect_identical(rownames(cif_at(flat, 60)), names(flat))
  common <- as_curves(by_sex, grid = "common")
  expect_identical(names(common), c("pcm", "death"))
  expect_identical(unname(cif_at(common, at)), unname(cif_at(flat, at)))
  for (k in 1:2) {
    expect_identical(unname(cif_at(common$death, at)[k, ]),
                     summary(by_sex[k, ], times = at)$pstate[, 3])
  }

  # a multi-state Cox model: pstate is times x subjects x states
  cox <- survival::coxph(survival::Surv(etime, event) ~ age + sex, data = m, id = id)
  nd <- data.frame(age = c(60, 80, 70), sex = c("F", "M", "M"))
  sf <- survival::survfit(cox, newdata = nd)
  cs <- as_curves(cox, newdata = nd)
  for (s in c("pcm", "death")) {
    expect_identical(unname(cs[[s]]$values), t(sf$pstate[, , match(s, sf$states)]))
  }

  cnd <- condition_of(as_curves(fit, state = "(s0)"))
  expect_s3_class(cnd, "lumevita_argument_error")
  expect_identical(conditionMessage(cnd),
                   "`state` must be \"pcm\" or \"death\", not \"(s0)\".")
  expect_identical(conditionCall(cnd), quote(as_curves(fit, state = "(s0)")))
  expect_error(survival_at(set, 10), "`surv` must be curves of kind \"survival\", not \"cif\".",
               fixed = TRUE, class = "lumevita_argument_error")
})

test_that("forests: ranger's survival and unique death times, randomForestSRC's structure", {
  skip_if_not_installed("survival")
  skip_if_not_installed("ranger")
  lung <- na.omit(survival::lung[, c("time", "status", "age", "sex", "ph.ecog")])
  forest <- ranger::ranger(survival::Surv(time, status) ~ age + sex + ph.ecog, data = lung,
                           num.trees = 25, seed = 3, num.threads = 1)
  own <- as_curves(forest)
  expect_identical(unname(own$values), forest$survival)
  expect_identical(own$times, forest$unique.death.times)
  new <- lung[c(5, 9, 40), ]
  pred <- predict(forest, data = new, num.threads = 1)
  got <- as_curves(forest, data = new)
  expect_identical(unname(got$values), pred$survival)
  expect_identical(rownames(got$values), rownames(new))
  expect_identical(unname(as_curves(pred)$values), pred$survival)
  # one subject: ranger gives its curve as a vector
  single <- predict(forest, data = lung[7, ], num.threads = 1)
  expect_null(dim(single$survival))
  got <- as_curves(forest, data = lung[7, ])
  expect_identical(got$values, matrix(single$survival, 1, dimnames = list(rownames(lung)[7], colnames(got$values))))
  expect_identical(as_curves(single)$values, `rownames<-`(got$values, "1"))
  reg <- ranger::ranger(age ~ sex, data = lung, num.trees = 5, num.threads = 1)
  cnd <- condition_of(as_curves(reg))
  expect_s3_class(cnd, "lumevita_argument_error")
  expect_identical(conditionMessage(cnd), "`x` must be a survival forest, not a forest of type Regression.")
  expect_identical(conditionCall(cnd), quote(as_curves(reg)))
})

test_that("randomForestSRC: survival and competing-risk predictions of its documented structure", {
  s <- rbind(c(0.9, 0.6, 0.3), c(1, 0.8, 0.7))
  cif <- array(c(0.05, 0, 0.2, 0.1, 0.4, 0.1, 0.05, 0, 0.1, 0.1, 0.3, 0.2), c(2, 3, 2))
  surv_pred <- structure(list(family = "surv", time.interest = c(2, 5, 9), survival = s),
                         class = c("rfsrc", "predict", "surv"))
  cr_pred <- structure(list(family = "surv-CR", time.interest = c(2, 5, 9), cif = cif),
                       class = c("rfsrc", "predict", "surv-CR"))
  sc <- as_curves(surv_pred)
  expect_identical(unname(sc$values), s)
  expect_identical(sc$times, c(2, 5, 9))
  cr <- as_curves(cr_pred)
  expect_identical(names(cr), c("event.1", "event.2"))
  expect_identical(attr(cr, "by"), "event")
  for (j in 1:2) {
    expect_identical(unname(cr[[j]]$values), cif[, , j])
    expect_identical(cr[[j]]$kind, "cif")
  }
  expect_identical(rownames(cif_at(cr, 5)), c("event.1: 1", "event.1: 2", "event.2: 1", "event.2: 2"))
  regr <- structure(list(family = "regr"), class = c("rfsrc", "predict", "regr"))
  expect_error(as_curves(regr), "not a forest of family regr", class = "lumevita_argument_error")

  # randomForestSRC is not among the suggested packages: its current version
  # needs a newer R than the package does. Where it is installed, a real
  # forest is tested too.
  skip_if_not_installed("randomForestSRC")
  skip_if_not_installed("survival")
  vet <- survival::veteran
  rfsrc <- getExportedValue("randomForestSRC", "rfsrc")
  forest <- rfsrc(survival::Surv(time, status) ~ karno + age, data = vet, ntree = 20, seed = -1)
  pred <- predict(forest, newdata = vet[1:4, ])
  got <- as_curves(forest, newdata = vet[1:4, ])
  expect_identical(unname(got$values), unname(pred$survival))
  expect_identical(got$times, pred$time.interest)
})

test_that("flexsurv fits: times are checked before flexsurv is called", {
  # flexsurv itself is not needed to refuse them
  fit <- structure(list(), class = "flexsurvreg")
  cases <- list(
    list(quote(as_curves(fit, times = numeric(0))), "`times` must hold at least one time at which to evaluate the fit."),
    list(quote(as_curves(fit, times = c(2, 1))), "`times` must be strictly increasing; times[2] = 1 comes after times[1] = 2."),
    list(quote(as_curves(fit, 1, NULL, 2)), "`limits` must be TRUE or FALSE, not 2."),
    list(quote(as_curves(fit, 1, NULL, FALSE, 10, 2)), "unused argument: 2.")
  )
  expect_argument_errors(cases)
})

test_that("flexsurv: Weibull curves agree with the closed form of the fit's coefficients", {
  skip_if_not_installed("survival")
  skip_if_not_installed("flexsurv")
  vet <- survival::veteran
  fit <- flexsurv::flexsurvreg(survival::Surv(time, status) ~ karno, data = vet, dist = "weibull")
  nd <- vet[c(1, 20, 90), "karno", drop = FALSE]
  grid <- c(0, 7, 30, 90.5, 365)
  got <- as_curves(fit, times = grid, newdata = nd)
  shape <- exp(coef(fit)[["shape"]])
  scale <- exp(coef(fit)[["scale"]] + coef(fit)[["karno"]] * nd$karno)
  expected <- exp(-outer(1 / scale, grid)^shape)
  expect_equal(unname(got$values), expected, tolerance = 1e-12)
  expect_identical(rownames(got$values), rownames(nd))
  expect_identical(got$times, grid)
  by_cell <- flexsurv::flexsurvreg(survival::Surv(time, status) ~ celltype, data = vet, dist = "weibull")
  cells <- as_curves(by_cell, times = grid)
  expect_identical(rownames(cells$values), paste0("celltype=", levels(vet$celltype)))
  rate <- exp(-coef(by_cell)[["scale"]] - c(0, unname(coef(by_cell)[-(1:2)])))
  expect_equal(unname(cells$values), exp(-outer(rate, grid)^exp(coef(by_cell)[["shape"]])),
               tolerance = 1e-12)
  expect_error(as_curves(fit, times = numeric(0), newdata = nd), "`times` must hold at least one time",
               class = "lumevita_argument_error")
  expect_error(as_curves(fit, times = c(5, 5)), "strictly increasing", class = "lumevita_argument_error")
})


# The curves of `full` (for subjects a, b, c) are those of `part` (for a and
# c alone), with b's missing, in order; curve sets member by member, or
# subject by subject where each subject is a member.
expect_blank_subject <- function(full, part, label) {
  if (inherits(full, "lumevita_curve_set")) {
    if (identical(names(full), c("a", "b", "c"))) {
      expect_identical(names(part), c("a", "c"), label = label)
      expect_true(all(is.na(full$b$values)), label = label)
      for (k in c("a", "c")) expect_identical(full[[k]]$values, part[[k]]$values, label = label)
      return(invisible())
    }
    expect_identical(names(full), names(part), label = label)
    for (k in names(full)) expect_blank_subject(full[[k]], part[[k]], paste(label, k))
    return(invisible())
  }
  # rows "b", or "stratum: b" on a common grid
  subjects <- sub("^.*: ", "", rownames(full$values))
  expect_identical(unique(subjects), c("a", "b", "c"), label = label)
  expect_true(all(is.na(full$values[subjects == "b", ])), label = label)
  expect_identical(full$values[subjects != "b", , drop = FALSE], part$values, label = label)
  expect_identical(full$times, part$times, label = label)
}

test_that("every adapter gives a row per subject, in order: missing curves for missing covariates, none for no subjects", {
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  strata <- survival::strata
  lung <- na.omit(survival::lung[, c("time", "status", "age", "sex", "ph.ecog")])
  lung$status <- lung$status - 1
  nd <- lung[c(3, 8, 20), ]
  rownames(nd) <- c("a", "b", "c")
  nd$age[2] <- NA
  m <- mgus_events()
  mnd <- data.frame(age = c(60, NA, 70), sex = c("F", "M", "M"), row.names = c("a", "b", "c"))
  # each case: the curves of some subjects, and those subjects (b misses a covariate)
  cases <- list(
    coxph = list(function(d) as_curves(survival::coxph(Surv(time, status) ~ age + sex, data = lung), newdata = d), nd),
    `coxph, strata` = list(function(d) as_curves(survival::coxph(Surv(time, status) ~ age + strata(sex), data = lung),
                                                 newdata = d[, "age", drop = FALSE]), nd),
    `coxph, strata, common grid` = list(function(d) {
      as_curves(survival::coxph(Surv(time, status) ~ age + strata(sex), data = lung), newdata = d[, "age", drop = FALSE],
                grid = "common")
    }, nd),
    `coxph, each subject's stratum` = list(function(d) {
      as_curves(survival::coxph(Surv(time, status) ~ age + strata(sex), data = lung), newdata = d)
    }, nd),
    `coxph, multi-state` = list(function(d) {
      as_curves(survival::coxph(Surv(etime, event) ~ age + sex, data = m, id = id), newdata = d)
    }, mnd),
    survreg = list(function(d) as_curves(survival::survreg(Surv(time, status) ~ age + sex, data = lung),
                                         times = c(100, 200.5), newdata = d), nd)
  )
  if (requireNamespace("flexsurv", quietly = TRUE)) {
    weibull <- flexsurv::flexsurvreg(Surv(time, status) ~ age + sex, data = lung, dist = "weibull")
    cases$flexsurvreg <- list(function(d) as_curves(weibull, times = c(100, 200.5), newdata = d), nd)
  }
  if (requireNamespace("rstpm2", quietly = TRUE)) {
    # rstpm2 evaluates its fitting call and formula where they are written
    nsx <- rstpm2::nsx
    gsm <- rstpm2::gsm
    spline <- rstpm2::stpm2(Surv(time, status) ~ age + sex, data = lung, df = 3)
    cases$stpm2 <- list(function(d) as_curves(spline, times = c(0, 100, 200.5), newdata = d), nd)
  }
  if (requireNamespace("glmnet", quietly = TRUE)) {
    X <- as.matrix(lung[, c("age", "sex", "ph.ecog")])
    y <- Surv(lung$time, lung$status)
    net <- glmnet::glmnet(X, y, family = "cox")
    cases$coxnet <- list(function(d) as_curves(net, newx = as.matrix(d[, colnames(X)]), s = 0.05, x_train = X, y_train = y), nd)
  }
  if (requireNamespace("timereg", quietly = TRUE)) {
    prop <- timereg::prop
    additive <- timereg::aalen(Surv(time, status) ~ age + sex, data = lung, n.sim = 0, resample.iid = 0)
    cox <- timereg::cox.aalen(Surv(time, status) ~ prop(age) + sex, data = lung, n.sim = 0, resample.iid = 0)
    cases$aalen <- list(function(d) suppressWarnings(as_curves(additive, newdata = d, clamp = TRUE)), nd)
    cases$cox.aalen <- list(function(d) as_curves(cox, newdata = d), nd)
  }
  if (requireNamespace("ranger", quietly = TRUE)) {
    forest <- ranger::ranger(Surv(time, status) ~ age + sex + ph.ecog, data = lung, num.trees = 10, seed = 3,
                             num.threads = 1)
    cases$ranger <- list(function(d) as_curves(forest, data = d), nd)
  }
  if (requireNamespace("prodlim", quietly = TRUE)) {
    Hist <- prodlim::Hist
    by_sex <- prodlim::prodlim(Hist(time, status) ~ sex, data = lung)
    snd <- nd
    snd$sex[2] <- NA
    cases$prodlim <- list(function(d) as_curves(by_sex, newdata = d), snd)
    # the grid of the strata at hand, of all where none is
    cases$`prodlim, common grid` <- list(function(d) as_curves(by_sex, newdata = d, grid = "common"), snd, FALSE)
  }
  if (requireNamespace("riskRegression", quietly = TRUE) && requireNamespace("prodlim", quietly = TRUE)) {
    Hist <- prodlim::Hist
    mel <- dataset("Melanoma", "riskRegression")
    rnd <- mel[c(3, 10, 50), ]
    rownames(rnd) <- c("a", "b", "c")
    rnd$age[2] <- NA
    csc <- riskRegression::CSC(Hist(time, status) ~ age + sex, data = mel)
    fgr <- riskRegression::FGR(Hist(time, status) ~ age + sex, data = mel, cause = 2)
    sel <- riskRegression::selectCox(Surv(time, status != 0) ~ age + sex, data = mel)
    cases$CSC <- list(function(d) as_curves(csc, newdata = d, cause = 1), rnd)
    cases$FGR <- list(function(d) as_curves(fgr, newdata = d), rnd)
    cases$predictRisk <- list(function(d) as_curves(sel, newdata = d, times = c(100, 1000.5)), rnd)
    if (requireNamespace("cmprsk", quietly = TRUE)) {
      fit <- cmprsk::crr(mel$time, mel$status, model.matrix(~ age + sex, mel)[, -1])
      cases$crr <- list(function(d) as_curves(fit, cov1 = `rownames<-`(cbind(d$age, d$sex == "Male"), rownames(d))), rnd)
    }
  }
  for (label in names(cases)) {
    # each case fails on its own, naming the adapter, where the adapter fails
    make <- function(d) tryCatch(cases[[label]][[1]](d), error = function(e) {
      fail(sprintf("%s: %s", label, conditionMessage(e)))
      NULL
    })
    d <- cases[[label]][[2]]
    full <- make(d)
    part <- make(d[-2, ])
    none <- make(d[0, ])
    blank <- make(d[c(2, 2), ])
    if (is.null(full) || is.null(part) || is.null(none) || is.null(blank)) next
    expect_blank_subject(full, part, label)
    # no subjects: no rows (in every member)
    rows <- if (inherits(none, "lumevita_curve_set")) vapply(none, nrow, 1L) else nrow(none)
    expect_true(all(rows == 0L), label = label)
    if (!inherits(full, "lumevita_curve_set") && !identical(cases[[label]][3], list(FALSE))) {
      expect_identical(none$times, full$times, label = label)
    }
    # every subject missing
    values <- if (inherits(blank, "lumevita_curve_set")) lapply(blank, `[[`, "values") else list(blank$values)
    expect_true(all(is.na(unlist(values))), label = label)
  }
})

test_that("adapters for models that predict without some covariates keep their predictions; no subjects, no rows", {
  skip_if_not_installed("survival")
  lung <- na.omit(survival::lung[, c("time", "status", "age", "sex", "ph.ecog")])
  lung$status <- lung$status - 1
  nd <- lung[c(3, 8, 20), ]
  nd$age[2] <- NA
  cases <- list()
  if (requireNamespace("partykit", quietly = TRUE) && requireNamespace("coin", quietly = TRUE)) {
    tree <- partykit::ctree(survival::Surv(time, status) ~ age + sex + ph.ecog, data = lung)
    cases$ctree <- function(d) as_curves(tree, newdata = d)
  }
  if (requireNamespace("gbm", quietly = TRUE)) {
    set.seed(1)
    boosted <- gbm::gbm(survival::Surv(time, status) ~ age + sex + ph.ecog, data = lung, distribution = "coxph",
                        n.trees = 20, n.cores = 1)
    y <- survival::Surv(lung$time, lung$status)
    cases$gbm <- function(d) as_curves(boosted, newdata = d, n.trees = 20, x_train = lung, y_train = y)
  }
  for (label in names(cases)) {
    full <- cases[[label]](nd)
    expect_identical(rownames(full$values), rownames(nd), label = label)
    expect_false(anyNA(full$values), label = label)
    none <- cases[[label]](nd[0, ])
    expect_identical(nrow(none$values), 0L, label = label)
  }
})

test_that("ranger's predictions draw no random numbers: the seed stays, and may be locked", {
  skip_if_not_installed("survival")
  skip_if_not_installed("ranger")
  lung <- na.omit(survival::lung[, c("time", "status", "age", "sex", "ph.ecog")])
  forest <- ranger::ranger(survival::Surv(time, status) ~ age + sex + ph.ecog, data = lung, num.trees = 10, seed = 3,
                           num.threads = 1)
  set.seed(42)
  seed <- .Random.seed
  got <- as_curves(forest, data = lung[1:4, ])
  expect_identical(.Random.seed, seed)
  expect_identical(unname(got$values), predict(forest, data = lung[1:4, ], num.threads = 1, seed = 9)$survival)
  # a locked binding of .Random.seed: nothing may write it
  lockBinding(".Random.seed", globalenv())
  expect_identical(as_curves(forest, data = lung[1:4, ]), got)
  expect_true(bindingIsLocked(".Random.seed", globalenv()))
  unlockBinding(".Random.seed", globalenv())
  expect_identical(.Random.seed, seed)
  # an invalid one stays as it is, without a word; an absent one stays absent
  assign(".Random.seed", "invalid", envir = globalenv())
  expect_silent(as_curves(forest, data = lung[1:4, ]))
  expect_identical(get(".Random.seed", envir = globalenv()), "invalid")
  rm(".Random.seed", envir = globalenv())
  as_curves(forest, data = lung[1:4, ])
  expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
  set.seed(42)
})

test_that("flexsurv: the default grid reaches flexsurv's quantiles, its limits kept, the closest method", {
  skip_if_not_installed("survival")
  skip_if_not_installed("flexsurv")
  colon <- survival::colon[survival::colon$etype == 2, ]
  nd <- data.frame(rx = c("Obs", "Lev+5FU"), row.names = c("control", "treated"))
  probs <- c(0.05, 0.25, 0.5, 0.75, 0.95)
  for (dist in c("weibull", "llogis", "gengamma")) {
    fit <- flexsurv::flexsurvreg(survival::Surv(time, status) ~ rx, data = colon, dist = dist)
    cv <- as_curves(fit, newdata = nd)
    theirs <- summary(fit, newdata = nd, type = "quantile", quantiles = probs, ci = FALSE)
    expect_silent(q <- survival_quantile(cv, probs))
    expect_equal(unname(q), unname(do.call(rbind, lapply(theirs, `[[`, "est"))), tolerance = 1e-4, label = dist)
    expect_identical(cv$method, if (dist == "weibull") "const_haz" else cv$method)
    # the method kept is the closest to flexsurv's own survival between grid times
    mid <- (c(0, cv$times[-length(cv$times)]) + cv$times) / 2
    own <- do.call(rbind, lapply(summary(fit, newdata = nd, t = mid, ci = FALSE), `[[`, "est"))
    gaps <- vapply(c("const_haz", "const_dens", "const_surv"), function(m) {
      max(abs(unname(survival_at(cv, mid, m)) - own))
    }, 0)
    expect_identical(cv$method, names(gaps)[which.min(gaps)], label = dist)
  }
  # limits: flexsurv's summary(ci = TRUE), drawn from R's random numbers
  at <- c(182.625, 365.25, 1826.25)
  set.seed(7)
  theirs <- summary(fit, newdata = nd, t = at, ci = TRUE, B = 200)
  set.seed(7)
  cv <- as_curves(fit, times = at, newdata = nd, limits = TRUE, B = 200)
  expect_identical(unname(cv$lower), unname(do.call(rbind, lapply(theirs, `[[`, "lcl"))))
  expect_identical(unname(cv$upper), unname(do.call(rbind, lapply(theirs, `[[`, "ucl"))))
  expect_identical(cv$level, 0.95)
  got <- survival_at(cv, at, limits = TRUE)
  expect_identical(unname(got$lower), unname(cv$lower))
  expect_null(as_curves(fit, times = at, newdata = nd)$lower)
  expect_argument_errors(list(
    list(quote(as_curves(fit, times = at, newdata = nd, limits = "yes")), "`limits` must be TRUE or FALSE, not \"yes\"."),
    list(quote(as_curves(fit, times = at, newdata = nd, limits = TRUE, B = -1)), "`B` must be a single whole number, not -1.")
  ))
})

test_that("step models' curves are drawn as the step functions they are, by default", {
  quiet_past_followup()   # medians that survival reports as NA
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  lung <- survival::lung
  km <- survival::survfit(Surv(time, status) ~ sex, data = lung)
  cox <- survival::coxph(Surv(time, status) ~ age + sex, data = lung)
  nd <- data.frame(age = c(50, 70), sex = 1:2)
  models <- list(
    km = quote(as_curves(km)), events = quote(as_curves(km, events_only = TRUE)),
    common = quote(as_curves(km, grid = "common")), cox = quote(as_curves(cox, newdata = nd)),
    states = quote(as_curves(survival::survfit(Surv(etime, event) ~ 1, data = mgus_events()))),
    ranger = quote(as_curves(ranger::ranger(Surv(time, status) ~ age + sex, data = lung, num.trees = 20, seed = 1))),
    prodlim = quote(as_curves(prodlim::prodlim(Surv(time, status) ~ sex, data = lung))),
    cuminc = quote(as_curves(cmprsk::cuminc(lung$time, lung$status - 1, lung$sex)))
  )
  for (name in names(models)) {
    pkg <- intersect(c("ranger", "prodlim", "cmprsk"), all.names(models[[name]]))
    if (length(pkg) && !requireNamespace(pkg, quietly = TRUE)) next
    cv <- eval(models[[name]])
    members <- if (inherits(cv, "lumevita_curve_set")) unclass(cv) else list(cv)
    for (member in members) expect_identical(member$method, "const_surv", label = name)
  }
  # so that the model's answers come without a method: survival's quantiles and restricted means
  set <- as_curves(km)
  expect_identical(unname(unmarked(survival_quantile(set, c(0.25, 0.5, 0.75)))[!is.na(quantile(km, c(0.25, 0.5, 0.75))$quantile)]),
                   unname(quantile(km, c(0.25, 0.5, 0.75))$quantile)[!is.na(quantile(km, c(0.25, 0.5, 0.75))$quantile)])
  expect_equal(unname(restricted_mean(set, 500)[, 1]), unname(summary(km, rmean = 500)$table[, "rmean"]), tolerance = 1e-13)
  # survival's NA, where a curve never gets down to the level, is Inf here, marked as extrapolated
  q <- survival_quantile(set, 0.95)
  expect_identical(as.vector(is.na(quantile(km, 0.95)$quantile)), c(FALSE, TRUE))
  expect_identical(unname(q[, 1] == Inf), c(FALSE, TRUE))
  expect_identical(attr(q, "extrapolated"), matrix(c(2L, 1L), 1, dimnames = list("sex=2", c("row", "col"))))
})
