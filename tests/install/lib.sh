# What the install and package checks share: a scratch directory removed at the end, counted
# failures, and the verdict as the exit status. Sourced, after `set -uo pipefail`.
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
need() { # command, Debian package: the check cannot run without it
  command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (Debian package $2)"; exit 1; }
}
finish() { # the check's name
  if [ "$failures" -ne 0 ]; then
    echo "$1: $failures failure(s)"
    exit 1
  fi
  echo "$1: passed"
}
