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
}  // namespace

WYXPreviewReader::WYXPreviewReader(Callback callback) : m_callback(std::move(callback)), m_thread([this] { Run(); }) {}

WYXPreviewReader::~WYXPreviewReader() {
  {
    std::lock_guard lock(m_lock);
    m_bQuit = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

QSize WYXPreviewReader::PreviewSize(int nWidth, int nHeight) {
  if (nWidth <= 0 || nHeight <= 0) return QSize();
  const int w = std::max(1, std::min(nWidth / 4, kMaxPreviewWidth));
  const long long h = (static_cast<long long>(nHeight) * w + nWidth / 2) / nWidth;
  return QSize(w, static_cast<int>(std::max<long long>(1, h)));
}

void WYXPreviewReader::SetMovie(const std::string& path) {
  std::lock_guard lock(m_lock);
  if (path == m_strPath) return;
  m_strPath = path;
  m_bPathChanged = true;
  m_job.reset();
}

unsigned WYXPreviewReader::Request(int nTime, bool bExact) {
  const unsigned n = ++m_nRequests;
  {
    std::lock_guard lock(m_lock);
    m_job = Job{n, nTime, bExact};
  }
  m_wake.notify_one();
  return n;
}

void WYXPreviewReader::Cancel() {
  std::lock_guard lock(m_lock);
  m_job.reset();
}

void WYXPreviewReader::Run() {
  // Lowest priority: previews use only time playback leaves.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_lock);
      m_wake.wait(lock, [this] { return m_bQuit || m_job || m_bPathChanged; });
      if (m_bQuit) break;
      if (m_bPathChanged) {
        m_bPathChanged = false;
        m_strOpenPath = m_strPath;
        lock.unlock();
        // The old movie goes now, not at the next request.
        m_file.reset();
        m_bOpenFailed = false;
        m_nLastSample = -1;
        m_lastImage = QImage();
        continue;
      }
      job = *m_job;
      m_job.reset();
    }
    const Picture picture = Read(job);
    m_callback(picture);
  }
  m_file.reset();
}

bool WYXPreviewReader::OpenMovie() {
  if (m_file) return true;
  if (m_bOpenFailed || m_strOpenPath.empty()) return false;
  auto file = std::make_unique<WYXAviFile>();
  // No pass of its own through the whole movie: the reader keeps what its
  // own exact pictures leave behind.
  file->SetCheckpointOptions(kCheckpointBudget, false);
  if (!file->Open(m_strOpenPath.c_str()) || file->GetVideoStreamCount() == 0 || !file->OpenVideoStream(0)) {
    QLOG("engine", "preview: cannot read %s", m_strOpenPath.c_str());
    m_bOpenFailed = true;
    return false;
  }
  m_file = std::move(file);
  return true;
}

WYXPreviewReader::Picture WYXPreviewReader::Read(const Job& job) {
  Picture p;
  p.nRequest = job.nRequest;
  p.nTime = job.nTime;
  if (!OpenMovie()) return p;
  // Other codecs show their key frames only: decoding on from one is theirs
  // to do, not a preview's.
  p.bExact = job.bExact && m_file->HasBuiltInDecoder(0);
  const LONG end = m_file->GetVideoEndTime(0);
  // The last frame stands for the end of the movie.
  const LONG time = std::clamp<LONG>(job.nTime, 0, std::max<LONG>(0, end - 1));
  BITMAPINFOHEADER* pHeader = nullptr;
  BYTE* pBits = nullptr;
  LONG sample = m_nLastSample;
  m_file->GetVideoFrame(0, time, &pHeader, &pBits, &sample, !p.bExact);
  if (pHeader && pBits) {
    const int colours = pHeader->biBitCount <= 8 ? 256 : 0;
    const QImage full = ConvertDibToImage(pHeader, m_file->GetColourTable(0), colours, pBits);
    const QSize size = PreviewSize(full.width(), full.height());
    m_lastImage = full.isNull() ? QImage() : full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_nLastSample = sample;
    const AVISTREAMINFOA* pInfo = m_file->GetVideoStreamInfo(0);
    m_nLastFrameTime = pInfo && pInfo->dwRate
                           ? static_cast<int>(static_cast<long long>(sample - static_cast<LONG>(pInfo->dwStart)) *
                                              pInfo->dwScale * 1000 / pInfo->dwRate)
                           : time;
  } else if (sample != m_nLastSample) {
    // Nothing to show for that time (a failed fetch): no stale picture.
    m_lastImage = QImage();
    m_nLastSample = -1;
  }
  p.image = m_lastImage;
  p.nFrameTime = m_nLastFrameTime;
  return p;
}
