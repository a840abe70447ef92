# Do two builds of lumevita give the same results, to the bit? Runs a fixed
# set of cases (random ones from a fixed seed, hostile arguments, and a few
# large matrices on 2 threads) in a separate R process per library and compares
# every result with identical(num.eq = FALSE): values with their attributes,
# errors by class, message and call, warnings by message and call, and where it
# applies .Random.seed afterwards and the matrix that c_clamp_surv clamps in place.
# Run: Rscript bench/compare-builds.R LIB_BEFORE LIB_AFTER [cases]
#   (cases: about how many random cases; 8000 by default)
# Exits with status 1 when some case differs.

script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
args <- commandArgs(TRUE)

# ---- in the child: evaluate every case with the library at hand -------------

# The scenario's data with the case's own arguments (NULL among them) in place.
data_of <- function(cs, scenarios) {
  d <- scenarios[[cs$scenario]]
  d[names(cs$args)] <- cs$args
  d
}

if (identical(args[1], "--child")) {
  suppressPackageStartupMessages(library(lumevita, lib.loc = args[2]))
  # The summaries' routines on their own: in the namespace of older builds,
  # in the tests' helper since.
  ns <- asNamespace("lumevita")
  if (exists("c_surv_quantile_mat", ns, inherits = FALSE)) {
    survival_quantile_routine <- ns$c_surv_quantile_mat
    restricted_mean_routine <- ns$c_surv_rmst_mat
    sample_event_times_routine <- ns$c_surv_sample_mat
  } else {
    sys.source(file.path(dirname(dirname(script)), "tests", "testthat", "helper-summaries.R"), globalenv())
  }
  input <- readRDS(args[3])
  run <- function(cs) {
    env <- list2env(unserialize(serialize(data_of(cs, input$scenarios), NULL)), parent = globalenv())
    lumevita_threads(cs$threads)
    if (!is.null(cs$seed)) set.seed(cs$seed)
    warnings <- list()
    value <- withCallingHandlers(
      tryCatch(eval(cs$expr, env), error = function(e)
        list(error = class(e), message = conditionMessage(e), call = conditionCall(e))),
      warning = function(w) {
        warnings[[length(warnings) + 1]] <<- list(message = conditionMessage(w), call = conditionCall(w))
        invokeRestart("muffleWarning")
      })
    out <- list(value = value, warnings = warnings)
    if (!is.null(cs$seed)) out$seed <- .Random.seed
    if (!is.null(cs$after)) out$after <- env[[cs$after]]
    out
  }
  t0 <- proc.time()[["elapsed"]]
  results <- lapply(input$cases, run)
  saveRDS(list(path = getNamespaceInfo("lumevita", "path"), results = results,
               seconds = proc.time()[["elapsed"]] - t0), args[4], compress = FALSE)
  quit(save = "no")
}

if (length(args) < 2) stop("usage: Rscript bench/compare-builds.R LIB_BEFORE LIB_AFTER [cases]")
libs <- normalizePath(args[1:2], mustWork = TRUE)
wanted <- if (length(args) >= 3) as.integer(args[3]) else 8000L

# ---- the cases ---------------------------------------------------------------

set.seed(20240611)
chance <- function(p) runif(1) < p
pick <- function(x) x[[sample.int(length(x), 1)]]

grid <- function(T) {
  if (T == 0) return(numeric(0))
  t <- switch(sample(3, 1), cumsum(runif(T, 0.1, 2)), as.numeric(seq_len(T)), cumsum(rexp(T)) * 100)
  if (chance(0.3)) t <- c(0, t)[seq_len(T)]
  t
}

