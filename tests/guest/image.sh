#!/usr/bin/env bash
# Builds the guest's image, or finds it built: a Debian 12 root file system from Debian's packages
# alone (mmdebstrap, from the mirror the host's apt uses) in an ext4 image, with its kernel and
# initrd beside it to boot straight from. The project's package is not installed: apt's cache holds
# what its Depends line pulls in, downloaded, so that the guest installs it as a user
# would, without a network. Kept in a cache directory named by a hash of what it is built from (the
# package list, the package's dependencies and the scripts that build it), so that a change of any
# of them builds a new one and an unchanged one is reused.
# Prints the image's directory. Status 77 with one line saying why when it cannot be built.
# Usage: image.sh DEB
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deb=${1:?usage: image.sh DEB}

skip() {
  echo "$*" >&2
  exit 77
}
for tool in mmdebstrap mkfs.ext4 sha256sum flock dpkg-deb; do
  command -v "$tool" >/dev/null || skip "no $tool to build the guest's image"
done
if [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/tarvo-guest
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/tarvo-guest
fi
mkdir -p "$cache" || skip "cannot create the image cache $cache"

packages=$(grep -v '^#' "$here/packages" | grep . | sort -u)
needs=$(dpkg-deb -f "$deb" Depends) || skip "cannot read the dependencies of $deb"
key=$({ echo "$packages"; echo "$needs"; cat "$here/image.sh" "$here/customize.sh"; } | sha256sum | cut -c1-16)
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
cp "$deb" "$work/package.deb"
# The lists and the cache stay: apt in the guest installs the package from them. The cache holds
# only what the package pulls in, not the debs of the root file system itself.
if ! mmdebstrap --mode=auto --variant=minbase --quiet \
  --aptopt='Acquire::Languages "none"' --skip=cleanup/apt/lists --skip=cleanup/apt/cache \
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
  --include="$(echo "$packages" | paste -sd,)" \
  --customize-hook="bash '$here/customize.sh' \"\$1\"" \
  --customize-hook="rm -f \"\$1\"/var/cache/apt/archives/*.deb" \
  --customize-hook="cp '$work/package.deb' \"\$1\"/tmp/package.deb" \
  --customize-hook="chroot \"\$1\" apt-get install -y -q --download-only --no-install-recommends /tmp/package.deb" \
  --customize-hook="rm \"\$1\"/tmp/package.deb" \
  --customize-hook="cp -L \"\$1\"/boot/vmlinuz-* '$work/vmlinuz'" \
  --customize-hook="cp -L \"\$1\"/boot/initrd.img-* '$work/initrd.img'" \
  bookworm "$work/rootfs" "$sources" >"$work/mmdebstrap.log" 2>&1; then
  tail -n 20 "$work/mmdebstrap.log" >&2
  skip "mmdebstrap could not build the guest's root file system"
fi
mkfs.ext4 -q -F -L root -d "$work/rootfs" "$work/root.img" 3G >&2 ||
  skip "mkfs.ext4 could not make the guest's image"
mkdir -p "$image"
mv "$work/vmlinuz" "$work/initrd.img" "$image/"
mv "$work/root.img" "$image/root.img"
{ echo "$packages"; echo "$needs"; } >"$image/packages"
echo "guest image built in $((SECONDS - start)) s" >&2
echo "$image"
