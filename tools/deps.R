# The work of tools/deps.sh (see there).
repos <- c(CRAN = "https://cloud.r-project.org")
args <- commandArgs(trailingOnly = TRUE)
from_cran <- "--cran" %in% args
needed_only <- "--needed" %in% args
debs <- args[which(args == "--deb") + 1]
say <- function(...) message("deps: ", ...)
fail <- function(...) {
  say(...)
  quit(status = 1)
}

d <- read.dcf("DESCRIPTION")
packages_of <- function(fields) {
  fields <- intersect(fields, colnames(d))
  setdiff(trimws(sub("\\(.*", "", unlist(strsplit(d[1, fields], ",")))), c("R", ""))
}
# What installing the package needs, and (unless --needed) what its tests,
# vignette and examples use.
required <- packages_of(c("Depends", "Imports", "LinkingTo"))
wanted <- if (needed_only) required else packages_of(c("Depends", "Imports", "LinkingTo", "Suggests", "VignetteBuilder"))
missing <- function(pkgs) pkgs[!nzchar(vapply(pkgs, function(p) system.file(package = p), ""))]
have_deb <- function(deb) {
  status <- suppressWarnings(system2("dpkg-query", c("-W", "-f='${Status}'", deb),
                                     stdout = TRUE, stderr = FALSE))
  length(status) > 0 && grepl("install ok installed", status[1], fixed = TRUE)
}

# With --cran, the packages CRAN alone has are built from source; what they
# need comes from Debian where it can, so the closure is asked for first.
cran_db <- if (from_cran && length(missing(wanted))) available.packages(repos = repos)
need <- missing(wanted)
if (!is.null(cran_db)) {
  deps <- tools::package_dependencies(intersect(need, rownames(cran_db)), db = cran_db,
                                      which = c("Depends", "Imports", "LinkingTo"), recursive = TRUE)
  need <- unique(c(need, missing(unlist(deps, use.names = FALSE))))
}
# Installed packages older than what the CRAN packages to be installed ask for
# (censored needs a newer survival than R 4.2 ships) are installed anew.
outdated <- function(pkgs) {
  req <- cran_db[intersect(pkgs, rownames(cran_db)), c("Depends", "Imports", "LinkingTo")]
  req <- trimws(gsub("\\s+", " ", unlist(strsplit(req[!is.na(req)], ","))))
  req <- req[grepl(">=", req, fixed = TRUE)]
  name <- trimws(sub("\\(.*", "", req))
  at_least <- sub(".*>= *([^) ]*).*", "\\1", req)
  old <- vapply(seq_along(req), function(k) {
    name[k] != "R" && nzchar(system.file(package = name[k])) &&
      utils::packageVersion(name[k]) < package_version(at_least[k])
  }, NA)
  unique(name[old])
}

# Debian's packages that apt's lists offer, of those asked for. Packages that
# are installed but no longer (or not yet) in the lists do not count: a new
# machine has its recommended r-cran-* packages and empty lists.
in_lists <- function(pkgs) {
  if (!length(pkgs)) return(character(0))
  out <- suppressWarnings(system2("apt-cache", c("madison", pkgs), stdout = TRUE, stderr = FALSE))
  intersect(pkgs, trimws(sub("\\|.*", "", out)))
}
# How old apt's lists are, in hours (Inf when there are none).
lists_age <- function() {
  files <- Sys.glob("/var/lib/apt/lists/*Release")
  if (!length(files)) return(Inf)
  as.numeric(difftime(Sys.time(), max(file.mtime(files)), units = "hours"))
}

apt <- nzchar(Sys.which("apt-get")) && Sys.info()[["effective_user"]] == "root"
debs <- debs[!vapply(debs, have_deb, NA)]
apt_failed <- character(0)
if (apt && length(c(need, debs))) {
  Sys.setenv(DEBIAN_FRONTEND = "noninteractive")
  asked <- c(paste0("r-cran-", tolower(c(need, if (from_cran) "remotes"))), debs)
  # Lists that lack a wanted package are renewed, unless they are recent: a
  # package Debian does not have (the CRAN-only ones) is not in fresh lists
  # either.
  started <- proc.time()[["elapsed"]]
  if (length(setdiff(asked, in_lists(asked))) && lists_age() > 1) {
    say("renewing apt's package lists")
    if (system2("apt-get", c("update", "-qq")) != 0) say("apt-get update failed")
  }
  from_debian <- in_lists(asked)
  if (length(missing_debs <- setdiff(debs, from_debian))) fail("not in Debian's lists: ", toString(missing_debs))
  if (length(from_debian)) {
    say("from Debian: ", paste(from_debian, collapse = " "))
    install <- function() system2("apt-get", c("install", "-y", "-qq", "--no-install-recommends", from_debian))
    if (install() != 0 && (system2("apt-get", c("update", "-qq")) != 0 || install() != 0)) {
      apt_failed <- from_debian[!vapply(from_debian, have_deb, NA)]
    }
    say(sprintf("apt took %.0f s (lists and packages)", proc.time()[["elapsed"]] - started))
  }
}
if (length(apt_failed)) fail("apt could not install: ", toString(apt_failed))

# Without apt (not root, or not Debian), what installing the package needs
# comes from CRAN, into the user's library.
left <- missing(wanted)
if (!apt && !from_cran && length(hard <- intersect(left, required))) {
  lib <- Sys.getenv("R_LIBS_USER")
  if (file.access(.libPaths()[1], 2) != 0 && nzchar(lib)) {
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    .libPaths(lib)
  }
  say("from CRAN: ", paste(hard, collapse = " "))
  utils::install.packages(hard, repos = repos, lib = .libPaths()[1], Ncpus = 2)
  left <- missing(wanted)
}
if (from_cran && length(left)) {
  if (!requireNamespace("remotes", quietly = TRUE)) install.packages("remotes", repos = repos)
  # CRAN's index for this R leaves out packages whose current version needs a
  # newer R (its archive of older versions is not served here): they are
  # skipped, and so are the tests that need them.
  too_new <- setdiff(left, rownames(cran_db))
  if (length(too_new)) say("not installable on R ", getRversion(), " from CRAN: ", toString(too_new), ": skipped")
  left <- setdiff(left, too_new)
  upgrade <- character(0)
  while (length(more <- setdiff(outdated(c(need, upgrade)), upgrade))) upgrade <- c(upgrade, more)
  left <- union(left, upgrade)
  if (length(left)) {
    say("from CRAN: ", paste(left, collapse = " "))
    remotes::install_cran(left, repos = repos, upgrade = "never", dependencies = NA, Ncpus = 2)
  }
  if (length(failed <- c(missing(left), outdated(need)))) fail("could not install: ", toString(failed))
}
if (length(hard <- missing(required))) {
  fail("could not install what lumevita needs: ", toString(hard),
       if (!apt) " (as root, apt installs Debian's packages)")
}
if (length(left <- missing(wanted))) {
  say("not installed (tools/deps.sh --cran installs them from CRAN; the tests that need them skip): ",
      toString(left))
}