# Survival rows from discrete hazards: exact repeats, tiny drops, drops to 0.
survival <- function(n, T) {
  h <- matrix(runif(n * T, 0, pick(c(0.02, 0.2, 0.6))), n, T)
  h[runif(n * T) < 0.15] <- 0
  h[runif(n * T) < 0.05] <- 1e-15
  h[runif(n * T) < 0.03] <- 1
  s <- h
  for (j in seq_len(T)) s[, j] <- (if (j == 1) 1 else s[, j - 1]) * (1 - h[, j])
  s[runif(n * T) < 0.03] <- 1 - 1e-15
  s
}

sprinkle <- function(m, p) {
  k <- runif(length(m)) < p
  m[k] <- sample(c(NA, NaN), sum(k), replace = TRUE)
  m
}

with_names <- function(m) {
  if (chance(0.4) && nrow(m)) rownames(m) <- paste0("r", sample(nrow(m), replace = chance(0.2)))
  if (chance(0.3) && ncol(m)) colnames(m) <- paste0("t", seq_len(ncol(m)))
  if (chance(0.1) && !is.null(dimnames(m))) names(dimnames(m)) <- c("subject", "time")
  m
}

new_times_for <- function(times, M) {
  top <- if (length(times)) max(times) * 1.3 else 5
  pool <- c(0, 0, Inf, NA, NaN, times, times, runif(8, 0, top), if (chance(0.05)) -1)
  nt <- sample(pool, M, replace = TRUE)
  if (chance(0.5)) sort(nt, na.last = TRUE) else nt
}

# One matrix of each kind on one grid, with the arguments the calls share.
scenario <- function(n = sample(0:40, 1), T = sample(0:12, 1), p_na = pick(c(0, 0, 0.02, 0.1)),
                     M = sample(0:15, 1), valid = FALSE) {
  times <- grid(T)
  surv <- survival(n, T)
  if (T && times[1] == 0 && (valid || chance(0.8))) surv[, 1] <- 1
  if (!valid && chance(0.05) && length(surv)) surv[sample(length(surv), 1)] <- runif(1, 0, 1.5)
  surv <- with_names(sprinkle(surv, p_na))
  rough <- surv + sample(c(0, 0, 1e-9, -1e-9, 1e-7, 0.2, -0.05), length(surv), replace = TRUE)
  haz <- with_names(sprinkle(matrix(runif(n * T, 0, pick(c(0.05, 0.5, 1.2))), n, T), p_na))
  x <- if (chance(0.2)) as.data.frame(surv) else surv
  taus <- c(0, Inf, times, runif(4, 0, if (T) max(times) * 1.3 else 3))
  list(surv = surv, x = x, cif = 1 - surv, rough = rough, haz = haz, dens = haz / max(T, 1),
       times = times, new_times = new_times_for(times, M),
       probs = sample(c(0, 1, 0.5, 0.5, runif(4)), sample(0:5, 1), replace = TRUE),
       tau = sample(taus, sample(0:5, 1), replace = TRUE), size = sample(0:3, 1))
}

methods <- c("const_surv", "const_dens", "const_haz")
keys <- c(surv = "survival", prob = "probability", dens = "density", cdf = "cdf", cif = "cif", haz = "hazard")

