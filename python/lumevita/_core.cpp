// The Python binding of the core: numpy arrays in, numpy arrays out, the
// core's problems raised as ValueError. The Python layer (lumevita/*.py) has
// already turned every argument into what is taken here: matrices of float64,
// 2-D, C- or Fortran-contiguous; vectors of float64, 1-D, contiguous; keys as
// str. Everything about the numbers is the core's to check and to word.
//
// The GIL is released while the core computes. The host takes it back only
// on the calling thread, between blocks of rows: to allocate the result, to
// draw uniforms and to look for a pending signal (Ctrl-C).
#include "core.h"  // first: it sets the compiler options of what follows

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace py = pybind11;
using namespace lumevita;

namespace {

// The core's words for a problem, positions counted from 0 as numpy counts.
std::string problem_text(const Problem& p) { return problem_message(p, 0); }

// Working memory. The system maps fresh memory page by page as it is first
// written; with 4 kB pages that can cost more than the computation. Large
// blocks are advised for transparent huge pages, mapped 2 MB at a time, as
// numpy advises its own large arrays (the results).
const std::size_t huge_page = std::size_t(2) << 20;

struct Free {
  void operator()(double* p) const { std::free(p); }
};

double* allocate(Index n) {
  const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(std::max<Index>(n, 1));
  void* p = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const bool huge = bytes >= 4 * huge_page;
  if (posix_memalign(&p, huge ? huge_page : 64, bytes) != 0) throw std::bad_alloc();
  if (huge) madvise(p, bytes, MADV_HUGEPAGE);
#else
  p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
#endif
  return static_cast<double*>(p);
}

// The identity of the interpreter's main thread: only there does Python run
// signal handlers, so only there is it worth taking the GIL to look.
unsigned long main_thread_id = 0;

// The host of one call. Its Python objects are made and dropped with the GIL
// held: it lives outside the stretch that releases it.
class PyHost : public Host {
 public:
  explicit PyHost(py::object draw = py::none())
      : draw_(std::move(draw)), on_main_thread_(PyThread_get_thread_ident() == main_thread_id) {}

  double* result(Index nrow, Index ncol) override { return allocate_result(nrow, ncol, false); }
  double* row_major_result(Index nrow, Index ncol) override { return allocate_result(nrow, ncol, true); }

  double* scratch(Index n) override {
    scratch_.emplace_back(allocate(n));
    return scratch_.back().get();
  }

  // The Python layer's draw(k) gives k uniforms on (0, 1); they are taken in
  // chunks, with a look for a signal between two of them.
  bool uniforms(double* u, Index count) override {
    const Index chunk = Index(1) << 20;
    for (Index k0 = 0; k0 < count; k0 += chunk) {
      const Index k1 = std::min(count, k0 + chunk);
      if (interrupted_) return false;  // its exception is set: no Python call now
      {
        py::gil_scoped_acquire gil;
        auto d = py::array_t<double, py::array::c_style | py::array::forcecast>(draw_(k1 - k0));
        if (d.ndim() != 1 || d.shape(0) != k1 - k0) throw std::runtime_error("draw gave the wrong count");
        std::memcpy(u + k0, d.data(), sizeof(double) * static_cast<std::size_t>(k1 - k0));
      }
      if (k1 < count && interrupted()) return false;
    }
    return true;
  }

  // A signal handler that raises (Ctrl-C's KeyboardInterrupt) leaves its
  // exception set on this thread: it is raised once the core has returned.
  bool interrupted() override {
    if (interrupted_ || !on_main_thread_) return interrupted_;
    py::gil_scoped_acquire gil;
    interrupted_ = PyErr_CheckSignals() != 0;
    return interrupted_;
  }

  bool was_interrupted() const { return interrupted_; }
  py::array value() const { return result_; }

 private:
  double* allocate_result(Index nrow, Index ncol, bool row_major) {
    double* x;
    {
      py::gil_scoped_acquire gil;
      const std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(nrow), static_cast<py::ssize_t>(ncol)};
      if (row_major) {
        result_ = py::array_t<double, py::array::c_style>(shape);
      } else {
        result_ = py::array_t<double, py::array::f_style>(shape);
      }
      x = static_cast<double*>(result_.mutable_data());
    }
    map_pages(x, nrow * ncol);
    return x;
  }

