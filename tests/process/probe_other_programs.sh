#!/usr/bin/env bash
# quorvix-probe against AVI files as other programs leave them, written by
# ffmpeg and checked against ffprobe and ffmpeg's own pictures: an MPEG-4
# movie whose idx1 was cut off, an MJPEG recording cut at 45 % of its bytes,
# one written to a pipe (placeholder lengths), streams that start later than
# the movie (dwStart), and an idx1 whose entries all name one chunk.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
skip_without ffmpeg ffprobe
work_dir
cd "$work"

# "bytes key" per packet of a stream, as ffprobe reads them.
packets() {
  ffprobe -v error -select_streams "$2" -show_entries packet=size,flags -of compact=p=0 "$1" |
    sed -E 's/.*size=([0-9]+).*flags=(.).*/\1 \2/; s/ K$/ 1/; s/ _$/ 0/'
}
samples() { "$probe" --samples "$1" | tail -n +2 | awk '{ print $3, $4 }'; }
# Byte offset of the last (or first) occurrence of a four-character code.
offset_of() { grep -obUa "$2" "$1" | cut -d: -f1 | "$3" -n 1; }
le32() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
patch32() { le32 "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# Pixels in which the probe's picture at MS differs from ffmpeg's frame N of REFERENCE.
picture_diff() {
  "$probe" --frame "$2" --out ours.png "$1" || fail "$1: no picture at $2 ms"
  ffmpeg -v error -i "$3" -vf "select=eq(n\,$4)" -frames:v 1 -pix_fmt rgb24 -y theirs.png
  compare -metric AE ours.png theirs.png null: 2>&1 || true
}

# --- MPEG-4 with a key frame every 12 frames, its idx1 cut off ---
ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -t 6 -c:v mpeg4 -g 12 -bf 0 mpeg4.avi
head -c "$(offset_of mpeg4.avi idx1 tail)" mpeg4.avi >noidx1.avi
"$probe" noidx1.avi | grep -q '^video 0: .* length 60 end 6000 ms' || fail "mpeg4 without idx1: $("$probe" noidx1.avi)"
samples noidx1.avi >ours.txt
packets noidx1.avi v:0 >theirs.txt
diff ours.txt theirs.txt >/dev/null || fail "mpeg4 without idx1: samples differ from ffprobe: $(diff ours.txt theirs.txt | head -5)"
packets mpeg4.avi v:0 | diff - ours.txt >/dev/null || fail "mpeg4 without idx1: key frames differ from the intact file's"
[ "$(awk '$2 == 1' ours.txt | wc -l)" = 5 ] || fail "mpeg4 without idx1: $(awk '$2 == 1' ours.txt | wc -l) key frames"
# A jump into the middle of a group of pictures decodes from its key frame.
for ms in 3150 1150 5950; do
  "$probe" --frame "$ms" --out intact.png mpeg4.avi
  "$probe" --frame "$ms" --out cut.png noidx1.avi
  [ "$(compare -metric AE intact.png cut.png null: 2>&1 || true)" = 0 ] || fail "mpeg4 without idx1: picture at $ms ms differs"
done

# --- MJPEG with sound, 10 s, cut at 45 % of its bytes ---
ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=8000 -t 10 \
  -c:v mjpeg -c:a pcm_s16le mjpeg.avi
head -c $(($(stat -c %s mjpeg.avi) * 45 / 100)) mjpeg.avi >cut.avi
frames=$(packets cut.avi v:0 | wc -l)
sound=$(packets cut.avi a:0 | awk '{ s += $1 } END { print s / 2 }')
[ "$frames" -gt 30 ] && [ "$frames" -lt 50 ] || fail "cut mjpeg: ffprobe finds $frames frames"
"$probe" cut.avi >streams.txt
grep -q "^video 0: .* start 0 length $frames end $((frames * 100)) ms" streams.txt || fail "cut mjpeg video: $(grep '^video' streams.txt)"
grep -q "^audio 0: .* start 0 length $sound end " streams.txt || fail "cut mjpeg audio ($sound samples): $(grep '^audio' streams.txt)"
samples cut.avi | diff - <(packets cut.avi v:0) >/dev/null || fail "cut mjpeg: samples differ from ffprobe"
[ "$(picture_diff cut.avi $((frames * 100)) mjpeg.avi $((frames - 1)))" = 0 ] || fail "cut mjpeg: the last picture differs"
if "$probe" --frame $((frames * 100 + 1)) --out ours.png cut.avi 2>/dev/null; then fail "cut mjpeg: a time past the samples present"; fi

# --- written to a pipe: the header's lengths are placeholders ---
ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=8000 -t 3 \
  -c:v mjpeg -c:a pcm_s16le -f avi pipe:1 >piped.avi
"$probe" piped.avi >streams.txt
grep -q '^video 0: .* length 30 end 3000 ms' streams.txt || fail "piped video: $(grep '^video' streams.txt)"
grep -q '^audio 0: .* length 24000 end 3000 ms' streams.txt || fail "piped audio: $(grep '^audio' streams.txt)"
samples piped.avi | diff - <(packets piped.avi v:0) >/dev/null || fail "piped: samples differ from ffprobe"

# --- streams that start later: video at frame 10, sound at sample 8000 (1 s) ---
ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 \
  -c:v mjpeg -c:a pcm_s16le early.avi
cp early.avi late.avi
strh=($(grep -obUa strh late.avi | cut -d: -f1))
patch32 late.avi $((strh[0] + 36)) 10    # dwStart: 8 bytes of chunk header, then 28 bytes in
patch32 late.avi $((strh[1] + 36)) 8000
for stream in v:0 a:0; do
  first=$(ffprobe -v error -select_streams $stream -show_entries packet=pts_time -of csv=p=0 late.avi | head -n 1)
  [ "$first" = 1.000000 ] || fail "late: ffprobe starts $stream at $first"
done
"$probe" late.avi >streams.txt
grep -q '^video 0: .* start 10 length 20 end 3000 ms' streams.txt || fail "late video: $(grep '^video' streams.txt)"
grep -q '^audio 0: .* start 8000 length 16000 end 3000 ms' streams.txt || fail "late audio: $(grep '^audio' streams.txt)"
for case in "0 0" "999 0" "1000 0" "1350 3" "3000 19"; do
  set -- $case
  [ "$(picture_diff late.avi "$1" early.avi "$2")" = 0 ] || fail "late: picture at $1 ms is not frame $2"
done

# --- an idx1 whose 131072 entries all name the first video chunk ---
idx1=$(offset_of early.avi idx1 tail)
head -c $((idx1 + 8)) early.avi >one.avi
dd if=early.avi bs=1 skip=$((idx1 + 8)) count=16 status=none >entry
for _ in $(seq 17); do cat entry entry >entry2 && mv entry2 entry; done
cat entry >>one.avi
patch32 one.avi $((idx1 + 4)) $((16 * 131072))
patch32 one.avi 4 $(($(stat -c %s one.avi) - 8))
"$probe" one.avi | grep -q '^video 0: .* length 1 end 100 ms' || fail "repeated idx1: $("$probe" one.avi | grep '^video')"
echo "probe against files from other programs: ok"
