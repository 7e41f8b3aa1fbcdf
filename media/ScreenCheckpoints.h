// Checkpoints of a screen-codec video stream: the decoded picture at every
// Interval()-th sample, kept compressed, so that a jump into a long stretch
// of delta frames decodes from the nearest checkpoint instead of from the
// key frame. A checkpoint holds everything of the decoder's state that later
// frames build on (the picture; the colour table of 8-bit movies follows the
// stream's format changes, not the decoding), so decoding on from one gives
// the very picture decoding from the key frame gives.
//
// Checkpoints come from two places: the movie file object offers its own
// picture whenever a frame it decodes lands on a checkpoint position (they
// are compressed on the pass's thread), and a background pass, on a thread
// of its own with its own decoder, reading the stream the movie file object
// has open, decodes it from start to end, starting shortly after the stream
// is opened. The
// thread runs at the lowest priority and stops between two frames (and
// between two bands of a picture it compresses) for as long as a fetch of
// the movie file object is under way (ForegroundFetch). It is stopped and
// joined by the destructor.
//
// Memory: the compressed checkpoints stay within a budget. The interval is
// chosen from the picture size (at least 8 samples, one per 128 KiB of
// picture up to 256) and the stream's length, so that the whole stream is
// expected to fit at 1:16; when it does not, every other checkpoint is
// dropped and the interval doubled. The picture is cut into bands of rows
// (about 64 KiB each) deflated separately at libdeflate's fastest level, and
// a band equal to the same band of the pass's previous checkpoint is shared
// rather than stored again. The working pictures of the pass come on top.
//
// All members may be called from the movie file object's thread while the
// pass runs; only WaitForPass and the destructor wait for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/ScreenSampleReader.h"
#include "platform/avi/BitmapRecords.h"
#include "platform/base/WinTypes.h"

struct libdeflate_decompressor;

class ScreenCheckpoints {
 public:
  static constexpr std::size_t kDefaultBudget = std::size_t{256} << 20;

  // What the pass needs to read and decode the stream: the reader works on
  // the stream the movie file object has open, which must stay open until
  // the checkpoints are destroyed.
  struct Stream {
    ScreenSampleReader reader;
    std::vector<BYTE> format;     // the stream's format ("wyxc")
    std::vector<BYTE> outFormat;  // the decoder's output format
    LONG firstSample = 0;
    LONG sampleCount = 0;
  };

  struct Info {
    LONG interval = 0;
    int count = 0;              // checkpoints held
    std::size_t bytes = 0;      // their compressed size
    bool passFinished = false;  // the background pass has gone through the stream
    int restored = 0;           // jumps that started from a checkpoint
    bool offerPending = false;  // an offered picture is not compressed yet
  };

  // Null when there is no memory for checkpoints at all (budget 0, or a
  // geometry the decoder refuses): the caller then decodes as it always did.
  static std::unique_ptr<ScreenCheckpoints> Create(Stream stream, std::size_t budget, bool backgroundPass);
  ~ScreenCheckpoints();
  ScreenCheckpoints(const ScreenCheckpoints&) = delete;
  ScreenCheckpoints& operator=(const ScreenCheckpoints&) = delete;

  // Held by the movie file object while it fetches a frame: the pass gives
  // way until the last one is gone.
  class ForegroundFetch {
   public:
    explicit ForegroundFetch(ScreenCheckpoints* c);
    ~ForegroundFetch();
    ForegroundFetch(const ForegroundFetch&) = delete;
    ForegroundFetch& operator=(const ForegroundFetch&) = delete;

   private:
    ScreenCheckpoints* m_pCheckpoints;
  };

  LONG Interval() const { return m_nInterval.load(std::memory_order_relaxed); }
  // A background pass goes (or went) through the stream: every checkpoint
  // position gets its checkpoint without offers.
  bool Sweeps() const { return m_bSweeps; }
  std::size_t ImageBytes() const { return m_imageBytes; }

  // Puts the picture of the latest checkpoint at a sample in [lo, hi] into
  // `picture` (ImageBytes() bytes) and returns that sample; -1 when there is
  // none (picture untouched); -2 when the checkpoint could not be expanded
  // (the picture is then undefined).
  LONG Restore(LONG lo, LONG hi, BYTE* picture);

  // The latest checkpoint at a sample in [lo, hi], -1 when there is none.
  // Restore and Latest count a picture offered and not compressed yet.
  LONG Latest(LONG lo, LONG hi) const;

  // The picture of `sample` as decoding from its key frame gives it: kept
  // when the sample is a checkpoint position without a checkpoint yet. The
  // copy is compressed on the pass's thread.
  void Offer(LONG sample, const BYTE* picture);
  // A picture offered is still waiting for the pass: another offer would
  // only take its place, at the cost of a copy.
  bool OfferWaiting() const;

  Info GetInfo() const;
  // Blocks until the background pass has gone through the stream (at once
  // when there is no pass). For benchmarks and tests.
  void WaitForPass();

 private:
  struct Band;
  struct Checkpoint;
  class Pass;

  ScreenCheckpoints(Stream stream, std::size_t budget, std::size_t pitch, std::size_t rows);
  // The foreground's side of ForegroundFetch.
  void EnterFetch();
  void LeaveFetch();
  // Pass side.
  void RunPass(bool sweep);
  bool GiveWay();  // waits while a fetch is under way; false once stopping
  void ServeOffered(void* compressor);
  std::shared_ptr<Checkpoint> Compress(void* compressor, const BYTE* picture, const BYTE* previous,
                                       const Checkpoint* previousPoint);
  void Add(LONG sample, const std::shared_ptr<Checkpoint>& point);
  bool Has(LONG sample) const;
  void Thin();  // with m_lock held

  const Stream m_stream;
  const std::size_t m_budget;
  const std::size_t m_pitch;
  const std::size_t m_rows;
  const std::size_t m_imageBytes;
  std::size_t m_bandRows = 1;
  std::size_t m_bandCount = 0;

  mutable std::mutex m_lock;
  std::condition_variable m_wake;                        // to the pass: no fetch under way, an offer, or stop
  std::condition_variable m_passEnd;                     // to WaitForPass
  std::map<LONG, std::shared_ptr<Checkpoint>> m_points;  // by sample
  std::size_t m_used = 0;                                // compressed bytes held by m_points
  std::atomic<LONG> m_nInterval{1};                      // written under m_lock
  bool m_bFull = false;                                  // no checkpoint fits at all: stop making them
  std::vector<BYTE> m_offered;                           // a picture waiting to be compressed
  LONG m_nOffered = -1;                                  // its sample, -1 for none
  // The memory of the picture compressed last, for an offer made while
  // another is compressed: a fresh picture's worth of pages costs an offer
  // several times what the copy does.
  std::vector<BYTE> m_spare;
  bool m_bServing = false;  // an offered picture is being compressed
  bool m_bPassFinished = true;
  std::atomic<int> m_nFetches{0};
  std::atomic<int> m_nRestored{0};
  std::atomic<bool> m_bStop{false};
  bool m_bSweeps = false;  // set before the thread starts

  libdeflate_decompressor* m_pInflater = nullptr;  // Restore's, foreground only
  std::thread m_thread;
};
