#!/usr/bin/env bash
# Builds the Debian package of a build tree with cpack and checks it without installing it: its
# name, that its dependencies come from the binaries (every library the meter links is provided
# by a package it depends on), and that it holds what `cmake --install` puts in place, under /usr
# and owned by root.
# Usage: package_test.sh BUILD_DIR [CPACK]
set -uo pipefail

build=${1:?usage: package_test.sh BUILD_DIR [CPACK]}
cpack=${2:-cpack}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
work=$SCRATCH

need dpkg-deb dpkg-dev
need dpkg-shlibdeps dpkg-dev
need objdump binutils
need file file

if ! output=$(cd "$build" && "$cpack" -G DEB -B "$work" 2>&1); then
  echo "$output"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$work/tarvo_${version}_$(dpkg --print-architecture).deb
[ -s "$deb" ] || { ls "$work"; echo "FAIL: no $(basename "$deb")"; exit 1; }

# Each shared library the meter needs, found through the dynamic loader's cache, belongs to a
# package that the package depends on.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
depended=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
owner_of() { # a file's package, through the path as given or with its links resolved (merged /usr)
  dpkg -S "$1" 2>/dev/null || dpkg -S "$(readlink -f "$1")" 2>/dev/null
}
for library in $(objdump -p "$build/tarvo" | awk '$1 == "NEEDED" { print $2 }'); do
  path=$(ldconfig -p | awk -v name="$library" '$1 == name { print $NF; exit }')
  owner=$(owner_of "$path" | head -n1 | cut -d: -f1)
  [ -n "$owner" ] || { fail "no package owns $library ($path)"; continue; }
  grep -qxF "$owner" <<<"$depended" || fail "$library comes from $owner, which Depends lacks"
done

contents=$(dpkg-deb -c "$deb")
for file in usr/bin/tarvo usr/bin/tarvo-errorpipe \
  usr/share/applications/io.github.tarvo.Tarvo.desktop \
  usr/share/metainfo/io.github.tarvo.Tarvo.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/tarvo.svg \
  usr/share/man/man1/tarvo.1.gz usr/share/man/man1/tarvo-errorpipe.1.gz \
  usr/share/doc/tarvo/copyright usr/share/doc/tarvo/changelog.gz; do
  grep -qE " \./$file\$" <<<"$contents" || fail "the package lacks /$file"
done
outside=$(awk '$6 !~ /^\.\/usr\// && $6 != "./" { print $6 }' <<<"$contents")
[ -z "$outside" ] || fail "files outside /usr: $outside"
owners=$(awk '$2 != "root/root" { print $2, $6 }' <<<"$contents")
[ -z "$owners" ] || fail "files not owned by root: $owners"
dpkg-deb -x "$deb" "$work/root"
file "$work/root/usr/bin/tarvo" | grep -q 'not stripped' && fail "usr/bin/tarvo is not stripped"

finish "package test"
