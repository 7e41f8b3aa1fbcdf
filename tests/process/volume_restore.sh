#!/usr/bin/env bash
# The built player on a desktop (Xvfb with openbox) with the private sound
# server of the test run: Ctrl+Down turns the default output down, and ending
# the player with a signal (SIGTERM, SIGINT, SIGHUP) puts volume and mute back
# as they were before it started.
set -eu
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
player="$QUORVIX_BINARY_DIR/app/quorvix-player"
class=PLAYER_CLASS_ACA86486_87EF_4138_BBF8_2ED4341A0DBD

if [ -z "${QUORVIX_TEST_SOUND_SINK:-}" ] || ! pactl info >/dev/null 2>&1; then
  echo "volume_restore: skipped, no private sound server (run through ./test.sh or ctest-env.sh)"
  exit 0
fi
# shellcheck source=tools/x11_session.bash
. "$here/../../tools/x11_session.bash"
x11_session_start
export QT_QPA_PLATFORM=xcb
work="$X11_SESSION_DIR"

fail() { echo "volume_restore: $*"; exit 1; }
volume() { pactl get-sink-volume @DEFAULT_SINK@ | sed -n 's/^Volume:[^:]*: *\([0-9]*\) *\/.*/\1/p'; }
muted() { pactl get-sink-mute @DEFAULT_SINK@ | sed -n 's/^Mute: *//p'; }

# Left as found for the tests that listen to the sink.
found_volume=$(volume)
found_mute=$(muted)
put_back() {
  pactl set-sink-volume @DEFAULT_SINK@ "$found_volume" >/dev/null 2>&1 || true
  if [ "$found_mute" = yes ]; then pactl set-sink-mute @DEFAULT_SINK@ 1; else pactl set-sink-mute @DEFAULT_SINK@ 0; fi
  x11_session_stop
}
trap put_back EXIT

pactl set-sink-volume @DEFAULT_SINK@ 50%
pactl set-sink-mute @DEFAULT_SINK@ 1
before=$(volume)
[ "$before" = 32768 ] || fail "could not set the sink volume (reads '$before')"

for sig in TERM INT HUP; do
  "$player" >"$work/player-$sig.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --classname "$class" | head -1) || fail "no window of class $class"
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  for _ in 1 2 3; do xdotool key --clearmodifiers ctrl+Down; done
  # Three steps of (65536 - 0) / 25 + 1, and the sound unmuted.
  want=$((32768 - 3 * 2622))
  got=""
  for _ in $(seq 1 100); do
    got=$(volume)
    [ "$got" = "$want" ] && break
    sleep 0.1
  done
  [ "$got" = "$want" ] || { cat "$work/player-$sig.log"; fail "SIG$sig run: after Ctrl+Down x3 the volume is $got, expected $want"; }
  [ "$(muted)" = no ] || fail "SIG$sig run: Ctrl+Down did not unmute"

  kill -"$sig" "$pid"
  status=0
  timeout 30 tail --pid="$pid" -f /dev/null || fail "SIG$sig did not end the player"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/player-$sig.log"; fail "SIG$sig: the player ended with status $status"; }
  [ "$(volume)" = "$before" ] || fail "after SIG$sig the volume is $(volume), expected $before"
  [ "$(muted)" = yes ] || fail "after SIG$sig the mute is $(muted), expected yes"
done
echo "volume_restore: ok"
