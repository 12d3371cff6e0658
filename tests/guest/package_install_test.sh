#!/usr/bin/env bash
# The project's package on a booted Debian 12 that has none of the build's packages, installed as a
# user installs it (apt-get install ./tarvo_*.deb, its dependencies from its own Depends line; the
# image holds them in apt's cache, as downloaded, and the guest has no network), then what it puts
# in place: both programs answer --version and --help as the ordinary user, the manual renders, the
# desktop entry and the AppStream metadata validate, the icon is in the hicolor theme.
# Usage (root): package_install_test.sh DEB
set -uo pipefail
deb=$1
fail() {
  echo "FAIL: $*"
  exit 1
}
as_user() { runuser -u tester -- "$@"; }
export DEBIAN_FRONTEND=noninteractive
# Its Depends alone: recommended packages (and theirs) could hide a library the package needs but
# does not name.
apt-get install -y -q --no-install-recommends "$deb" || fail "apt-get install $deb"
version=$(dpkg-query -W -f='${Version}' tarvo) || fail "tarvo is not installed after apt-get install"
echo "installed tarvo $version"

for program in tarvo tarvo-errorpipe; do
  out=$(as_user "$program" --version 2>&1) || fail "$program --version: $out"
  [[ $out == *"$version"* ]] || fail "$program --version says '$out', the package is $version"
  out=$(as_user "$program" --help 2>&1) || fail "$program --help: $out"
  [[ $out == *Usage* || $out == *usage* ]] || fail "$program --help shows no usage: $out"
done
echo "tarvo and tarvo-errorpipe answer --version ($version) and --help"

page=$(as_user env MANPAGER=cat MANWIDTH=80 man tarvo 2>&1 | sed 's/.\x08//g') || fail "man tarvo: $page"
grep -qE '^NAME' <<<"$page" && grep -qE '^[[:space:]]*tarvo[[:space:]]+-' <<<"$page" ||
  fail "man tarvo does not render its NAME: $(head -n5 <<<"$page")"
echo "man tarvo renders ($(wc -l <<<"$page") lines)"

entry=/usr/share/applications/io.github.tarvo.Tarvo.desktop
metainfo=/usr/share/metainfo/io.github.tarvo.Tarvo.metainfo.xml
[ -s "$entry" ] || fail "no desktop entry $entry"
report=$(desktop-file-validate "$entry" 2>&1) && [ -z "$report" ] || fail "desktop-file-validate: $report"
[ -s "$metainfo" ] || fail "no AppStream metadata $metainfo"
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
! grep -qE '^[[:space:]]*[EW]: ' <<<"$report" || fail "appstreamcli validate: $report"
echo "the desktop entry and the metainfo validate"

icon=$(sed -n 's/^Icon=//p' "$entry")
found=$(find /usr/share/icons/hicolor -name "$icon.svg" -o -name "$icon.png" | head -n1)
[ -n "$found" ] || fail "no icon $icon in the hicolor theme"
dpkg -S "$found" | grep -q '^tarvo:' || fail "$found is not the package's"
echo "icon $found"
echo PASS
