#!/usr/bin/env bash
# Copies this checkout to the folder DEST without git's data, the checkout's
# own library and build products (objects, shared libraries, check folders,
# tarballs), so that a build from the copy never reads or writes the
# checkout's src/ while another build or test run uses it.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: copy-source.sh DEST" >&2; exit 2; }
cd "$(dirname "$0")/.."
mkdir -p "$1"
tar -cf - --exclude=./.git --exclude=./lib --exclude='*.Rcheck' --exclude='*.tar.gz' \
  --exclude='*.o' --exclude='*.so' --exclude='*.dll' --exclude=./src/symbols.rds . |
  tar -xf - -C "$1"
