#include "media/ScreenCheckpoints.h"

#include <libdeflate.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "media/ScreenDecoder.h"

namespace {

// Rows are compressed in bands of about this many bytes: small enough that
// a change in one part of the screen leaves the other bands shared with the
// previous checkpoint, large enough for deflate to find its matches.
constexpr std::size_t kBandBytes = 64 * 1024;
// Checkpoints are compressed at libdeflate's fastest level: the pass makes
// hundreds of them, and level 1 already shrinks a screen picture 20-30 times.
constexpr int kCompressionLevel = 1;
// Screen pictures compress at least this well at that level as a rule; the
// first interval is chosen for it, later ones adapt to what really happens.
constexpr std::size_t kExpectedRatio = 16;
// Restoring a checkpoint costs about as much as decoding this many delta
// frames of a busy screen; closer checkpoints are not worth it.
// The pass starts this long after the stream is opened.
constexpr std::chrono::milliseconds kStartDelay{250};

// Memory the system can hand out without swapping, or all of it when unknown.
std::size_t AvailableMemory() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return SIZE_MAX;
  char line[256];
  std::size_t kib = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "MemAvailable: %zu kB", &kib) == 1;
  std::fclose(f);
  return found ? kib * 1024 : SIZE_MAX;
}

}  // namespace

struct ScreenCheckpoints::Band {
  std::vector<BYTE> data;
  bool deflated = false;      // else stored as is
  std::size_t storeRefs = 0;  // checkpoints in m_points using it; under m_lock
};

struct ScreenCheckpoints::Checkpoint {
  std::vector<std::shared_ptr<Band>> bands;
};

std::unique_ptr<ScreenCheckpoints> ScreenCheckpoints::Create(Stream stream, std::size_t budget, bool backgroundPass) {
  if (stream.outFormat.size() < sizeof(BITMAPINFOHEADER) || stream.sampleCount <= 0) return nullptr;
  BITMAPINFOHEADER out;
  std::memcpy(&out, stream.outFormat.data(), sizeof out);
  if (out.biWidth <= 0 || out.biHeight == 0 || out.biBitCount == 0) return nullptr;
  const std::size_t pitch = static_cast<std::size_t>(DibRowBytes(out.biWidth, out.biBitCount));
  const std::size_t rows = static_cast<std::size_t>(std::llabs(static_cast<long long>(out.biHeight)));
  // Half of what is free at most: the checkpoints are a convenience.
  budget = std::min(budget, AvailableMemory() / 2);
  // The movie file object decodes no larger picture than this.
  if (budget == 0 || pitch == 0 || rows > kMaxScreenPictureBytes / pitch) return nullptr;
  // The pass works with a few pictures of its own (its picture, the previous
  // checkpoint's, the decoder's buffer of two, an offered copy) on top of the
  // budget: a picture that is large beside the budget is not worth that.
  if (pitch * rows > budget / 4) return nullptr;
  std::unique_ptr<ScreenCheckpoints> c;
  try {
    c.reset(new ScreenCheckpoints(std::move(stream), budget, pitch, rows));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The thread compresses what playback offers even without the pass.
  c->m_bPassFinished = !backgroundPass;
  c->m_bSweeps = backgroundPass;
  try {
    c->m_thread = std::thread([p = c.get(), backgroundPass] { p->RunPass(backgroundPass); });
  } catch (const std::exception&) {
    return nullptr;
  }
  return c;
}

ScreenCheckpoints::ScreenCheckpoints(Stream stream, std::size_t budget, std::size_t pitch, std::size_t rows)
    : m_stream(std::move(stream)), m_budget(budget), m_pitch(pitch), m_rows(rows), m_imageBytes(pitch * rows) {
  m_bandRows = std::max<std::size_t>(1, kBandBytes / m_pitch);
  m_bandCount = (m_rows + m_bandRows - 1) / m_bandRows;
  // Small pictures are cheap to keep often; a checkpoint of a large one costs
  // about as much to make as decoding a few dozen frames.
  const std::uint64_t bySize = std::clamp<std::uint64_t>(m_imageBytes / (128 * 1024), 8, 256);
  // Enough room for the whole stream at the expected compression.
  const std::uint64_t perPoint = std::max<std::uint64_t>(1, m_imageBytes / kExpectedRatio);
  const std::uint64_t byBudget =
      (static_cast<std::uint64_t>(m_stream.sampleCount) * perPoint + m_budget - 1) / m_budget;
  m_nInterval = static_cast<LONG>(std::min<std::uint64_t>(std::max(bySize, byBudget), 0x7FFFFFFF));
}

ScreenCheckpoints::~ScreenCheckpoints() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bStop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  libdeflate_free_decompressor(m_pInflater);
}

