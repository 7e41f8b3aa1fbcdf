#!/usr/bin/env bash
# The picture and the sound of a movie are in step as a viewer sees and hears
# them, for sound formats that the sink has to convert: bench/av_sync.sh plays
# its flash/beep movie for 10 s with 11.025 kHz mono, 22.05 kHz stereo and
# 48 kHz stereo sound into a 44.1 kHz stereo null sink on a private desktop
# and sound server, and measures, per second, the first frame showing the
# flash minus the onset of the beep. The rig's own capture delays add a few
# tens of milliseconds; a clock that follows the wrong position is off by
# hundreds. Opt-in: it needs the machine to itself to measure fairly.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
out=$(bash "$process_lib_dir/../../bench/av_sync.sh" --cells short --seconds 10 quorvix 2>&1) || { echo "$out"; exit 1; }
echo "$out"
grep -q "skipped" <<<"$out" && exit 0
rows=$(grep '^| 4' <<<"$out") || { echo "av_sync: no offsets measured"; exit 1; }
status=0
while IFS='|' read -r _ sink sound median matched _; do
  median=$(sed 's/[^-+0-9.]//g' <<<"$median")
  n=${matched%/*}
  n=$(tr -d ' ' <<<"$n")
  # Most of the flashes must be paired with their beep (no lost sound), and
  # the median offset must be far from the hundreds a wrong clock gives.
  [ "${n:-0}" -ge 6 ] || { echo "av_sync: $sink $sound: only $n flashes heard with their beep"; status=1; }
  awk -v m="${median:-999}" 'BEGIN { exit !(m > -100 && m < 150) }' ||
    { echo "av_sync: $sink $sound: offset $median ms"; status=1; }
done <<<"$rows"
[ $status -eq 0 ] && echo "av_sync: ok"
exit $status
