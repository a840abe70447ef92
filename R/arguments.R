# Argument checks of the exported functions. Each error names the argument,
# says what was expected and carries the class "lumevita_argument_error" and
# the call of the exported function. They look at types, shapes and the
# (short) time vectors; what needs a pass over a matrix is checked by the
# compiled routines, with the same class.

stop_argument <- function(message, call) {
  stop(structure(
    class = c("lumevita_argument_error", "error", "condition"),
    list(message = message, call = call)
  ))
}

# The call an error names is the one the user wrote: each exported function
# takes sys.call() once and hands it down to every check. In a method,
# sys.call() names the method that the generic dispatched to
# (survival_at.default); the user called the generic.
called_as <- function(generic, call) {
  call[[1]] <- as.name(generic)
  call
}

# Arguments a method does not take are refused rather than ignored: a
# misspelt `methd = "const_haz"` would otherwise change the answer silently.
# The expressions are read, never evaluated.
check_dots <- function(..., call) {
  if (...length() == 0) return(invisible())
  exprs <- as.list(substitute(list(...)))[-1]
  given <- names(exprs)
  if (is.null(given)) given <- rep("", length(exprs))
  shown <- vapply(seq_along(exprs), function(k) unused_argument(exprs[[k]], given[k]), "")
  stop_argument(sprintf("unused argument%s: %s.", if (length(shown) > 1) "s" else "", and_list(shown)), call)
}

# An unused argument as the user wrote it: by its name, else by its text when
# short. do.call() puts values in the call, which may be whole matrices: such
# a value is described.
unused_argument <- function(e, name) {
  if (name != "") return(sprintf("`%s`", name))
  text <- if (is.language(e) || (is.atomic(e) && length(e) <= 1)) deparse(e, width.cutoff = 500L, nlines = 2L)
  if (length(text) == 1 && nchar(text) %in% 1:20) text
  else if (!is.language(e)) describe(e)
  else "an unnamed argument"
}

# "a", "a and b", "a, b and c"
and_list <- function(x) {
  if (length(x) == 1) return(x)
  paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
}

# "a double vector of length 2", "an integer matrix", "NA", "\"linear\"", "2.5".
describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.atomic(x) && length(x) == 1 && is.null(dim(x)) && !is.object(x)) {
    if (is.nan(x)) return("NaN")
    if (is.na(x)) return("NA")
    if (is.character(x)) return(sprintf("\"%s\"", x))
    if (is.numeric(x)) return(format(x, digits = 15))
  }
  what <- if (is.object(x)) {
    sprintf("object of class %s", class(x)[1])
  } else if (is.matrix(x)) {
    sprintf("%s matrix", typeof(x))
  } else if (is.array(x)) {
    sprintf("%d-dimensional array", length(dim(x)))
  } else if (is.atomic(x)) {
    sprintf("%s vector of length %d", typeof(x), length(x))
  } else {
    sprintf("object of class %s", class(x)[1])
  }
  paste(if (grepl("^[aeiou]", what)) "an" else "a", what)
}

# "\"a\", \"b\" or \"c\""
list_choices <- function(choices) {
  quoted <- sprintf("\"%s\"", choices)
  if (length(quoted) == 1) return(quoted)
  paste(paste(quoted[-length(quoted)], collapse = ", "), "or", quoted[length(quoted)])
}

# One of `choices`, spelled out in full: the keys are alike ("const_surv",
# "const_dens"), so an abbreviation would too easily mean the wrong one.
check_choice <- function(x, choices, arg, call) {
  if (missing(x)) {
    stop_argument(sprintf("`%s` is missing: choose %s.", arg, list_choices(choices)), call)
  }
  if (!is.character(x) || length(x) != 1 || is.na(x) || !any(x == choices)) {
    stop_argument(sprintf("`%s` must be %s%s, not %s.", arg, if (length(choices) > 2) "one of " else "",
                          list_choices(choices), describe(x)), call)
  }
  x
}

# A double matrix from a numeric, integer or logical matrix, or from a data
# frame whose columns are all numbers. Row and column names are kept; a double
# matrix is used as it is, without a copy. A matrix with a class (a
# two-way table of counts, a matrix some package has tagged) is taken as its
# numbers, unless the class says they are not plain numbers (dates, times,
# durations, factor codes).
as_value_matrix <- function(x, arg, need_columns = FALSE, call) {
  if (missing(x)) stop_argument(sprintf("`%s` is missing: give a numeric matrix or a data frame of numbers.", arg), call)
  if (is.data.frame(x)) {
    numeric_cols <- vapply(x, function(col) is.numeric(col) || is.logical(col), logical(1))
    if (!all(numeric_cols)) {
      stop_argument(sprintf("`%s` must hold numbers only; column %s of the data frame does not.",
                            arg, names(x)[!numeric_cols][1]), call)
    }
    x <- as.matrix(x)
  }
  if (is.object(x) && is.matrix(x) && !inherits(x, not_numbers) &&
      typeof(x) %in% c("double", "integer", "logical")) {
    x <- unclass(x)
  }
  if (!is.matrix(x) || !(is.numeric(x) || is.logical(x)) || is.object(x)) {
    stop_argument(sprintf("`%s` must be a numeric matrix or a data frame of numbers, not %s.",
                          arg, describe(x)), call)
  }
  if (need_columns && ncol(x) == 0) {
    stop_argument(sprintf("`%s` has no columns: it needs one per grid time.", arg), call)
  }
  if (!is.double(x)) storage.mode(x) <- "double"
  x
}
not_numbers <- c("factor", "Date", "POSIXt", "difftime")

