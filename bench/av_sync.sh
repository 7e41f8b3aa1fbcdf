#!/usr/bin/env bash
# Measures how far the picture is from the sound, as a viewer would, over a
# matrix of movie sound formats and sink formats. A movie whose picture turns
# white for the first 100 ms of every second while a 1 kHz beep sounds over
# the same 100 ms is made by ffmpeg for each sound format and played on a
# private desktop (Xvfb with openbox) into a private PulseAudio null sink
# (one server per sink format); ffmpeg records the middle of the player's
# window (250 frames a second) and the sink's monitor into one file with common
# wall-clock timestamps, and bench/av_sync_offsets.py reports, per second,
# the first frame showing the flash minus the onset of the beep.
#
# Usage: bench/av_sync.sh [--cells SET] [--seconds N] [--drift CELL|none]
#                         [PLAYER...]
#   --cells SET   full (every sound format against every sink, the default),
#                 short (three sound formats that differ from a 44.1 kHz
#                 stereo sink), or a comma-separated list of cells
#                 SINK/SOUND, e.g. 44100x2/s16-11025-1,48000x2/mp3cbr-44100-2
#                 SINK:  RATExCHANNELS (44100x2, 48000x2, 44100x1)
#                 SOUND: u8|s16-RATE-CHANNELS, ima-22050-1, mp3cbr-44100-2,
#                        mp3vbr-44100-2
#   --seconds N   length of each movie (default 8)
#   --drift CELL  also plays CELL for 60 s and reports how much the offset
#                 changes between its first and last five seconds (default
#                 with the full set: 44100x2/s16-22050-1; none: skip)
#   --start N     instead of the table: N times per player, the time from
#                 the play key (Space, the movie loaded and paused) to the
#                 picture moving and to the sound starting, and their offset
#                 (44.1 kHz stereo sink, 22.05 kHz mono sound)
#   --speed S     plays at speed S (1.25, 1.5, 1.75 or 2): the player opens
#                 the movie paused, gets `]` pressed until it is at S, then
#                 Space; the movie lasts S times --seconds so that the
#                 recording holds as many flashes (quorvix only)
#   --after A     instead of the table: the offset of the first flash and
#                 beep after an action during playback, three actions per
#                 run, for each cell of --cells (default 44100x2/s16-22050-1):
#                 resume (Space to pause, Space again 0.7 s later), seek
#                 while playing (Quorvix: a click on the position slider at
#                 30, 60 and 20 per cent; mpv: Right, Left, Right) or
#                 pausedseek (Space, then Quorvix: Page Down, Page Up, Page
#                 Down; mpv: Right, Left, Right; then Space)
#   --runs N      runs per player with --after (default 2)
#   PLAYER        quorvix (the built player), mpv (when installed), or a path
#                 to a player binary taking the Quorvix command line;
#                 default: quorvix and, when installed, mpv
# Prints one table row per cell: both players' median offsets, their
# difference, and the flashes matched to a beep out of the flashes or beeps
# recorded, whichever are more.
# Environment: QUORVIX_BINARY_DIR (default: build/ of this checkout),
#   AV_SYNC_KEEP=1 keeps the recordings and prints their folder,
#   AV_SYNC_LOG=1 has the players log (QUORVIX_LOG=1) beside them.
# Exit status: 1 when a player could not be measured or a flash of the
# first player found no beep (a picture far from its sound); offsets are
# reported, not judged: the rig's own capture delays add a constant (the
# same for every player), so compare players in one run.
# Needs ffmpeg (lavfi, x11grab, pulse), pulseaudio, Xvfb, openbox, xdotool.
set -eu
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/.." && pwd)"
bin="${QUORVIX_BINARY_DIR:-$top/build}"