# The calls made on every scenario; `method`, `type`, `trap` and the numbers
# of clamping are arguments of the case. Where a call samples, `seed` is set.
calls <- function() {
  q <- function(e, ...) list(expr = e, args = list(...))
  out <- list()
  add <- function(...) out[[length(out) + 1]] <<- q(...)
  for (type in names(keys)) {
    add(quote(lumevita:::c_assert_prob_matrix(mat, type)), mat = NULL, type = type)
    add(quote(is_prob_matrix(x, type)), type = keys[[type]])
  }
  add(quote(lumevita:::c_clamp_surv(rough, eps, tol)), eps = pick(c(1e-12, 0, 0.01)), tol = pick(c(1e-6, 0, 1e-9)))
  add(quote(clamp_survival(rough, eps, tol)), eps = pick(c(1e-12, 0, 0.01)), tol = pick(c(1e-6, 0, 1e-9)))
  add(quote(lumevita:::c_interp_cif_mat(cif, times, new_times)))
  add(quote(cif_at(cif, times, new_times)))
  add(quote(cif_at(as_curves(cif, times = times, kind = "cif"), new_times)))
  add(quote(survival_at(x, times, new_times)))
  for (method in methods) {
    for (f in c("surv", "hazard", "density")) {
      routine <- call(":::", quote(lumevita), as.name(paste0("c_interp_", f, "_mat")))
      add(as.call(list(routine, quote(surv), quote(times), quote(new_times), quote(method))), method = method)
    }
    add(quote(survival_at(x, times, new_times, method)), method = method)
    add(quote(hazard_at(x, times, new_times, method)), method = method)
    add(quote(density_at(x, times, new_times, method)), method = method)
    add(quote(survival_at(as_curves(x, times = times), new_times, method)), method = method)
    add(quote(hazard_at(as_curves(x, times = times), new_times, method)), method = method)
    add(quote(density_at(as_curves(x, times = times), new_times, method)), method = method)
    add(quote(survival_quantile_routine(surv, times, probs, method)), method = method)
    add(quote(restricted_mean_routine(surv, times, tau, method)), method = method)
    add(quote(sample_event_times_routine(surv, times, size, method)), method = method)
    add(quote(survival_quantile(x, times, probs, method)), method = method)
    add(quote(restricted_mean(x, times, tau, method)), method = method)
    add(quote(sample_event_times(x, times, method, size)), method = method)
    add(quote(survival_quantile(as_curves(x, times = times), probs, method)), method = method)
    add(quote(restricted_mean(as_curves(x, times = times), tau, method)), method = method)
    add(quote(sample_event_times(as_curves(x, times = times), method, size)), method = method)
  }
  add(quote(is_prob_matrix(as_curves(x, times = times))))
  add(quote(is_prob_matrix(as_curves(cif, times = times, kind = "cif"))))
  add(quote(clamp_survival(as_curves(x, times = times))))
  add(quote(lumevita:::c_disc_haz_to_surv_mat(haz)))
  add(quote(lumevita:::c_disc_dens_to_surv_mat(dens)))
  add(quote(discrete_to_survival(haz, "hazard")))
  add(quote(discrete_to_survival(dens, "density")))
  for (trap in c(FALSE, TRUE)) {
    add(quote(lumevita:::c_cont_haz_to_surv_mat(haz, times, trap)), trap = trap)
    add(quote(lumevita:::c_cont_dens_to_surv_mat(dens, times, trap)), trap = trap)
    add(quote(continuous_to_survival(haz, times, "hazard", trap)), trap = trap)
    add(quote(continuous_to_survival(dens, times, "density", trap)), trap = trap)
  }
  out
}

cases <- list()
scenarios <- list()
add_scenario <- function(s, threads = 1L) {
  scenarios[[length(scenarios) + 1]] <<- s
  for (cl in calls()) {
    if (identical(names(cl$args)[1], "mat")) cl$args$mat <- s[[pick(c("surv", "cif", "haz", "rough"))]]
    cs <- list(scenario = length(scenarios), expr = cl$expr, args = cl$args, threads = threads)
    f <- deparse(cl$expr[[1]])
    if (grepl("sample", f)) cs$seed <- sample.int(1e6, 1)
    if (grepl("clamp", f)) cs$after <- "rough"
    cases[[length(cases) + 1]] <<- cs
  }
}

while (length(cases) < wanted) add_scenario(scenario())
n_random <- length(cases)

