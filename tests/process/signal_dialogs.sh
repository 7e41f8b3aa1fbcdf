#!/usr/bin/env bash
# The player on a desktop (Xvfb with openbox) ended by a signal while a
# modal dialog is up: the Open dialog (SIGTERM), the About box (SIGINT), a
# message box over the Open dialog (SIGHUP). Each time the dialogs go, the
# frame's destroy work runs (the temporary movie given with /删除 is deleted)
# and the process ends with status 0, instead of living on behind the dialog.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
desktop_start

log="$work/player.log"
count_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }
two_named() { [ "$(count_named "$1")" -ge 2 ]; }
start_player() {
  "$player" "$@" >"$work/player.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --classname "$class" | head -1) || fail "no player window"
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
}
# Sends the signal and waits for the end (the dialog is never answered).
end_with() {
  local sig=$1 what=$2 status=0
  kill -"$sig" "$pid"
  timeout 30 tail --pid="$pid" -f /dev/null || { kill -KILL "$pid" 2>/dev/null; fail "SIG$sig with $what up: the player lives on"; }
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "SIG$sig with $what up: the player ended with status $status"
}

mkdir -p "$work/clips"
"$demo" "$work/clips/movie.avi" 10 --silent >/dev/null 2>&1 || fail "cannot write the fixture movie"
echo x >"$work/clips/notes.txt"

# ---- the Open dialog, SIGTERM; the temporary movie goes --------------------
cp "$work/clips/movie.avi" "$work/clips/temp.avi"
start_player /打开 /删除 "$work/clips/temp.avi"
xdotool key --clearmodifiers ctrl+o
wait_until window_named "打开 AVI 文件" || fail "Ctrl+O showed no Open dialog"
end_with TERM "the Open dialog"
[ ! -e "$work/clips/temp.avi" ] || fail "SIGTERM with the Open dialog up: the temporary movie was not deleted"

# ---- the About box, SIGINT -----------------------------------------------
start_player
xdotool key --clearmodifiers alt+h
sleep 0.3
xdotool key a
wait_until window_named "关于 Quorvix 播放器" || fail "Help > About showed no About box"
end_with INT "the About box"

# ---- a message box over the Open dialog, SIGHUP ---------------------------
start_player
xdotool key --clearmodifiers ctrl+o
wait_until window_named "打开 AVI 文件" || fail "Ctrl+O showed no Open dialog"
dialog=$(xdotool search --onlyvisible --name "^打开 AVI 文件\$" | head -1)
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
xdotool type --delay 30 "$work/clips/notes.txt"
xdotool key Return
# The message box carries the application's title, as the frame does.
wait_until two_named "Quorvix 播放器" || fail "a name without .avi gave no message box"
end_with HUP "a message box over the Open dialog"
echo "signal_dialogs: ok"