cells_arg=default
seconds=8
drift=default
starts=0
speed=1
after=""
runs=2
players=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cells) cells_arg=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --drift) drift=$2; shift 2 ;;
    --start) starts=$2; shift 2 ;;
    --speed) speed=$2; shift 2 ;;
    --after) after=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --help | -h) sed -n '2,40p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) players+=("$1"); shift ;;
  esac
done
# `]` steps 1, 1.25, 1.5, 1.75, 2.
speed_keys=$(python3 -c "import sys; s=float(sys.argv[1]); n=round((s-1)/0.25); sys.exit(1) if n<0 or n>4 or abs(1+n*0.25-s)>1e-6 else print(n)" "$speed") ||
  { echo "av_sync: --speed takes 1, 1.25, 1.5, 1.75 or 2" >&2; exit 2; }
if [ ${#players[@]} -eq 0 ]; then
  players=(quorvix)
  command -v mpv >/dev/null 2>&1 && players+=(mpv)
fi

sinks_full=(44100x2 48000x2 44100x1)
sounds_full=()
for bits in u8 s16; do
  for rate in 8000 11025 22050 44100 48000; do
    for ch in 1 2; do sounds_full+=("$bits-$rate-$ch"); done
  done
done
sounds_full+=(ima-22050-1 mp3cbr-44100-2 mp3vbr-44100-2)

cells=()
[ "$cells_arg" = default ] && [ -z "$after" ] && cells_arg=full
case "$cells_arg" in
  full)
    for s in "${sinks_full[@]}"; do for m in "${sounds_full[@]}"; do cells+=("$s/$m"); done; done
    [ "$drift" = default ] && drift=44100x2/s16-22050-1
    ;;
  short) cells=(44100x2/s16-11025-1 44100x2/s16-22050-2 44100x2/s16-48000-2) ;;
  default) cells=(44100x2/s16-22050-1) ;;
  *) IFS=, read -r -a cells <<<"$cells_arg" ;;
esac
[ "$drift" = default ] && drift=none

for tool in ffmpeg pulseaudio pactl python3 xwininfo; do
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
keep=""
if [ "${AV_SYNC_KEEP:-0}" = 1 ]; then
  keep=$(mktemp -d /tmp/quorvix-av-sync-XXXXXX)
  echo "av_sync: recordings in $keep"
fi

# A sound server of our own per sink format: nothing of the host's is used or
# disturbed.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" "$work/home"
chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
# ALSA's default device reaches the same server (for players that use ALSA).
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$work/asound.conf"
export ALSA_CONFIG_PATH="$work/asound.conf"
server_sink=""

stop_server() {
  if [ -n "${X11_PULSE_PID:-}" ]; then
    kill "$X11_PULSE_PID" 2>/dev/null || true
    wait "$X11_PULSE_PID" 2>/dev/null || true
    X11_PULSE_PID=""
  fi
  server_sink=""
}

# Starts a server whose only sink has the format RATExCHANNELS.
start_server() {
  local sink=$1 rate=${1%x*} ch=${1#*x}
  [ "$server_sink" = "$sink" ] && return 0
  stop_server
  HOME="$work/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=avsync rate=$rate channels=$ch format=s16le" \
    --load="module-native-protocol-unix auth-anonymous=1" >"$work/pulse-$sink.log" 2>&1 &
  X11_PULSE_PID=$!
  for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "av_sync: the sound server did not start"; cat "$work/pulse-$sink.log"; exit 1; }
  pactl set-default-sink avsync
  server_sink=$sink
}

