#!/usr/bin/env bash
# The player on a desktop (Xvfb with openbox), driven by keys and clicks:
# Help > About shows the About box, which Enter closes; the Open dialog
# enters a folder whose path is typed and opens a movie by its name there;
# a movie opened while the window is maximised decides the size the window
# is restored to, not the size it had before. QUORVIX_SHOTS=DIR keeps screenshots of the dialogs.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
desktop_start

no_window_named() { ! window_named "$1"; }
maximised() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
restored() { ! maximised; }
outer_size() { local x y w h; read -r x y w h <<<"$(x11_outer_rect "$wid")"; echo "$w $h"; }
titled() { xdotool getwindowname "$wid" | grep -q "^$1 - "; }
start_player() {
  "$player" "$@" >>"$work/player.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --classname "$class" | head -1) || fail "no player window"
  sleep 1  # the window manager has framed and placed it
}
stop_player() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

mkdir -p "$work/clips"
"$demo" "$work/clips/big.avi" 30 --silent >/dev/null 2>&1 || fail "cannot write the fixture movie"

# ---- the size a normal window takes for the movie -------------------------
start_player "$work/clips/big.avi"
large=$(outer_size)
stop_player

# ---- Help > About, closed with Enter -------------------------------------
start_player
empty=$(outer_size)
[ "$empty" != "$large" ] || fail "the movie gives the empty player's size ($empty)"
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+h
sleep 0.3
xdotool key a
wait_until window_named "关于 Quorvix 播放器" || fail "Help > About showed no About box"
about=$(xdotool search --onlyvisible --name "^关于 Quorvix 播放器\$" | head -1)
xprop -id "$about" _NET_WM_ICON | grep -q 'Icon (16 x 16)' || fail "the About box has no icon"
shot about
xdotool key Return
wait_until no_window_named "关于 Quorvix 播放器" || fail "Enter did not close the About box"

# ---- maximised, open through the dialog: a typed folder is entered -------
read -r x y w h <<<"$(x11_outer_rect "$wid")"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click --repeat 2 --delay 60 1
wait_until maximised || fail "a double click did not maximise the window"
sleep 0.5
xdotool key --clearmodifiers ctrl+o
wait_until window_named "打开 AVI 文件" || fail "Ctrl+O showed no Open dialog"
sleep 0.5
xdotool type --delay 30 "$work/clips"
xdotool key Return
sleep 1
shot open-folder
window_named "打开 AVI 文件" || fail "a typed folder closed the Open dialog"
# The empty player's own window has the title that message boxes have.
boxes=$(xdotool search --onlyvisible --name "^Quorvix 播放器\$" 2>/dev/null | grep -vx "$wid" | wc -l)
[ "$boxes" -eq 0 ] || fail "a message box came up for a typed folder"
xdotool type --delay 30 "big.avi"
xdotool key Return
wait_until no_window_named "打开 AVI 文件" || fail "the movie's name in the folder did not end the dialog"
wait_until titled big.avi || fail "the movie was not opened (title: $(xdotool getwindowname "$wid"))"

# ---- restored, the window has the movie's size ----------------------------
shot maximised
# A double click on the title bar restores (openbox).
read -r x y w h <<<"$(x11_outer_rect "$wid")"
xdotool mousemove $((x + w / 3)) $((y + 6)) click --repeat 2 --delay 60 1
wait_until restored || fail "a double click on the title bar did not restore the window"
# The width is the movie's; the height may lack the status bar's when the
# bars' heights were still being settled while the window was maximised.
got=""
for _ in $(seq 1 50); do
  got=$(outer_size)
  [ "${got% *}" = "${large% *}" ] && break
  sleep 0.1
done
read -r gw gh <<<"$got"
read -r lw lh <<<"$large"
[ "$gw" = "$lw" ] && [ "$gh" -le "$lh" ] && [ "$gh" -ge $((lh - 25)) ] ||
  fail "restored to size ($got), the movie's is ($large); before it was ($empty)"
stop_player
echo "window_finish: ok"
