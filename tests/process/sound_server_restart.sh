#!/usr/bin/env bash
# The sound server going away in the middle of a movie, as when PipeWire is
# restarted: on a desktop (Xvfb with openbox) the player plays a movie with
# sound into a sound server of this test's own; the server is killed. The
# picture must go on moving while it is away, the sound must come back once
# a server is started again (a playback stream on the new server, its sink
# no longer silent, the picture following the sound's clock), and with the
# server away once more the player must end promptly on SIGTERM and on a
# close of its window. Picture positions and the clock they follow are read
# from the player's log.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"

skip_without pulseaudio pactl parec
desktop_start
log="$work/player.log"
pid=""
kill_at_exit pid KILL

fail() {
  echo "sound_server_restart: $*"
  echo "--- player log (last 60 lines)"
  tail -60 "$log" 2>/dev/null || true
  exit 1
}

start_server() {
  own_sound_server_start "module-null-sink sink_name=restart rate=44100 channels=2 format=s16le"
  pactl set-default-sink restart
}

# wait_for PATTERN [FROM_LINE]: until a log line after FROM_LINE matches.
wait_for() {
  local from=${2:-0}
  for _ in $(seq 1 300); do
    tail -n +"$((from + 1))" "$log" | grep -q -- "$1" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the player ended while waiting for '$1'"
    sleep 0.05
  done
  fail "no '$1' in the log"
}
lines() { wc -l <"$log"; }
# The picture positions logged after line FROM, one a line.
pictures_after() { tail -n +"$(($1 + 1))" "$log" | sed -n 's/^engine: picture at \([0-9]*\) ms.*/\1/p'; }
# wait_pictures FROM BEYOND: until a picture after line FROM stands beyond BEYOND ms.
wait_pictures() {
  for _ in $(seq 1 300); do
    pictures_after "$1" | awk -v b="$2" '$1 > b { f = 1 } END { exit !f }' && return 0
    kill -0 "$pid" 2>/dev/null || fail "the player ended"
    sleep 0.05
  done
  fail "the picture stands still after line $1 (last: $(pictures_after "$1" | tail -1), wanted beyond $2 ms)"
}
last_picture() { pictures_after 0 | tail -1; }
# The sink is heard: a stretch of its monitor that is not all zero bytes.
sink_heard() {
  local bytes
  bytes=$(parec -d restart.monitor --raw --format=s16le --rate=44100 --channels=1 2>/dev/null | head -c 44100 | tr -d '\000' | wc -c)
  [ "$bytes" -gt 0 ]
}

start_server
"$demo" "$work/movie.avi" 60 >/dev/null 2>&1 || fail "cannot write the fixture movie"

play() {
  : >"$log"
  QUORVIX_LOG=1 "$player" /P100,100 "$work/movie.avi" >"$log" 2>&1 &
  pid=$!
  timeout 20 xdotool search --sync --classname "$class" >/dev/null || fail "no player window"
  wait_for "picture at .* clock from the sound"
}

# --- the server goes away and comes back
play
pactl list sink-inputs short | grep -q . || fail "no playback stream on the server"
sink_heard || fail "the sink is silent while the movie plays"
own_sound_server_stop
gone=$(lines)
at_kill=$(last_picture)
# While the server is away the picture moves on by more than a second.
wait_pictures "$gone" $((at_kill + 1500))
start_server
for _ in $(seq 1 200); do pactl list sink-inputs short | grep -q . && break; sleep 0.05; done
pactl list sink-inputs short | grep -q . || fail "no playback stream on the server once it is back"
heard=""
for _ in $(seq 1 20); do sink_heard && { heard=yes; break; }; done
[ -n "$heard" ] || fail "the sink stays silent once the server is back"
# The picture follows the sound again (not the system clock that stood in
# for it), moving on from where it was.
back=$(lines)
wait_for "picture at .* clock from the sound" "$back"
before=$(pictures_after "$gone" | tail -1)
now=$(lines)
wait_pictures "$now" $((before + 500))
# Positions never went back over the whole time.
pictures_after 0 | awk 'NR > 1 && $1 < prev { print "back from " prev " to " $1; bad = 1 } { prev = $1 } END { exit bad }' ||
  fail "the picture went back"

# --- closing while the server is away: SIGTERM, then the window's close
for how in term close; do
  if [ "$how" = close ]; then
    start_server
    play
  fi
  own_sound_server_stop
  wait_pictures "$(lines)" $(($(last_picture) + 300))
  t0=$(date +%s%N)
  if [ "$how" = term ]; then
    kill -TERM "$pid"
  else
    wid=$(xdotool search --onlyvisible --classname "$class" | head -1)
    # The window manager's close (Alt+F4 in openbox), as a user closes it.
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers alt+F4
  fi
  # A hang shows as a player still running long after; the time it took is
  # reported, not judged.
  timeout 30 tail -s 0.02 --pid="$pid" -f /dev/null || fail "the player did not end ($how) with the server away"
  echo "sound_server_restart: ended ($how) $((($(date +%s%N) - t0) / 1000000)) ms after the request"
  wait "$pid" 2>/dev/null || true
  pid=""
done
echo "sound_server_restart: ok"
