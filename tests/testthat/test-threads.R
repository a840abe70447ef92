# Runs each element of `codes` (lines of R) in a fresh R that loads this build
# of lumevita and can hand back a value with save_result(), all of them at
# once, each with its element of `envs` (variables as "NAME=value") set; a
# process is ended after `limit` seconds. Gives a list of those values, named
# as `codes`, each an empty list with the process's output as attribute "log"
# where nothing came back.
run_children <- function(codes, limit = 60, envs = vector("list", length(codes))) {
  skip_on_os("windows")
  skip_if(!nzchar(Sys.which("timeout")), "no timeout command")
  k <- length(codes)
  out <- replicate(k, tempfile(fileext = ".rds"))
  script <- replicate(k, tempfile(fileext = ".R"))
  log <- replicate(k, tempfile(fileext = ".log"))
  on.exit(unlink(c(out, script, log)))
  for (i in seq_len(k)) {
    writeLines(c(sprintf(".libPaths(%s)", deparse1(.libPaths())), "library(lumevita)",
                 sprintf("save_result <- function(x) saveRDS(x, %s)", deparse1(out[i])), codes[[i]]), script[i])
  }
  # one shell starts them all in the background and waits for each
  starts <- vapply(seq_len(k), function(i) {
    paste(c(envs[[i]], "timeout", limit, shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script[i]),
            ">", shQuote(log[i]), "2>&1 &"), collapse = " ")
  }, "")
  system(paste(c(starts, "wait"), collapse = "\n"))
  results <- lapply(seq_len(k), function(i) {
    if (!file.exists(out[i])) return(structure(list(), log = paste(readLines(log[i]), collapse = "\n")))
    readRDS(out[i])
  })
  setNames(results, names(codes))
}

# One child, as run_children() runs it.
run_child <- function(code, limit = 60, env = character()) {
  run_children(list(code), limit, list(env))[[1]]
}

expect_child_result <- function(res) {
  expect(length(res) > 0, paste("the child process gave nothing back:", attr(res, "log")))
}

most <- .Call(`_lumevita_max_threads`)

test_that("thread counts beyond the processors are refused, and never reach OpenMP", {
  expect_identical(names(most), "processors")
  beyond <- sprintf("`n` must be a whole number from 1 to %d (the processors), not %%s.", most)
  over <- most + 1
  cases <- list(
    list(quote(lumevita_threads(1e9)), sprintf(beyond, "1e+09")),
    list(quote(lumevita_threads(Inf)), sprintf(beyond, "Inf")),
    list(quote(lumevita_threads(over)), sprintf(beyond, over)),
    list(quote(lumevita_threads(0)), sprintf(beyond, "0")),
    list(quote(lumevita_threads(1.5)), sprintf(beyond, "1.5")),
    list(quote(lumevita_threads(NA)), sprintf(beyond, "NA")),
    list(quote(lumevita_threads("2")), sprintf(beyond, "\"2\"")),
    list(quote(lumevita_threads(c(1, 2))), sprintf(beyond, "a double vector of length 2"))
  )
  expect_argument_errors(cases)
  # the routine behind it takes too many as the processors
  old <- .Call(`_lumevita_threads`, 1e9)
  on.exit(lumevita_threads(old))
  expect_identical(lumevita_threads(), unname(most))
  expect_identical(lumevita_threads(1), unname(most))
  expect_identical(lumevita_threads(), 1L)
})

test_that("OMP_THREAD_LIMIT, OMP_NUM_THREADS and R CMD check's limit bound the threads", {
  cases <- list(
    list(env = "OMP_THREAD_LIMIT=1", default = 1L, at_most = 1L),
    list(env = "OMP_NUM_THREADS=1", default = 1L, at_most = unname(most)),
    list(env = "_R_CHECK_LIMIT_CORES_=TRUE", default = max(1L, min(2L, most %/% 2L)), at_most = unname(most))
  )
  code <- c("default <- lumevita_threads()", "lumevita_threads(.Call(lumevita:::`_lumevita_max_threads`))",
            "save_result(c(default, lumevita_threads()))")
  results <- run_children(rep(list(code), length(cases)), envs = lapply(cases, `[[`, "env"))
  for (i in seq_along(cases)) {
    expect_child_result(results[[i]])
    expect_identical(results[[i]], c(cases[[i]]$default, cases[[i]]$at_most), label = cases[[i]]$env)
  }
})

