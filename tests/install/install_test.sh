#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and checks what a desktop user gets: both programs,
# a desktop entry that validates and names them, AppStream metadata that validates against it and
# names the project's version, a well-formed icon, and manual pages that render without a warning.
# Usage: install_test.sh BUILD_DIR [CMAKE]
set -uo pipefail

build=${1:?usage: install_test.sh BUILD_DIR [CMAKE]}
cmake=${2:-cmake}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
prefix=$SCRATCH

need desktop-file-validate desktop-file-utils
need groff groff-base
need man man-db
need appstreamcli appstream

if ! output=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
  echo "$output"
  echo "FAIL: cmake --install $build"
  exit 1
fi

for program in tarvo tarvo-errorpipe; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed as an executable"
done

app_id=io.github.tarvo.Tarvo
entry=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
icon=$prefix/share/icons/hicolor/scalable/apps/tarvo.svg
pages=("$prefix/share/man/man1/tarvo.1.gz" "$prefix/share/man/man1/tarvo-errorpipe.1.gz")
for file in "$entry" "$metainfo" "$icon" "${pages[@]}"; do
  [ -s "$file" ] || fail "${file#"$prefix"/} is not installed"
done

# The desktop entry: valid, and naming the installed program and icon (a rename of either
# leaves a menu item that starts nothing or shows no icon).
if [ -s "$entry" ]; then
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
  [ -z "$report" ] || fail "desktop-file-validate has remarks: $report"
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  [ -x "$prefix/bin/${exec_line%% *}" ] || fail "Exec=$exec_line names no installed program"
  icon_name=$(sed -n 's/^Icon=//p' "$entry")
  [ "$icon_name" = "$(basename "$icon" .svg)" ] || fail "Icon=$icon_name is not the installed icon"
  grep -qx 'Terminal=false' "$entry" || fail "the desktop entry lacks Terminal=false"
fi

# The metainfo: validated with the desktop entry it launches (a mismatch of id and entry is a
# warning there); errors, warnings and remarks all fail. Its newest release is the version built.
if [ -s "$metainfo" ]; then
  report=$(appstreamcli validate-tree --no-net "$prefix" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || grep -qE '^[[:space:]]*[EWI]: ' <<<"$report"; then
    fail "appstreamcli validate-tree: $report"
  fi
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  newest=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
  [ "$newest" = "$version" ] || fail "the newest release in the metainfo is '$newest', the build is '$version'"
fi

# The icon: well-formed XML whose root is an SVG element.
svg_root() { # prints "namespace local-name" of the root element, or the parser's complaint
  if command -v xmllint >/dev/null; then
    xmllint --xpath 'concat(namespace-uri(/*), " ", local-name(/*))' "$1" 2>&1
  elif command -v python3 >/dev/null; then
    python3 -c 'import sys, xml.etree.ElementTree as ET
try:
    tag = ET.parse(sys.argv[1]).getroot().tag
except ET.ParseError as error:
    sys.exit(str(error))
print(tag[1:].replace("}", " ") if tag.startswith("{") else " " + tag)' "$1" 2>&1
  else
    echo "neither xmllint (Debian package libxml2-utils) nor python3 is there to read it"
    return 1
  fi
}
if [ -s "$icon" ]; then
  if ! root=$(svg_root "$icon"); then
    fail "the icon does not read as XML: $root"
  elif [ "$root" != "http://www.w3.org/2000/svg svg" ]; then
    fail "the icon's root element is '$root', not an SVG element"
  fi
fi

# The manual pages: every groff warning on, none may appear, and man renders the page whole.
for page in "${pages[@]}"; do
  [ -s "$page" ] || continue
  name=$(basename "$page" .1.gz)
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff failed on $name.1"
  [ -z "$warnings" ] || fail "groff warns on $name.1: $warnings"
  rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$prefix/man.err" | col -b)
  [ -s "$prefix/man.err" ] && fail "man warns on $name.1: $(cat "$prefix/man.err")"
  for heading in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -qx "$heading" <<<"$rendered" || fail "$name.1 renders without a $heading section"
  done
  grep -qE "^[[:space:]]*${name}[[:space:]]+-[[:space:]]" <<<"$rendered" ||
    fail "$name.1's NAME line does not name $name"
done

finish "install test"