ScreenCheckpoints::ForegroundFetch::ForegroundFetch(ScreenCheckpoints* c) : m_pCheckpoints(c) {
  if (m_pCheckpoints) m_pCheckpoints->EnterFetch();
}

ScreenCheckpoints::ForegroundFetch::~ForegroundFetch() {
  if (m_pCheckpoints) m_pCheckpoints->LeaveFetch();
}

void ScreenCheckpoints::EnterFetch() { m_nFetches.fetch_add(1); }

void ScreenCheckpoints::LeaveFetch() {
  // Under the lock, so the pass cannot miss the wake-up between looking at
  // the count and starting to wait.
  bool last;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    last = m_nFetches.fetch_sub(1) == 1;
  }
  if (last) m_wake.notify_all();
}

bool ScreenCheckpoints::GiveWay() {
  if (m_nFetches.load() == 0) return !m_bStop.load();
  std::unique_lock<std::mutex> lock(m_lock);
  m_wake.wait(lock, [this] { return m_bStop.load() || m_nFetches.load() == 0; });
  return !m_bStop.load();
}

LONG ScreenCheckpoints::Latest(LONG lo, LONG hi) const {
  if (lo > hi) return -1;
  std::lock_guard<std::mutex> lock(m_lock);
  LONG sample = -1;
  auto it = m_points.upper_bound(hi);
  if (it != m_points.begin() && (--it)->first >= lo) sample = it->first;
  if (m_nOffered >= lo && m_nOffered <= hi && m_nOffered > sample) sample = m_nOffered;
  return sample;
}

LONG ScreenCheckpoints::Restore(LONG lo, LONG hi, BYTE* picture) {
  if (lo > hi || picture == nullptr) return -1;
  std::shared_ptr<Checkpoint> point;
  LONG sample = -1;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_points.upper_bound(hi);
    if (it != m_points.begin() && (--it)->first >= lo) {
      sample = it->first;
      point = it->second;  // stays whole even if thinning drops it meanwhile
    }
    // A picture offered but not compressed yet (the pass yields to everyone,
    // and on a busy machine it may wait long) is as good, and quicker.
    if (m_nOffered >= lo && m_nOffered <= hi && m_nOffered > sample && m_offered.size() == m_imageBytes) {
      std::memcpy(picture, m_offered.data(), m_imageBytes);
      m_nRestored.fetch_add(1, std::memory_order_relaxed);
      return m_nOffered;
    }
    if (sample < 0) return -1;
  }
  if (m_pInflater == nullptr) m_pInflater = libdeflate_alloc_decompressor();
  if (m_pInflater == nullptr) return -1;
  for (std::size_t b = 0; b < m_bandCount; ++b) {
    const std::size_t offset = b * m_bandRows * m_pitch;
    const std::size_t size = std::min(m_bandRows * m_pitch, m_imageBytes - offset);
    const Band& band = *point->bands[b];
    if (!band.deflated) {
      if (band.data.size() != size) return -2;
      std::memcpy(picture + offset, band.data.data(), size);
    } else if (libdeflate_deflate_decompress(m_pInflater, band.data.data(), band.data.size(), picture + offset, size,
                                             nullptr) != LIBDEFLATE_SUCCESS) {
      return -2;
    }
  }
  m_nRestored.fetch_add(1, std::memory_order_relaxed);
  return sample;
}

void ScreenCheckpoints::Offer(LONG sample, const BYTE* picture) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    const LONG interval = m_nInterval.load();
    if (m_bFull || m_bStop || sample % interval != 0 || m_points.count(sample) || sample == m_nOffered) return;
    if (m_offered.empty()) m_offered.swap(m_spare);
    try {
      m_offered.resize(m_imageBytes);
    } catch (const std::bad_alloc&) {
      return;
    }
    std::memcpy(m_offered.data(), picture, m_imageBytes);
    m_nOffered = sample;
  }
  m_wake.notify_all();
}

bool ScreenCheckpoints::OfferWaiting() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nOffered >= 0;
}