# Grid times: finite, non-negative and strictly increasing, one per column.
# The checks of a valid grid allocate nothing; only a fault is looked for.
check_grid_times <- function(times, ncol, arg = "times", call) {
  if (missing(times)) stop_argument(sprintf("`%s` is missing: give one time per column.", arg), call)
  if (!is.numeric(times) || is.object(times) || !is.null(dim(times))) {
    stop_argument(sprintf("`%s` must be a numeric vector, not %s.", arg, describe(times)), call)
  }
  if (length(times) != ncol) {
    stop_argument(sprintf("`%s` must give one time per column: %d %s but %d %s.", arg,
                          ncol, if (ncol == 1) "column" else "columns",
                          length(times), if (length(times) == 1) "time" else "times"), call)
  }
  if (!length(times)) return(as.double(times))
  if (anyNA(times) || !is.finite(min(times)) || !is.finite(max(times))) {
    k <- which(!is.finite(times))[1]
    stop_argument(sprintf("`%s` must hold finite numbers; %s[%d] is %s.", arg, arg, k,
                          format(times[k])), call)
  }
  if (min(times) < 0) {
    k <- which(times < 0)[1]
    stop_argument(sprintf("`%s` must not be negative; %s[%d] is %s.", arg, arg, k,
                          format(times[k], digits = 15)), call)
  }
  if (is.unsorted(times, strictly = TRUE)) {
    k <- which(diff(times) <= 0)[1]
    how <- if (times[k + 1] == times[k]) {
      sprintf("%s[%d] and %s[%d] are both %s", arg, k, arg, k + 1, format(times[k], digits = 15))
    } else {
      sprintf("%s[%d] = %s comes after %s[%d] = %s", arg, k + 1,
              format(times[k + 1], digits = 15), arg, k, format(times[k], digits = 15))
    }
    stop_argument(sprintf("`%s` must be strictly increasing; %s.", arg, how), call)
  }
  as.double(times)
}

# Evaluation times: any order; NA gives NA; none before time 0. A lone NA is
# logical.
check_new_times <- function(new_times, call) {
  if (missing(new_times)) stop_argument("`new_times` is missing: give the times at which to evaluate.", call)
  if (is.logical(new_times) && is.null(attributes(new_times)) && all(is.na(new_times))) {
    new_times <- as.double(new_times)
  }
  if (!is.numeric(new_times) || is.object(new_times) || !is.null(dim(new_times))) {
    stop_argument(sprintf("`new_times` must be a numeric vector, not %s.", describe(new_times)),
                  call)
  }
  negative <- if (anyNA(new_times)) any(new_times < 0, na.rm = TRUE) else length(new_times) && min(new_times) < 0
  if (negative) {
    k <- which(new_times < 0)[1]
    stop_argument(sprintf("`new_times` must not be negative (curves start at time 0); new_times[%d] is %s.",
                          k, format(new_times[k], digits = 15)), call)
  }
  as.double(new_times)
}

check_number <- function(x, arg, lower = -Inf, upper = Inf, call) {
  range <- if (is.finite(upper)) {
    sprintf(" in [%s, %s]", format(lower), format(upper))
  } else if (is.finite(lower)) {
    sprintf(" of at least %s", format(lower))
  } else {
    ""
  }
  if (!is.numeric(x) || is.object(x) || length(x) != 1 || is.na(x) || x < lower || x > upper) {
    stop_argument(sprintf("`%s` must be a single number%s, not %s.", arg, range, describe(x)), call)
  }
  as.double(x)
}

# Survival probabilities (or cumulative incidences): values in [0, 1] or
# missing, checked by one compiled pass over the matrix. Only when it fails is
# the first bad value looked for, column by column.
as_survival_matrix <- function(x, arg, call) {
  x <- as_value_matrix(x, arg, need_columns = TRUE, call = call)
  check_probabilities(x, arg, "survival", call)
  x
}

check_probabilities <- function(x, arg, kind, call) {
  if (.Call(`_lumevita_c_assert_prob_matrix`, x, "prob")) return(invisible())
  for (j in seq_len(ncol(x))) {
    i <- which(x[, j] < 0 | x[, j] > 1)
    if (length(i)) break
  }
  stop_argument(sprintf(
    "`%s` must hold %s in [0, 1] (or NA), but row %d, column %d holds %s; %s brings values into range.",
    arg, if (kind == "cif") "cumulative incidences" else "survival probabilities", i[1], j,
    time_names(x[i[1], j]), if (kind == "cif") "clamp_survival(eps = 0)" else "clamp_survival()"
  ), call)
}

# Numbers in [lower, upper], without NA, in any order: probabilities, horizons.
check_numbers_in <- function(x, arg, lower, upper, call) {
  if (!is.numeric(x) || is.object(x) || !is.null(dim(x))) {
    stop_argument(sprintf("`%s` must be a numeric vector, not %s.", arg, describe(x)), call)
  }
  if (anyNA(x)) stop_argument(sprintf("`%s` must not contain NA or NaN.", arg), call)
  if (length(x) && (min(x) < lower || max(x) > upper)) {
    k <- which(x < lower | x > upper)[1]
    within <- if (is.finite(upper)) sprintf("in [%s, %s]", lower, upper) else sprintf("of at least %s", lower)
    stop_argument(sprintf("`%s` must hold numbers %s; %s[%d] is %s.", arg, within, arg, k,
                          format(x[k], digits = 15)), call)
  }
  as.double(x)
}

# A count: a single whole number, 0 included.
check_count <- function(x, arg, call) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x < 0 || x != floor(x) ||
      x > .Machine$integer.max) {
    stop_argument(sprintf("`%s` must be a single whole number, not %s.", arg, describe(x)), call)
  }
  as.double(x)
}

check_flag <- function(x, arg, call) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    stop_argument(sprintf("`%s` must be TRUE or FALSE, not %s.", arg, describe(x)), call)
  }
  x
}
