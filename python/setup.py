"""The compiled extension: the core's sources and the binding, nothing of R.

In this repository the core lives in ``../src`` beside the R binding
(``r_*.cpp``, which needs R); a source distribution carries its own copy in
``core/``. Every ``.cpp`` and ``.h`` of the core is taken, so that a new core
file needs no change here.
"""
import glob
import os
import shutil

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup
from setuptools.command.sdist import sdist

here = os.path.dirname(os.path.abspath(__file__))


def core_dir():
    carried = os.path.join(here, "core")
    return carried if os.path.isdir(carried) else os.path.join(here, os.pardir, "src")


def core_files(pattern):
    files = glob.glob(os.path.join(core_dir(), pattern))
    return sorted(f for f in files if not os.path.basename(f).startswith("r_"))


def relative(paths):
    return [os.path.relpath(p, here) for p in paths]


class sdist_with_core(sdist):
    """The sdist carries the core's sources in core/."""

    def make_release_tree(self, base_dir, files):
        # the extension's sources in ../src would be copied beside base_dir
        files = [f for f in files if not os.path.normpath(f).startswith(os.pardir)]
        super().make_release_tree(base_dir, files)
        os.makedirs(os.path.join(base_dir, "core"), exist_ok=True)
        for f in core_files("*.cpp") + core_files("*.h"):
            shutil.copy2(f, os.path.join(base_dir, "core", os.path.basename(f)))


# The objects compile side by side (LUMEVITA_BUILD_JOBS, all processors by default).
ParallelCompile("LUMEVITA_BUILD_JOBS", default=0).install()

openmp = ["-fopenmp"] if os.name == "posix" else ["/openmp"]
extension = Pybind11Extension(
    "lumevita._core",
    ["lumevita/_core.cpp"] + relative(core_files("*.cpp")),
    include_dirs=[os.path.relpath(core_dir(), here)],
    depends=relative(core_files("*.h")),
    cxx_std=17,
    extra_compile_args=["-O2"] + openmp,
    extra_link_args=openmp,
)

setup(packages=["lumevita"], include_package_data=False, ext_modules=[extension],
      cmdclass={"build_ext": build_ext, "sdist": sdist_with_core})
