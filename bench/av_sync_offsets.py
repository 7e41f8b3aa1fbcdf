#!/usr/bin/env python3
"""Picture-minus-sound offsets of a recording of the flash/beep movie.

The recording holds the player's window (video) and the sound server's
monitor (audio) with common wall-clock timestamps (ffmpeg -copyts). Each
second of the movie starts with a white picture and a beep; the offset of one
second is the time of the first recorded frame showing the flash minus the
onset of the beep. Positive: the picture comes after the sound.

With --after RECORDING KEY_TIME,...: for each key press (wall clock: a
resume or a seek), the first flash after it minus the first beep after it,
and a summary line "after: n=<paired> of=<keys> median=<ms> ...".

Prints one line per flash and a summary line:
  offsets: n=<count> median=<ms> mean=<ms> min=<ms> max=<ms> drift=<ms> flashes=<count> beeps=<count>
n counts the flashes paired with a beep, flashes and beeps all those recorded
(a picture that stood still shows fewer flashes than there were beeps);
drift = median of the last five offsets minus median of the first five.
"""
import re
import statistics
import subprocess
import sys

PTS = re.compile(r"pts_time:(-?[0-9.]+)")
VALUE = re.compile(r"lavfi\.[A-Za-z0-9_.]+=(-?[0-9.]+|-?inf|nan)")


def metadata(path, stream, chain):
    """(time, value) pairs printed by a metadata=print filter at the chain's end."""
    # Times count from the file's start, the same for both streams.
    cmd = ["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-map", stream,
           "-vf" if stream.endswith("v") else "-af", chain, "-f", "null", "-"]
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stderr
    pairs, t = [], None
    for line in out.splitlines():
        m = PTS.search(line)
        if m:
            t = float(m.group(1))
            continue
        m = VALUE.search(line)
        if m and t is not None:
            v = m.group(1)
            pairs.append((t, float("-inf") if "inf" in v or v == "nan" else float(v)))
            t = None
    return pairs


def onsets(pairs, threshold, quiet, last_high=None):
    """Times where the value rises above threshold after at least `quiet` s below it.

    last_high: the time the value was last above threshold before `pairs`.
    """
    found = []
    for t, v in pairs:
        if v > threshold:
            if last_high is None or t - last_high >= quiet:
                found.append(t)
            last_high = t
    return found


def start(path, key, lead):
    """Times from a key press (wall clock) to the picture and to the sound.

    The movie shows black and is silent for `lead` seconds, then turns white
    with a beep; the movie time `lead` is taken off both figures.
    """
    # The analysis counts from the file's start; the recording's stamps are
    # the wall clock.
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0", path],
                           capture_output=True, text=True, check=True).stdout
    key -= float(probe.strip())
    video = metadata(path, "0:v", "signalstats,metadata=print:key=lavfi.signalstats.YAVG")
    audio = metadata(path, "0:a", "aresample=44100,asetnsamples=n=44:p=0,"
                     "astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats.Overall.RMS_level")
    levels = [v for _, v in video]
    middle = (min(levels) + max(levels)) / 2 if levels else 0
    white = [t for t, v in video if t > key and v > middle] if levels and max(levels) - min(levels) >= 4 else []
    loud = [t for t, v in audio if t > key and v > -35.0]
    pic = (white[0] - key - lead) * 1000.0 if white else float("nan")
    snd = (loud[0] - key - lead) * 1000.0 if loud else float("nan")
    print("start: picture=%+.1f sound=%+.1f offset=%+.1f" % (pic, snd, pic - snd))
    return 0 if white and loud else 1


