#!/usr/bin/env bash
# apt-get remove of the package leaves nothing of it behind: none of its files, no directory only it
# had, no configuration files kept for a purge.
# Usage (root): package_remove_test.sh
set -uo pipefail
fail() {
  echo "FAIL: $*"
  exit 1
}
files=$(dpkg -L tarvo) || fail "tarvo is not installed"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tarvo || fail "apt-get remove tarvo"
status=$(dpkg-query -W -f='${db:Status-Abbrev}' tarvo 2>/dev/null)
[[ -z $status || $status == un* ]] || fail "after apt-get remove, dpkg has tarvo as '$status'"
left=()
while read -r path; do
  [ "$path" = /. ] && continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    dpkg -S "$path" >/dev/null 2>&1 || left+=("$path/")
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done <<<"$files"
[ ${#left[@]} = 0 ] || fail "left behind: ${left[*]}"
echo "removed; nothing of its $(wc -l <<<"$files") paths is left"
echo PASS
