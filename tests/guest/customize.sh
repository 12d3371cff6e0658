#!/usr/bin/env bash
# mmdebstrap's customize hook for the guest: an ordinary user (uid 1000) whose user manager starts at
# boot (lingering, as after a login), and a boot service that runs what the host put in the shares
# and powers the guest off. The scripts themselves come in through the share on each run, so that
# changing them needs no new image.
# Usage: customize.sh ROOTFS
set -euo pipefail
root=$1
chroot "$root" useradd -m -u 1000 -s /bin/bash tester
mkdir -p "$root/var/lib/systemd/linger"
touch "$root/var/lib/systemd/linger/tester"
echo tarvo-guest >"$root/etc/hostname"
printf "127.0.0.1 localhost\n127.0.1.1 tarvo-guest\n" >"$root/etc/hosts"
echo '/dev/vda / ext4 rw,errors=remount-ro 0 1' >"$root/etc/fstab"
chroot "$root" passwd -d root >/dev/null
# The tests start system services (system.slice) as a desktop's system does: only systemd-run.
echo 'tester ALL=(root) NOPASSWD: /usr/bin/systemd-run' >"$root/etc/sudoers.d/tester"
chmod 440 "$root/etc/sudoers.d/tester"

# Timers that would start work in the middle of a measurement, and logins on the console the
# results are read from.
for unit in apt-daily.timer apt-daily-upgrade.timer man-db.timer e2scrub_all.timer fstrim.timer \
  dpkg-db-backup.timer logrotate.timer systemd-tmpfiles-clean.timer serial-getty@ttyS0.service \
  getty@tty1.service; do
  ln -sf /dev/null "$root/etc/systemd/system/$unit"
done

cat >"$root/usr/local/sbin/tarvo-guest-boot" <<'EOS'
#!/bin/sh
# The shares: the source tree and the build (read-only), and the results.
mkdir -p /mnt/src /mnt/build /mnt/out
for share in src build out; do
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 "$share" "/mnt/$share" ||
    { echo "TARVO-GUEST-END 9p mount of $share failed" >/dev/ttyS0; systemctl poweroff --no-block; exit 0; }
done
echo "TARVO-GUEST-START uptime $(cut -d' ' -f1 /proc/uptime)" >/dev/ttyS0
rc=0
/mnt/src/tests/guest/in-guest.sh /mnt/out >/mnt/out/guest.log 2>&1 || rc=$?
echo "$rc" >/mnt/out/rc
sync
echo "TARVO-GUEST-END rc=$rc uptime $(cut -d' ' -f1 /proc/uptime)" >/dev/ttyS0
systemctl poweroff --no-block
EOS
chmod 755 "$root/usr/local/sbin/tarvo-guest-boot"
cat >"$root/etc/systemd/system/tarvo-guest.service" <<'EOS'
[Unit]
Description=Tarvo's tests in the guest
Wants=user@1000.service
After=user@1000.service systemd-logind.service systemd-user-sessions.service

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/tarvo-guest-boot
StandardOutput=journal+console

[Install]
WantedBy=multi-user.target
EOS
ln -sf /etc/systemd/system/tarvo-guest.service \
  "$root/etc/systemd/system/multi-user.target.wants/tarvo-guest.service"
