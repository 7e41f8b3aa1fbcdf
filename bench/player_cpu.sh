#!/usr/bin/env bash
# Whole-process CPU of playing a movie, as a user's machine would pay it: the
# player runs on a private desktop (Xvfb with openbox) with its sound going to
# a private PulseAudio null sink, from start to the movie's end; the figure is
# user + system CPU seconds of the process, per second of movie. The same
# movie is played by mpv (--vo=x11 --ao=pulse) when it is installed, so the
# two can be compared on the same rig.
#
# Usage: bench/player_cpu.sh [--screen WxH] [SECONDS] [MOVIE.avi]
#   SECONDS  length of the generated movie (default 10)
#   MOVIE    a movie of your own instead of the generated one: 1280x720,
#            30 frames a second MJPEG (ffmpeg's testsrc2, which moves
#            everywhere) with 44.1 kHz stereo PCM sound
#   --screen WxH  instead: a 32-bit screen recording of that size at 30
#            frames a second with typing in an editor window and a tone
#            (tools/moviewriter's quorvix-screen-movie, a key frame every
#            5 s); mpv plays the same pictures re-encoded by ffmpeg as ZMBV
#            (the screen codec itself is never handed to another program).
# Environment: QUORVIX_BINARY_DIR (default: build/ of this checkout);
# QUORVIX_MOVIE_TOOL_DIR: where quorvix-screen-movie is (default: the
# binary dir's tools/moviewriter).
set -eu
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/.." && pwd)"
bin="${QUORVIX_BINARY_DIR:-$top/build}"
screen=""
if [ "${1:-}" = "--screen" ]; then
  screen="$2"
  shift 2
fi
seconds="${1:-10}"
movie="${2:-}"

# /usr/bin/time (Debian's "time") is not among the project's packages: this is
# a measurement run by hand.
for tool in ffmpeg ffprobe pulseaudio pactl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "player_cpu: skipped: $tool is not installed"; exit 0; }
done
# shellcheck source=tools/x11_session.bash
. "$top/tools/x11_session.bash"
# A screen with room for a 1280 x 720 picture and the player's menu, toolbar
# and status bar around it.
export X11_SESSION_SCREEN=1920x1200x24
x11_session_start
x11_null_sound_start || { echo "player_cpu: the sound server did not start"; exit 1; }
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"

other=""
if [ -n "$screen" ]; then
  tool="${QUORVIX_MOVIE_TOOL_DIR:-$bin/tools/moviewriter}/quorvix-screen-movie"
  movie="$X11_SESSION_DIR/screen$screen.avi"
  other="$X11_SESSION_DIR/screen$screen-zmbv.avi"
  "$tool" "$movie" --size "$screen" --bits 32 --fps 30 --seconds "$seconds" --raw - |
    ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgr0 -s "$screen" -r 30 -i - \
      -f lavfi -i "sine=f=440:r=22050" -t "$seconds" -c:v zmbv -c:a pcm_s16le -ac 1 "$other"
elif [ -z "$movie" ]; then
  movie="$X11_SESSION_DIR/mjpeg720p30.avi"
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=1280x720:r=30" -f lavfi -i "sine=f=440:r=44100" \
    -t "$seconds" -c:v mjpeg -q:v 4 -pix_fmt yuvj420p -c:a pcm_s16le -ac 2 "$movie"
fi
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "${other:-$movie}")

# Prints "user system elapsed" seconds of the command run to its end.
cpu_of() {
  local out="$X11_SESSION_DIR/time.txt"
  QT_QPA_PLATFORM=xcb /usr/bin/time -f "%U %S %e" -o "$out" "$@" >/dev/null 2>&1 || true
  cat "$out"
}

# Both players show the picture at its own size when it fits in 1300 x 800
# (mpv's window then is the picture; the player's window is the picture with
# its menu, toolbar and status bar), else both shrink it into that box: the
# same pixels drawn either way.
read -r width height <<<"$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=' ' \
  "$movie")"
box=1300,800
if [ "$width" -le 1300 ] && [ "$height" -le 800 ]; then box="$((width + 40)),$((height + 200))"; fi

players=(quorvix)
command -v mpv >/dev/null 2>&1 && players+=(mpv)
for p in "${players[@]}"; do
  case "$p" in
    quorvix) cmd=("$bin/app/quorvix-player" /E /P0,0 "/Z$box" "$movie") ;;
    mpv) cmd=(mpv --no-config --really-quiet --ao=pulse --vo=x11 --geometry=0:0 --autofit=1300x800 "${other:-$movie}") ;;
  esac
  read -r user sys elapsed <<<"$(cpu_of "${cmd[@]}")"
  awk -v p="$p" -v u="$user" -v s="$sys" -v e="$elapsed" -v l="$length" 'BEGIN {
    printf "%-8s user %6.2f s  system %5.2f s  over %6.2f s of wall time: %5.1f ms of CPU per second of movie\n",
      p, u, s, e, (u + s) * 1000 / l }'
done
