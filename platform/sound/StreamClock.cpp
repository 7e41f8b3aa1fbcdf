#include "platform/sound/StreamClock.h"

#include <algorithm>

namespace {
constexpr std::uint64_t kUsPerSecond = 1000000;

// Frames in a span of microseconds, rounded down: a frame counts once all
// of it has been played.
std::uint64_t UsToFrames(std::uint64_t us, std::uint32_t rate) {
  return us / kUsPerSecond * rate + us % kUsPerSecond * rate / kUsPerSecond;
}
}  // namespace

std::uint64_t HeardStreamFrames(const StreamTiming& t, std::uint64_t fallback) {
  if (t.rate == 0 || t.frameBytes == 0 || !t.readIndexValid || t.readIndex < 0) return fallback;
  const std::uint64_t taken = static_cast<std::uint64_t>(t.readIndex) / t.frameBytes;
  const std::uint64_t held = UsToFrames(t.sinkUs, t.rate);
  const std::uint64_t since = UsToFrames(t.ageUs, t.rate);
  const std::uint64_t raw = taken + since > held ? taken + since - held : 0;
  // A stream that ran dry (the end of the sound) no longer moves the
  // server's clock, while its sink still plays out what it holds: there the
  // raw figures carried forward are the better guide.
  std::uint64_t heard = raw;
  if (t.hasServerTime) {
    const std::uint64_t server = UsToFrames(t.serverTimeUs, t.rate);
    heard = t.playing ? server : std::max(server, raw);
  }
  // The sink plays on what it holds whether or not the stream still runs,
  // but never past what it took; a running stream never past what it was
  // given.
  std::uint64_t limit = taken;
  if (t.playing && t.writeIndexValid && t.writeIndex > 0)
    limit = std::max(limit, static_cast<std::uint64_t>(t.writeIndex) / t.frameBytes);
  return std::min(heard, limit);
}

std::uint64_t HeardPcmFrames(std::uint64_t written, std::uint64_t silenceBefore, std::uint64_t silenceAfter,
                             std::uint64_t delay) {
  const std::uint64_t handed = written + silenceBefore + silenceAfter;
  const std::uint64_t consumed = handed - std::min(delay, handed);
  return std::min(written, consumed > silenceBefore ? consumed - silenceBefore : 0);
}