# The movie for a sound format, made once.
movie_for() {
  local sound=$1 secs=$2 kind rate ch out
  IFS=- read -r kind rate ch <<<"$sound"
  out="$work/flash-$sound-$secs.avi"
  if [ ! -f "$out" ]; then
    local codec
    case "$kind" in
      u8) codec=(-c:a pcm_u8) ;;
      s16) codec=(-c:a pcm_s16le) ;;
      ima) codec=(-c:a adpcm_ima_wav) ;;
      mp3cbr) codec=(-c:a libmp3lame -b:a 128k) ;;
      mp3vbr) codec=(-c:a libmp3lame -q:a 4) ;;
      *) echo "av_sync: unknown sound format $sound" >&2; return 1 ;;
    esac
    ffmpeg -hide_banner -loglevel error -y \
      -f lavfi -i "color=c=black:s=160x120:r=30,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.1)'" \
      -f lavfi -i "sine=f=1000:r=$rate:samples_per_frame=$((rate / 100)),volume=volume='lt(mod(t,1),0.1)':eval=frame" \
      -t "$secs" -c:v rawvideo -pix_fmt bgr24 "${codec[@]}" -ar "$rate" -ac "$ch" "$out" || return 1
  fi
  echo "$out"
}

# Records the middle of the screen area x y w h and the sink's monitor for
# `secs` seconds. x11grab stamps frames with the wall clock; the pulse input's
# own stamps are on another clock, so its packets get the wall-clock time they
# arrive. Each recorded frame says when the picture was seen at the latest:
# at 60 frames a second a player whose pictures come at a steady time
# measures up to 16.7 ms late depending on how the two clocks happened to
# line up in that run, so the grab takes a small patch (inside every
# player's picture) 250 times a second instead.
record() {
  local out=$1 x=$2 y=$3 w=$4 h=$5 secs=$6
  x=$((x + w / 2 - 32)) y=$((y + h / 2 - 24)) w=64 h=48
  # -t would count from timestamp 0, which wall-clock stamps are far from:
  # the recording is ended by an interrupt instead, which ffmpeg finishes
  # cleanly.
  timeout -s INT "$secs" ffmpeg -hide_banner -loglevel error -y -copyts \
    -thread_queue_size 1024 -f x11grab -framerate 250 -video_size "${w}x${h}" -i "$DISPLAY+$x,$y" \
    -thread_queue_size 1024 -f pulse -sample_rate 44100 -channels 1 -fragment_size 176 \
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
    "$(sed -n 's/.*Width: *//p' <<<"$info") $(sed -n 's/.*Height: *//p' <<<"$info") $wid"
}

# Plays the movie with a player and prints the summary line of
# av_sync_offsets.py ("offsets: n=... median=..."), or "offsets: failed".
measure() {
  local p=$1 movie=$2 secs=$3 tag=$4 cmd pid rect x y w h rec
  local open=()
  [ "$speed_keys" -gt 0 ] && open=("/打开")
  case "$p" in
    quorvix) cmd=("$bin/app/quorvix-player" /P0,0 /Z400,360 "${open[@]}" "$movie") ;;
    mpv) cmd=(mpv --no-config --really-quiet --ao=pulse --vo=x11 --geometry=0:0 --autofit=400x360 "$movie") ;;
    *) cmd=("$p" /P0,0 /Z400,360 "${open[@]}" "$movie") ;;
  esac
  if ! { [ -x "${cmd[0]}" ] || command -v "${cmd[0]}" >/dev/null; }; then
    echo "offsets: failed ($p not found)"
    return
  fi
  local log_env=()
  [ "${AV_SYNC_LOG:-0}" = 1 ] && log_env=(QUORVIX_LOG=1)
  env "${log_env[@]}" QT_QPA_PLATFORM=xcb "${cmd[@]}" >"$work/$tag.log" 2>&1 &
  pid=$!
  if ! rect=$(window_rect "$pid"); then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "offsets: failed (no window)"
    return
  fi
  local wid
  read -r x y w h wid <<<"$rect"
  # Even sizes for the encoder; the recording runs to the movie's end.
  rec="$work/$tag.mkv"
  if [ "$speed_keys" -gt 0 ]; then
    sleep 1
    for _ in $(seq 1 "$speed_keys"); do xdotool key --window "$wid" bracketright; done
    xdotool key --window "$wid" space
    secs=$(python3 -c "import math,sys; print(math.ceil(float(sys.argv[1]) / float(sys.argv[2])) + 1)" "$secs" "$speed")
  fi
  record "$rec" "$x" "$y" $((w / 2 * 2)) $((h / 2 * 2)) "$secs" || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$keep" ] && cp "$rec" "$rec.log" "$work/$tag.log" "$keep/" 2>/dev/null
  python3 "$here/av_sync_offsets.py" "$rec" 2>/dev/null | grep '^offsets:' || echo "offsets: failed (no recording)"
}

