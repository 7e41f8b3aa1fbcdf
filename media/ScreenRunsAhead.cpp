/*
 * Keeps a fixed set of kBatches batches, each going from free to filling (claimed under the lock,
 * inflated outside it) to ready to held (the taker draws from it) and back to free. Begin sets the
 * stretch and starts the helper thread once. The helper and the taker both claim work through
 * Claimable and InflateNext, taking frames given back for the budget first and then new ones from
 * m_nNextClaim. Take hands frames out strictly in order. Batch states and claim positions change
 * under m_lock, and m_changed is woken on each change.
 */
#include "media/ScreenRunsAhead.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "media/ScreenDecoder.h"

namespace {

// A batch that once held a key frame gives its memory back when it is freed;
// batches of delta frames reuse what they have.
constexpr std::size_t kKeepCapacity = std::size_t{1} << 20;

}  // namespace

ScreenRunsAhead::ScreenRunsAhead(const ScreenSampleReader& reader, const BITMAPINFOHEADER& in,
                                 const BITMAPINFOHEADER& out, std::uint64_t imageBytes, std::size_t budgetBytes)
    : m_reader(reader),
      m_in(in),
      m_out(out),
      m_imageBytes(imageBytes),
      m_budgetBytes(budgetBytes),
      m_batches(kBatches) {}

ScreenRunsAhead::~ScreenRunsAhead() {
  {
    // The flag is set under the lock so the helper cannot miss it between testing its wait
    // predicate and sleeping; a helper partway through a batch finishes that batch before it sees
    // the flag.
    std::lock_guard lock(m_lock);
    m_bQuit = true;
  }
  m_changed.notify_all();
  if (m_helper.joinable()) m_helper.join();
  ScreenDecoderFree(m_pHelperDecoder);
}

// The claim starts at the lowest given-back range, else at the next unclaimed frame, which may be
// at most kBatches * kBatchFrames past m_nBase: with m_nBase 100, no new claim starts at 356 or
// later. Over the budget, only a claim starting at m_nBase, the frame the taker waits for, is
// allowed.
bool ScreenRunsAhead::Claimable() const {
  LONG start = 0;
  if (!m_returned.empty()) {
    start = m_returned.front().first;
  } else {
    start = m_nNextClaim;
    if (start >= m_nTo || start >= m_nBase.load(std::memory_order_relaxed) + kBatches * kBatchFrames) return false;
  }
  if (m_nHeldBytes.load(std::memory_order_relaxed) >= m_budgetBytes && start != m_nBase.load(std::memory_order_relaxed))
    return false;
  return std::any_of(m_batches.begin(), m_batches.end(), [](const Batch& b) { return b.state == State::kFree; });
}

void ScreenRunsAhead::Free(Batch& b) {
  m_nHeldBytes.fetch_sub(b.runs.size(), std::memory_order_relaxed);
  b.state = State::kFree;
  b.first = -1;
  b.count = 0;
  b.runs.clear();
  if (b.runs.capacity() > kKeepCapacity) std::vector<BYTE>().swap(b.runs);
  m_changed.notify_all();
}

void ScreenRunsAhead::Begin(LONG from, LONG to) {
  std::unique_lock lock(m_lock);
  if (from < to && from == m_nNextTake && to == m_nTo) return;  // goes on where it was
  // A batch being inflated writes into its own memory: let it finish first.
  m_changed.wait(lock, [&] { return m_nInFlight == 0; });
  for (Batch& b : m_batches) Free(b);
  m_pCurrent = nullptr;
  m_returned.clear();
  m_nHeldBytes = 0;
  m_nNextTake = m_nNextClaim = from;
  m_nBase = from;
  m_nTo = std::max(from, to);
  if (from < to && !m_helper.joinable()) {
    // Without a helper the taker inflates every frame itself, as a plain
    // fetch would.
    if (m_pHelperDecoder == nullptr) {
      m_pHelperDecoder = ScreenDecoderCreate();
      BITMAPINFOHEADER in = m_in, out = m_out;
      if (m_pHelperDecoder) ScreenDecoderBegin(m_pHelperDecoder, &in, &out);
    }
    if (m_pHelperDecoder) {
      try {
        m_helper = std::thread([this] { RunHelper(); });
      } catch (const std::system_error&) {
      }
    }
  }
  m_changed.notify_all();
}