ScreenCheckpoints::Info ScreenCheckpoints::GetInfo() const {
  std::lock_guard<std::mutex> lock(m_lock);
  Info info;
  info.interval = m_nInterval.load();
  info.count = static_cast<int>(m_points.size());
  info.bytes = m_used;
  info.passFinished = m_bPassFinished;
  info.restored = m_nRestored.load(std::memory_order_relaxed);
  info.offerPending = m_nOffered >= 0 || m_bServing;
  return info;
}

void ScreenCheckpoints::WaitForPass() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_passEnd.wait(lock, [this] { return m_bPassFinished; });
}

bool ScreenCheckpoints::Has(LONG sample) const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_points.count(sample) != 0;
}

std::shared_ptr<ScreenCheckpoints::Checkpoint> ScreenCheckpoints::Compress(void* compressor, const BYTE* picture,
                                                                           const BYTE* previous,
                                                                           const Checkpoint* previousPoint) {
  auto* c = static_cast<libdeflate_compressor*>(compressor);
  try {
    auto point = std::make_shared<Checkpoint>();
    point->bands.reserve(m_bandCount);
    std::vector<BYTE> out;
    for (std::size_t b = 0; b < m_bandCount; ++b) {
      // A fetch that comes while a large picture is compressed need not wait for the whole of it.
      if (!GiveWay()) return nullptr;
      const std::size_t offset = b * m_bandRows * m_pitch;
      const std::size_t size = std::min(m_bandRows * m_pitch, m_imageBytes - offset);
      if (previous && previousPoint && std::memcmp(picture + offset, previous + offset, size) == 0) {
        point->bands.push_back(previousPoint->bands[b]);
        continue;
      }
      auto band = std::make_shared<Band>();
      out.resize(size);
      const std::size_t n = libdeflate_deflate_compress(c, picture + offset, size, out.data(), size);
      if (n != 0) {
        band->data.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        band->deflated = true;
      } else {
        band->data.assign(picture + offset, picture + offset + size);
      }
      point->bands.push_back(std::move(band));
    }
    return point;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void ScreenCheckpoints::Thin() {
  const LONG interval = m_nInterval.load();
  if (interval > 0x3FFFFFFF) {
    m_bFull = true;
    return;
  }
  const LONG wider = interval * 2;
  m_nInterval.store(wider);
  for (auto it = m_points.begin(); it != m_points.end();) {
    if (it->first % wider == 0) {
      ++it;
      continue;
    }
    for (const auto& band : it->second->bands)
      if (--band->storeRefs == 0) m_used -= band->data.size();
    it = m_points.erase(it);
  }
}

void ScreenCheckpoints::Add(LONG sample, const std::shared_ptr<Checkpoint>& point) {
  if (!point) return;
  std::lock_guard<std::mutex> lock(m_lock);
  for (;;) {
    if (m_bFull || sample % m_nInterval.load() != 0 || m_points.count(sample)) return;
    std::size_t added = 0;
    for (const auto& band : point->bands)
      if (band->storeRefs == 0) added += band->data.size();
    if (m_used + added <= m_budget) {
      for (const auto& band : point->bands)
        if (band->storeRefs++ == 0) m_used += band->data.size();
      m_points.emplace(sample, point);
      return;
    }
    // Nothing left to drop and still too large: no checkpoints at all.
    if (m_points.empty() && (sample == 0 || m_nInterval.load() >= m_stream.sampleCount)) {
      m_bFull = true;
      return;
    }
    Thin();
  }
}

void ScreenCheckpoints::ServeOffered(void* compressor) {
  std::vector<BYTE> picture;
  LONG sample;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_nOffered < 0) return;
    picture.swap(m_offered);
    sample = m_nOffered;
    m_nOffered = -1;
    m_bServing = true;
  }
  Add(sample, Compress(compressor, picture.data(), nullptr, nullptr));
  std::lock_guard<std::mutex> lock(m_lock);
  m_bServing = false;
  // Keep the allocation for the next offer.
  if (m_offered.empty())
    m_offered.swap(picture);
  else
    m_spare.swap(picture);
}

// The pass: its own file handle, index reader and decoder, so it never
// touches what the movie file object uses.
// The pass's own decoder on the movie file object's stream: it decodes as
// that object does, through the same reader.
class ScreenCheckpoints::Pass {
 public:
  explicit Pass(const Stream& s) : m_s(s), m_in(s.format), m_out(s.outFormat) {}
  ~Pass() { ScreenDecoderFree(m_decoder); }

