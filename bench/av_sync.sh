#!/usr/bin/env bash
# Measures how far the picture is from the sound, as a viewer would: a movie
# whose picture turns white for the first 100 ms of every second while a 1 kHz
# beep sounds over the same 100 ms is played on a private desktop (Xvfb with
# openbox) into a private PulseAudio null sink; ffmpeg records the player's
# window (60 frames a second) and the sink's monitor into one file with common
# wall-clock timestamps, and bench/av_sync_offsets.py reports, per second,
# the first frame showing the flash minus the onset of the beep.
#
# Usage: bench/av_sync.sh [SECONDS] [PLAYER...]
#   SECONDS  length of the movie (default 10; 60 shows drift)
#   PLAYER   quorvix (the built player), mpv (when installed), or a path to a
#            player binary taking the Quorvix command line; default: quorvix
#            and, when installed, mpv
# Environment: QUORVIX_BINARY_DIR (default: build/ of this checkout),
#   AV_SYNC_KEEP=1 keeps the work folder (recordings) and prints its path.
# Needs ffmpeg (lavfi, x11grab, pulse), pulseaudio, Xvfb, openbox, xdotool.
# Figures are reported, not judged: the rig's own capture delays add a
# constant (the same for every player), so compare players in one run.
set -eu
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/.." && pwd)"
bin="${QUORVIX_BINARY_DIR:-$top/build}"
seconds="${1:-10}"
shift || true
players=("$@")
if [ ${#players[@]} -eq 0 ]; then
  players=(quorvix)
  command -v mpv >/dev/null 2>&1 && players+=(mpv)
fi

for tool in ffmpeg pulseaudio pactl python3; do
  command -v "$tool" >/dev/null || { echo "av_sync: skipped: $tool is not installed"; exit 0; }
done
ffmpeg -hide_banner -devices 2>/dev/null | grep -q x11grab || { echo "av_sync: skipped: ffmpeg has no x11grab"; exit 0; }

session=""
for f in "$top/tools/x11_session.bash" "$top/tests/process/x11_session.bash"; do
  [ -f "$f" ] && { session=$f; break; }
done
[ -n "$session" ] || { echo "av_sync: no x11_session.bash"; exit 1; }
# shellcheck source=/dev/null
. "$session"
x11_session_start
work="$X11_SESSION_DIR"
if [ "${AV_SYNC_KEEP:-0}" = 1 ]; then
  keep=$(mktemp -d /tmp/quorvix-av-sync-XXXXXX)
  echo "av_sync: recordings in $keep"
fi

# A sound server of our own: nothing of the host's is used or disturbed.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" "$work/home"
chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
HOME="$work/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --load="module-null-sink sink_name=avsync rate=44100 channels=1 format=s16le" \
  --load="module-native-protocol-unix auth-anonymous=1" >"$work/pulse.log" 2>&1 &
X11_PULSE_PID=$!
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "av_sync: the sound server did not start"; cat "$work/pulse.log"; exit 1; }
pactl set-default-sink avsync
# ALSA's default device reaches the same server (for players that use ALSA).
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$work/asound.conf"
export ALSA_CONFIG_PATH="$work/asound.conf"

movie="$work/flash.avi"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "color=c=black:s=160x120:r=30,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.1)'" \
  -f lavfi -i "sine=f=1000:r=44100:samples_per_frame=441,volume=volume='lt(mod(t,1),0.1)':eval=frame" \
  -t "$seconds" -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 1 "$movie"

# Records the screen area x y w h and the sink's monitor for `secs` seconds.
# x11grab stamps frames with the wall clock; the pulse input's own stamps are
# on another clock, so its packets get the wall-clock time they arrive.
record() {
  local out=$1 x=$2 y=$3 w=$4 h=$5 secs=$6
  # -t would count from timestamp 0, which wall-clock stamps are far from:
  # the recording is ended by an interrupt instead, which ffmpeg finishes
  # cleanly.
  timeout -s INT "$secs" ffmpeg -hide_banner -loglevel error -y -copyts \
    -thread_queue_size 1024 -f x11grab -framerate 60 -video_size "${w}x${h}" -i "$DISPLAY+$x,$y" \
    -thread_queue_size 1024 -f pulse -sample_rate 44100 -channels 1 -fragment_size 882 \
    -use_wallclock_as_timestamps 1 -i avsync.monitor \
    -map 0:v -map 1:a -c:v ffv1 -c:a pcm_s16le -f matroska "$out" 2>"$out.log" || [ $? -eq 124 ]
}

# The window of a player started in the background, as "x y w h" (inside).
window_rect() {
  local pid=$1 wid="" info
  for _ in $(seq 1 200); do
    wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -1 || true)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  [ -n "$wid" ] || return 1
  info=$(xwininfo -id "$wid") || return 1
  echo "$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info") $(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")" \
    "$(sed -n 's/.*Width: *//p' <<<"$info") $(sed -n 's/.*Height: *//p' <<<"$info")"
}

status=0
for p in "${players[@]}"; do
  case "$p" in
    quorvix) cmd=("$bin/app/quorvix-player" /P0,0 /Z400,360 "$movie") ;;
    mpv)
      command -v mpv >/dev/null || { echo "av_sync: mpv: not installed"; continue; }
      cmd=(mpv --no-config --really-quiet --ao=pulse --vo=x11 --geometry=0:0 --autofit=400x360 "$movie")
      ;;
    *) cmd=("$p" /P0,0 /Z400,360 "$movie") ;;
  esac
  [ -x "${cmd[0]}" ] || command -v "${cmd[0]}" >/dev/null || { echo "av_sync: $p: not found"; status=1; continue; }
  QT_QPA_PLATFORM=xcb "${cmd[@]}" >"$work/$(basename "$p").log" 2>&1 &
  pid=$!
  rect=$(window_rect "$pid") || { echo "av_sync: $p: no window"; kill "$pid" 2>/dev/null; status=1; continue; }
  read -r x y w h <<<"$rect"
  # Even sizes for the encoder; the recording runs to the movie's end.
  rec="$work/$(basename "$p").mkv"
  record "$rec" "$x" "$y" $((w / 2 * 2)) $((h / 2 * 2)) "$seconds" ||
    { echo "av_sync: $p: recording failed"; cat "$rec.log"; status=1; }
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "${keep:-}" ] && cp "$rec" "$rec.log" "$keep/"
  echo "== $p ($seconds s)"
  python3 "$here/av_sync_offsets.py" "$rec" | sed "s/^offsets:/$(basename "$p") offsets:/" || status=1
done
exit $status
