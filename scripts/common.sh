# Shared by scripts/run and scripts/test: install what is missing, configure and build.
set -euo pipefail

TARVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build, the tests and the benchmarks need.
TARVO_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libx11-dev
  # sd-bus: the idle host asks the user manager for its idle scope
  libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-utils imagemagick fonts-dejavu-core
  # a coarse load for the benches: whole-second busy slices (bench/wakeups-total, bench/noise)
  stress-ng
  desktop-file-utils groff-base man-db libxml2-utils appstream file
  weston xwayland qt6-wayland
  # the screen reader's view: an AT-SPI bus in a D-Bus session of the test's own, read from Python
  at-spi2-core dbus dbus-daemon python3-gi gir1.2-atspi-2.0
  # the Debian 12 guest: its root file system from Debian's packages, booted under QEMU
  mmdebstrap qemu-system-x86
  # the desktop's real-time daemon and D-Bus from Python, for the test that runs it on a bus of
  # its own
  rtkit python3-dbus
)

tarvo_install_packages() {
  local missing=()
  for package in "${TARVO_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
      echo "tarvo: run as root, or install sudo, to get: ${missing[*]}" >&2
      exit 1
    }
    sudo=sudo
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# tarvo_build DIR [cmake options...]
tarvo_build() {
  local dir=$1
  shift
  cmake -S "$TARVO_ROOT" -B "$TARVO_ROOT/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$TARVO_ROOT/$dir"
}

# tarvo_make_reachable UID GID FILE...: lets that user read the files and reach them, for a run of
# the tests as an ordinary user. The tree gets read access for others (a no-op under the usual
# umask); a directory above it that others cannot enter (a clone under /root) gets search access
# until tarvo_restore_modes.
TARVO_RESTORED_MODES=()
tarvo_make_reachable() {
  local uid=$1 gid=$2
  shift 2
  local as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
  "${as_user[@]}" sh -c 'for f; do [ -r "$f" ] || exit 1; done' sh "$@" 2>/dev/null && return 0
  chmod -R o+rX "$TARVO_ROOT"
  local dir=$TARVO_ROOT
  while [ "$dir" != / ]; do
    dir=$(dirname "$dir")
    if ! "${as_user[@]}" test -x "$dir"; then
      TARVO_RESTORED_MODES+=("$(stat -c %a "$dir")" "$dir")
      chmod o+x "$dir"
    fi
  done
}
tarvo_restore_modes() {
  local i
  for ((i = 0; i < ${#TARVO_RESTORED_MODES[@]}; i += 2)); do
    chmod "${TARVO_RESTORED_MODES[i]}" "${TARVO_RESTORED_MODES[i + 1]}"
  done
}