  // A block of rows writes a few cells of every column: the first block would
  // have the system map the whole result (numpy advises large arrays for huge
  // pages), which can take most of a second for a large result, before the
  // first look for a signal. So a large result is mapped first, by blocks of
  // pages with a look between two (an interrupt stays pending for the
  // computation to see), each page by one cell read and written back as it is.
  void map_pages(double* data, Index cells) {
    const Index per_page = 4096 / sizeof(double);
    const Index pages = (cells + per_page - 1) / per_page;
    if (pages < 2048) return;  // under 8 MB
    // Weighed as 8 cells of arithmetic a cell: a first write costs that much
    // here, where the system zeroes each page it maps.
    for_row_blocks(*this, pages, 8.0 * static_cast<double>(cells), [&](Index p0, Index p1) {
      volatile double* v = data;
      for (Index p = p0; p < p1; ++p) v[p * per_page] = v[p * per_page];
    });
  }

  py::object draw_;
  py::array result_;
  std::vector<std::unique_ptr<double, Free>> scratch_;
  bool on_main_thread_;
  bool interrupted_ = false;
};

// A C-ordered matrix is taken as it is: the core reads it in row-major order
// and gives its result in that order. One that is both (a single row or
// column, as numpy makes it by default) is taken as C-ordered, so that its
// result is too, as numpy's own results would be.
Matrix matrix_of(const py::array& a) {
  return Matrix{static_cast<const double*>(a.data()), a.shape(0), a.shape(1),
                (a.flags() & py::array::c_style) != 0};
}

Vector vector_of(const py::array& a) {
  return Vector{static_cast<const double*>(a.data()), static_cast<Index>(a.size())};
}

// The problem as a Python exception: a signal's own exception, or the core's
// words as ValueError.
void raise_problem(const Problem& p, const PyHost& host) {
  if (host.was_interrupted() || p.code == interrupted) throw py::error_already_set();
  if (!p.ok()) throw py::value_error(problem_text(p));
}

// Runs one computation on `mat` without the GIL; the core gives its result
// in the layout of `mat`.
template <class Compute>
py::array run(const py::array& mat, PyHost& host, Compute compute) {
  const Matrix m = matrix_of(mat);
  Problem p = success;
  {
    py::gil_scoped_release nogil;
    p = compute(m);
  }
  raise_problem(p, host);
  return host.value();
}

InterpMethod method_of(const std::string& key) {
  InterpMethod how;
  if (!parse_interp_method(key.c_str(), &how)) throw py::value_error(problem_text(problem(unknown_method)));
  return how;
}

bool hazard_of(const std::string& key) {
  bool hazard;
  if (!parse_from(key.c_str(), &hazard)) throw py::value_error(problem_text(problem(unknown_quantity)));
  return hazard;
}

// The interpolations and the summaries that take a method: f(host, matrix,
// times, points, method).
typedef Problem (*WithMethod)(Host&, Matrix, Vector, Vector, InterpMethod);

py::array with_method(WithMethod f, const py::array& surv, const py::array& times, const py::array& at,
                      const std::string& method) {
  const InterpMethod how = method_of(method);
  PyHost host;
  return run(surv, host, [&](Matrix m) { return f(host, m, vector_of(times), vector_of(at), how); });
}

