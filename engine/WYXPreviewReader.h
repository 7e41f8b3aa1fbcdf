// Small pictures of a movie at any moment, for the preview over the
// position slider. They are read on threads of their own at a low priority,
// through movie file objects of their own (their own readers and
// decoders), so that playback never waits for them and they never wait for
// playback.
//
// A request asks for the quick picture (the key frame at or before the
// time, which a screen recording or any other codec decodes at once) or the
// exact one (the frame of that time; screen recordings decode on from there,
// helped by checkpoints the reader keeps of what it decoded before). The two
// kinds have a thread and a file object each: a quick picture never waits
// for an exact one being decoded. The quick thread runs below playback's
// priority but not at the lowest, where a busy machine would hold a picture
// back for a large part of a second; the exact one, which may decode a few
// seconds of frames, at the lowest. Only the newest request counts: one not
// yet started is replaced by the next, and any new request abandons an
// exact picture under way between two of its frames (no picture comes).
//
// Threads: the owner calls everything on one thread; the result callback
// runs on the reader's thread and must hand the picture on (queue it).
#pragma once

#include <QImage>
#include <QSize>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class WYXAviFile;

class WYXPreviewReader {
 public:
  struct Picture {
    unsigned nRequest = 0;  // the number Request returned
    int nTime = 0;          // the time asked for, ms
    int nFrameTime = 0;     // the time of the frame shown, ms
    bool bExact = false;    // the frame of nTime, not a key frame before it
    QImage image;           // PreviewSize of the movie's picture; null when there is none
  };
  using Callback = std::function<void(const Picture&)>;

  explicit WYXPreviewReader(Callback callback);
  ~WYXPreviewReader();  // stops and joins the thread
  WYXPreviewReader(const WYXPreviewReader&) = delete;
  WYXPreviewReader& operator=(const WYXPreviewReader&) = delete;

  // The movie pictures come from from now on (empty: none); the file is
  // opened by the reader's thread when the first request comes.
  void SetMovie(const std::string& path);
  // Asks for the picture at nTime ms; returns the request's number.
  unsigned Request(int nTime, bool bExact);
  // Forgets a request not started yet; a result under way still arrives.
  void Cancel();

  // A quarter of the movie's width, at most 320 pixels, the aspect kept.
  static QSize PreviewSize(int nWidth, int nHeight);
  // Memory the reader's checkpoints may take.
  static constexpr std::size_t kCheckpointBudget = std::size_t{32} << 20;

 private:
  struct Job {
    unsigned nRequest;
    int nTime;
    bool bExact;
  };
  // One thread with its own file object.
  struct Lane {
    bool bExact = false;
    std::optional<Job> job;  // under m_lock
    bool bPathChanged = false;
    // Raised by a newer request; the lane's file checks it between frames.
    std::atomic<bool> bAbandon{false};
    // The lane's thread only.
    std::unique_ptr<WYXAviFile> file;
    std::string strOpenPath;
    bool bOpenFailed = false;
    long nLastSample = -1;
    QImage lastImage;
    int nLastFrameTime = 0;
    std::thread thread;
  };
  void Run(Lane& lane);
  Picture Read(Lane& lane, const Job& job);
  bool OpenMovie(Lane& lane);

  Callback m_callback;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::string m_strPath;     // under m_lock
  bool m_bQuit = false;      // under m_lock
  unsigned m_nRequests = 0;  // owner's thread
  Lane m_quick;
  Lane m_exact;
};
