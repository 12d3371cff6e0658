# Shared by the bench scripts: where the build is, and building what a bench needs.
# TARVO_BUILD names the build directory (default: build/ beside the sources, as scripts/run uses).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVO_BUILD:-$root/build}
source "$root/scripts/xvfb.sh"

# The machine a bench's figures are taken on, printed first by every bench: a figure means little
# without the processors, the cgroup layout and the user it was taken with.
bench_machine() {
    local cgroup
    case $(stat -fc %T /sys/fs/cgroup 2>/dev/null) in
    cgroup2fs) cgroup="cgroup v2" ;;
    tmpfs) cgroup="cgroup v1" ;;
    *) cgroup="no cgroup file system" ;;
    esac
    echo "machine: $(nproc) processors ($(taskset -pc $$ | sed 's/.*: //')) of $(nproc --all), $cgroup, user $(id -un)"
}
bench_machine

# bench_build TARGET...: configures the build directory if needed and builds the targets.
bench_build() {
    if [[ ! -f $build/build.ninja && ! -f $build/Makefile ]]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$build" --target "$@" -j"$(nproc)" >"$build/bench-build.log" 2>&1 || {
        echo "bench: building $* failed; see $build/bench-build.log" >&2
        exit 1
    }
}

# median: the median of the numbers on standard input, one a line.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; m = int((NR + 1) / 2);
        printf "%.4f\n", NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2 }'
}

# start_xvfb DIR: a private X server for this script (its log in DIR); sets DISPLAY and XVFB_PID.
start_xvfb() {
    xvfb_start "$1" 1280 1024 || exit 1
}

# fresh_dirs DIR: private runtime and configuration directories below DIR for one run of the meter.
fresh_dirs() {
    mkdir -p "$1/runtime" "$1/config"
    chmod 700 "$1/runtime"
    export XDG_RUNTIME_DIR="$1/runtime" XDG_CONFIG_HOME="$1/config"
}

# meter_tasks PID: the /proc task directories of the meter or probe PID and of its children (an
# ordinary user's normal counting runs its counters in one, tarvo-counters).
meter_tasks() {
    local pid
    for pid in "$1" $(pgrep -P "$1"); do
        printf '%s\n' /proc/"$pid"/task/*
    done
}
