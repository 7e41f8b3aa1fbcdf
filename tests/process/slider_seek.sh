#!/usr/bin/env bash
# The position slider on a desktop (Xvfb with openbox, xdotool): a click on
# the channel seeks to the point clicked at once, a drag seeks while it moves
# and once more at the release, only the first seek after a click counting as
# placed by the click; afterwards the frame's keys still work (Home seeks to
# the start). Seeks and the slider's place are read from the player's log.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
desktop_start
log="$work/player.log"

length=20000
"$demo" "$work/movie.avi" $((length / 1000)) --silent >/dev/null 2>&1 || fail "cannot write the fixture movie"
# Opened, not played, so that the seek keys are enabled.
QUORVIX_LOG=1 "$player" /打开 /P100,100 "$work/movie.avi" >"$log" 2>&1 &
pid=$!
wid=$(timeout 20 xdotool search --sync --classname "$class" | head -1) || fail "no player window"
for _ in $(seq 1 100); do
  [ "$(x11_outer_rect "$wid" | cut -d' ' -f1-2)" = "100 100" ] && grep -q "slider channel" "$log" && break
  sleep 0.1
done
settled_slider "$log"
info=$(xwininfo -id "$wid")
ax=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
ay=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
# Screen x of fraction PERCENT of the channel.
at() { echo $((ax + x0 + (x1 - x0) * $1 / 100)); }
y=$((ay + yc))

seeks() { grep "ui: seek" "$log" || true; }
# wait_seeks N: until the log holds N seeks.
wait_seeks() {
  local i
  for i in $(seq 1 100); do
    [ "$(seeks | wc -l)" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "expected $1 seeks, found $(seeks | wc -l)"
}
# near POS PERCENT: POS lies within 5% of the movie around PERCENT of it.
near() { [ "$1" -ge $((length * ($2 - 5) / 100)) ] && [ "$1" -le $((length * ($2 + 5) / 100)) ]; }

# ---- a click seeks to the point clicked, as the final, exact seek -----------
xdotool mousemove "$(at 75)" "$y" click 1
wait_seeks 1
read -r pos rest <<<"$(seeks | tail -1 | sed 's/.*ui: seek //')"
[ "$rest" = "final exact" ] || fail "the click's seek is '$pos $rest'"
near "$pos" 75 || fail "a click at 75% seeked to $pos of $length"

# ---- a drag: moves, then one final seek where the thumb was released --------
xdotool mousemove "$(at 25)" "$y" mousedown 1
for p in 30 35 40 45 50; do
  xdotool mousemove "$(at "$p")" "$y"
  sleep 0.05
done
xdotool mouseup 1
for _ in $(seq 1 100); do seeks | tail -1 | grep -q final && [ "$(seeks | wc -l)" -gt 2 ] && break; sleep 0.1; done
drag=$(seeks | tail -n +2)
[ "$(grep -c final <<<"$drag")" -eq 1 ] || fail "not one final seek in the drag: $drag"
[ "$(grep -c exact <<<"$drag")" -eq 1 ] || fail "not only the first seek of the drag exact: $drag"
head -1 <<<"$drag" | grep -q "exact$" || fail "the drag's first seek is not the clicked one: $drag"
[ "$(wc -l <<<"$drag")" -ge 3 ] || fail "the drag seeked too seldom: $drag"
read -r pos rest <<<"$(tail -1 <<<"$drag" | sed 's/.*ui: seek //')"
[ "$rest" = "final" ] || fail "the release's seek is '$pos $rest'"
near "$pos" 50 || fail "released at 50%, seeked to $pos"

# ---- the keys still reach the frame ---------------------------------------
n=$(seeks | wc -l)
xdotool key Home
wait_seeks $((n + 1))
seeks | tail -1 | grep -q "ui: seek 0 final exact" || fail "Home after the slider: $(seeks | tail -1)"

kill "$pid"
wait "$pid" 2>/dev/null || true
echo "slider_seek: ok"
