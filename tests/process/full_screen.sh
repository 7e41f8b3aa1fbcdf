#!/usr/bin/env bash
# Full screen and always on top of the built player on a desktop (Xvfb with
# openbox): /F covers the screen and Esc returns to where /P /Z or /MX put
# the window; Alt+Enter from a window and Esc return to the same outer
# rectangle; activating another program's window leaves full
# screen and leaves the player right behind that window; /A keeps the window
# above others (also after full screen) and Ctrl+A lets it go.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
desktop_start
need_tools xmessage

screen=$(xwininfo -root | sed -n 's/.*geometry \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
read -r sw sh <<<"$screen"
has_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q "$2"; }
full() { has_state "$wid" _NET_WM_STATE_FULLSCREEN && [ "$(x11_outer_rect "$wid")" = "0 0 $sw $sh" ]; }
rect_is() { [ "$(x11_outer_rect "$wid" || true)" = "$1" ]; }
start_player() {
  "$player" "$@" >"$work/player.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --classname "$class" | head -1) || fail "no player window ($*)"
}
stop_player() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wait_until "! xdotool search --classname $class >/dev/null" || fail "player window did not go away"
}

# ---- /F: the window covers the screen; Esc returns to where /P and /Z, or
# ---- /MX, put it ------------------------------------------------------------
start_player /F /P100,80 /Z640,480
wait_until full || fail "/F: not full screen: state ($(xprop -id "$wid" _NET_WM_STATE)), rect ($(x11_outer_rect "$wid"))"
xdotool windowactivate --sync "$wid"
xdotool key --clearmodifiers Escape
wait_until "! has_state $wid _NET_WM_STATE_FULLSCREEN && rect_is '100 80 640 480'" ||
  fail "/F: Esc returned to ($(x11_outer_rect "$wid")), expected (100 80 640 480)"
stop_player
start_player /F /MX
wait_until full || fail "/F /MX: not full screen"
xdotool windowactivate --sync "$wid"
xdotool key --clearmodifiers Escape
wait_until "! has_state $wid _NET_WM_STATE_FULLSCREEN && has_state $wid _NET_WM_STATE_MAXIMIZED_HORZ" ||
  fail "/F /MX: Esc did not return to maximised ($(xprop -id "$wid" _NET_WM_STATE))"
stop_player

# ---- Alt+Enter in a window, then Esc: back to the same outer rectangle ---
start_player /P100,80 /Z640,480
want="100 80 640 480"
wait_until "rect_is '$want'" || fail "placed at ($(x11_outer_rect "$wid")), expected ($want)"
xdotool windowactivate --sync "$wid"
xdotool key --clearmodifiers alt+Return
wait_until full || fail "Alt+Enter did not cover the screen ($(x11_outer_rect "$wid"))"
xdotool key --clearmodifiers Escape
wait_until "! has_state $wid _NET_WM_STATE_FULLSCREEN && rect_is '$want'" ||
  fail "Esc returned to ($(x11_outer_rect "$wid")), expected ($want)"

# ---- from a maximised window (double click on the picture) and back to it;
# ---- restoring then returns to the rectangle before ------------------------
xdotool mousemove 420 320 click --repeat 2 --delay 60 1
wait_until "has_state $wid _NET_WM_STATE_MAXIMIZED_HORZ" || fail "a double click did not maximise the window"
xdotool key --clearmodifiers alt+Return
wait_until full || fail "Alt+Enter did not cover the screen from the maximised window"
xdotool key --clearmodifiers Escape
wait_until "! has_state $wid _NET_WM_STATE_FULLSCREEN && has_state $wid _NET_WM_STATE_MAXIMIZED_HORZ" ||
  fail "Esc did not return to maximised ($(xprop -id "$wid" _NET_WM_STATE))"
xdotool mousemove 640 512 click --repeat 2 --delay 60 1
wait_until "! has_state $wid _NET_WM_STATE_MAXIMIZED_HORZ && rect_is '$want'" ||
  fail "restored to ($(x11_outer_rect "$wid")), expected ($want)"

# ---- another program activated: full screen ends, the player stays right
# ---- behind that program's window ---------------------------------------
xdotool key --clearmodifiers alt+Return
wait_until full || fail "Alt+Enter did not cover the screen a second time"
xmessage -name quorvix-other "another program" >/dev/null 2>&1 &
other_pid=$!
other=$(timeout 20 xdotool search --sync --classname quorvix-other | head -1) || fail "no xmessage window"
xdotool windowactivate --sync "$other" || true
wait_until "! has_state $wid _NET_WM_STATE_FULLSCREEN && rect_is '$want'" ||
  fail "activating another window left ($(x11_outer_rect "$wid")), fullscreen state ($(xprop -id "$wid" _NET_WM_STATE))"
# _NET_CLIENT_LIST_STACKING runs from bottom to top.
behind() {
  local list
  list=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  printf '%s\n' $list | while read -r w; do printf '%d\n' "$w"; done | grep -A1 -x "$(printf '%d' "$wid")" | tail -1 |
    grep -qx "$(printf '%d' "$other")"
}
wait_until behind || fail "player is not right behind the active window: $(xprop -root _NET_CLIENT_LIST_STACKING)"
kill "$other_pid" 2>/dev/null || true
wait "$other_pid" 2>/dev/null || true
stop_player

# ---- /A: above other windows; Ctrl+A lets go and takes it again; full
# ---- screen left for an ordinary window keeps the player above it ---------
start_player /A
wait_until "has_state $wid _NET_WM_STATE_ABOVE" || fail "/A: not kept above ($(xprop -id "$wid" _NET_WM_STATE))"
xdotool windowactivate --sync "$wid"
xdotool key --clearmodifiers alt+Return
wait_until full || fail "/A: Alt+Enter did not cover the screen"
xmessage -name quorvix-other "another program" >/dev/null 2>&1 &
other_pid=$!
other=$(timeout 20 xdotool search --sync --classname quorvix-other | head -1) || fail "no xmessage window"
xdotool windowactivate --sync "$other" || true
wait_until "! has_state $wid _NET_WM_STATE_FULLSCREEN" || fail "/A: activating another window did not leave full screen"
has_state "$wid" _NET_WM_STATE_ABOVE || fail "/A: the player was not kept above after full screen"
above_other() {
  local list
  list=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  printf '%s\n' $list | while read -r w; do printf '%d\n' "$w"; done |
    grep -x -e "$(printf '%d' "$wid")" -e "$(printf '%d' "$other")" | tail -1 | grep -qx "$(printf '%d' "$wid")"
}
wait_until above_other || fail "/A: the player is not above the ordinary window: $(xprop -root _NET_CLIENT_LIST_STACKING)"
kill "$other_pid" 2>/dev/null || true
wait "$other_pid" 2>/dev/null || true
xdotool windowactivate --sync "$wid"
xdotool key --clearmodifiers ctrl+a
wait_until "! has_state $wid _NET_WM_STATE_ABOVE" || fail "Ctrl+A did not let the window go"
xdotool key --clearmodifiers ctrl+a
wait_until "has_state $wid _NET_WM_STATE_ABOVE" || fail "a second Ctrl+A did not keep it above again"
stop_player
echo "full_screen: ok"
