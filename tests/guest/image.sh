#!/usr/bin/env bash
# Builds the guest's image, or finds it built: a Debian 12 root file system from Debian's packages
# alone (mmdebstrap, from the mirror the host's apt uses) in an ext4 image, with its kernel and
# initrd beside it to boot straight from. Kept in a cache directory named by a hash of what it is
# built from (the package lists and the scripts that build it), so that a change of any of them
# builds a new one and an unchanged one is reused.
# Prints the image's directory. Status 77 with one line saying why when it cannot be built.
# Usage: image.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: image.sh BUILD_DIR}

skip() {
  echo "$*" >&2
  exit 77
}
for tool in mmdebstrap mkfs.ext4 sha256sum flock; do
  command -v "$tool" >/dev/null || skip "no $tool to build the guest's image"
done
if [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/tarvo-guest
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/tarvo-guest
fi
mkdir -p "$cache" || skip "cannot create the image cache $cache"

runtime=$("$here/runtime-packages.sh" "$build/tarvo" "$build/tarvo-probe" "$build/tarvo-loadgen") ||
  skip "cannot tell which packages hold the meter's libraries"
packages=$({ grep -v '^#' "$here/packages" | grep .; echo "$runtime"; } | sort -u)
key=$({ echo "$packages"; cat "$here/image.sh" "$here/customize.sh"; } | sha256sum | cut -c1-16)
image=$cache/$key

# One builder at a time per machine; a second run waits for the first one's image.
exec 9>"$cache/lock"
flock 9
if [ -s "$image/root.img" ] && [ -s "$image/vmlinuz" ] && [ -s "$image/initrd.img" ]; then
  echo "$image"
  exit 0
fi

# Images built from other lists are of no more use.
find "$cache" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +
work=$cache/building
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
sources=/etc/apt/sources.list
[ -s /etc/apt/sources.list.d/debian.sources ] && sources=/etc/apt/sources.list.d/debian.sources
[ -s "$sources" ] || skip "no apt sources on the host to build the guest from"

start=$SECONDS
echo "building the guest's image in $image (once per change of its packages)" >&2
if ! mmdebstrap --mode=auto --variant=minbase --quiet \
  --aptopt='Acquire::Languages "none"' \
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
  --include="$(echo "$packages" | paste -sd,)" \
  --customize-hook="bash '$here/customize.sh' \"\$1\"" \
  --customize-hook="cp -L \"\$1\"/boot/vmlinuz-* '$work/vmlinuz'" \
  --customize-hook="cp -L \"\$1\"/boot/initrd.img-* '$work/initrd.img'" \
  bookworm "$work/rootfs" "$sources" >"$work/mmdebstrap.log" 2>&1; then
  tail -n 20 "$work/mmdebstrap.log" >&2
  skip "mmdebstrap could not build the guest's root file system"
fi
mkfs.ext4 -q -F -L root -d "$work/rootfs" "$work/root.img" 3G ||
  skip "mkfs.ext4 could not make the guest's image"
mkdir -p "$image"
mv "$work/vmlinuz" "$work/initrd.img" "$image/"
mv "$work/root.img" "$image/root.img"
echo "$packages" >"$image/packages"
echo "guest image built in $((SECONDS - start)) s" >&2
echo "$image"
