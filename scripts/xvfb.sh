# A private X server for the end-to-end tests, the benches and the screenshot; sourced.
#
# xvfb_start DIR WIDTH HEIGHT: starts Xvfb on a display number it picks itself (-displayfd), so that
# parallel runs never clash, and waits, bounded, until it answers. Sets DISPLAY and XVFB_PID; its
# log is DIR/xvfb.log. Status 1, with the reason on standard error, when it does not come up.
# -noreset: an X server resets when its last client leaves and refuses connections meanwhile, and a
# test's short-lived clients (xdpyinfo, xdotool) leave all the time.
xvfb_start() {
  local dir=$1 i
  Xvfb -displayfd 3 -noreset -screen 0 "$2x$3x24" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for i in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$dir/display" ]; then
    echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$dir/display")"
  for i in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the X server on $DISPLAY does not answer" >&2
  return 1
}
