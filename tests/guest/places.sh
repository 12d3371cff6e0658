# Starts work where a desktop puts it (sourced by the guest's driver, which runs as the ordinary
# user inside its user manager): an app in a scope of its own under app.slice, as launchers start
# apps; the desktop's own services in session.slice; indexers and updaters in background.slice; a
# system service in system.slice (a transient service of the system manager).
# The states of app.slice: S0 as booted, where app scopes share app.slice's one cpu group; S1, where
# a unit below app.slice has asked for a cpu property and every app scope is a cpu group of its own.
GUEST=$(dirname "${BASH_SOURCE[0]}")
BIN=/mnt/build
APP_SLICE=/sys/fs/cgroup/user.slice/user-$(id -u).slice/user@$(id -u).service/app.slice
PLACES=(app session background system)

# in_place PLACE UNIT COMMAND...: runs COMMAND there in a new unit named UNIT, and waits for it.
in_place() {
  local place=$1 unit=$2
  shift 2
  case $place in
  app) systemd-run --user --scope --quiet --collect --unit="$unit" -- "$@" ;;
  session | background) systemd-run --user --scope --quiet --collect --slice="$place.slice" --unit="$unit" -- "$@" ;;
  system) sudo -n systemd-run --quiet --collect --wait --pipe --unit="$unit" -- "$@" ;;
  *) echo "no place $place" >&2 && return 2 ;;
  esac
}

# The load, on every processor: busy all the time (full), busy half of every 10 ms (half), or half
# of the time in bursts of 125 ms (bursts: coarse work, two bursts in each of the probe's 500 ms
# periods, so that every period holds the same load whatever its phase), for S seconds, in a unit
# of its own in PLACE (named UNIT, or one of its own); its record (see in-unit.sh) in FILE.
# Usage: load_in PLACE full|half|bursts SECONDS FILE [UNIT]
load_in() {
  local shape
  case $2 in
  full) shape=(--duty 100) ;;
  half) shape=(--duty 50) ;;
  bursts) shape=(--duty 50 --burst 125) ;;
  *) echo "no load $2" >&2 && return 2 ;;
  esac
  in_place "$1" "${5:-load-$RANDOM$RANDOM}" "$GUEST/in-unit.sh" "$4" "$BIN/tarvo-loadgen" "${shape[@]}" --seconds "$3"
}

cpu_in_app_slice() { grep -qw cpu "$APP_SLICE/cgroup.subtree_control"; }

# enter_state S0|S1: S1 keeps a scope with CPUWeight=100 alive below app.slice; S0 ends it. Waits,
# bounded, until app.slice shows the state; status 1 if it does not.
enter_state() {
  local i
  if [ "$1" = S1 ]; then
    systemd-run --user --scope --quiet --collect --unit=cpu-weight-asked -p CPUWeight=100 -- sleep infinity &
    for i in $(seq 100); do cpu_in_app_slice && return 0; sleep 0.1; done
  else
    systemctl --user stop cpu-weight-asked.scope 2>/dev/null
    for i in $(seq 100); do cpu_in_app_slice || return 0; sleep 0.1; done
  fi
  return 1
}
