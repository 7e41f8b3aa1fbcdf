#!/usr/bin/env bash
# The picture shown, on a desktop (Xvfb with openbox, xdotool): Ctrl+C puts
# it on the clipboard as an image at the movie's own size, and Ctrl+Shift+S
# saves it as PNG under the name the save dialog proposes beside the movie;
# both equal the demo movie's own picture of that moment, pixel for pixel,
# at 24 and 32 bits. The clipboard is read with xclip.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
need_tools xclip compare
desktop_start
log="$work/player.log"

# same A B: the two pictures have no differing pixel.
same() {
  local n
  n=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  [ "$n" = "0" ]
}

for bits in 24 32; do
  movie="$work/demo$bits.avi"
  # One Page Down from the start: 1000 ms, frame 15 at 15 frames per second.
  "$demo" "$movie" 4 --silent --bits "$bits" --picture 15 "$work/want$bits.png" >/dev/null 2>&1 ||
    fail "cannot write the $bits-bit fixture movie"
  # Opened, not played, on a window smaller than the movie.
  QUORVIX_LOG=1 "$player" /打开 /P50,50 /Z300,200 "$movie" >"$log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --classname "$class" | head -1) || fail "no player window"
  xdotool windowactivate --sync "$wid" 2>/dev/null || true
  wait_until "xdotool getactivewindow 2>/dev/null | grep -qx $wid" || fail "the player is not active"
  xdotool key Next
  xdotool key ctrl+c
  wait_until "grep -q 'picture copied' '$log'" || fail "Ctrl+C copied nothing ($bits bits)"
  grep -q "picture copied: 480x320 at 1000 ms" "$log" || fail "copied: $(grep 'picture copied' "$log")"
  xclip -selection clipboard -t image/png -o >"$work/got$bits.png" 2>/dev/null || fail "no image on the clipboard"
  same "$work/got$bits.png" "$work/want$bits.png" || fail "the clipboard's $bits-bit picture differs"

  # Saved through the dialog, accepted as proposed.
  proposed="$work/demo$bits-00-01-000.png"
  xdotool key ctrl+shift+s
  wait_until "xdotool search --onlyvisible --name '保存画面' >/dev/null 2>&1" || fail "no save dialog"
  dialog=$(xdotool search --onlyvisible --name '保存画面' | head -1)
  xdotool windowactivate --sync "$dialog" 2>/dev/null || true
  xdotool key Return
  wait_until "grep -q 'picture saved' '$log'" || fail "nothing saved ($bits bits)"
  grep -q "picture saved: $proposed" "$log" || fail "saved elsewhere: $(grep 'picture saved' "$log")"
  same "$proposed" "$work/want$bits.png" || fail "the saved $bits-bit picture differs"

  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
echo "picture_copy: ok"