// A fresh nrow x ncol array written once by all threads with memset: the
// least time any computation that writes such a result can take. For the
// benchmark.
py::array write_once(Index nrow, Index ncol, int threads) {
  py::array_t<double> a({static_cast<py::ssize_t>(nrow), static_cast<py::ssize_t>(ncol)});
  char* x = reinterpret_cast<char*>(a.mutable_data());
  const Index bytes = nrow * ncol * static_cast<Index>(sizeof(double));
  {
    py::gil_scoped_release nogil;
#ifdef _OPENMP
#pragma omp parallel num_threads(threads)
    {
      const Index k = omp_get_thread_num(), t = omp_get_num_threads();
      const Index b0 = bytes * k / t, b1 = bytes * (k + 1) / t;
      std::memset(x + b0, 0, static_cast<std::size_t>(b1 - b0));
    }
#else
    (void)threads;
    std::memset(x, 0, static_cast<std::size_t>(bytes));
#endif
  }
  return a;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of lumevita; use the functions of the lumevita package.";
  init_threads();
  set_threads(0);  // the default is settled here, while the GIL serialises callers
  main_thread_id = py::module_::import("threading")
                       .attr("main_thread")()
                       .attr("ident")
                       .cast<unsigned long>();

  m.def("survival_at", [](py::array s, py::array t, py::array nt, std::string how) {
    return with_method(survival_at, s, t, nt, how);
  });
  m.def("hazard_at", [](py::array s, py::array t, py::array nt, std::string how) {
    return with_method(hazard_at, s, t, nt, how);
  });
  m.def("density_at", [](py::array s, py::array t, py::array nt, std::string how) {
    return with_method(density_at, s, t, nt, how);
  });
  m.def("cif_at", [](py::array cif, py::array t, py::array nt) {
    PyHost host;
    return run(cif, host, [&](Matrix x) {
      return cif_at(host, x, vector_of(t), vector_of(nt));
    });
  });
  m.def("survival_quantile", [](py::array s, py::array t, py::array probs, std::string how) {
    return with_method(survival_quantiles, s, t, probs, how);
  });
  m.def("cif_quantile", [](py::array cif, py::array t, py::array probs) {
    PyHost host;
    return run(cif, host, [&](Matrix x) {
      return incidence_quantiles(host, x, vector_of(t), vector_of(probs));
    });
  });
  m.def("restricted_mean", [](py::array s, py::array t, py::array tau, std::string how) {
    return with_method(restricted_means, s, t, tau, how);
  });
  m.def("sample_event_times",
        [](py::array s, py::array t, std::string how, double size, py::object draw) {
          const InterpMethod h = method_of(how);
          PyHost host(draw);
          return run(s, host, [&](Matrix x) {
            return sample_event_times(host, x, vector_of(t), size, h);
          });
        });
  m.def("discrete_to_survival", [](py::array x, std::string quantity) {
    const bool hazard = hazard_of(quantity);
    PyHost host;
    return run(x, host, [&](Matrix v) { return discrete_to_survival(host, v, hazard); });
  });
  m.def("continuous_to_survival",
        [](py::array x, py::array t, std::string quantity, bool trapezoid) {
          const bool hazard = hazard_of(quantity);
          PyHost host;
          return run(x, host, [&](Matrix v) {
            return continuous_to_survival(host, v, vector_of(t), hazard, trapezoid);
          });
        });
  // Whether every value lies in [0, 1] and each row is ordered as the kind
  // (the core's short key) asks.
  m.def("is_prob_matrix", [](py::array x, std::string kind) {
    RowOrder order;
    if (!parse_row_order(kind.c_str(), &order)) throw py::value_error(problem_text(problem(unknown_type)));
    PyHost host;
    bool valid = true;
    const Matrix m = matrix_of(x);
    Problem p = success;
    {
      py::gil_scoped_release nogil;
      p = prob_matrix_valid(host, m, order, &valid);
    }
    raise_problem(p, host);
    return valid;
  });
  // Elementwise: the values are clamped in their own layout, into a new
  // array of it. Returns the array and whether a value lay beyond `tol`.
  m.def("clamp_survival", [](py::array x, double eps, double tol) {
    PyHost host;
    const bool fortran = (x.flags() & py::array::f_style) && !(x.flags() & py::array::c_style);
    std::vector<py::ssize_t> shape(x.shape(), x.shape() + x.ndim());
    py::array out = fortran ? py::array(py::array_t<double, py::array::f_style>(shape))
                            : py::array(py::array_t<double, py::array::c_style>(shape));
    const Matrix flat{static_cast<const double*>(x.data()), static_cast<Index>(x.size()), 1};
    double* o = static_cast<double*>(out.mutable_data());
    bool violated = false;
    Problem p = success;
    {
      py::gil_scoped_release nogil;
      p = clamp_values(host, flat, o, eps, tol, &violated);
    }
    raise_problem(p, host);
    return py::make_tuple(out, violated);
  });

  m.def("set_threads", [](int n) { return set_threads(n); },
        "The thread setting before; a positive n sets it.");
  m.def("max_threads", []() { return max_threads(); });
  m.def("threads_lost_in_fork", []() { return threads_lost_in_fork(); });
  m.def("write_once", &write_once);
}
