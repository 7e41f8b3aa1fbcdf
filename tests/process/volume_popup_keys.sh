#!/usr/bin/env bash
# The volume pop-up on a desktop (Xvfb with openbox, xdotool) with the
# private sound server of the test run, no movie open: the speaker button
# shows it; the movie keys of the frame's table (disabled without a movie)
# never reach its slider or check box, while the keys the table does not
# hold do; the frame's Ctrl+M works in it; Enter hides it.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
need_test_sound_server
desktop_start
log="$work/player.log"

fail() {
  echo "volume_popup_keys: $* (volume $(sink_volume), mute $(sink_muted))"
  echo "--- player log"
  cat "$log" 2>/dev/null || true
  exit 1
}
pactl set-sink-volume @DEFAULT_SINK@ 50%
pactl set-sink-mute @DEFAULT_SINK@ 0

# wait_for WHAT COMMAND...: until the command succeeds.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done
  fail "$what"
}
visible_windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
volume_is() { [ "$(sink_volume)" = "$1" ]; }
muted_is() { [ "$(sink_muted)" = "$1" ]; }
windows_more_than() { [ "$(visible_windows)" -gt "$1" ]; }
windows_are() { [ "$(visible_windows)" -eq "$1" ]; }

QUORVIX_LOG=1 "$player" /P100,100 >"$log" 2>&1 &
pid=$!
wid=$(timeout 20 xdotool search --sync --classname "$class" | head -1) || fail "no player window"
wait_for "the speaker button is not in the log" grep -q "speaker button" "$log"
# Its place once the frame has settled (the log says it again when it moves).
last="" same=0
for _ in $(seq 1 100); do
  now=$(grep "speaker button" "$log" | tail -1)
  if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; last=$now; fi
  [ "$same" -ge 5 ] && break
  sleep 0.1
done
read -r x0 x1 y0 y1 <<<"$(sed 's/.*x \([0-9]*\)\.\.\([0-9]*\) y \([0-9]*\)\.\.\([0-9]*\).*/\1 \2 \3 \4/' <<<"$last")"
info=$(xwininfo -id "$wid")
ax=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
ay=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
windows=$(visible_windows)
xdotool mousemove $((ax + (x0 + x1) / 2)) $((ay + (y0 + y1) / 2)) click 1
wait_for "the speaker button did not show the pop-up" windows_more_than "$windows"

# The focus starts on the pop-up; Tab takes it to the slider. Up (not in the
# table) is one step louder there, Down one step quieter.
xdotool key Tab
xdotool key Up
wait_for "Up on the slider: volume not 33792" volume_is 33792
# Home would be full volume, End silence: the table's, so nothing here.
xdotool key Home Down
wait_for "Home, Down on the slider: volume not 32768" volume_is 32768
xdotool key End Prior Next Left Right Up
wait_for "End, PgUp, PgDn, Left, Right, Up on the slider: volume not 33792" volume_is 33792
# On to the check box: Space (play/pause, disabled) leaves the mute alone,
# the frame's Ctrl+M toggles it.
xdotool key Tab space ctrl+m
wait_for "Space, Ctrl+M on the check box: not muted" muted_is yes
[ "$(sink_volume)" = 33792 ] || fail "the volume moved to $(sink_volume)"
# Enter is the pop-up's OK: it hides it.
xdotool key Return
wait_for "Enter did not hide the pop-up" windows_are "$windows"

kill "$pid"
wait "$pid" 2>/dev/null || true
echo "volume_popup_keys: ok"