# One start: the player loads the movie paused, Space starts it; prints the
# "start: picture=... sound=... offset=..." line of av_sync_offsets.py.
start_once() {
  local p=$1 movie=$2 tag=$3 cmd pid rect x y w h wid rec recpid key
  case "$p" in
    quorvix) cmd=("$bin/app/quorvix-player" /P0,0 /Z400,360 "/打开" "$movie") ;;
    mpv) cmd=(mpv --no-config --really-quiet --ao=pulse --vo=x11 --geometry=0:0 --autofit=400x360 --pause "$movie") ;;
    *) cmd=("$p" /P0,0 /Z400,360 "/打开" "$movie") ;;
  esac
  QT_QPA_PLATFORM=xcb "${cmd[@]}" >"$work/$tag.log" 2>&1 &
  pid=$!
  if ! rect=$(window_rect "$pid"); then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "start: failed (no window)"
    return
  fi
  read -r x y w h wid <<<"$rect"
  rec="$work/$tag.mkv"
  record "$rec" "$x" "$y" $((w / 2 * 2)) $((h / 2 * 2)) 4 &
  recpid=$!
  sleep 1.5
  key=$(date +%s.%N)
  xdotool key --window "$wid" space
  wait "$recpid" || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$keep" ] && cp "$rec" "$rec.log" "$work/$tag.log" "$keep/" 2>/dev/null
  python3 "$here/av_sync_offsets.py" --start "$rec" "$key" 0.5 2>/dev/null | grep '^start:' || echo "start: failed"
}

