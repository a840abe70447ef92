"""The source distribution carries the core's sources, and nothing of R."""
import os
import subprocess
import sys
import tarfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(HERE)
SRC = os.path.join(PROJECT, os.pardir, "src")


@pytest.mark.skipif(not os.path.isfile(os.path.join(SRC, "core.h")), reason="not in the repository")
def test_the_sdist_carries_the_core_and_builds_from_it(tmp_path):
    subprocess.run([sys.executable, "setup.py", "-q", "sdist", "-d", str(tmp_path)], cwd=PROJECT, check=True,
                   capture_output=True)
    assert not os.path.exists(os.path.join(PROJECT, "src")), "the sdist copied ../src beside itself"
    (archive,) = tmp_path.glob("lumevita-*.tar.gz")
    with tarfile.open(archive) as tar:
        names = [m.name.split("/", 1)[1] for m in tar.getmembers() if "/" in m.name]
        tar.extractall(tmp_path)
    core = sorted(f for f in os.listdir(SRC) if f.endswith((".cpp", ".h")) and not f.startswith("r_"))
    assert sorted(n[len("core/"):] for n in names if n.startswith("core/") and n != "core/") == core
    assert not [n for n in names if os.path.basename(n).startswith("r_")]
    assert "lumevita/_core.cpp" in names and "setup.py" in names and "pyproject.toml" in names
    # the unpacked sdist finds every source in its own core/ (a dry run: the
    # commands, checked against missing files, without compiling)
    unpacked = next(tmp_path.glob("lumevita-*/"))
    dry = subprocess.run([sys.executable, "setup.py", "build_ext", "--dry-run"], cwd=unpacked,
                         capture_output=True, text=True)
    assert dry.returncode == 0, dry.stderr
    compiled = sorted(line.split(" -c ")[1].split()[0] for line in dry.stdout.splitlines() if " -c " in line)
    assert compiled == sorted(["lumevita/_core.cpp"] + ["core/" + f for f in core if f.endswith(".cpp")])


@pytest.mark.skipif(not os.path.isfile(os.path.join(PROJECT, os.pardir, "DESCRIPTION")), reason="not in the repository")
def test_the_version_is_the_r_packages():
    import lumevita

    with open(os.path.join(PROJECT, os.pardir, "DESCRIPTION")) as f:
        version = next(line.split(":", 1)[1].strip() for line in f if line.startswith("Version:"))
    with open(os.path.join(PROJECT, "pyproject.toml")) as f:
        assert 'version = "%s"' % version in f.read()
    assert lumevita.__version__ == version


def test_pandas_and_dask_are_imported_only_when_used():
    code = "import sys, lumevita; print(sorted(m for m in ('pandas', 'dask') if m in sys.modules))"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, cwd=HERE)
    assert done.stdout.strip() == "[]", done.stderr