test_that("rows cut into many blocks give the bits of calls on a few rows each", {
  set.seed(61)
  n <- 2003
  grid <- sort(runif(30, 0.1, 10))
  s <- random_curves(n, 30)
  s[sample(length(s), 40)] <- NA
  # a block holds some 2 x 10^5 cells of pow or log, or 8 x 10^6 cells of cheap work
  nt <- runif(400, 0, 12)
  many <- runif(5000, 0, 12)
  h <- matrix(runif(n * 600) / 10, n)
  fine <- seq_len(600) / 60
  sh <- continuous_to_survival(h, fine, "hazard")
  # each call below is a few to hundreds of blocks of work; the parts cut the
  # rows elsewhere, some into one block each
  calls <- list(
    survival = function(rows) survival_at(s[rows, , drop = FALSE], grid, nt, "const_haz"),
    hazard = function(rows) hazard_at(s[rows, , drop = FALSE], grid, many, "const_dens"),
    density = function(rows) density_at(s[rows, , drop = FALSE], grid, nt, "const_haz"),
    plain = function(rows) c_interp_surv_mat(s[rows, , drop = FALSE], grid, sort(many), "const_surv"),
    cif = function(rows) cif_at(1 - s[rows, , drop = FALSE], grid, many),
    hazard_to_survival = function(rows) continuous_to_survival(h[rows, , drop = FALSE], fine, "hazard"),
    quantile = function(rows) survival_quantile(sh[rows, , drop = FALSE], fine, c(0.1, 0.5, 0.9), "const_haz"),
    rmst = function(rows) restricted_mean(sh[rows, , drop = FALSE], fine, c(0.5, 3, Inf), "const_haz")
  )
  few <- split(seq_len(n), cut(seq_len(n), c(0, 7, 14, 21, 333, 1000, 1001, 1500, n)))
  for (k in unique(c(1, min(2, most)))) {
    with_threads(k, for (what in names(calls)) {
      whole <- calls[[what]](seq_len(n))
      parts <- do.call(rbind, lapply(few, function(rows) calls[[what]](rows)))
      expect_identical(whole, parts, label = sprintf("%s on %d threads", what, k))
    })
  }
  # sampled times: the draws are taken in storage order, so only threads can change
  sampled <- lapply(unique(c(1, min(2, most))), function(k) with_threads(k, {
    set.seed(62)
    sample_event_times(sh[1:500, ], fine, "const_haz", size = 200)
  }))
  expect_identical(sampled[[1]], sampled[[length(sampled)]])
})

test_that("forked children compute on one thread and on two, after any OpenMP of the parent", {
  # libgomp keeps the threads of a parallel region for the next one, for every
  # user of OpenMP in the process; a child forked while they were kept, and
  # starting threads, waited for them forever (a hang is a child that gives
  # nothing back within the limit). Each case runs in the parent, on two
  # threads, right before the children are forked.
  skip_if(most < 2, "one processor")
  parents <- list()
  if (requireNamespace("data.table", quietly = TRUE)) {
    # first, while this package has run no parallel region yet
    parents$data.table <- "data.table::setDTthreads(2); invisible(data.table::frank(runif(1e5)))"
  }
  parents$lumevita <- "invisible(go())"
  code <- c(
    "s <- matrix(exp(-outer(seq(0.05, 0.2, length.out = 1000), 1:50)), 1000)",
    "go <- function() survival_at(s, 1:50, seq(0.25, 60, by = 0.25), \"const_haz\")",
    "lumevita_threads(1)",
    "whole <- go()",
    "lumevita_threads(2)   # go(): 1000 x 240 cells of pow, on 2 threads",
    "kids <- list()"
  )
  for (p in names(parents)) {
    code <- c(code, parents[[p]], sprintf(paste(
      "kids[[%s]] <- parallel::mclapply(1:2, function(i) list(threads = lumevita_threads(), one = go(),",
      "  before = lumevita_threads(2), two = go()), mc.cores = 2)"), deparse(p)))
  }
  code <- c(code,
    "multicore <- if (requireNamespace(\"future\", quietly = TRUE)) {",
    "  future::plan(future::multicore, workers = 2)",
    "  future::value(future::future(go()))",
    "}",
    "save_result(list(whole = whole, kids = kids, multicore = multicore))"
  )
  res <- run_child(code, limit = 60)
  expect_child_result(res)
  expect_named(res$kids, names(parents))
  for (p in names(parents)) {
    expect_length(res$kids[[p]], 2)
    for (kid in res$kids[[p]]) {
      expect_identical(kid$threads, 1L, label = p)
      expect_identical(kid$before, 1L, label = p)
      expect_identical(kid$one, res$whole, label = p)
      expect_identical(kid$two, res$whole, label = p)
    }
  }
  if (!is.null(res$multicore)) expect_identical(res$multicore, res$whole)
})

