# Argument checks of the exported functions. Each error names the argument,
# says what was expected and carries the class "lumevita_argument_error".

stop_argument <- function(message, call) {
  stop(structure(
    class = c("lumevita_argument_error", "error", "condition"),
    list(message = message, call = user_call(call))
  ))
}

# Inside a method, sys.call() names the method that the generic dispatched
# to; the user called the generic.
user_call <- function(call) {
  if (is.call(call) && is.name(call[[1]])) {
    call[[1]] <- as.name(sub(paste0("^(", paste(generics, collapse = "|"), ")[.].+$"), "\\1",
                             as.character(call[[1]])))
  }
  call
}
generics <- c("survival_at", "hazard_at", "density_at", "cif_at", "is_prob_matrix",
              "clamp_survival", "as_curves", "as_long", "plot", "print")

describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.object(x) && !is.matrix(x)) return(sprintf("an object of class %s", class(x)[1]))
  if (is.matrix(x)) return(sprintf("a %s matrix", typeof(x)))
  if (is.array(x)) return(sprintf("a %d-dimensional array", length(dim(x))))
  if (is.atomic(x)) return(sprintf("a %s vector of length %d", typeof(x), length(x)))
  sprintf("an object of class %s", class(x)[1])
}

# A double matrix from a numeric, integer or logical matrix, or from a data
# frame whose columns are all numbers. Row and column names are kept.
as_value_matrix <- function(x, arg, call = sys.call(sys.parent())) {
  if (is.data.frame(x)) {
    numeric_cols <- vapply(x, function(col) is.numeric(col) || is.logical(col), logical(1))
    if (!all(numeric_cols)) {
      stop_argument(sprintf("`%s` must hold numbers only; column %s of the data frame does not.",
                            arg, names(x)[!numeric_cols][1]), call)
    }
    x <- as.matrix(x)
  }
  if (!is.matrix(x) || !(is.numeric(x) || is.logical(x))) {
    stop_argument(sprintf("`%s` must be a numeric matrix or a data frame of numbers, not %s.",
                          arg, describe(x)), call)
  }
  if (!is.double(x)) storage.mode(x) <- "double"
  x
}

# Grid times: numbers without NA, ascending (ties allowed), one per column.
check_times <- function(times, ncol, arg = "times", call = sys.call(sys.parent())) {
  if (!is.numeric(times) || is.object(times)) {
    stop_argument(sprintf("`%s` must be a numeric vector, not %s.", arg, describe(times)), call)
  }
  if (anyNA(times)) stop_argument(sprintf("`%s` must not contain NA or NaN.", arg), call)
  if (is.unsorted(times)) stop_argument(sprintf("`%s` must be in ascending order.", arg), call)
  if (length(times) != ncol) {
    stop_argument(sprintf("`%s` must give one time per column: %d columns but %d times.",
                          arg, ncol, length(times)), call)
  }
  as.double(times)
}

check_new_times <- function(new_times, call = sys.call(sys.parent())) {
  if (!is.numeric(new_times) || is.object(new_times)) {
    stop_argument(sprintf("`new_times` must be a numeric vector, not %s.", describe(new_times)), call)
  }
  if (anyNA(new_times)) stop_argument("`new_times` must not contain NA or NaN.", call)
  as.double(new_times)
}

check_number <- function(x, arg, call = sys.call(sys.parent())) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x)) {
    stop_argument(sprintf("`%s` must be a single number, not %s.", arg, describe(x)), call)
  }
  as.double(x)
}

check_flag <- function(x, arg, call = sys.call(sys.parent())) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    stop_argument(sprintf("`%s` must be TRUE or FALSE, not %s.", arg, describe(x)), call)
  }
  x
}

# Runs an interpolation routine on ascending evaluation times (the routines'
# cursor only moves forward) and hands back the columns in the caller's order,
# named by the times, with the rows named as the input's.
at_new_times <- function(routine, x, times, new_times, ...) {
  if (is.unsorted(new_times)) {
    ord <- order(new_times)
    res <- routine(x, times, new_times[ord], ...)
    res[, ord] <- res
  } else {
    res <- routine(x, times, new_times, ...)
  }
  dimnames(res) <- list(rownames(x), as.character(new_times))
  res
}