def after(path, keys):
    """Offsets of the first flash and beep after each key press (wall clock)."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0", path],
                           capture_output=True, text=True, check=True).stdout
    origin = float(probe.strip())
    keys = [k - origin for k in keys]
    video = metadata(path, "0:v", "signalstats,metadata=print:key=lavfi.signalstats.YAVG")
    audio = metadata(path, "0:a", "aresample=44100,asetnsamples=n=44:p=0,"
                     "astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats.Overall.RMS_level")
    if not video or not audio:
        print("after: no video or no audio in the recording")
        return 1
    levels = sorted(v for _, v in video)
    dark, bright = levels[len(levels) // 10], levels[-1 - len(levels) // 50]
    if bright - dark < 4:
        print("after: no flash seen (brightness %.1f..%.1f)" % (dark, bright))
        return 1
    middle = (dark + bright) / 2
    values = []
    for i, k in enumerate(keys):
        end = keys[i + 1] if i + 1 < len(keys) else float("inf")
        # A rise after the key: the picture or the sound as it was at the key
        # (a flash or a beep going on) does not count.
        was_white = [v > middle for t, v in video if t <= k][-1:] == [True]
        was_loud = [v > -35.0 for t, v in audio if t <= k][-1:] == [True]
        white = [t for t, v in video if k < t < end and v > middle]
        loud = [t for t, v in audio if k < t < end and v > -35.0]
        # Paused or landed in a flash: what goes on after the key (the rest
        # of the flash, or of its beep once the sound runs again) is not the
        # next flash or beep.
        if was_white or was_loud:
            white = onsets([(t, v) for t, v in video if k < t < end], middle, 0.3, k)
            loud = [t for t in onsets([(t, v) for t, v in audio if k < t < end], -35.0, 0.3, k) if t > k + 0.2]
        # The first of each after the key, paired only when near each other.
        if not white or not loud or abs(white[0] - loud[0]) >= 0.5:
            print("  key %d at %7.3f s: flash %s, beep %s, not paired" %
                  (i + 1, k, "%.3f" % white[0] if white else "none", "%.3f" % loud[0] if loud else "none"))
            continue
        off = (white[0] - loud[0]) * 1000.0
        values.append(off)
        print("  key %d at %7.3f s: beep %+6.0f ms after the key, offset %+7.1f ms" %
              (i + 1, k, (loud[0] - k) * 1000.0, off))
    if not values:
        print("after: n=0 of=%d" % len(keys))
        return 1
    print("after: n=%d of=%d median=%+.1f min=%+.1f max=%+.1f" %
          (len(values), len(keys), statistics.median(values), min(values), max(values)))
    return 0


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--start":
        return start(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
    if len(sys.argv) == 4 and sys.argv[1] == "--after":
        return after(sys.argv[2], [float(k) for k in sys.argv[3].split(",") if k])
    if len(sys.argv) != 2:
        print("usage: av_sync_offsets.py RECORDING | --start RECORDING KEY_TIME LEAD | --after RECORDING KEYS",
              file=sys.stderr)
        return 2
    path = sys.argv[1]
    # Mean brightness of each captured frame; the flash lifts it.
    video = metadata(path, "0:v", "signalstats,metadata=print:key=lavfi.signalstats.YAVG")
    # Sound level in 1 ms steps.
    audio = metadata(path, "0:a", "aresample=44100,asetnsamples=n=44:p=0,"
                     "astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats.Overall.RMS_level")
    if not video or not audio:
        print("offsets: no video or no audio in the recording")
        return 1
    levels = sorted(v for _, v in video)
    dark, bright = levels[len(levels) // 10], levels[-1 - len(levels) // 50]
    if bright - dark < 4:
        print("offsets: no flash seen (brightness %.1f..%.1f)" % (dark, bright))
        return 1
    # Only while both are recorded (the sink's monitor may begin late, and
    # frames may be missing until it does): a picture already white, or a
    # beep already sounding, when both are there rose before, at a time not
    # known, so it is no flash.
    begin = max(video[0][0], audio[0][0])
    video = [(t, v) for t, v in video if t >= begin]
    audio = [(t, v) for t, v in audio if t >= begin]
    if not video or not audio:
        print("offsets: the picture and the sound were not recorded together")
        return 1
    middle = (dark + bright) / 2
    flashes = onsets(video, middle, 0.5, video[0][0] if video[0][1] > middle else None)
    beeps = onsets(audio, -35.0, 0.5, audio[0][0] if audio[0][1] > -35.0 else None)
    result = []
    for v in flashes:
        near = [a for a in beeps if abs(v - a) < 0.5]
        if not near:
            print("  flash at %7.3f s of the recording: no beep within 0.5 s" % v)
            continue
        a = min(near, key=lambda x: abs(v - x))
        result.append((a, (v - a) * 1000.0))
    if not result:
        print("offsets: flashes=%d beeps=%d, none paired" % (len(flashes), len(beeps)))
        return 1
    t0 = result[0][0]
    for a, off in result:
        print("  beep at %7.3f s  offset %+7.1f ms" % (a - t0, off))
    values = [off for _, off in result]
    drift = statistics.median(values[-5:]) - statistics.median(values[:5]) if len(values) >= 10 else 0.0
    print("offsets: n=%d median=%+.1f mean=%+.1f min=%+.1f max=%+.1f drift=%+.1f flashes=%d beeps=%d" %
          (len(values), statistics.median(values), statistics.mean(values), min(values), max(values), drift,
           len(flashes), len(beeps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
