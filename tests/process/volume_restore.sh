#!/usr/bin/env bash
# The built player on a desktop (Xvfb with openbox) with the private sound
# server of the test run: Ctrl+Down turns the default output down, and ending
# the player with a signal (SIGTERM, SIGINT, SIGHUP) puts volume and mute back
# as they were before it started.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
need_test_sound_server
desktop_start



pactl set-sink-volume @DEFAULT_SINK@ 50%
pactl set-sink-mute @DEFAULT_SINK@ 1
before=$(sink_volume)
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
    got=$(sink_volume)
    [ "$got" = "$want" ] && break
    sleep 0.1
  done
  [ "$got" = "$want" ] || { cat "$work/player-$sig.log"; fail "SIG$sig run: after Ctrl+Down x3 the volume is $got, expected $want"; }
  [ "$(sink_muted)" = no ] || fail "SIG$sig run: Ctrl+Down did not unmute"

  kill -"$sig" "$pid"
  status=0
  timeout 30 tail --pid="$pid" -f /dev/null || fail "SIG$sig did not end the player"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/player-$sig.log"; fail "SIG$sig: the player ended with status $status"; }
  [ "$(sink_volume)" = "$before" ] || fail "after SIG$sig the volume is $(sink_volume), expected $before"
  [ "$(sink_muted)" = yes ] || fail "after SIG$sig the mute is $(sink_muted), expected yes"
done
echo "volume_restore: ok"
