#!/usr/bin/env bash
# Started at login as a desktop starts it: the XDG autostart copy of the installed desktop entry
# (made as the README tells users) becomes a unit of systemd's xdg-autostart-generator, started when
# the user's graphical session starts (here a session target of the test's own, with a private Xvfb
# as its display). The meter must run in that unit of its own under app.slice, draw, and end
# cleanly when the session ends, with its settings saved. The state systemd leaves the unit in after
# that normal end (exit status 1) is printed for the record.
# Usage (the ordinary user, in its user manager): autostart_test.sh
set -uo pipefail
guest=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
runtime=$XDG_RUNTIME_DIR
source "$guest/../e2e/lib.sh" /usr/bin/tarvo /usr/bin/tarvo-errorpipe
export XDG_RUNTIME_DIR=$runtime XDG_CONFIG_HOME=$HOME/.config
unit=app-io.github.tarvo.Tarvo@autostart.service
units=$XDG_CONFIG_HOME/systemd/user
display=:5

rm -rf "$XDG_CONFIG_HOME/tarvo"
mkdir -p "$XDG_CONFIG_HOME/autostart" "$units"
cp /usr/share/applications/io.github.tarvo.Tarvo.desktop "$XDG_CONFIG_HOME/autostart/"
# The desktop's part: a display for the session, up before the graphical session is.
cat >"$units/tarvo-test-display.service" <<EOS
[Unit]
Description=The test session's X server
Before=graphical-session.target
PartOf=tarvo-test-session.target
[Service]
ExecStart=/usr/bin/Xvfb $display -noreset -nolisten tcp -screen 0 1024x768x24
ExecStartPost=/bin/sh -c 'for i in \$(seq 100); do [ -S /tmp/.X11-unix/X${display#:} ] && exit 0; sleep 0.1; done; exit 1'
ExecStartPost=/usr/bin/systemctl --user set-environment DISPLAY=$display
ExecStopPost=/usr/bin/systemctl --user unset-environment DISPLAY
EOS
cat >"$units/tarvo-test-session.target" <<EOS
[Unit]
Description=The test's desktop session
BindsTo=graphical-session.target
Wants=tarvo-test-display.service xdg-desktop-autostart.target
EOS
# The generator reads the autostart folder when the manager loads its units, as at login.
systemctl --user daemon-reload
systemctl --user cat "$unit" >"$WORK/unit" 2>&1 || fail "no unit $unit from the autostart entry: $(cat "$WORK/unit")"
grep -E '^(ExecStart|PartOf|After|Slice|Type|ExitType)=' "$WORK/unit"

systemctl --user start tarvo-test-session.target || fail "the test session did not start"
export DISPLAY=$display
find_window
pid=$(systemctl --user show -p MainPID --value "$unit")
[ "$pid" -gt 0 ] || fail "$unit has no main process ($(systemctl --user is-active "$unit"))"
grep -q "/app.slice/$unit\$" "/proc/$pid/cgroup" || fail "the meter runs in $(cat "/proc/$pid/cgroup"), not in its own app unit"
echo "the meter runs in $(cat "/proc/$pid/cgroup")"
expect_graph_drawn

systemctl --user stop tarvo-test-session.target
for _ in $(seq 100); do
  state=$(systemctl --user show -p ActiveState --value "$unit")
  [[ $state == inactive || $state == failed ]] && break
  sleep 0.1
done
show=$(systemctl --user show -p ActiveState -p SubState -p Result -p ExecMainCode -p ExecMainStatus "$unit" | paste -sd' ')
echo "after the session ended: $show"
systemctl --user is-active tarvo-test-display.service >/dev/null && fail "the display outlived the session"
[[ $show == *ExecMainStatus=1* ]] || fail "the meter did not end with its status 1 at the end of the session: $show"
[ -s "$XDG_CONFIG_HOME/tarvo/TARVO.INI" ] || fail "no settings saved at the end of the session"
read_parameters
echo "saved $RECORD"
# Leave the manager as it was for the tests after this one.
systemctl --user reset-failed "$unit" 2>/dev/null
rm -f "$XDG_CONFIG_HOME/autostart/io.github.tarvo.Tarvo.desktop" "$units"/tarvo-test-*
systemctl --user daemon-reload
echo PASS
