#!/usr/bin/env bash
# In the guest, as root, from the boot service: waits for the lingering user's manager, records the
# layout of its scheduling groups, installs the project's package (in test mode), runs the driver
# as that user inside its user manager (a transient service in app.slice, as a desktop's launcher
# starts one), removes the package again, and hands the results out.
# The host's wishes are in OUT/mode: "test|bench|again|shapes RUNS SECONDS" (see driver.sh).
# Usage: in-guest.sh OUT
set -uo pipefail
out=$1
read -r mode runs seconds <"$out/mode"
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

guest=$(dirname "${BASH_SOURCE[0]}")
export RESULTS=/tmp/tarvo-results
rm -rf "$RESULTS"
mkdir -p "$RESULTS"
cp "$out/rows" "$RESULTS/rows"
# The user's driver adds its verdicts to the same file.
touch "$RESULTS/verdicts"
chown "$uid:$uid" "$RESULTS" "$RESULTS/verdicts"
source "$guest/verdict.sh"
if [ "$mode" = test ]; then
  verdict package_install "$guest/package_install_test.sh" /mnt/build/guest-package/tarvo_*.deb
fi
status=0
timeout $((600 + runs * 80 * (seconds + 2))) runuser -u tester -- env XDG_RUNTIME_DIR=/run/user/$uid \
  systemd-run --user --wait --pipe --quiet --collect --unit=tarvo-driver \
  -- /mnt/src/tests/guest/driver.sh "$mode" "$runs" "$seconds" "$RESULTS" || status=$?
echo "driver status $status at uptime $(cut -d' ' -f1 /proc/uptime) s"
[ "$mode" = test ] && verdict package_remove "$guest/package_remove_test.sh"
cp -r "$RESULTS/." "$out/"
exit "$status"
