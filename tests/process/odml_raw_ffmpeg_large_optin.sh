#!/usr/bin/env bash
# Opt-in (writes 1.2 GB): raw BGR24 pictures of 1920x1080 written by ffmpeg
# as an OpenDML movie over 1 GiB (RIFF AVIX parts, ix## indexes), not the
# screen codec. The file service must list every sample as ffprobe does, and
# the pictures in the later parts, the last one included, must be ffmpeg's.
#   ctest -L opt-in
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
skip_without ffmpeg ffprobe
work_dir
cd "$work"

ffmpeg -v error -f lavfi -i testsrc=size=1920x1080:rate=10 -frames:v 200 -c:v rawvideo -pix_fmt bgr24 big.avi
size=$(stat -c %s big.avi)
[ "$size" -gt 1073741824 ] || fail "the movie is not over 1 GiB ($size bytes)"
[ "$(grep -c AVIX big.avi || true)" -ge 1 ] || fail "ffmpeg wrote no AVIX part"

"$probe" big.avi >streams.txt || fail "probe failed"
grep -q '^video 0: .* width 1920 height -\?1080 .* length 200 end 20000 ms decoder platform$' streams.txt ||
  fail "video line: $(grep '^video' streams.txt)"
"$probe" --samples big.avi | tail -n +2 | awk '{ print $3, $4 }' >ours.txt
ffprobe -v error -select_streams v:0 -show_entries packet=size,flags -of compact=p=0 big.avi |
  sed -E 's/.*size=([0-9]+).*flags=(.).*/\1 \2/; s/ K$/ 1/; s/ _$/ 0/' >theirs.txt
[ "$(wc -l <theirs.txt)" = 200 ] || fail "ffprobe lists $(wc -l <theirs.txt) packets"
diff ours.txt theirs.txt >/dev/null || fail "samples differ from ffprobe: $(diff ours.txt theirs.txt | head -5)"

for frame in 0 180 199; do
  "$probe" --frame $((frame * 100 + 50)) --out ours.png big.avi || fail "no picture for frame $frame"
  ffmpeg -v error -i big.avi -vf "select=eq(n\,$frame)" -frames:v 1 -pix_fmt rgb24 -y theirs.png
  [ "$(compare -metric AE ours.png theirs.png null: 2>&1 || true)" = 0 ] || fail "frame $frame differs from ffmpeg's"
done
"$probe" --frame 20000 --out ours.png big.avi || fail "the end time does not show the last picture"
echo "raw OpenDML movie over 1 GiB: every sample and the last picture as ffmpeg has them"
