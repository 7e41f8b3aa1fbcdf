#!/usr/bin/env bash
# A machine without a sound server whose ALSA set-up names a card that is
# not there: ALSA's own complaints ("ALSA lib confmisc.c:...") go to the
# player's log, never straight to the terminal it was started from.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
work_dir
log="$work/player.txt"
pid=""
kill_at_exit pid

cat >"$work/asound.conf" <<'ALSA'
pcm.!default { type hw card "quorvix_no_such_card" }
ctl.!default { type hw card "quorvix_no_such_card" }
ALSA
mkdir -m 700 "$work/run"
# No server answers at that address, so the player falls back to ALSA.
QUORVIX_LOG=1 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" PULSE_SERVER="unix:$work/no-server" \
  ALSA_CONFIG_PATH="$work/asound.conf" "$player" >"$work/player.txt" 2>&1 &
pid=$!
# Started once the frame has looked for a mixer.
for _ in $(seq 1 200); do
  grep -q "ui: no wave output volume and mute" "$work/player.txt" && break
  kill -0 "$pid" 2>/dev/null || fail "the player ended"
  sleep 0.1
done
grep -q "ui: no wave output volume and mute" "$work/player.txt" || fail "the player did not look for a mixer"
grep -q "^alsa: ALSA lib .*quorvix_no_such_card" "$work/player.txt" || fail "ALSA's complaint is not in the log"
if grep -q "^ALSA lib" "$work/player.txt"; then fail "ALSA wrote to the terminal"; fi
echo "alsa_messages: ok"