# Hostile arguments, one at a time, on a small valid scenario.
s <- scenario(n = 4, T = 5, p_na = 0)
s$new_times <- c(0, 2.5, Inf, NA)
s$probs <- c(0.25, 0.5)
s$tau <- c(1, Inf)
s$size <- 2
scenarios[[length(scenarios) + 1]] <- s
bad_any <- list("a", list(1, 2), NULL, 1:3, TRUE, NA, 1i, as.raw(1), numeric(0), c(0.5, 1, 2), -1, 1e308)
bad <- list(
  mat = c(bad_any, list(matrix(1:20, 4), matrix(TRUE, 4, 5), matrix(0.5 + 1i, 4, 5), matrix(as.raw(1), 4, 5),
                        matrix(c(1, NA, 0.5, 2), 4, 5), matrix(numeric(0), 0, 0), matrix(0.5, 4, 7),
                        matrix(0.5, 4, 2), data.frame(a = 1:4 / 5), 1:20 / 20, list(matrix(0.5, 4, 5)))),
  times = c(bad_any, list(1:5, c(5, 4, 3, 2, 1), c(1, 2, NA, 4, 5), c(-1, 1:4), c(1, 1, 2, 3, 4), 1:6, c(0, Inf, 1, 2, 3),
                          matrix(1:5, 1), as.complex(1:5), as.raw(1:5), c(TRUE, TRUE, FALSE, TRUE, TRUE))),
  new_times = c(bad_any, list(c(-1, 2), c(NaN, NA), c(NA, NA), matrix(1:4, 2), as.complex(1:3))),
  method = list("bad", "Const_surv", "const", "", NA_character_, c("const_surv", "const_haz"), 1, NULL,
                character(0), list("const_surv"), TRUE, factor("const_surv")),
  type = list("bad", "Surv", "survival", "", NA_character_, c("surv", "cdf"), 1, NULL, character(0), list("surv")),
  eps = bad_any, tol = bad_any, trapezoid = bad_any, probs = bad_any, tau = bad_any,
  size = c(bad_any, list(2.5, -1, 1e10, NA_real_, 3L)))
good <- list(mat = s$surv, times = s$times, new_times = s$new_times, method = "const_dens", type = "surv",
             eps = 1e-12, tol = 1e-6, trapezoid = TRUE, probs = s$probs, tau = s$tau, size = 2)
signatures <- list(
  c_assert_prob_matrix = c("mat", "type"), c_clamp_surv = c("mat", "eps", "tol"),
  c_interp_cif_mat = c("mat", "times", "new_times"),
  c_interp_density_mat = c("mat", "times", "new_times", "method"),
  c_interp_hazard_mat = c("mat", "times", "new_times", "method"),
  c_interp_surv_mat = c("mat", "times", "new_times", "method"),
  c_disc_dens_to_surv_mat = "mat", c_disc_haz_to_surv_mat = "mat",
  c_cont_dens_to_surv_mat = c("mat", "times", "trapezoid"), c_cont_haz_to_surv_mat = c("mat", "times", "trapezoid"),
  survival_quantile_routine = c("mat", "times", "probs", "method"),
  restricted_mean_routine = c("mat", "times", "tau", "method"),
  sample_event_times_routine = c("mat", "times", "size", "method"),
  is_prob_matrix = c("mat", "type"), clamp_survival = c("mat", "eps", "tol"),
  cif_at = c("mat", "times", "new_times"), survival_at = c("mat", "times", "new_times", "method"),
  hazard_at = c("mat", "times", "new_times", "method"), density_at = c("mat", "times", "new_times", "method"),
  discrete_to_survival = c("mat", "method"), continuous_to_survival = c("mat", "times", "method", "trapezoid"),
  survival_quantile = c("mat", "times", "probs", "method"), restricted_mean = c("mat", "times", "tau", "method"),
  sample_event_times = c("mat", "times", "method", "size"))