ScreenRunsAhead::Runs ScreenRunsAhead::Take(LONG f, ScreenDecoder* decoder, std::vector<BYTE>& buffer) {
  if (f != m_nNextTake || f >= m_nTo) return Runs{};
  if (m_pCurrent == nullptr || f >= m_pCurrent->first + m_pCurrent->count) {
    std::unique_lock lock(m_lock);
    // Passing the end of the held batch frees it, which ends the validity of every Runs returned
    // from it.
    if (m_pCurrent) Free(*m_pCurrent);
    m_pCurrent = nullptr;
    // Setting m_nBase to f before searching lets the batch starting at f be filled over the
    // budget; once found, the frame after it takes that role.
    m_nBase = f;
    for (;;) {
      const auto b = std::find_if(m_batches.begin(), m_batches.end(),
                                  [f](const Batch& x) { return x.state == State::kReady && x.first == f; });
      if (b != m_batches.end()) {
        b->state = State::kHeld;
        m_pCurrent = &*b;
        m_nBase = f + b->count;
        m_changed.notify_all();
        break;
      }
      if (Claimable())
        InflateNext(lock, decoder, buffer);
      else
        m_changed.wait(lock);
    }
  }
  const Batch& b = *m_pCurrent;
  const int k = f - b.first;
  // Frame k's runs lie between the end of frame k-1 and its own end: with ends {100, 100, 250},
  // frame 1 has 0 bytes (empty or failed) and frame 2 is bytes 100 to 250.
  const std::size_t begin = k == 0 ? 0 : b.ends[k - 1];
  ++m_nNextTake;
  return Runs{b.results[k], b.runs.data() + begin, b.ends[k] - begin};
}

void ScreenRunsAhead::InflateNext(std::unique_lock<std::mutex>& lock, ScreenDecoder* decoder,
                                  std::vector<BYTE>& buffer) {
  Batch& b = *std::find_if(m_batches.begin(), m_batches.end(), [](const Batch& x) { return x.state == State::kFree; });
  LONG first = 0, end = 0;
  if (!m_returned.empty()) {
    first = m_returned.front().first;
    // A given-back range is claimed in pieces of at most kBatchFrames: with front (40, 70) and 16
    // per batch, this claim takes 40 to 56 and leaves (56, 70).
    end = std::min<LONG>(m_returned.front().second, first + kBatchFrames);
    if (end == m_returned.front().second)
      m_returned.erase(m_returned.begin());
    else
      m_returned.front().first = end;
  } else {
    first = m_nNextClaim;
    end = std::min<LONG>(m_nTo, first + kBatchFrames);
    m_nNextClaim = end;
  }
  b.state = State::kFilling;
  b.first = first;
  b.count = 0;
  ++m_nInFlight;
  lock.unlock();

  // The batch is this thread's until it is marked ready.
  BITMAPINFOHEADER in = m_in;
  LONG f = first;
  for (; f < end; ++f) {
    // The budget test skips a batch's first frame, so every ready batch holds at least one frame
    // and Take's lookup always advances; the frame at m_nBase also passes.
    if (f != first && m_nHeldBytes.load(std::memory_order_relaxed) >= m_budgetBytes &&
        f != m_nBase.load(std::memory_order_relaxed))
      break;
    const BYTE* runs = nullptr;
    std::size_t size = 0;
    ScreenSampleReader::Result result = m_reader.Inflate(f, decoder, &in, &m_out, m_imageBytes, buffer, &runs, &size);
    if (result == ScreenSampleReader::Result::kDecoded) {
      try {
        b.runs.insert(b.runs.end(), runs, runs + size);
        const std::size_t held = m_nHeldBytes.fetch_add(size, std::memory_order_relaxed) + size;
        std::size_t peak = m_nPeakBytes.load(std::memory_order_relaxed);
        while (held > peak && !m_nPeakBytes.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
        }
      } catch (const std::bad_alloc&) {
        // An allocation failure marks only this frame failed; its end is still recorded below, so
        // the later frames' offsets stay right.
        result = ScreenSampleReader::Result::kFailed;
      }
    }
    b.results[f - first] = result;
    b.ends[f - first] = b.runs.size();
  }

  lock.lock();
  b.count = f - first;
  if (f < end) {
    // Over the budget: the rest goes back, to be claimed before anything new.
    const auto at = std::lower_bound(m_returned.begin(), m_returned.end(), std::make_pair(f, end));
    m_returned.insert(at, std::make_pair(f, end));
  }
  b.state = State::kReady;
  --m_nInFlight;
  m_changed.notify_all();
}

void ScreenRunsAhead::RunHelper() {
  std::unique_lock lock(m_lock);
  for (;;) {
    m_changed.wait(lock, [&] { return m_bQuit || Claimable(); });
    if (m_bQuit) return;
    InflateNext(lock, m_pHelperDecoder, m_helperBuffer);
  }
}
