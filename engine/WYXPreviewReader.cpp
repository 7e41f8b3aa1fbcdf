#include "engine/WYXPreviewReader.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "engine/FrameImage.h"
#include "media/WYXAviFile.h"
#include "platform/base/Log.h"

namespace {
constexpr int kMaxPreviewWidth = 320;
// Quick pictures: below playback (nice 0), whose threads get three times
// their share of a busy processor, but far from the lowest, where a
// machine busy with anything else leaves a thread a few per cent of it.
constexpr int kQuickNice = 5;
// Exact pictures: whatever time is left.
constexpr int kExactNice = 19;
}  // namespace

WYXPreviewReader::WYXPreviewReader(Callback callback) : m_callback(std::move(callback)) {
  m_exact.bExact = true;
  m_quick.thread = std::thread([this] { Run(m_quick); });
  m_exact.thread = std::thread([this] { Run(m_exact); });
}

WYXPreviewReader::~WYXPreviewReader() {
  {
    std::lock_guard lock(m_lock);
    m_bQuit = true;
    m_exact.bAbandon = true;
  }
  m_wake.notify_all();
  m_quick.thread.join();
  m_exact.thread.join();
}

QSize WYXPreviewReader::PreviewSize(int nWidth, int nHeight) {
  if (nWidth <= 0 || nHeight <= 0) return QSize();
  const int w = std::max(1, std::min(nWidth / 4, kMaxPreviewWidth));
  const long long h = (static_cast<long long>(nHeight) * w + nWidth / 2) / nWidth;
  return QSize(w, static_cast<int>(std::max<long long>(1, h)));
}

void WYXPreviewReader::SetMovie(const std::string& path) {
  {
    std::lock_guard lock(m_lock);
    if (path == m_strPath) return;
    m_strPath = path;
    for (Lane* lane : {&m_quick, &m_exact}) {
      lane->bPathChanged = true;
      lane->job.reset();
    }
    m_exact.bAbandon = true;
  }
  m_wake.notify_all();
}

unsigned WYXPreviewReader::Request(int nTime, bool bExact) {
  const unsigned n = ++m_nRequests;
  {
    std::lock_guard lock(m_lock);
    // Whatever exact picture is asked for or under way is older than this.
    m_exact.job.reset();
    m_exact.bAbandon = true;
    (bExact ? m_exact : m_quick).job = Job{n, nTime, bExact};
  }
  m_wake.notify_all();
  return n;
}

void WYXPreviewReader::Cancel() {
  std::lock_guard lock(m_lock);
  m_quick.job.reset();
  m_exact.job.reset();
  m_exact.bAbandon = true;
}

void WYXPreviewReader::Run(Lane& lane) {
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), lane.bExact ? kExactNice : kQuickNice);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_lock);
      m_wake.wait(lock, [&] { return m_bQuit || lane.job || lane.bPathChanged; });
      if (m_bQuit) break;
      if (lane.bPathChanged) {
        lane.bPathChanged = false;
        lane.strOpenPath = m_strPath;
        lock.unlock();
        // The old movie goes now, not at the next request.
        lane.file.reset();
        lane.bOpenFailed = false;
        lane.nLastSample = -1;
        lane.lastImage = QImage();
        continue;
      }
      job = *lane.job;
      lane.job.reset();
      // Raised for requests before this one, which is the newest.
      lane.bAbandon = false;
    }
    const Picture picture = Read(lane, job);
    if (lane.bExact && lane.bAbandon) continue;  // a newer request came meanwhile
    m_callback(picture);
  }
  lane.file.reset();
}

bool WYXPreviewReader::OpenMovie(Lane& lane) {
  if (lane.file) return true;
  if (lane.bOpenFailed || lane.strOpenPath.empty()) return false;
  auto file = std::make_unique<WYXAviFile>();
  // No pass of its own through the whole movie: the exact reader keeps what
  // its own pictures leave behind; key frames need none.
  file->SetCheckpointOptions(lane.bExact ? kCheckpointBudget : 0, false);
  if (lane.bExact) file->SetAbandonFlag(&lane.bAbandon);
  if (!file->Open(lane.strOpenPath.c_str()) || file->GetVideoStreamCount() == 0 || !file->OpenVideoStream(0)) {
    QLOG("engine", "preview: cannot read %s", lane.strOpenPath.c_str());
    lane.bOpenFailed = true;
    return false;
  }
  lane.file = std::move(file);
  return true;
}

WYXPreviewReader::Picture WYXPreviewReader::Read(Lane& lane, const Job& job) {
  Picture p;
  p.nRequest = job.nRequest;
  p.nTime = job.nTime;
  if (!OpenMovie(lane)) return p;
  // Other codecs show their key frames only: decoding on from one is theirs
  // to do, not a preview's.
  p.bExact = job.bExact && lane.file->HasBuiltInDecoder(0);
  const LONG end = lane.file->GetVideoEndTime(0);
  // The last frame stands for the end of the movie.
  const LONG time = std::clamp<LONG>(job.nTime, 0, std::max<LONG>(0, end - 1));
  BITMAPINFOHEADER* pHeader = nullptr;
  BYTE* pBits = nullptr;
  LONG sample = lane.nLastSample;
  lane.file->GetVideoFrame(0, time, &pHeader, &pBits, &sample, !p.bExact);
  if (pHeader && pBits) {
    const int colours = pHeader->biBitCount <= 8 ? 256 : 0;
    const QImage full = ConvertDibToImage(pHeader, lane.file->GetColourTable(0), colours, pBits);
    const QSize size = PreviewSize(full.width(), full.height());
    lane.lastImage = full.isNull() ? QImage() : full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    lane.nLastSample = sample;
    const AVISTREAMINFOA* pInfo = lane.file->GetVideoStreamInfo(0);
    lane.nLastFrameTime = pInfo && pInfo->dwRate
                              ? static_cast<int>(static_cast<long long>(sample - static_cast<LONG>(pInfo->dwStart)) *
                                                 pInfo->dwScale * 1000 / pInfo->dwRate)
                              : time;
  } else if (sample != lane.nLastSample) {
    // Nothing to show for that time (a failed fetch): no stale picture.
    lane.lastImage = QImage();
    lane.nLastSample = -1;
  }
  p.image = lane.lastImage;
  p.nFrameTime = lane.nLastFrameTime;
  return p;
}
