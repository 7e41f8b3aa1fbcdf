# Sourced by run.sh (when there is no display) and by the process tests: a
# private X server (Xvfb on a display it picks itself) with the openbox window
# manager, so placement, frames and activation behave as on a desktop.
# Everything started is stopped on exit.
# shellcheck shell=bash

x11_session_start() {
  local fifo dir i n attempt
  for tool in Xvfb openbox xdotool xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "missing $tool (tools/setup.sh installs it)"; exit 1; }
  done
  dir=$(mktemp -d /tmp/quorvix-x11-XXXXXX)
  X11_SESSION_DIR=$dir
  trap x11_session_stop EXIT
  unset WAYLAND_DISPLAY
  # Now and then a new server's display cannot be opened (on a machine
  # shared with other sessions); that server is kept, so that its lock file
  # keeps the number from the next try, and another one started.
  X11_SPARE_PIDS=()
  for attempt in 1 2 3; do
    fifo="$dir/displayfd$attempt"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${X11_SESSION_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$fifo" >"$dir/xvfb$attempt.log" 2>&1 &
    X11_XVFB_PID=$!
    if ! read -r -t 20 n <"$fifo"; then
      echo "Xvfb did not start (try $attempt)" >&2
      cat "$dir/xvfb$attempt.log" >&2
      kill "$X11_XVFB_PID" 2>/dev/null || true
      continue
    fi
    export DISPLAY=":$n"
    # On a loaded machine the server may name its display before it takes
    # clients; openbox gives up at once on a display it cannot open. Two
    # servers started at the same moment can pick the same number: the one
    # that loses ends, and the display answering is the other's.
    for i in $(seq 1 100); do
      kill -0 "$X11_XVFB_PID" 2>/dev/null || break
      xprop -root >/dev/null 2>&1 && break
      sleep 0.1
    done
    if ! kill -0 "$X11_XVFB_PID" 2>/dev/null; then
      echo "Xvfb ended on $DISPLAY (try $attempt)" >&2
      cat "$dir/xvfb$attempt.log" >&2
      continue
    fi
    openbox --sm-disable >"$dir/openbox$attempt.log" 2>&1 &
    X11_WM_PID=$!
    # The manager is up once it owns the screen's selection.
    for i in $(seq 1 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
      kill -0 "$X11_WM_PID" 2>/dev/null || break
      sleep 0.1
    done
    echo "openbox did not start on $DISPLAY (try $attempt)" >&2
    cat "$dir/openbox$attempt.log" "$dir/xvfb$attempt.log" >&2
    kill "$X11_WM_PID" 2>/dev/null || true
    X11_SPARE_PIDS+=("$X11_XVFB_PID")
  done
  exit 1
}

# A sound server with only a null sink, for machines without a sound device:
# ALSA's default device goes to it while it runs. Needs x11_session_start
# first (for the clean-up).
x11_null_sound_start() {
  command -v pulseaudio >/dev/null || return 1
  export XDG_RUNTIME_DIR="$X11_SESSION_DIR/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    -L module-null-sink -L module-native-protocol-unix >"$X11_SESSION_DIR/pulse.log" 2>&1 &
  X11_PULSE_PID=$!
  local i
  for i in $(seq 1 50); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

x11_session_stop() {
  [ -n "${X11_PULSE_PID:-}" ] && kill "$X11_PULSE_PID" 2>/dev/null
  [ -n "${X11_WM_PID:-}" ] && kill "$X11_WM_PID" 2>/dev/null
  [ -n "${X11_XVFB_PID:-}" ] && kill "$X11_XVFB_PID" 2>/dev/null
  local spare
  for spare in ${X11_SPARE_PIDS[@]+"${X11_SPARE_PIDS[@]}"}; do kill "$spare" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${X11_SESSION_DIR:-}" ] && rm -rf "$X11_SESSION_DIR"
  return 0
}

# The outer rectangle "x y width height" of a client window, frame included.
x11_outer_rect() {
  local wid=$1 info x y w h ext l r t b
  info=$(xwininfo -id "$wid") || return 1
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/.*Width: *//p' <<<"$info")
  h=$(sed -n 's/.*Height: *//p' <<<"$info")
  ext=$(xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r l r t b <<<"${ext:-0,0,0,0}"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
