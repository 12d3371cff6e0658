# A headless Wayland session for the end-to-end scripts: weston on a socket of its own, with or
# without XWayland, and screenshots taken by the compositor. Source after lib.sh.
# The meter chooses its window system itself here, as on a desktop: no QT_QPA_PLATFORM.
unset QT_QPA_PLATFORM DISPLAY

# start_weston [--xwayland]: sets WAYLAND_DISPLAY, and DISPLAY with XWayland. --debug lets
# weston-screenshooter take pictures; a plain dark desktop without a panel leaves the meter's
# graph the only white on the screen.
start_weston() {
  local socket=wayland-tarvo-$$ i
  printf '[core]\nidle-time=0\n[shell]\npanel-position=none\nbackground-color=0xff303030\n' >"$WORK/weston.ini"
  weston --config="$WORK/weston.ini" --backend=headless-backend.so --use-pixman --debug \
    --width="$SCREEN_WIDTH" --height="$SCREEN_HEIGHT" --socket="$socket" "$@" >"$WORK/weston.log" 2>&1 &
  PIDS+=($!)
  for i in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    sleep 0.1
  done
  [ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston did not start: $(cat "$WORK/weston.log")"
  # A full path: the window program moves XDG_RUNTIME_DIR to a private directory.
  export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$socket
  [ "${1:-}" = --xwayland ] || return 0
  for i in $(seq 100); do
    grep -q 'xserver listening on display' "$WORK/weston.log" && break
    sleep 0.1
  done
  DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$WORK/weston.log" | head -n1)
  [ -n "$DISPLAY" ] || fail "weston started no XWayland: $(cat "$WORK/weston.log")"
  export DISPLAY
  for i in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "XWayland on $DISPLAY does not answer"
}

# The whole output as the compositor shows it, into the file $1.
screenshot() {
  local dir=$WORK/shots
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && weston-screenshooter) || fail "weston-screenshooter failed"
  mv "$dir"/*.png "$1" 2>/dev/null || fail "weston-screenshooter wrote no picture"
}

# Waits, bounded, until the compositor shows a white graph with a dark line of at least 20
# pixels across it; the graph's "width height x y" on the screen lands in GRAPH.
wait_graph_on_screen() {
  local i box dark
  for i in $(seq 40); do
    screenshot "$WORK/screen.png"
    # The bounding box of the pure white pixels: the graph's background.
    box=$(convert "$WORK/screen.png" -fill black -fuzz 2% +opaque white -trim -format '%w %h %X %Y' info: 2>/dev/null)
    read -r w h x y <<<"$box"
    if [ "${w:-0}" -ge 100 ] && [ "${h:-0}" -ge 60 ]; then
      convert "$WORK/screen.png" -crop "${w}x${h}${x}${y}" +repage -colorspace Gray "$WORK/graph.png"
      dark=$(convert "$WORK/graph.png" -threshold 25% -negate -format '%[fx:round(mean*w*h)]' info:)
      if [ "$dark" -ge 20 ]; then
        GRAPH="$w $h ${x#+} ${y#+}"
        echo "graph on screen: ${w}x${h} at ($x, $y), $dark dark pixels"
        return 0
      fi
    fi
    sleep 0.5
  done
  fail "the compositor shows no graph (last white box: '$box')"
}
