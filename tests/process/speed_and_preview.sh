#!/usr/bin/env bash
# Playback speed and the slider's picture preview on a desktop (Xvfb with
# openbox, xdotool, screenshots with ImageMagick):
#  - `]` twice puts "×1.5" in the status bar's time pane (the log says what
#    the pane shows, and the pane's pixels change), `[` steps back to 1.25,
#    Backspace back to 1, where the pane looks as it did at the start;
#  - the pointer resting on the slider brings a picture of the movie up
#    above the pointer (the area above the slider changes by at least the
#    preview's size and takes on the movie's colours), and it goes away when
#    the pointer leaves the slider (the area is as it was).
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
need_tools compare
desktop_start
log="$work/player.log"

# grab NAME X Y W H: a screenshot of that screen area.
grab() {
  import -window root -crop "${4}x${5}+${2}+${3}" +repage "$work/$1.png" 2>/dev/null || fail "no screenshot"
  [ -n "$shots" ] && cp "$work/$1.png" "$shots/" || true
}
# differing A B: the number of pixels that differ.
differing() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true; }

"$demo" "$work/movie.avi" 20 --silent >/dev/null 2>&1 || fail "cannot write the fixture movie"
# Opened, not played: the time pane stands still, only the speed changes it.
QUORVIX_LOG=1 "$player" /打开 /P100,300 "$work/movie.avi" >"$log" 2>&1 &
pid=$!
wid=$(timeout 20 xdotool search --sync --classname "$class" | head -1) || fail "no player window"
xdotool windowactivate --sync "$wid" 2>/dev/null || true
wait_until "xdotool getactivewindow 2>/dev/null | grep -qx $wid" || fail "the player is not active"
settled_slider "$log"
info=$(xwininfo -id "$wid")
ax=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
ay=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
ww=$(sed -n 's/.*Width: *//p' <<<"$info")
wh=$(sed -n 's/.*Height: *//p' <<<"$info")

# ---- speed: the status bar's time pane ---------------------------------------
# The status bar: the window's last 24 rows.
bar() { grab "$1" "$ax" $((ay + wh - 24)) "$ww" 24; }
bar bar-1
pane_log() { grep "time pane at speed" "$log" || true; }
xdotool key --window "$wid" bracketright
xdotool key --window "$wid" bracketright
wait_until "pane_log | grep -q 'speed 1.5:'" || fail "no speed 1.5 in the time pane: $(pane_log)"
pane_log | grep 'speed 1.5:' | tail -1 | grep -q '00:00/00:20 ×1.5$' || fail "the pane says: $(pane_log | tail -1)"
wait_until "bar bar-15; [ \"\$(differing bar-1 bar-15)\" != 0 ]" || fail "the status bar looks the same at 1.5"
xdotool key --window "$wid" bracketleft
wait_until "pane_log | grep -q 'speed 1.25:.*×1.25$'" || fail "[ did not step back to 1.25: $(pane_log)"
xdotool key --window "$wid" BackSpace
wait_until "pane_log | grep -q 'speed 1: 00:00/00:20$'" || fail "Backspace did not go back to 1: $(pane_log)"
wait_until "bar bar-back; [ \"\$(differing bar-1 bar-back)\" = 0 ]" || fail "the status bar at 1 again differs from the start"

# ---- the preview above the slider -------------------------------------------
# The area above the slider: as wide as the window, 200 rows above the channel.
sx=$((ax + (x0 + x1) / 2))
sy=$((ay + yc))
above() { grab "$1" "$ax" $((sy - 210)) "$ww" 200; }
# The pointer starts over the picture, away from the slider.
xdotool mousemove $((ax + ww / 2)) $((ay + 80))
sleep 0.3
above before
xdotool mousemove "$sx" "$sy"
wait_until "grep -q 'ui: preview .* picture' '$log'" || fail "no preview picture came"
grep 'ui: preview' "$log" | tail -1 | grep -q 'picture 120x80' || fail "preview: $(grep 'ui: preview' "$log" | tail -1)"
# At least the picture's 120 x 80 pixels changed, and it shows the movie: the
# demo movie's picture holds its editor's white page.
wait_until "above during; [ \"\$(differing before during)\" -ge 9600 ]" ||
  fail "the area above the slider barely changed ($(differing before during) pixels)"
white=$(convert "$work/during.png" -fuzz 5% -fill white -opaque white -fill black +opaque white txt:- 2>/dev/null | grep -c '#FFFFFF' || true)
[ "$white" -ge 500 ] || fail "the preview shows little of the movie's page ($white white pixels)"
# Gone once the pointer leaves the slider.
xdotool mousemove $((ax + ww / 2)) $((ay + 80))
wait_until "above after; [ \"\$(differing before after)\" = 0 ]" || fail "the preview stayed after the pointer left"

kill "$pid"
wait "$pid" 2>/dev/null || true
echo "speed_and_preview: ok"
