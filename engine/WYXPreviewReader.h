// Small pictures of a movie at any moment, for the preview over the
// position slider. They are read on a thread of their own, at the lowest
// priority, through a movie file object of their own (its own reader and
// decoder), so that playback never waits for them and they never wait for
// playback.
//
// A request asks for the quick picture (the key frame at or before the
// time, which a screen recording or any other codec decodes at once) or the
// exact one (the frame of that time; screen recordings decode on from there,
// helped by checkpoints the reader keeps of what it decoded before). Only
// the newest request counts: one not yet started is replaced by the next.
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
  void Run();
  Picture Read(const Job& job);
  bool OpenMovie();

  Callback m_callback;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::optional<Job> m_job;  // under m_lock
  std::string m_strPath;     // under m_lock
  bool m_bPathChanged = false;
  bool m_bQuit = false;
  unsigned m_nRequests = 0;  // owner's thread

  // The reader's thread only.
  std::unique_ptr<WYXAviFile> m_file;
  std::string m_strOpenPath;
  bool m_bOpenFailed = false;
  long m_nLastSample = -1;
  QImage m_lastImage;
  int m_nLastFrameTime = 0;

  std::thread m_thread;  // last: starts once everything above exists
};
