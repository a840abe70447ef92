#!/usr/bin/env bash
# Builds the Python package (python/) as a wheel, offline, with
#   pip wheel --no-build-isolation --no-index python/
# unpacks it into a folder of its own and runs python/tests with pytest
# against it; pytest's count line comes last. Debian's interpreter and
# packages (python3-numpy, python3-pybind11, python3-pytest, python3-pip;
# tools/deps.sh installs them as root): $PYTHON, by default /usr/bin/python3,
# since the first python3 on PATH may be another one without numpy. Without
# them the tests are skipped, naming what is missing.
#   python-test.sh [pattern]     build, then the test files whose names match
#   python-test.sh --build DIR [pattern]   only build, into DIR (test.sh builds
#                                while R's tests run), unless no test file matches
#   python-test.sh --site DIR [pattern]   test what --build put in DIR
# R's lumevita for the comparison with R: LUMEVITA_R_LIBRARY, else lib/.
set -euo pipefail
cd "$(dirname "$0")/.."
py=${PYTHON:-/usr/bin/python3}
[ -x "$py" ] || py=$(command -v python3 || true)
mode=all site=
case "${1:-}" in
  --build) mode=build site=$2; shift 2 ;;
  --site) mode=test site=$2; shift 2 ;;
esac
pattern=${1:-}

if [ -z "$py" ]; then
  echo "python-test: skipped: no python3 (as root, tools/deps.sh --deb python3-numpy ... installs it)"
  exit 0
fi
missing=$("$py" - <<'EOF'
import importlib.util
names = {"numpy": "python3-numpy", "pybind11": "python3-pybind11", "pytest": "python3-pytest",
         "setuptools": "python3-setuptools", "pip": "python3-pip", "wheel": "python3-wheel"}
print(" ".join(deb for name, deb in names.items() if importlib.util.find_spec(name) is None))
EOF
)
if [ -n "$missing" ]; then
  echo "python-test: skipped: $py lacks $missing (as root, tools/deps.sh --deb NAME installs them)"
  exit 0
fi

# The test files the pattern selects (all without one).
tests=()
for f in python/tests/test_*.py; do
  if [ -z "$pattern" ] || basename "$f" .py | grep -Eq -- "$pattern"; then tests+=("$f"); fi
done
if [ ${#tests[@]} -eq 0 ]; then
  echo "python-test: no test file matches \"$pattern\""
  exit 0
fi

build() {
  local dir=$1 wheels
  wheels=$(mktemp -d)
  local start=$SECONDS
  # the sources compile side by side on every processor
  LUMEVITA_BUILD_JOBS=${LUMEVITA_BUILD_JOBS:-$(nproc)} \
    "$py" -m pip wheel --no-build-isolation --no-index --quiet -w "$wheels" python/ ||
    { rm -rf "$wheels"; return 1; }
  mkdir -p "$dir"
  "$py" -m zipfile -e "$wheels"/lumevita-*.whl "$dir"
  rm -rf "$wheels"
  echo "python-test: built $(basename "$dir"/lumevita/_core*.so) with $py in $((SECONDS - start)) s"
}

case $mode in
  build) build "$site"; exit ;;
  all)
    site=$(mktemp -d)
    trap 'rm -rf "$site"' EXIT
    build "$site"
    ;;
esac
[ -d "$site/lumevita" ] || { echo "python-test: nothing built in $site" >&2; exit 1; }

# From the checkout's top folder, which python -m puts first on sys.path:
# python/lumevita (the sources, without the extension) is not found there.
LUMEVITA_R_LIBRARY=${LUMEVITA_R_LIBRARY:-$PWD/lib} PYTHONPATH="$site" \
  "$py" -m pytest -q -p no:cacheprovider -rfE "${tests[@]}"
