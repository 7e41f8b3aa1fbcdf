#!/usr/bin/env bash
# A sound server that accepts connections and then never answers (here: a
# second, private PulseAudio stopped with SIGSTOP). The player waits for it a
# bounded time and carries on without a mixer:
#  - started while the server hangs, its window comes up and a SIGTERM ends it;
#  - the server hangs while the player runs: Ctrl+Down, then a SIGTERM, and
#    the player ends.
# ALSA's "default" here reaches the same server through the pulse plugin, as
# on a desktop.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
skip_without pulseaudio pactl
desktop_start
log="$work/player.log"
player_pid=""
kill_at_exit player_pid KILL
own_sound_server_start "module-null-sink sink_name=stalling rate=22050 channels=2"
cat >"$work/asound.conf" <<'ALSA'
pcm.!default { type pulse }
ctl.!default { type pulse }
ALSA
export ALSA_CONFIG_PATH="$work/asound.conf"

# end_player WHAT: a SIGTERM ends the player (libpulse alone would hold it
# for 30 s per request).
end_player() {
  kill -TERM "$player_pid"
  timeout 15 tail --pid="$player_pid" -f /dev/null || fail "$1: SIGTERM did not end the player"
  wait "$player_pid" 2>/dev/null || true
  player_pid=""
}

# ---- started while the server hangs ----------------------------------------
kill -STOP "$server_pid"
QUORVIX_LOG=1 "$player" >"$work/player.log" 2>&1 &
player_pid=$!
timeout 20 xdotool search --sync --classname "$class" >/dev/null || fail "start-up: no window within 20 s"
for _ in $(seq 1 100); do grep -q "no wave output volume and mute" "$work/player.log" && break; sleep 0.1; done
grep -q "no wave output volume and mute" "$work/player.log" || fail "start-up: a mixer on a hanging server"
end_player "start-up"

# ---- the server hangs while the player runs --------------------------------
kill -CONT "$server_pid"
pactl set-sink-volume stalling 50%
QUORVIX_LOG=1 "$player" >"$work/player.log" 2>&1 &
player_pid=$!
wid=$(timeout 20 xdotool search --sync --classname "$class" | head -1) || fail "running: no window"
for _ in $(seq 1 100); do grep -q "speaker button" "$work/player.log" && break; sleep 0.1; done
grep -q "speaker button" "$work/player.log" || fail "running: no mixer on the answering server"
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key --clearmodifiers ctrl+Down
for _ in $(seq 1 100); do [ "$(pactl get-sink-volume stalling | grep -c ' 30146 ')" -gt 0 ] && break; sleep 0.1; done
kill -STOP "$server_pid"
xdotool key --clearmodifiers ctrl+Down
end_player "running"
echo "stalled_sound_server: ok"
