# Reads R CMD check's 00check.log (the argument) and fails on every ERROR,
# every WARNING and every NOTE but those that say nothing of the package: each
# tolerated NOTE is named by its check, and every line of it must match one of
# the patterns given for that check (or the check's function must accept it).
tolerated <- list(
  # lumevita is not on CRAN: the incoming check names the maintainer and says
  # so. A URL is let pass only when it could not be reached from this machine
  # (no host lookup, no connection, a time-out), never on an HTTP status.
  "CRAN incoming feasibility" = c(
    "^Maintainer: '[^']*'$",
    "^New submission$",
    "^Found the following \\(possibly\\) invalid URLs:$",
    "^URL: \\S+$", "^From: \\S+$", "^Status: Error$",
    "^Message: (Could not resolve host|Couldn't resolve host|Failed to connect|Couldn't connect|Timeout was reached|Connection timed out|Resolving timed out)"
  ),
  # the clock is checked against a time server this machine cannot reach
  "for future file timestamps" = "^unable to verify current time$",
  # a suggested package whose current CRAN version needs a newer R than this
  # one (tools/deps.sh skips it, and the tests that need it skip), and only
  # such packages
  "package dependencies" = function(body) {
    head <- "^Packages? suggested but not available for checking:"
    rest <- sub(head, "", body)
    if (!grepl(head, body[1]) || !all(grepl("^\\s*('[^']+'\\s*)*$", rest))) return(FALSE)
    pkgs <- gsub("'", "", unlist(regmatches(rest, gregexpr("'[^']+'", rest))))
    cran <- "https://cloud.r-project.org"
    every <- rownames(available.packages(repos = cran, filters = list()))
    usable <- rownames(available.packages(repos = cran))
    length(pkgs) > 0 && all(pkgs %in% every & !pkgs %in% usable)
  }
)

log <- readLines(commandArgs(trailingOnly = TRUE)[1], encoding = "UTF-8")
log <- gsub("[\u2018\u2019]", "'", log)
heads <- grep("^\\* ", log)
ends <- c(heads[-1] - 1, length(log))
bad <- 0
for (i in seq_along(heads)) {
  head <- log[heads[i]]
  result <- regmatches(head, regexpr("(NOTE|WARNING|ERROR)$", head))
  if (!length(result)) next
  body <- trimws(log[seq_len(ends[i] - heads[i]) + heads[i]])
  body <- body[nzchar(body) & !grepl("^Status: [0-9]+ (NOTE|WARNING|ERROR)", body)]
  check <- sub("^\\* checking (.*) \\.\\.\\. .*$", "\\1", head)
  rule <- tolerated[[check]]
  ok <- result == "NOTE" && !is.null(rule) && if (is.function(rule)) rule(body) else
    all(vapply(body, function(line) any(vapply(rule, grepl, NA, line, perl = TRUE)), NA))
  cat(if (ok) "check: tolerated: " else "check: ", head, "\n", sep = "")
  if (!ok) {
    writeLines(paste0("  ", body))
    bad <- bad + 1
  }
}
quit(status = if (bad) 1 else 0)
