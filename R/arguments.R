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

# The numbers of arguments are checked by the compiled code, which words each
# fault; R checks their types. What a computation takes goes to its routine
# unchecked, which checks it there; what R keeps without a computation (the
# curves a constructor takes) is checked by one of these.

# A fault the compiled code found, or none (NULL).
stop_if_problem <- function(p, call) if (!is.null(p)) stop_problem(p, call)

# Grid times: a numeric vector.
as_times <- function(times, arg, call) {
  if (missing(times)) stop_argument(sprintf("`%s` is missing: give one time per column.", arg), call)
  if (!is.numeric(times) || is.object(times) || !is.null(dim(times))) {
    stop_argument(sprintf("`%s` must be a numeric vector, not %s.", arg, describe(times)), call)
  }
  as.double(times)
}

# ... finite, non-negative and strictly increasing, one per column.
check_grid_times <- function(times, ncol, arg, call) {
  times <- as_times(times, arg, call)
  stop_if_problem(.Call(`_lumevita_check_grid_times`, times, as.double(ncol), arg), call)
  times
}

# Evaluation times: a numeric vector, in any order; a lone NA is logical.
as_new_times <- function(new_times, call) {
  if (missing(new_times)) stop_argument("`new_times` is missing: give the times at which to evaluate.", call)
  if (is.logical(new_times) && is.null(attributes(new_times)) && all(is.na(new_times))) {
    new_times <- as.double(new_times)
  }
  if (!is.numeric(new_times) || is.object(new_times) || !is.null(dim(new_times))) {
    stop_argument(sprintf("`new_times` must be a numeric vector, not %s.", describe(new_times)),
                  call)
  }
  as.double(new_times)
}

# ... NA gives NA; none before time 0.
check_new_times <- function(new_times, call) {
  new_times <- as_new_times(new_times, call)
  stop_if_problem(.Call(`_lumevita_check_new_times`, new_times), call)
  new_times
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

# Survival probabilities (or cumulative incidences, `kind` "cif"): values in
# [0, 1] or missing.
check_probabilities <- function(x, arg, kind, call) {
  stop_if_problem(.Call(`_lumevita_check_probabilities`, x, identical(kind, "cif"), arg), call)
}

# Numbers without NA, in any order: probabilities, horizons.
as_numbers <- function(x, arg, call) {
  if (!is.numeric(x) || is.object(x) || !is.null(dim(x))) {
    stop_argument(sprintf("`%s` must be a numeric vector, not %s.", arg, describe(x)), call)
  }
  as.double(x)
}

# ... in [lower, upper]: [0, 1] for probabilities, [0, Inf] for horizons.
check_numbers_in <- function(x, arg, lower, upper, call) {
  x <- as_numbers(x, arg, call)
  stop_if_problem(.Call(`_lumevita_check_numbers_in`, x, as.double(lower), as.double(upper), arg), call)
  x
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
