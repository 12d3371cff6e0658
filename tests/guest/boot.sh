#!/usr/bin/env bash
# Boots the guest's image once, straight from its kernel and initrd, on the serial console, with
# three 9p shares: the source tree and the build read-only, and OUT for the results. The image is
# booted with -snapshot, so it stays as built. The guest runs tests/guest/in-guest.sh and powers
# itself off; its status lands in OUT/rc, the console (host-clock stamps) in OUT/console.log.
# KVM where the processor offers hardware virtualisation; software emulation otherwise (a /dev/kvm
# without vmx or svm, such as a paravirtual one, does not boot a stock kernel).
# Status: the guest's, 77 with one line saying why when it cannot boot.
# Usage: boot.sh IMAGE_DIR SRC_DIR BUILD_DIR OUT_DIR TIMEOUT_SECONDS
set -euo pipefail
image=$1 src=$2 build=$3 out=$4 limit=$5

command -v qemu-system-x86_64 >/dev/null || { echo "no qemu-system-x86_64 to boot the guest" >&2; exit 77; }
if grep -qwE 'vmx|svm' /proc/cpuinfo && [ -w /dev/kvm ]; then
  accel=(-accel kvm -cpu host) append=
else
  # Without tsc=reliable the emulated guest marks its TSC unstable, every clock read becomes a
  # system call, and the guest spends most of its time in its kernel.
  accel=(-accel tcg,thread=multi -cpu max) append=tsc=reliable
fi
echo "${accel[1]}" >"$out/accel"
rm -f "$out/rc"
start=$EPOCHREALTIME
status=0
# Four processors where the host has room for them beside QEMU's own thread; fewer on a small
# host (or a taskset's few), where more virtual processors than real ones would share them and
# every reading inside would be another program's.
vcpus=$(($(nproc) - 1))
((vcpus > 4)) && vcpus=4
((vcpus < 1)) && vcpus=1
timeout "$limit" qemu-system-x86_64 "${accel[@]}" -smp "$vcpus" -m 2G \
  -display none -monitor none -serial stdio -no-reboot \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "console=ttyS0 root=/dev/vda rw noresume quiet loglevel=3 systemd.show_status=0 $append" \
  -drive file="$image/root.img",format=raw,if=virtio,cache=unsafe -snapshot \
  -virtfs local,path="$src",mount_tag=src,security_model=none,readonly=on,id=src \
  -virtfs local,path="$build",mount_tag=build,security_model=none,readonly=on,id=build \
  -virtfs local,path="$out",mount_tag=out,security_model=none,id=out \
  -nic none </dev/null 2>&1 | while IFS= read -r line; do
  printf '%7.1f %s\n' "$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')" "${line//$'\r'/}"
done >"$out/console.log" || status=$?
if [ ! -s "$out/rc" ]; then
  if [ "$status" = 124 ]; then
    echo "the guest did not finish within $limit s (console: $(tail -n1 "$out/console.log"))" >&2
    exit 1
  fi
  if ! grep -q TARVO-GUEST-START "$out/console.log"; then
    echo "the guest did not boot ($(grep -v '^ *[0-9.]* *$' "$out/console.log" | tail -n1 | cut -c9-))" >&2
    exit 77
  fi
  echo "the guest ended without a result (console: $(tail -n1 "$out/console.log"))" >&2
  exit 1
fi
exit "$(cat "$out/rc")"
