# The work of tools/deps.sh (see there).
repos <- c(CRAN = "https://cloud.r-project.org")
args <- commandArgs(trailingOnly = TRUE)
from_cran <- "--cran" %in% args
debs <- args[which(args == "--deb") + 1]
say <- function(...) message("deps: ", ...)

d <- read.dcf("DESCRIPTION")
fields <- intersect(c("Depends", "Imports", "LinkingTo", "Suggests", "VignetteBuilder"), colnames(d))
wanted <- setdiff(trimws(sub("\\(.*", "", unlist(strsplit(d[1, fields], ",")))), c("R", ""))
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

apt <- nzchar(Sys.which("apt-get")) && Sys.info()[["effective_user"]] == "root"
debs <- debs[!vapply(debs, have_deb, NA)]
if (apt && length(c(need, debs))) {
  Sys.setenv(DEBIAN_FRONTEND = "noninteractive")
  known <- function() system2("apt-cache", c("pkgnames", "r-cran-"), stdout = TRUE, stderr = FALSE)
  # apt's lists are renewed only when there are none or an install from them fails
  if (!length(r_debs <- known())) {
    system2("apt-get", c("update", "-qq"))
    r_debs <- known()
  }
  debs <- c(intersect(paste0("r-cran-", tolower(c(need, if (from_cran) "remotes"))), r_debs), debs)
  if (length(debs)) {
    say("from Debian: ", paste(debs, collapse = " "))
    install <- function() system2("apt-get", c("install", "-y", "-qq", "--no-install-recommends", debs))
    if (install() != 0 && system2("apt-get", c("update", "-qq")) == 0) install()
  }
}

left <- missing(wanted)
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
  if (length(failed <- c(missing(left), outdated(need)))) {
    say("could not install: ", toString(failed))
    quit(status = 1)
  }
} else if (length(left)) {
  say("not installed (CRAN only; tools/deps.sh --cran installs them, and CI does): ", toString(left))
}
