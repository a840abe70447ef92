# The work of tools/deps.sh (see there): installs the R packages asked for
# that are missing, with every missing package they need (Depends, Imports,
# LinkingTo, recursively, as CRAN's index lists them), from Debian's r-cran-*
# packages in one apt call where apt is usable, and the rest from CRAN.
cran <- c(CRAN = "https://cloud.r-project.org")
args <- commandArgs(trailingOnly = TRUE)

say <- function(...) message(paste0("deps: ", ..., collapse = "\n"))
flag <- function(name) {
  hit <- args == name
  args <<- args[!hit]
  any(hit)
}
no_apt <- flag("--no-apt")
from_description <- flag("--description")
debs_wanted <- character(0)
while (length(i <- match("--deb", args)) && !is.na(i)) {
  if (i == length(args)) stop("--deb needs the name of a Debian package")
  debs_wanted <- c(debs_wanted, args[i + 1])
  args <- args[-c(i, i + 1)]
}
if (any(startsWith(args, "-"))) stop("unknown option ", args[startsWith(args, "-")][1])

# Package names of dependency fields such as "R (>= 3.5.0), Rcpp (>= 1.0.7)".
field_names <- function(x) {
  x <- unlist(strsplit(x[!is.na(x)], ","))
  x <- trimws(sub("\\(.*", "", x))
  setdiff(x[nzchar(x)], "R")
}
wanted <- args
if (from_description) {
  fields <- c("Depends", "Imports", "LinkingTo", "Suggests", "VignetteBuilder")
  d <- read.dcf("DESCRIPTION")
  wanted <- c(wanted, field_names(d[1, intersect(fields, colnames(d))]))
}
wanted <- unique(wanted)

installed <- function() .packages(all.available = TRUE)
# The missing packages among pkgs and, recursively, among what they need. The
# recursion stops at installed packages: what CRAN's current version of an
# installed package would need is not asked for.
missing_closure <- function(pkgs, db, have = installed()) {
  out <- character(0)
  todo <- setdiff(pkgs, have)
  while (length(todo)) {
    out <- c(out, todo)
    below <- tools::package_dependencies(intersect(todo, rownames(db)), db = db,
                                         which = c("Depends", "Imports", "LinkingTo"))
    todo <- setdiff(unlist(below, use.names = FALSE), c(out, have))
  }
  out
}
deb_installed <- function(debs) {
  status <- vapply(debs, function(p) {
    out <- suppressWarnings(system2("dpkg-query", c("-W", "-f='${Status}'", p),
                                    stdout = TRUE, stderr = FALSE))
    length(out) > 0 && grepl("install ok installed", out[1], fixed = TRUE)
  }, NA)
  debs[status]
}

missing <- setdiff(wanted, installed())
debs_missing <- setdiff(debs_wanted, deb_installed(debs_wanted))
if (!length(missing) && !length(debs_missing)) quit(status = 0)

apt <- !no_apt && nzchar(Sys.which("apt-get")) && Sys.info()[["effective_user"]] == "root"
failed <- character(0)
skipped <- character(0)
need <- character(0)

if (length(missing)) {
  # CRAN's index leaves out what needs a newer R than this one; the unfiltered
  # index tells such packages from names CRAN does not have.
  every <- available.packages(repos = cran, filters = list())
  usable <- available.packages(repos = cran)
  need <- missing_closure(missing, every)
  unknown <- setdiff(need, rownames(every))
  if (length(unknown)) {
    say("not on CRAN: ", toString(unknown))
    failed <- c(failed, unknown)
  }
}

if (apt && (length(need) || length(debs_missing))) {
  Sys.setenv(DEBIAN_FRONTEND = "noninteractive")
  log <- tempfile("apt")
  apt_get <- function(...) system2("apt-get", c(...), stdout = log, stderr = log)
  r_debs <- function() system2("apt-cache", c("pkgnames", "r-cran-"), stdout = TRUE, stderr = FALSE)
  # The package lists are read first and renewed only when there are none or
  # an install from them fails: a stable release adds no packages, and each
  # run would otherwise wait on apt-get update for what Debian lacks.
  known <- r_debs()
  if (!length(known)) {
    apt_get("update", "-qq")
    known <- r_debs()
  }
  cran_debs <- paste0("r-cran-", tolower(need))
  debs <- c(cran_debs[cran_debs %in% known], debs_missing)
  if (length(debs)) {
    say("from Debian: ", paste(debs, collapse = " "))
    install <- function() apt_get("install", "-y", "-qq", "--no-install-recommends", debs)
    status <- install()
    if (status != 0) {
      apt_get("update", "-qq")
      status <- install()
    }
    if (status != 0) {
      say("apt-get install failed:")
      writeLines(tail(readLines(log), 20), stderr())
    }
  }
}
debs_left <- setdiff(debs_missing, deb_installed(debs_missing))
if (length(debs_left)) {
  say("Debian packages not installed: ", toString(debs_left),
      if (no_apt) " (--no-apt)" else if (!apt) " (apt-get is usable only as root)")
  failed <- c(failed, debs_left)
}

if (length(need)) {
  # anew: what apt installed stops the recursion, and Debian's version of a
  # package may need less than CRAN's
  rest <- setdiff(missing_closure(missing, every), failed)
  # Not in this R's index: the current version needs a newer R (CRAN's
  # archive of older versions is not served here), or another platform.
  too_new <- setdiff(rest, rownames(usable))
  if (length(too_new)) {
    dep <- every[too_new, "Depends"]
    r_req <- ifelse(grepl("R *\\(>=", dep), sub(".*R *\\(>= *([^)]*)\\).*", "\\1", dep), NA)
    why <- ifelse(is.na(r_req), "is not for this platform",
                  sprintf("needs R >= %s, this is R %s", r_req, getRversion()))
    say(sprintf("%s %s %s: skipped", too_new, every[too_new, "Version"], why))
    # nor can what needs such a package
    have <- installed()
    blocked <- rest[vapply(rest, function(p) any(missing_closure(p, every, have) %in% too_new), NA)]
    blocked <- setdiff(blocked, too_new)
    if (length(blocked)) say("skipped, as they need those: ", toString(blocked))
    skipped <- c(too_new, blocked)
    # only what the packages left still need
    rest <- intersect(setdiff(rest, skipped), missing_closure(setdiff(missing, skipped), every, have))
  }
  if (length(rest)) {
    say("from CRAN: ", paste(rest, collapse = " "))
    install.packages(rest, repos = cran, Ncpus = 2, dependencies = NA)
  }
  left <- setdiff(rest, installed())
  if (length(left)) {
    say("could not install: ", toString(left))
    failed <- c(failed, left)
  }
}
quit(status = if (length(failed)) 1 else 0)
