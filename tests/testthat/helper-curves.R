# Fixtures of the curves tests: two survival curves on a three-point grid,
# as curves and as cumulative incidence curves.
surv <- rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8))
times <- c(1, 2, 4)
cv <- as_curves(surv, times = times)
cif_cv <- as_curves(1 - surv, times = times, kind = "cif")

# The value of a survfit-like step function at t: 1 (or 0) before its first time.
step_at <- function(time, value, t, start = 1) stats::stepfun(time, c(start, value))(t)

mgus_events <- function() {
  m <- survival::mgus2
  m$etime <- ifelse(m$pstat == 0, m$futime, m$ptime)
  m$event <- factor(ifelse(m$pstat == 0, 2 * m$death, 1), 0:2, c("censor", "pcm", "death"))
  m
}

# A data set of a model package, without attaching the package.
dataset <- function(name, package) {
  env <- new.env()
  utils::data(list = name, package = package, envir = env)
  env[[name]]
}
