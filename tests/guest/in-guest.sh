#!/usr/bin/env bash
# In the guest, as root, from the boot service: waits for the lingering user's manager, records the
# layout of its scheduling groups, and runs the driver as that user inside its user manager (a
# transient service in app.slice, as a desktop's launcher starts one), then hands its results out.
# The host's wishes (the mode, test or bench) are in OUT/mode.
# Usage: in-guest.sh OUT
set -uo pipefail
out=$1
mode=$(cat "$out/mode")
uid=1000
for _ in $(seq 600); do # at most 60 s
  systemctl -q is-active "user@$uid.service" && [ -S "/run/user/$uid/bus" ] && break
  sleep 0.1
done
systemctl -q is-active "user@$uid.service" || { echo "the user manager of $uid did not start"; exit 1; }
echo "user manager ready at uptime $(cut -d' ' -f1 /proc/uptime) s"
nproc >"$out/nproc"
echo "kernel $(uname -r); $(systemctl --version | head -n1); $(nproc) processors"
echo "clocksource $(cat /sys/devices/system/clocksource/clocksource0/current_clocksource)"
echo "sched_autogroup_enabled $(cat /proc/sys/kernel/sched_autogroup_enabled 2>/dev/null || echo absent)"
user=/sys/fs/cgroup/user.slice/user-$uid.slice/user@$uid.service
for group in /sys/fs/cgroup "$user" "$user/app.slice"; do
  echo "$group: controllers [$(cat "$group/cgroup.controllers")] subtree_control [$(cat "$group/cgroup.subtree_control")]"
done

results=/tmp/tarvo-results
rm -rf "$results"
mkdir -p "$results"
chown "$uid:$uid" "$results"
status=0
timeout 1500 runuser -u tester -- env XDG_RUNTIME_DIR=/run/user/$uid \
  systemd-run --user --wait --pipe --quiet --collect --unit=tarvo-driver \
  -- /mnt/src/tests/guest/driver.sh "$mode" "$results" || status=$?
echo "driver status $status at uptime $(cut -d' ' -f1 /proc/uptime) s"
cp -r "$results/." "$out/"
exit "$status"
