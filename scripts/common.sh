# Shared by scripts/run and scripts/test: install what is missing, configure and build.
set -euo pipefail

TARVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build, the tests and the benchmarks need.
TARVO_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-utils imagemagick fonts-dejavu-core
  desktop-file-utils groff-base man-db libxml2-utils appstream file
  weston xwayland qt6-wayland
  # the screen reader's view: an AT-SPI bus in a D-Bus session of the test's own, read from Python
  at-spi2-core dbus dbus-daemon python3-gi gir1.2-atspi-2.0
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
