// Reading and inflating the samples of a long stretch of a screen-codec
// stream ahead of the thread that draws them.
//
// Drawing a frame's runs needs the picture of the frame before it; inflating
// the frame needs nothing but its own bytes, and inflation is most of the
// work of a stretch of small delta frames. So a helper thread reads and
// inflates the frames to come while the drawing thread draws, and the drawing
// thread, while its next frame is not ready, inflates frames of the stretch
// itself: a long catch-up keeps two cores busy, with the frames still drawn
// one after the other.
//
// Memory: at most kBatches batches of frames are held, and no frame is
// begun once the run streams held reach the budget (kBudgetBytes), except those the
// drawing thread needs next; the frames under way when they reach it can take
// them past it by a frame per thread. The helper has a decoder of its own (an inflate buffer of twice
// the picture, touched only as far as the largest run stream goes).
//
// Begin and Take are called from one thread at a time (the owner's); the
// helper is stopped and joined by the destructor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "media/ScreenSampleReader.h"
#include "platform/avi/BitmapRecords.h"

class ScreenRunsAhead {
 public:
  // Frames go between the threads in batches: one frame costs about a
  // microsecond, too little to wait and wake for each.
  static constexpr int kBatchFrames = 16;
  static constexpr int kBatches = 16;
  static constexpr std::size_t kBudgetBytes = std::size_t{64} << 20;

  struct Runs {
    ScreenSampleReader::Result result = ScreenSampleReader::Result::kFailed;
    const BYTE* data = nullptr;  // the run stream when result is kDecoded
    std::size_t size = 0;
  };

  // reader: of a stream its owner keeps open while this object lives; in,
  // out: the stream's format and the decoder's output format; imageBytes: the
  // picture the runs are drawn onto.
  ScreenRunsAhead(const ScreenSampleReader& reader, const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out,
                  std::uint64_t imageBytes, std::size_t budgetBytes = kBudgetBytes);
  ~ScreenRunsAhead();
  ScreenRunsAhead(const ScreenRunsAhead&) = delete;
  ScreenRunsAhead& operator=(const ScreenRunsAhead&) = delete;

  // The stretch to take next: samples from, from + 1, ..., to - 1, in that
  // order. What is read ahead is kept when the stretch goes on from where
  // the last Take left it toward the same end; anything else starts over.
  // An empty stretch (from >= to) leaves the helper idle.
  void Begin(LONG from, LONG to);
  // The run stream of sample f, which must be the next of the stretch (else
  // kFailed); waits for it, inflating frames of the stretch meanwhile with
  // the caller's decoder and read buffer. Valid until the next Take or Begin.
  Runs Take(LONG f, ScreenDecoder* decoder, std::vector<BYTE>& buffer);

  // The most run-stream bytes held at once so far.
  std::size_t PeakHeldBytes() const { return m_nPeakBytes.load(); }

 private:
  enum class State { kFree, kFilling, kReady, kHeld };
  // Consecutive frames inflated by one thread.
  struct Batch {
    State state = State::kFree;
    LONG first = -1;
    int count = 0;
    ScreenSampleReader::Result results[kBatchFrames]{};
    std::size_t ends[kBatchFrames]{};  // where each frame's runs end in `runs`
    std::vector<BYTE> runs;            // the frames' run streams one after the other
  };

  // Under m_lock: whether a thread may claim frames now, and the claim.
  bool Claimable() const;
  // Claims frames into a free batch (under m_lock) and inflates them
  // outside it.
  void InflateNext(std::unique_lock<std::mutex>& lock, ScreenDecoder* decoder, std::vector<BYTE>& buffer);
  void Free(Batch& b);
  void RunHelper();

  const ScreenSampleReader m_reader;
  const BITMAPINFOHEADER m_in;
  const BITMAPINFOHEADER m_out;
  const std::uint64_t m_imageBytes;
  const std::size_t m_budgetBytes;

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Batch> m_batches;
  LONG m_nTo = 0;         // the end of the stretch (exclusive)
  LONG m_nNextClaim = 0;  // the first frame no batch has claimed yet
  // Frames a batch gave back when the budget ran out before its end, lowest
  // first; claimed before anything new.
  std::vector<std::pair<LONG, LONG>> m_returned;
  // The first frame the taker does not have in hand: the batch starting
  // there is needed next, and is admitted whatever the budget.
  std::atomic<LONG> m_nBase{0};
  std::atomic<std::size_t> m_nHeldBytes{0};  // run-stream bytes inflated and not yet freed
  std::atomic<std::size_t> m_nPeakBytes{0};
  int m_nInFlight = 0;  // batches being inflated
  bool m_bQuit = false;

  // The taker's own: the batch it takes frames from, and the next frame.
  Batch* m_pCurrent = nullptr;
  LONG m_nNextTake = 0;

  ScreenDecoder* m_pHelperDecoder = nullptr;
  std::vector<BYTE> m_helperBuffer;
  std::thread m_helper;
};
