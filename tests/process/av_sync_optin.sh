#!/usr/bin/env bash
# The picture and the sound of a movie are in step as a viewer sees and hears
# them: bench/av_sync.sh plays its flash/beep movie for 10 s on a private
# desktop and sound server and measures, per second, the first frame showing
# the flash minus the onset of the beep. The rig's own capture delays add a
# few tens of milliseconds; a clock that follows the wrong position is off by
# hundreds. Opt-in: it needs the machine to itself to measure fairly.
set -eu
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out=$(bash "$here/../../bench/av_sync.sh" 10 quorvix 2>&1) || { echo "$out"; exit 1; }
echo "$out"
grep -q "skipped" <<<"$out" && exit 0
line=$(grep "quorvix offsets:" <<<"$out") || { echo "av_sync: no offsets measured"; exit 1; }
n=$(sed -n 's/.*offsets: n=\([0-9]*\).*/\1/p' <<<"$line")
median=$(sed -n 's/.*median=\([-+0-9.]*\).*/\1/p' <<<"$line")
# Most of the flashes must be paired with their beep (no lost sound), and the
# median offset must be far from the hundreds a wrong clock gives.
[ "${n:-0}" -ge 6 ] || { echo "av_sync: only $n flashes heard with their beep"; exit 1; }
awk -v m="$median" 'BEGIN { exit !(m > -100 && m < 150) }' || { echo "av_sync: offset $median ms"; exit 1; }
echo "av_sync: ok"