  bool Open() {
    m_decoder = ScreenDecoderCreate();
    return m_decoder && ScreenDecoderBegin(m_decoder, In(), Out()) == ICERR_OK;
  }

  LONG KeyFrameBefore(LONG sample) const { return m_s.reader.KeyFrameAtOrBefore(sample); }

  // Any failure fails; an empty sample leaves the picture as it is.
  bool Decode(LONG f, std::vector<BYTE>& picture) {
    return m_s.reader.Decode(f, m_decoder, In(), Out(), picture.data(), picture.size(), m_data) !=
           ScreenSampleReader::Result::kFailed;
  }

 private:
  BITMAPINFOHEADER* In() { return reinterpret_cast<BITMAPINFOHEADER*>(m_in.data()); }
  BITMAPINFOHEADER* Out() { return reinterpret_cast<BITMAPINFOHEADER*>(m_out.data()); }

  const Stream& m_s;
  ScreenDecoder* m_decoder = nullptr;
  std::vector<BYTE> m_in, m_out, m_data;
};

void ScreenCheckpoints::RunPass(bool sweep) {
  // Lowest priority: the pass only uses time nobody else wants.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kCompressionLevel);
  if (!compressor) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bFull = true;  // nothing can be compressed: offers are turned away
    sweep = false;
  }
  try {
    // The memory of the first offer, made here rather than in the fetch that
    // offers, usually a long jump a user waits for.
    std::vector<BYTE> spare(compressor ? m_imageBytes : 0);
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_spare.empty() && m_offered.empty()) m_spare.swap(spare);
    }
    Pass pass(m_stream);
    std::vector<BYTE> picture, previous;
    std::shared_ptr<Checkpoint> previousPoint;
    // The movie's first picture and sound come first; a file closed right
    // after opening costs no pass at all.
    if (sweep) {
      std::unique_lock<std::mutex> lock(m_lock);
      m_wake.wait_for(lock, kStartDelay, [this] { return m_bStop.load(); });
    }
    if (sweep && !m_bStop.load() && pass.Open()) {
      picture.assign(m_imageBytes, 0);
      const LONG first = m_stream.firstSample;
      const std::int64_t end = std::int64_t{first} + m_stream.sampleCount;
      LONG at = -1;         // the sample the picture holds, -1 for none
      LONG brokenKey = -1;  // a key frame after which decoding failed
      std::int64_t next = first;
      while (next < end && GiveWay()) {
        ServeOffered(compressor);
        const LONG interval = Interval();
        next = (next + interval - 1) / interval * interval;  // the interval may have grown
        if (next >= end) break;
        const LONG c = static_cast<LONG>(next);
        next += interval;
        const LONG k = pass.KeyFrameBefore(c);
        // Without a key frame nothing can be known; near one a jump is cheap anyway.
        if (k < 0 || k > c || c - k < interval / 2 || k == brokenKey || Has(c)) continue;
        LONG f = at >= k && at <= c ? at + 1 : k;
        // From a key frame, as a movie file object that decodes it first: a
        // key frame that fails to code every pixel leaves zeros, never what
        // the pass decoded before.
        if (f == k) std::fill(picture.begin(), picture.end(), BYTE{0});
        at = -1;
        for (; f <= c; ++f) {
          if (!GiveWay()) break;
          if (!pass.Decode(f, picture)) {
            brokenKey = k;
            break;
          }
        }
        if (f <= c) {
          if (m_bStop.load()) break;
          continue;
        }
        at = c;
        if (!GiveWay()) break;
        std::shared_ptr<Checkpoint> point =
            Compress(compressor, picture.data(), previousPoint ? previous.data() : nullptr, previousPoint.get());
        if (point) {
          Add(c, point);
          previousPoint = point;
          try {
            previous = picture;
          } catch (const std::bad_alloc&) {
            previousPoint.reset();
          }
        }
      }
    }
    previousPoint.reset();
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_bPassFinished = true;
    }
    m_passEnd.notify_all();
    // Playback keeps offering pictures where the pass left gaps.
    while (compressor && !m_bStop.load()) {
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait(lock, [this] { return m_bStop.load() || m_nOffered >= 0; });
      }
      if (!GiveWay()) break;
      ServeOffered(compressor);
    }
  } catch (const std::bad_alloc&) {
    // No memory for the pass: playback goes on without it.
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bPassFinished = true;
  }
  m_passEnd.notify_all();
  libdeflate_free_compressor(compressor);
}
