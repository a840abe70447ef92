#!/usr/bin/env bash
# The README's two commands, verbatim, on a new machine of the project's kind:
# Debian 12 with R 4.2 and its recommended packages, testthat, compilers and
# git from Debian's packages, and apt's lists empty. The machine is a chroot
# made by debootstrap from the mirror of this machine's own apt sources; its
# base is kept as a tarball between runs (LUMEVITA_FRESH_CACHE, by default
# ~/.cache/lumevita) and unpacked anew for every run, into which the commit
# checked out here (HEAD, not the uncommitted changes) is cloned. Prints each
# command's time and count line; fails when either command fails, with the
# tail of its log. Needs root (debootstrap, chroot, mount).
#   fresh-machine.sh [--keep DIR]   keeps the machine in DIR after the run
set -uo pipefail
cd "$(dirname "$0")/.."
say() { echo "fresh-machine: $*"; }
[ "$(id -u)" -eq 0 ] || { say "needs root (debootstrap, chroot, mount)"; exit 1; }
keep=
[ "${1:-}" = --keep ] && keep=${2:?--keep needs a folder}

suite=bookworm
packages=(r-base-core r-recommended r-cran-testthat r-base-dev git ca-certificates)
cache=${LUMEVITA_FRESH_CACHE:-$HOME/.cache/lumevita}
# the base is made anew when what goes into it changes
stamp=$(printf '%s\n' "$suite" "${packages[@]}" | md5sum | cut -c1-12)
base="$cache/$suite-r-$stamp.tar"

# The mirror of Debian's main archive in this machine's apt sources, one-line
# or deb822 format.
mirror() {
  local files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  { grep -hsE '^deb (\[[^]]*\] )?https?://[^ ]+ +'"$suite"' ' "${files[@]}" | awk '{for (i = 2; i <= NF; i++) if ($i ~ /^http/) {print $i; exit}}'
    grep -hsA3 '^URIs:' "${files[@]}" | awk -v s="$suite" '/^URIs:/ {u = $2} /^Suites:/ && $2 == s {print u; exit}'
  } | grep -v security | head -n 1
}

# Makes the base: debootstrap, the packages, this machine's Debian sources,
# then apt's lists and caches emptied, as on a new machine.
make_base() {
  local url root
  url=$(mirror)
  [ -n "$url" ] || { say "no Debian mirror for $suite in /etc/apt"; return 1; }
  command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap; } || return 1
  root=$(mktemp -d)
  say "making the base from $url (a few minutes, once)"
  debootstrap --variant=minbase "$suite" "$root" "$url" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log"; rm -rf "$root"; return 1; }
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # the sources a new machine has: this machine's Debian ones
  grep -lsE 'debian(-security)?( |$)' /etc/apt/sources.list.d/*.sources | xargs -r cp -t "$root/etc/apt/sources.list.d/"
  [ -s /etc/apt/sources.list ] && grep -E '^deb .*debian' /etc/apt/sources.list >"$root/etc/apt/sources.list"
  chroot "$root" /bin/sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends ${packages[*]} && apt-get clean && rm -rf /var/lib/apt/lists/*" \
    >>"$cache/debootstrap.log" 2>&1 || { tail -n 20 "$cache/debootstrap.log"; rm -rf "$root"; return 1; }
  mkdir -p "$root/var/lib/apt/lists/partial"
  tar -C "$root" -cf "$base.part" . && mv "$base.part" "$base"
  local status=$?
  rm -rf "$root"
  return $status
}

mkdir -p "$cache"
start=$SECONDS
if [ ! -s "$base" ]; then
  rm -f "$cache"/"$suite"-r-*.tar
  make_base || { say "could not make the base"; exit 1; }
  say "base made in $((SECONDS - start)) s"
fi

root=${keep:-$(mktemp -d)}
mkdir -p "$root"
cleanup() {
  for m in "$root/dev" "$root/proc"; do mountpoint -q "$m" && umount -R "$m"; done
  [ -n "$keep" ] || { mountpoint -q "$root/dev" || mountpoint -q "$root/proc" || rm -rf --one-file-system "$root"; }
}
trap cleanup EXIT
t=$SECONDS
tar -C "$root" -xf "$base" || { say "could not unpack $base"; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" ||
  { say "could not mount /proc and /dev"; exit 1; }
commit=$(git rev-parse HEAD)
git clone -q --no-hardlinks . "$root/root/lumevita" && git -C "$root/root/lumevita" checkout -q --detach "$commit" ||
  { say "could not clone $commit"; exit 1; }
say "machine ready in $((SECONDS - t)) s; commit $(git rev-parse --short HEAD)"

# run NAME COMMAND: a README command as a newcomer types it, as root in the
# clone, with a login environment and nothing of this machine's
failed=0
run() {
  local name=$1 log="$root/root/$1.log" t=$SECONDS status
  shift
  env -i HOME=/root TERM=dumb LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot "$root" /bin/bash -c "cd /root/lumevita && $*" >"$log" 2>&1
  status=$?
  if [ $status -eq 0 ]; then
    say "$name: '$*' passed in $((SECONDS - t)) s"
    # the counts, and where the time went
    grep -E '^(testthat|core tests): |^deps: apt took|^test: |^python-test: built|^Duration: |^[0-9]+ passed' "$log" |
      sed "s/^/fresh-machine: $name: /"
  else
    # the failures testthat reports, then the log's end; the whole log is kept
    grep -A 12 -E "^(Failure|Error) \(" "$log" | head -n 80
    tail -n 40 "$log"
    cp "$log" "$cache/$name.log"
    say "$name: '$*' FAILED (status $status) after $((SECONDS - t)) s; its log: $cache/$name.log"
    failed=1
  fi
}
# the two commands exactly as the README gives them
# (the first sh block only: later sections have their own commands)
mapfile -t commands < <(awk '/^```sh$/ {on = 1; next} on && /^```$/ {exit} on' README.md | grep -E '^bash tools/' | sed 's/ *#.*//')
[ ${#commands[@]} -eq 2 ] || { say "the README does not start with two commands"; exit 1; }
run demo "${commands[0]}"
run tests "${commands[1]}"
say "done in $((SECONDS - start)) s"
exit $failed
