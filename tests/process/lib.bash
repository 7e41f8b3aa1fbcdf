# The prologue every process test sources: where the built programs are,
# failing with the player's log, waiting for a state, a work folder or a
# desktop (Xvfb with openbox) of the test's own, a sound server of its own,
# and one clean-up on exit that undoes all of it, last thing first.
# shellcheck shell=bash

process_lib_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
player="$QUORVIX_BINARY_DIR/app/quorvix-player"
demo="$QUORVIX_BINARY_DIR/tools/demo/quorvix-demo-movie"
probe="$QUORVIX_BINARY_DIR/tools/probe/quorvix-probe"
class=PLAYER_CLASS_ACA86486_87EF_4138_BBF8_2ED4341A0DBD
test_name=$(basename "$0" .sh)
# The player's log, shown by fail when a test sets it.
log=""

# fail WHY: ends the test with its name, the reason and the player's log.
fail() {
  echo "$test_name: $*"
  if [ -n "$log" ]; then
    echo "--- player log"
    cat "$log" 2>/dev/null || true
  fi
  exit 1
}

# skip WHY: the machine lacks what the test needs; it passes without running.
skip() {
  echo "$test_name: skipped, $*"
  exit 0
}

# need_tools TOOL...: a test that cannot run without them fails.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (tools/setup.sh installs it)"; exit 1; }
  done
}

# skip_without TOOL...: a test that is optional on machines without them.
skip_without() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
}

# wait_until COMMAND... (or one string to eval): polls for up to 15 s.
wait_until() {
  local _
  for _ in $(seq 1 150); do
    if [ $# -eq 1 ]; then eval "$1" && return 0; else "$@" && return 0; fi
    sleep 0.1
  done
  return 1
}

# at_exit COMMAND: run when the test ends, before what was registered earlier.
process_cleanup=()
at_exit() { process_cleanup=("$1" ${process_cleanup[@]+"${process_cleanup[@]}"}); }
process_exit() {
  local step
  for step in ${process_cleanup[@]+"${process_cleanup[@]}"}; do eval "$step" || true; done
}
trap process_exit EXIT

# kill_at_exit VAR [SIGNAL]: the process whose id VAR holds when the test
# ends is stopped (and waited for) before the rest is undone.
kill_at_exit() { at_exit "process_kill $1 ${2:-TERM}"; }
process_kill() {
  local pid=${!1:-}
  [ -n "$pid" ] || return 0
  kill -"$2" "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# work_dir: a folder of the test's own in $work, removed at the end.
work_dir() {
  work=$(mktemp -d "/tmp/quorvix-$test_name-XXXXXX")
  at_exit "rm -rf '$work'"
}

# desktop_start: a private X server with openbox; $work is its folder.
desktop_start() {
  # shellcheck source=tools/x11_session.bash
  . "$process_lib_dir/../../tools/x11_session.bash"
  x11_session_start
  at_exit x11_session_stop
  trap process_exit EXIT
  export QT_QPA_PLATFORM=xcb
  work="$X11_SESSION_DIR"
}

# Volume and mute of the default sink of the sound server the test talks to.
sink_volume() { pactl get-sink-volume @DEFAULT_SINK@ | sed -n 's/^Volume:[^:]*: *\([0-9]*\) *\/.*/\1/p'; }
sink_muted() { pactl get-sink-mute @DEFAULT_SINK@ | sed -n 's/^Mute: *//p'; }

# need_test_sound_server: the test run's private sound server (test.sh starts
# it); the sink is left as found for the tests that listen to it.
need_test_sound_server() {
  if [ -z "${QUORVIX_TEST_SOUND_SINK:-}" ] || ! pactl info >/dev/null 2>&1; then
    skip "no private sound server (run through ./test.sh or ctest-env.sh)"
  fi
  found_volume=$(sink_volume)
  found_mute=$(sink_muted)
  at_exit sink_put_back
}
sink_put_back() {
  pactl set-sink-volume @DEFAULT_SINK@ "$found_volume" >/dev/null 2>&1 || true
  if [ "$found_mute" = yes ]; then pactl set-sink-mute @DEFAULT_SINK@ 1; else pactl set-sink-mute @DEFAULT_SINK@ 0; fi
}

# own_sound_server_start "module-null-sink ...": a sound server of this test
# alone (the test run's own is neither killed nor heard), its pid in
# $server_pid; killed at the end. Needs $work.
server_pid=""
own_sound_server_start() {
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" "$work/home"
  chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  HOME="$work/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="$1" --load="module-native-protocol-unix auth-anonymous=1" >>"$work/pulse.log" 2>&1 &
  server_pid=$!
  [ "${process_server_cleanup:-}" ] || { at_exit own_sound_server_stop; process_server_cleanup=1; }
  wait_until pactl info >/dev/null 2>&1 || fail "the sound server did not start"
}
own_sound_server_stop() {
  [ -n "$server_pid" ] || return 0
  kill -CONT "$server_pid" 2>/dev/null || true
  kill -9 "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# A visible window of that exact title.
# settled_slider LOG: once the player's log has named the same place for the
# slider's channel for half a second (the frame may still be fitted while
# its bars settle), sets x0 x1 (its ends) and yc (its middle row), in window
# coordinates; fails when the log never named one.
settled_slider() {
  local log=$1 last="" same=0 now
  for _ in $(seq 1 100); do
    now=$(grep "slider channel" "$log" | tail -1 || true)
    if [ -n "$now" ] && [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; last=$now; fi
    [ "$same" -ge 5 ] && break
    sleep 0.1
  done
  read -r x0 x1 yc <<<"$(grep "slider channel" "$log" | tail -1 | sed 's/.*channel x \([0-9]*\)\.\.\([0-9]*\) y \([0-9]*\).*/\1 \2 \3/')"
  [ -n "$yc" ] || fail "no slider in the log"
}

window_named() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# shot NAME: a screenshot into QUORVIX_SHOTS=DIR, where it is set.
shots="${QUORVIX_SHOTS:-}"
shot() { [ -n "$shots" ] && import -window root "$shots/$1.png" 2>/dev/null || true; }
