#!/usr/bin/env bash
# Movies dragged from another program open in the player (Xvfb with openbox,
# a real XDND drag driven by xdotool): the drag is answered with "copy" over
# the player, the first movie of the list opens once the drop is done, and a
# drag marked as not to be dropped is refused.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
source_prog="$QUORVIX_BINARY_DIR/tests/quorvix-drag-source"
desktop_start

fail() {
  echo "file_drop: $*"
  echo "--- player log"; cat "$work/player.log" 2>/dev/null || true
  echo "--- source output"; cat "$work"/source*.log 2>/dev/null || true
  [ -n "${SOURCE_PID:-}" ] && kill "$SOURCE_PID" 2>/dev/null
  exit 1
}

"$demo" "$work/dropped.avi" 3 --silent >/dev/null 2>&1 || fail "cannot write the fixture movie"
cp "$work/dropped.avi" "$work/second.avi"
echo "notes" >"$work/notes.txt"

QUORVIX_LOG=1 "$player" /P600,100 >"$work/player.log" 2>&1 &
player_pid=$!
wid=$(timeout 20 xdotool search --sync --classname "$class" | head -1) || fail "no player window"
title() { xprop -id "$wid" _NET_WM_NAME 2>/dev/null | sed -n 's/.*= "\(.*\)"$/\1/p'; }
for _ in $(seq 1 100); do
  [ "$(x11_outer_rect "$wid" | cut -d' ' -f1)" = 600 ] && break
  sleep 0.1
done
read -r px py pw ph <<<"$(x11_outer_rect "$wid")"
# A point on the view, below the toolbar, away from the slider.
target_x=$((px + pw / 2))
target_y=$((py + ph * 2 / 3))

# drag N LOG_PATTERN ARGS...: starts the source with ARGS, drags from it to the
# player until the player's log shows LOG_PATTERN for the N-th time, drops.
drag() {
  local n=$1 pattern=$2
  shift 2
  "$source_prog" "$@" >"$work/source$n.log" 2>&1 &
  local spid=$! swid sx sy sw sh i
  swid=$(timeout 20 xdotool search --sync --name "quorvix drag source" | head -1) || fail "no source window"
  xdotool windowmove --sync "$swid" 50 100 2>/dev/null || true
  for i in $(seq 1 50); do
    read -r sx sy sw sh <<<"$(x11_outer_rect "$swid")"
    [ "$sx" -lt 300 ] && break
    sleep 0.1
  done
  local x=$((sx + sw / 2)) y=$((sy + sh / 2))
  xdotool mousemove "$x" "$y"
  sleep 0.2
  xdotool mousedown 1
  # Small steps with short pauses, as a hand moves: the source starts its drag
  # after the first few, and each target sees the pointer arrive.
  for i in $(seq 1 30); do
    xdotool mousemove $((x + (target_x - x) * i / 30)) $((y + (target_y - y) * i / 30))
    sleep 0.05
  done
  # Wiggle over the player until it has answered.
  for i in $(seq 1 100); do
    [ "$(grep -c "$pattern" "$work/player.log")" -ge "$n" ] && break
    xdotool mousemove $((target_x + i % 2)) "$target_y"
    sleep 0.1
  done
  [ "$(grep -c "$pattern" "$work/player.log")" -ge "$n" ] || { xdotool mouseup 1; fail "drag $n: the player did not answer ($pattern)"; }
  xdotool mouseup 1
  for i in $(seq 1 100); do
    grep -q "^drop: " "$work/source$n.log" && break
    sleep 0.1
  done
  SOURCE_PID=$spid
}
stop_source() {
  kill "$SOURCE_PID" 2>/dev/null || true
  wait "$SOURCE_PID" 2>/dev/null || true
}

SOURCE_PID=""
# ---- a marked drag is refused, even though it holds a movie ----------------
drag 1 "drag entered: refused" --deny "$work/dropped.avi"
grep -q "drop: none" "$work/source1.log" || fail "the marked drag was not refused: $(cat "$work/source1.log")"
# Refused, the drag ended without a drop on the player.
grep -q "dropped:" "$work/player.log" && fail "a refused drag was dropped"
stop_source

# ---- the first movie of the list opens after the drop -------------------------
drag 1 "drag entered: accepted" "$work/notes.txt" "$work/dropped.avi" "$work/second.avi"
grep -q "drop: copy" "$work/source1.log" || fail "the drop was not taken: $(cat "$work/source1.log")"
for _ in $(seq 1 100); do
  case "$(title)" in "dropped.avi - "*) break ;; esac
  sleep 0.1
done
case "$(title)" in "dropped.avi - "*) ;; *) fail "title is '$(title)' after the drop" ;; esac
grep -q "dropped: $work/dropped.avi" "$work/player.log" || fail "the first movie was not the one taken"
stop_source

kill "$player_pid"
wait "$player_pid" 2>/dev/null || true
echo "file_drop: ok"