# One run with actions during playback: prints the "after: ..." line of
# av_sync_offsets.py.
after_once() {
  local p=$1 movie=$2 tag=$3 cmd pid rect x y w h wid rec recpid keys="" i k kx
  local -a actions
  case "$p" in
    quorvix) cmd=("$bin/app/quorvix-player" /P0,0 /Z400,360 "$movie") ;;
    mpv) cmd=(mpv --no-config --really-quiet --ao=pulse --vo=x11 --geometry=0:0 --autofit=400x360 "$movie") ;;
    *) cmd=("$p" /P0,0 /Z400,360 "$movie") ;;
  esac
  case "$after/$p" in
    resume/*) actions=(space space space) ;;
    seek/mpv | pausedseek/mpv) actions=(Right Left Right) ;;
    seek/*) actions=(30 60 20) ;;
    pausedseek/*) actions=(Next Prior Next) ;;
    *) echo "av_sync: --after takes resume, seek or pausedseek" >&2; exit 2 ;;
  esac
  # The player's log says where the slider's channel lies in the window.
  local log_env=()
  { [ "$after/$p" = seek/quorvix ] || [ "${AV_SYNC_LOG:-0}" = 1 ]; } && log_env=(QUORVIX_LOG=1)
  env "${log_env[@]}" QT_QPA_PLATFORM=xcb "${cmd[@]}" >"$work/$tag.log" 2>&1 &
  pid=$!
  if ! rect=$(window_rect "$pid"); then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "after: failed (no window)"
    return
  fi
  read -r x y w h wid <<<"$rect"
  local x0=20 x1=$((w - 20)) yc=$((h - 12)) line
  if [ "$after/$p" = seek/quorvix ]; then
    line=$(grep "slider channel" "$work/$tag.log" | tail -1)
    [ -n "$line" ] && read -r x0 x1 yc <<<"$(sed 's/.*channel x \([0-9]*\)\.\.\([0-9]*\) y \([0-9]*\).*/\1 \2 \3/' <<<"$line")"
  fi
  # Keys sent to a window that lacks the focus do not all arrive.
  xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null || true
  rec="$work/$tag.mkv"
  record "$rec" "$x" "$y" $((w / 2 * 2)) $((h / 2 * 2)) 12 &
  recpid=$!
  sleep 2.3
  for i in 0 1 2; do
    case "$after" in
      resume)
        xdotool key --clearmodifiers space
        sleep 0.7
        ;;
      pausedseek)
        xdotool key --clearmodifiers space
        sleep 0.4
        xdotool key --clearmodifiers "${actions[$i]}"
        sleep 0.4
        ;;
    esac
    k=$(date +%s.%N)
    case "$after/$p" in
      resume/* | pausedseek/*) xdotool key --clearmodifiers space ;;
      seek/quorvix)
        kx=$((x + x0 + (x1 - x0) * ${actions[$i]} / 100))
        xdotool mousemove "$kx" $((y + yc)) click 1 mousemove $((x + w / 2)) $((y + h / 3))
        ;;
      *) xdotool key --clearmodifiers "${actions[$i]}" ;;
    esac
    keys+="$k,"
    sleep 2.7
  done
  wait "$recpid" || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$keep" ] && cp "$rec" "$rec.log" "$work/$tag.log" "$keep/" 2>/dev/null
  python3 "$here/av_sync_offsets.py" --after "$rec" "$keys" 2>/dev/null | tee -a "$work/$tag.after" | grep '^  key' >&2 || true
  grep '^after:' "$work/$tag.after" || echo "after: failed"
}

if [ -n "$after" ]; then
  echo "| sink | movie's sound | player | after $after: median (ms) | min | max | paired |"
  echo "|---|---|---|---|---|---|---|"
  status=0
  for cell in "${cells[@]}"; do
    sink=${cell%%/*} sound=${cell#*/}
    start_server "$sink"
    movie=$(movie_for "$sound" 40) || { status=1; continue; }
    for p in "${players[@]}"; do
      vals=() n=0 of=0
      for r in $(seq 1 "$runs"); do
        s=$(after_once "$p" "$movie" "after-$after-$(basename "$p")-$sink-$sound-$r")
        echo "  $(basename "$p") run $r: $s" >&2
        [ "${s#after: not}" != "$s" ] && continue
        for v in $(sed -n 's/^  key.*offset *\([-+0-9.]*\) ms$/\1/p' "$work/after-$after-$(basename "$p")-$sink-$sound-$r.after"); do vals+=("$v"); done
        n=$((n + $(sed -n 's/^after: n=\([0-9]*\).*/\1/p' <<<"$s" | head -1 | sed 's/^$/0/')))
        of=$((of + 3))
      done
      [ "$of" -gt 0 ] || continue
      stats=$(python3 -c "import statistics,sys; v=[float(x) for x in sys.argv[1:]]; print('%+.1f | %+.1f | %+.1f' % (statistics.median(v), min(v), max(v)) if v else '– | – | –')" "${vals[@]}")
      [ "$n" -lt "$of" ] && status=1
      echo "| $sink | $sound | $(basename "$p") | $stats | $n/$of |"
    done
  done
  stop_server
  exit $status
fi