for (f in names(signatures)) {
  sig <- signatures[[f]]
  fun <- if (startsWith(f, "c_")) call(":::", quote(lumevita), as.name(f)) else as.name(f)
  expr <- as.call(c(fun, lapply(sig, as.name)))
  base <- good[sig]
  if (f == "is_prob_matrix") base$type <- "survival"
  if (f %in% c("discrete_to_survival", "continuous_to_survival")) base$method <- "hazard"
  for (a in sig) {
    for (v in bad[[a]]) {
      argv <- base
      argv[a] <- list(v)
      cs <- list(scenario = length(scenarios), expr = expr, args = argv, threads = 1L)
      if (grepl("sample", f)) cs$seed <- 1L
      if (grepl("clamp", f)) cs$after <- "mat"
      cases[[length(cases) + 1]] <- cs
    }
  }
}
n_hostile <- length(cases) - n_random

# Large matrices, on 2 threads: one clean, one with missing values and names.
set.seed(7)
add_scenario(scenario(n = 5000, T = 50, p_na = 0, M = 120, valid = TRUE), threads = 2L)
add_scenario(scenario(n = 5000, T = 50, p_na = 0.01, M = 120, valid = TRUE), threads = 2L)
n_large <- length(cases) - n_random - n_hostile

# ---- run both libraries and compare -----------------------------------------

# outside the session's own temporary folder, so that it can outlive the session
dir <- tempfile("compare-builds-", tmpdir = dirname(tempdir()))
dir.create(dir)
input <- file.path(dir, "cases.rds")
saveRDS(list(scenarios = scenarios, cases = cases), input, compress = FALSE)
outputs <- file.path(dir, c("before.rds", "after.rds"))
rscript <- file.path(R.home("bin"), "Rscript")
for (k in 1:2) {
  status <- system2(rscript, c("--vanilla", shQuote(script), "--child", shQuote(libs[k]), input, outputs[k]),
                    env = paste0("R_LIBS=", shQuote(libs[k])))
  if (status != 0 || !file.exists(outputs[k])) stop("the run with ", libs[k], " failed")
}
runs <- lapply(outputs, readRDS)
for (k in 1:2) {
  cat(sprintf("%s: lumevita from %s, %.1f s\n", c("before", "after")[k], runs[[k]]$path, runs[[k]]$seconds))
  if (!startsWith(runs[[k]]$path, libs[k])) stop("lumevita was not loaded from ", libs[k])
}

same <- mapply(identical, runs[[1]]$results, runs[[2]]$results, MoreArgs = list(num.eq = FALSE))
cat(sprintf("(%d random, %d hostile, %d large on 2 threads)\n", n_random, n_hostile, n_large))
cat(sprintf("%d cases: %d identical, %d different\n", length(same), sum(same), sum(!same)))
if (any(!same)) print(table(differing = vapply(cases[!same], function(cs) deparse(cs$expr[[1]]), "")))

short <- function(x) {
  if (is.matrix(x) || is.data.frame(x)) return(sprintf("<%s %d x %d>", class(x)[1], nrow(x), ncol(x)))
  text <- paste(deparse(x, control = "digits17"), collapse = " ")
  if (nchar(text) > 120) paste0(substr(text, 1, 117), "...") else text
}
for (k in head(which(!same), 10)) {
  cs <- cases[[k]]
  data <- data_of(cs, scenarios)
  data <- data[intersect(all.vars(cs$expr), names(data))]
  cat(sprintf("\ncase %d: %s\n  with %s\n", k, paste(deparse(cs$expr), collapse = " "),
              paste(names(data), vapply(data, short, ""), sep = " = ", collapse = ", ")))
  a <- runs[[1]]$results[[k]]
  b <- runs[[2]]$results[[k]]
  for (what in union(names(a), names(b))) {
    if (!identical(a[[what]], b[[what]], num.eq = FALSE)) {
      how <- all.equal(a[[what]], b[[what]], tolerance = 0)
      if (isTRUE(how)) how <- "equal by ==, different bits (-0 and 0?)"
      cat(sprintf("  %s differs: %s\n", what, paste(head(how, 3), collapse = "; ")))
    }
  }
}
if (any(!same)) {
  cat("\ncases and results kept in", dir, "\n")
  quit(save = "no", status = 1)
}
unlink(dir, recursive = TRUE)
