# A system bus of the caller's own, at a private address, with the system bus's own rules (each
# service's file in system.d): for the real-time daemon (Debian rtkit) and the stand-ins of
# bus_stand_in.py. Sourced; needs root. The caller sets WORK (a directory of its own), a fail
# function, and kills BUS_PIDS at its end.
PYTHON=/usr/bin/python3 # Debian's own, which python3-dbus serves
REALTIME_KIT_DAEMON=/usr/libexec/rtkit-daemon
BUS_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUS_PIDS=()

# The reason this machine cannot run the daemon on a private bus, or nothing.
bus_unavailable() {
  [ "$(id -u)" = 0 ] || { echo "not root: the daemon runs as root"; return; }
  [ -x "$REALTIME_KIT_DAEMON" ] || { echo "no rtkit-daemon (Debian rtkit)"; return; }
  command -v dbus-daemon >/dev/null || { echo "no dbus-daemon"; return; }
  "$PYTHON" -c 'import dbus, gi' 2>/dev/null || echo "no python3-dbus with python3-gi"
}

# bus_await WHAT COMMAND...: waits, bounded, for the command to succeed.
bus_await() {
  local what=$1
  shift
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  fail "no $what within 10 s"
}

# Starts the bus, exports DBUS_SYSTEM_BUS_ADDRESS; its pid in BUS_PID.
bus_start() {
  cat >"$WORK/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=$WORK/system_bus_socket</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <policy user="root">
    <allow own="org.freedesktop.PolicyKit1"/>
    <allow send_destination="org.freedesktop.PolicyKit1"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
CONF
  chmod 711 "$WORK"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/system_bus_socket"
  dbus-daemon --config-file="$WORK/bus.conf" --nofork >"$WORK/bus.log" 2>&1 &
  BUS_PID=$!
  BUS_PIDS+=("$BUS_PID")
  bus_await "system bus" bus_answers
}
bus_answers() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1
}

# bus_stand_in MODE: starts a stand-in (grant, refuse or hang); its pid in STAND_IN.
bus_stand_in() {
  "$PYTHON" "$BUS_HERE/bus_stand_in.py" "$1" >"$WORK/stand_in_$1.log" 2>&1 &
  STAND_IN=$!
  BUS_PIDS+=("$STAND_IN")
  bus_await "stand-in '$1'" grep -q '^ready' "$WORK/stand_in_$1.log"
}

# Starts the real daemon; its pid in DAEMON_PID. It limits its own resources, a log file's size
# among them: it writes to a pipe.
bus_daemon() {
  "$REALTIME_KIT_DAEMON" --stderr >/dev/null 2> >(cat >>"$WORK/daemon.log") &
  DAEMON_PID=$!
  BUS_PIDS+=("$DAEMON_PID")
  bus_await "real-time daemon on the bus" daemon_answers
}
daemon_answers() {
  dbus-send --system --print-reply --dest=org.freedesktop.RealtimeKit1 /org/freedesktop/RealtimeKit1 \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.RealtimeKit1 string:MaxRealtimePriority \
    >/dev/null 2>&1
}

# bus_stop PID...: ends the processes and waits for them.
bus_stop() {
  kill "$@" 2>/dev/null || true
  wait "$@" 2>/dev/null || true
}