if [ "$starts" -gt 0 ]; then
  start_server 44100x2
  movie="$work/start.avi"
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "color=c=black:s=160x120:r=30,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='gte(t,0.5)'" \
    -f lavfi -i "sine=f=1000:r=22050:samples_per_frame=220,volume=volume='gte(t,0.5)':eval=frame" \
    -t 4 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 1 "$movie"
  echo "| player | Space → picture moves (ms) | Space → sound (ms) | picture − sound (ms) |"
  echo "|---|---|---|---|"
  status=0
  for p in "${players[@]}"; do
    pics=() snds=() offs=()
    for i in $(seq 1 "$starts"); do
      s=$(start_once "$p" "$movie" "start-$(basename "$p")-$i")
      echo "  $(basename "$p") run $i: $s" >&2
      pics+=("$(sed -n 's/.*picture=\([^ ]*\).*/\1/p' <<<"$s")")
      snds+=("$(sed -n 's/.*sound=\([^ ]*\).*/\1/p' <<<"$s")")
      offs+=("$(sed -n 's/.*offset=\([^ ]*\).*/\1/p' <<<"$s")")
    done
    med() { python3 -c "import statistics,sys; v=[float(x) for x in sys.argv[1:] if x not in ('','nan')]; print('%+.1f' % statistics.median(v) if v else '–')" "$@"; }
    echo "| $(basename "$p") | $(med "${pics[@]}") | $(med "${snds[@]}") | $(med "${offs[@]}") |"
  done
  stop_server
  exit $status
fi

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }

status=0
names=()
for p in "${players[@]}"; do names+=("$(basename "$p")"); done
header="| sink | movie's sound |"
rule="|---|---|"
for n in "${names[@]}"; do
  header+=" $n median |"
  rule+="---|"
done
[ ${#players[@]} -ge 2 ] && { header+=" ${names[0]} − ${names[1]} |"; rule+="---|"; }
for n in "${names[@]}"; do
  header+=" $n matched |"
  rule+="---|"
done
echo "$header"
echo "$rule"

# One row: SINK/SOUND SECONDS; sets `last` to the summaries, one per player.
run_cell() {
  local cell=$1 secs=$2 sink=${1%%/*} sound=${1#*/} movie row i s m n f b
  local -a medians=() matched=()
  last=()
  start_server "$sink"
  local movie_secs=$secs
  [ "$speed_keys" -gt 0 ] && movie_secs=$(python3 -c "import math,sys; print(math.ceil(float(sys.argv[1]) * float(sys.argv[2])))" "$secs" "$speed")
  movie=$(movie_for "$sound" "$movie_secs") || { echo "| $sink | $sound | movie could not be made |"; status=1; return; }
  row="| $sink | $sound |"
  for i in "${!players[@]}"; do
    s=$(measure "${players[$i]}" "$movie" "$movie_secs" "${names[$i]}-${sink}-${sound}-$secs")
    last+=("$s")
    m=$(field median "$s")
    n=$(field n "$s")
    f=$(field flashes "$s")
    b=$(field beeps "$s")
    # A flash the picture never showed is missed as much as one not paired.
    [ -n "$f" ] && [ -n "$b" ] && [ "$b" -gt "$f" ] && f=$b
    medians+=("${m:-}")
    if [ -z "$m" ]; then
      row+=" – |"
      matched+=("0/?")
      status=1
    else
      row+=" $m ms |"
      matched+=("$n/${f:-?}")
      [ "$i" -eq 0 ] && [ -n "$f" ] && [ "$n" -lt "$f" ] && status=1
    fi
  done
  if [ ${#players[@]} -ge 2 ]; then
    if [ -n "${medians[0]}" ] && [ -n "${medians[1]}" ]; then
      row+=" $(python3 -c "print('%+.1f ms' % (${medians[0]} - (${medians[1]})))") |"
    else
      row+=" – |"
    fi
  fi
  for f in "${matched[@]}"; do row+=" $f |"; done
  echo "$row"
}

for cell in "${cells[@]}"; do run_cell "$cell" "$seconds"; done

if [ "$drift" != none ]; then
  echo
  echo "60 s drift, $drift (offset change from the first to the last five seconds):"
  run_cell "$drift" 60
  for i in "${!players[@]}"; do
    d=$(field drift "${last[$i]:-}")
    echo "  ${names[$i]}: drift ${d:-–} ms"
  done
fi
stop_server
exit $status
