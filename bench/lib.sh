# Shared by the bench scripts: where the build is, and building what a bench needs.
# TARVO_BUILD names the build directory (default: build/ beside the sources, as scripts/run uses).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVO_BUILD:-$root/build}

# bench_build TARGET...: configures the build directory if needed and builds the targets.
bench_build() {
    if [[ ! -f $build/build.ninja && ! -f $build/Makefile ]]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$build" --target "$@" -j2 >"$build/bench-build.log" 2>&1 || {
        echo "bench: building $* failed; see $build/bench-build.log" >&2
        exit 1
    }
}

# median: the median of the numbers on standard input, one a line.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; m = int((NR + 1) / 2);
        printf "%.4f\n", NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2 }'
}

# start_xvfb: a private X server on a free display for this script; sets DISPLAY, and stops the
# server when the script ends.
start_xvfb() {
    local n=90
    while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "bench: Xvfb did not start" >&2
    exit 1
}

# fresh_dirs DIR: private runtime and configuration directories below DIR for one run of the meter.
fresh_dirs() {
    mkdir -p "$1/runtime" "$1/config"
    chmod 700 "$1/runtime"
    export XDG_RUNTIME_DIR="$1/runtime" XDG_CONFIG_HOME="$1/config"
}
