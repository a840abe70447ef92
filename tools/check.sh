#!/usr/bin/env bash
# R CMD check --as-cran --no-manual of the built package, through rcmdcheck
# (which builds it, vignettes included, in a temporary folder). Fails on any
# ERROR or WARNING, and on any NOTE but those that say nothing of the package:
# the maintainer and "New submission" of a package not on CRAN, a URL or a
# time server this machine cannot reach, a suggested package that this R
# cannot install. Orphaned-dependency lookups read a CRAN page that is not
# served here, so they are off.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh --deb qpdf
exec Rscript - <<'R'
res <- rcmdcheck::rcmdcheck(
  ".", args = c("--as-cran", "--no-manual"), build_args = "--no-manual", error_on = "never",
  env = c("_R_CHECK_FORCE_SUGGESTS_" = "false", "_R_CHECK_ORPHANED_" = "false")
)
harmless <- paste(
  "^Maintainer: ", "^New submission$", "^unable to verify current time$",
  "\\(possibly\\) invalid URLs:|^URL: |^From: |^Status: Error$",
  "^Message: (Could not resolve host|Couldn't resolve host|Failed to connect|Timeout was reached)",
  "^Packages? suggested but not available for checking: ('[^']+' ?)+$",
  sep = "|"
)
lines <- function(note) trimws(strsplit(note, "\n")[[1]][-1])
bad <- Filter(function(note) !all(grepl(harmless, Filter(nzchar, lines(note)))), res$notes)
for (note in res$notes) cat("check: NOTE", if (note %in% bad) "" else "(tolerated)", note, "\n")
# the failing tests' output, which the summary above cuts short
for (fail in res$test_fail) cat(tail(strsplit(fail, "\n")[[1]], 80), sep = "\n")
cat(sprintf("check: %d errors, %d warnings, %d notes (%d not tolerated)\n",
            length(res$errors), length(res$warnings), length(res$notes), length(bad)))
quit(status = if (length(res$errors) + length(res$warnings) + length(bad)) 1 else 0)
R
