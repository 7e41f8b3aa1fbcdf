#!/usr/bin/env bash
# Window switches of the built player on a desktop (Xvfb with openbox):
# /T gives a window without a title bar that keeps a thin frame (the manager
# is asked for a border only), also after full screen; /D makes a drag or a
# double click on the picture do nothing to the window, where without it a
# drag moves the window. QUORVIX_SHOTS=DIR keeps screenshots.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
desktop_start

screen=$(xwininfo -root | sed -n 's/.*geometry \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
read -r sw sh <<<"$screen"
has_state() { xprop -id "$wid" _NET_WM_STATE 2>/dev/null | grep -q "$1"; }
full() { has_state _NET_WM_STATE_FULLSCREEN && [ "$(x11_outer_rect "$wid")" = "0 0 $sw $sh" ]; }
windowed() { ! has_state _NET_WM_STATE_FULLSCREEN; }
extents() { xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' '; }
# The manager's frame: the same thin border on all four sides, no title bar.
thin_frame() {
  local l r t b
  IFS=, read -r l r t b <<<"$(extents)"
  [ -n "$l" ] && [ "$l" -gt 0 ] && [ "$l" -le 8 ] && [ "$r" = "$l" ] && [ "$t" = "$l" ] && [ "$b" = "$l" ]
}
# The decorations word of _MOTIF_WM_HINTS (flags, functions, decorations, ...).
decorations() { xprop -id "$wid" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= *//p' | cut -d, -f3 | tr -d ' '; }
start_player() {
  "$player" "$@" >"$work/player.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --classname "$class" | head -1) || fail "no player window ($*)"
}
stop_player() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wait_until eval "! xdotool search --classname $class >/dev/null" || fail "player window did not go away"
}
# A drag across the picture in small steps with short pauses, as a hand
# moves: a move by the window manager starts after the first few.
drag_picture() {
  local i
  xdotool mousemove "$cx" "$cy" mousedown 1
  for i in $(seq 1 20); do
    xdotool mousemove $((cx + 6 * i)) $((cy + 4 * i))
    sleep 0.05
  done
  xdotool mouseup 1
}
rect_is() { [ "$(x11_outer_rect "$wid" || true)" = "$1" ]; }
rect_is_not() { ! rect_is "$1"; }

mkdir -p "$work/clips"
"$demo" "$work/clips/movie.avi" 10 --silent >/dev/null 2>&1 || fail "cannot write the fixture movie"

# ---- /T: no title bar, a thin frame; the same after full screen -------------
start_player /T /P100,80
wait_until thin_frame || fail "/T: frame extents ($(extents)), expected a thin border on all sides"
[ "$(decorations)" = 0x2 ] || [ "$(decorations)" = 2 ] || fail "/T: decorations $(decorations), expected the border only (2)"
shot t-window
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+Return
wait_until full || fail "/T: Alt+Enter did not cover the screen"
xdotool key --clearmodifiers Escape
wait_until windowed || fail "/T: Esc did not leave full screen"
wait_until thin_frame || fail "/T after full screen: frame extents ($(extents)), expected a thin border on all sides"
shot t-after-full-screen
stop_player

# ---- /D: neither a drag nor a double click on the picture moves or maximises
start_player /D /打开 /P100,80 "$work/clips/movie.avi"
wait_until eval "xdotool getwindowname $wid | grep -q '^movie.avi - '" || fail "/D: the movie was not opened"
sleep 0.5
before=$(x11_outer_rect "$wid")
read -r x y w h <<<"$before"
cx=$((x + w / 2))
cy=$((y + h / 2))
drag_picture
xdotool mousemove "$cx" "$cy" click --repeat 2 --delay 60 1
# The keys come after the clicks: once full screen has come and gone, the
# clicks have been handled.
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+Return
wait_until full || fail "/D: Alt+Enter did not cover the screen"
xdotool key --clearmodifiers Escape
wait_until windowed || fail "/D: Esc did not leave full screen"
wait_until rect_is "$before" || fail "/D: the window went from ($before) to ($(x11_outer_rect "$wid"))"
! has_state _NET_WM_STATE_MAXIMIZED_HORZ || fail "/D: a double click on the picture maximised the window"
stop_player

# ---- without /D the same drag moves the window ------------------------------
start_player /打开 /P100,80 "$work/clips/movie.avi"
wait_until eval "xdotool getwindowname $wid | grep -q '^movie.avi - '" || fail "the movie was not opened"
sleep 0.5
before=$(x11_outer_rect "$wid")
read -r x y w h <<<"$before"
cx=$((x + w / 2))
cy=$((y + h / 2))
drag_picture
wait_until rect_is_not "$before" || fail "without /D a drag on the picture did not move the window"
stop_player
echo "window_options: ok"
