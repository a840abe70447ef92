# The speed of two builds of lumevita, side by side: runs bench/speed.R and
# bench/exported.R with each library in turn (before, after, before, after),
# each script in its own R process, and prints for every row of their tables
# the ratio each build got (the mean over its runs) and the difference. The
# ratios are speed.R's "vs floor" and exported.R's "time / routine's time";
# speed.R's milliseconds, and those of its floors, follow as rows "(ms)", and
# so do the exported functions' own milliseconds.
# "spread" is the largest gap between two runs of the same build: the noise.
# Run: Rscript bench/side-by-side.R LIB_BEFORE LIB_AFTER [quick]
#   (with bench and Rcpp installed). A full run alternates twice with 7 rounds
#   per measurement, about 6 minutes on 2 cores; `quick` alternates once with
#   3 rounds, about 2 minutes. BENCH_ALTERNATIONS in the environment sets
#   another number of alternations (more, on a busy machine).

args <- commandArgs(TRUE)
if (length(args) < 2) stop("usage: Rscript bench/side-by-side.R LIB_BEFORE LIB_AFTER [quick]")
libs <- c(before = normalizePath(args[1], mustWork = TRUE), after = normalizePath(args[2], mustWork = TRUE))
quick <- identical(args[3], "quick")
alternations <- as.integer(Sys.getenv("BENCH_ALTERNATIONS", if (quick) 1 else 2))
rounds <- if (quick) 3 else 7
dir <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])))
rscript <- file.path(R.home("bin"), "Rscript")
out <- tempfile("side-by-side-", tmpdir = dirname(tempdir()))   # kept after the run
dir.create(out)

for (build in names(libs)) {
  path <- system2(rscript, c("-e", shQuote("cat(find.package('lumevita'))")), stdout = TRUE,
                  env = paste0("R_LIBS=", shQuote(libs[[build]])))
  if (!startsWith(path, libs[[build]])) stop("lumevita is not found in ", libs[[build]])
}

# The rows of a script's table: speed.R's "vs floor" and its milliseconds
# (and those of the floors), exported.R's "time / routine's time".
parse <- function(lines, script) {
  cells <- lapply(strsplit(grep("^\\|", lines, value = TRUE), "|", fixed = TRUE), trimws)
  name <- vapply(cells, `[`, "", 2)
  number <- function(col) suppressWarnings(as.numeric(vapply(cells, `[`, "", col)))
  rows <- if (script == "speed") {
    floors <- Filter(length, regmatches(lines, regexec("^floor ([0-9.]+) ms \\(n x M\\), ([0-9.]+) ms", lines)))
    floors <- if (length(floors)) as.numeric(floors[[1]][2:3])
    data.frame(row = c(name, sprintf("%s (ms)", name), if (length(floors)) c("floor n x M (ms)", "floor n x T (ms)")),
               value = c(number(4), number(3), floors))
  } else {
    data.frame(row = c(name, sprintf("%s (ms)", name)), value = c(number(3), number(6)))
  }
  rows[!is.na(rows$value), ]
}

runs <- list()
t0 <- Sys.time()
for (k in seq_len(alternations)) {
  for (build in names(libs)) {
    for (script in c("speed", "exported")) {
      file <- file.path(out, sprintf("%s-%s-%d.txt", script, build, k))
      cat(sprintf("[%5.0f s] %s.R with %s (%d/%d)\n", as.numeric(Sys.time() - t0, units = "secs"),
                  script, build, k, alternations))
      status <- system2(rscript, file.path(dir, paste0(script, ".R")), stdout = file, stderr = file,
                        env = c(paste0("R_LIBS=", shQuote(libs[[build]])), paste0("BENCH_ROUNDS=", rounds)))
      if (status != 0) cat("  failed (status", status, "); see", file, "\n")
      rows <- parse(readLines(file), script)
      if (nrow(rows)) runs[[length(runs) + 1]] <- data.frame(script = script, rows, build = build, run = k)
    }
  }
}
runs <- do.call(rbind, runs)
cat(sprintf("\n%d run(s) per build, %d rounds per measurement, %.1f minutes; outputs in %s\n\n",
            alternations, rounds, as.numeric(Sys.time() - t0, units = "mins"), out))

rows <- unique(runs[c("script", "row")])
mean_of <- function(s, r, b) mean(runs$value[runs$script == s & runs$row == r & runs$build == b])
spread_of <- function(s, r) {
  if (alternations == 1) return(NA)
  max(sapply(names(libs), function(b) {
    x <- runs$value[runs$script == s & runs$row == r & runs$build == b]
    if (length(x)) max(x) - min(x) else NA
  }))
}
cat(sprintf("| %-8s | %-34s | %7s | %7s | %7s | %7s | %7s |\n", "script", "row", "before", "after",
            "after-b", "change", "spread"))
cat("|----------|------------------------------------|--------:|--------:|--------:|--------:|--------:|\n")
for (i in seq_len(nrow(rows))) {
  s <- rows$script[i]
  r <- rows$row[i]
  b <- mean_of(s, r, "before")
  a <- mean_of(s, r, "after")
  cat(sprintf("| %-8s | %-34s | %7.3f | %7.3f | %+7.3f | %+6.1f%% | %7.3f |\n",
              s, r, b, a, a - b, 100 * (a / b - 1), spread_of(s, r)))
}