test_that("long computations stop soon after an interrupt, leaving nothing behind", {
  # Calls that take from half a second (on a quiet machine) to seconds, on
  # two threads or on one, in one process; right before each, the process
  # has a shell send it SIGINT 0.3 s later, and notes when the call began and
  # ended (a slow set-up, as under the sanitizers, cannot swallow the
  # signal; a signal that comes after a call that finished first is taken by
  # a wait of its own, so that it cannot end the process). Each call after
  # the first also shows that an interrupted call leaves nothing that stops
  # the next one early.
  setup <- c(
    "grid <- seq(0.1, 40, length.out = 400)",
    "s <- matrix(exp(-outer(seq(0.05, 0.2, length.out = 1000), grid)), 1000)",
    "s2 <- matrix(exp(-outer(seq(0.05, 0.2, length.out = 8000), 1:8)), 8000)",
    "s3 <- t(apply(matrix(runif(1e4 * 50, 0.97, 1), 1e4), 1, cumprod))",
    "s5 <- s3^20   # down to 1e-9 or less: every level is crossed within the grid",
    "small <- function() density_at(s2[1:50, ], 1:8, seq(0.01, 9, length.out = 70), \"const_haz\")",
    "before <- small()",
    "results <- list()"
  )
  # the summaries with thousands of probabilities or horizons: most of their
  # work is the answers, not the grid
  cases <- list(
    sample = c(min(2, most), "sample_event_times(s, grid, \"const_haz\", size = 20000)"),
    density = c(1, "density_at(s2, 1:8, seq(0.001, 9, length.out = 7000), \"const_haz\")"),
    restricted_mean = c(min(2, most), "restricted_mean(s3, 1:50, seq(1, 60, length.out = 5000), \"const_haz\")"),
    quantile = c(1, "survival_quantile(s5, 1:50, seq(0.001, 0.999, length.out = 5000), \"const_haz\")")
  )
  delay <- 0.3
  code <- setup
  for (what in names(cases)) {
    code <- c(code, "cells <- gc()[2, 1]", sprintf("lumevita_threads(%s)", cases[[what]][1]),
              sprintf("system(sprintf(\"(sleep %s; kill -INT %%d) >/dev/null 2>&1 &\", Sys.getpid()))", delay),
              "began <- Sys.time()",
              sprintf("how <- tryCatch({ %s; \"finished\" }, interrupt = function(cnd) \"interrupted\")",
                      cases[[what]][2]),
              "ended <- Sys.time()",
              sprintf("tryCatch(Sys.sleep(max(0, %s + 0.5 - as.numeric(ended - began, units = \"secs\"))), interrupt = function(cnd) NULL)", delay),
              sprintf("results$%s <- list(how = how, began = began, ended = ended, same = identical(small(), before),", what),
              "                       cells = gc()[2, 1] - cells)")
  }
  results <- run_child(c(code, "save_result(results)"))
  for (what in names(cases)) {
    res <- results[[what]]
    expect(!is.null(res), paste("the child process gave no record of", what, attr(results, "log")))
    expect_identical(res$how, "interrupted", label = what)   # the call was still running
    # within a tenth of a second on a quiet machine; a busy one gets slack
    late <- as.numeric(res$ended - res$began, units = "secs") - delay
    expect_lt(late, 0.5, label = paste(what, "seconds late"))
    expect_true(res$same, label = what)
    expect_lt(res$cells, 1e6, label = what)   # the results would be 2e7 to 5.6e7 cells
  }
})

test_that("a time limit reached inside a computation is the caller's error, leaving nothing behind", {
  # setTimeLimit() (and R.utils::withTimeout(), built on it) is an error that
  # R raises while the computation looks for an interrupt: the caller's
  # handlers get it as it is, calling handlers first, and no result or C++
  # object is left alive. Each call would take from a quarter of a second (on
  # a quiet machine) to seconds.
  set.seed(63)
  s <- t(apply(matrix(runif(1e4 * 50, 0.97, 1), 1e4), 1, cumprod))
  calls <- list(
    list(2, quote(density_at(s, 1:50, seq(0.5, 60, length.out = 2000), "const_haz"))),
    list(1, quote(c_interp_density_mat(s, 1:50, seq(0.5, 60, length.out = 2000), "const_haz"))),
    list(2, quote(restricted_mean(s, 1:50, seq(1, 60, length.out = 5000), "const_haz"))),
    list(1, quote(sample_event_times(s, 1:50, "const_haz", size = 3000)))
  )
  on.exit(setTimeLimit())
  small <- function() density_at(s[1:20, ], 1:50, c(0.5, 20, 70), "const_haz")
  before <- small()
  for (call in calls) {
    with_threads(call[[1]], {
      cells <- gc()[2, 1]
      seen <- NULL
      how <- tryCatch(withCallingHandlers({
        setTimeLimit(elapsed = 0.1, transient = TRUE)
        eval(call[[2]])
        "finished"
      }, error = function(e) seen <<- conditionMessage(e)),
      error = conditionMessage, interrupt = function(cnd) "interrupted")
      setTimeLimit()
      what <- sprintf("%s on %d thread(s)", deparse1(call[[2]]), call[[1]])
      expect_identical(how, "reached elapsed time limit", label = what)
      expect_identical(seen, how, label = what)
      expect_lt(gc()[2, 1] - cells, 1e6, label = what)   # the results would be 2e7 to 5e7 cells
      expect_identical(small(), before, label = what)
    })
  }
})
