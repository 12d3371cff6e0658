#!/usr/bin/env bash
# Prints, one a line, the Debian packages that hold the libraries the given programs load, and those
# of Qt's X11 platform plugin, which the meter opens at run time. The host's dpkg database answers:
# the guest is the same release as the build host.
# Usage: runtime-packages.sh PROGRAM...
set -euo pipefail
plugin=$(dpkg -L libqt6gui6 2>/dev/null | grep '/platforms/libqxcb\.so$' || true)
for program in "$@" $plugin; do
  ldd "$program" | awk '/=> \// { print $3 }'
done | sort -u | while read -r library; do
  # With merged /usr, dpkg knows a library under one of its two names only.
  dpkg -S "$library" 2>/dev/null || dpkg -S "${library#/usr}" 2>/dev/null || dpkg -S "/usr$library" 2>/dev/null ||
    { echo "runtime-packages: no package holds $library" >&2; exit 1; }
done | sed 's/:.*//; s/, /\n/g' | sed 's/:[a-z0-9]*$//' | sort -u
