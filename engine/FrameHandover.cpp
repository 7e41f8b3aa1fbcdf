#include "engine/FrameHandover.h"

#include <cstdlib>
#include <cstring>

#include "engine/FrameImage.h"

bool FrameHandover::Source::operator==(const Source& o) const {
  return width == o.width && height == o.height && bitCount == o.bitCount && colours.size() == o.colours.size() &&
         (colours.empty() || std::memcmp(colours.data(), o.colours.data(), colours.size() * sizeof(RGBQUAD)) == 0);
}

QRect FrameHandover::Present(const BITMAPINFOHEADER* header, const RGBQUAD* colours, int colourCount, const void* bits,
                             const QRect* pChanged, const Converter& convert) {
  Source source;
  if (header != nullptr && header->biHeight != INT32_MIN) {
    source.width = header->biWidth;
    source.height = std::abs(header->biHeight);
    source.bitCount = header->biBitCount;
    if (header->biBitCount <= 8 && colours != nullptr && colourCount > 0)
      source.colours.assign(colours, colours + std::min(colourCount, 256));
  }
  const QRect whole(0, 0, std::max(source.width, 0), std::max(source.height, 0));
  const auto format = static_cast<QImage::Format>(m_format.load());

  std::shared_ptr<Buffer> pTarget;
  {
    std::lock_guard lock(m_lock);
    const int nTarget = m_nShown == 0 ? 1 : 0;
    std::shared_ptr<Buffer>& slot = m_buffers[nTarget];
    // A paint still drawing it keeps the old one; it waits as the spare.
    if (!slot || slot->users > 0) {
      std::shared_ptr<Buffer> fresh;
      if (m_spare && m_spare->users == 0) fresh = std::move(m_spare);
      if (slot) m_spare = slot;
      slot = fresh ? std::move(fresh) : std::make_shared<Buffer>();
    }
    pTarget = slot;
  }

  QRect changed = pChanged ? (*pChanged & whole) : whole;
  if (!(source == m_source)) {
    m_source = std::move(source);
    changed = whole;
    std::lock_guard lock(m_lock);
    for (auto& p : m_buffers)
      if (p) p->stale = whole;
    if (m_spare) m_spare->stale = whole;
  }
  // Nobody else reaches pTarget now: it is not shown and no lease holds it.
  Buffer& b = *pTarget;
  b.stale |= changed;
  if (b.image.size() != whole.size() || b.image.format() != format) {
    b.image = QImage(whole.size(), format);
    b.stale = whole;
  }
  const bool ok = !b.image.isNull() &&
                  (convert ? convert(b.image) : ConvertDibRect(header, colours, colourCount, bits, b.stale, b.image));
  b.stale = QRect();

  std::lock_guard lock(m_lock);
  const int nTarget = m_buffers[0] == pTarget ? 0 : 1;
  std::shared_ptr<Buffer>& other = m_buffers[1 - nTarget];
  if (other) {
    other->stale |= changed;
  } else if (ok) {
    // The first frame: the next one would otherwise allocate and convert a
    // whole picture in its turn (tens of ms at 4K, on the player's clock);
    // a copy now, while the movie loads, leaves it only what changes.
    auto copy = std::make_shared<Buffer>();
    copy->image = b.image.copy();
    if (!copy->image.isNull()) other = std::move(copy);
  }
  if (m_spare) m_spare->stale |= changed;
  if (!ok) {
    // Whatever the buffer holds now is not this frame.
    b.stale = whole;
    m_nShown = -1;
    return whole;
  }
  m_nShown = nTarget;
  return changed;
}

void FrameHandover::Clear() {
  std::lock_guard lock(m_lock);
  m_nShown = -1;
  for (auto& p : m_buffers) p.reset();
  m_spare.reset();
  m_source = Source{};
}

void FrameHandover::SetDisplayFormat(QImage::Format format) {
  if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied) m_format = format;
}

FrameHandover::Lease FrameHandover::Acquire() {
  std::lock_guard lock(m_lock);
  if (m_nShown < 0) return {};
  std::shared_ptr<Buffer> p = m_buffers[m_nShown];
  ++p->users;
  return Lease(this, std::move(p));
}

FrameHandover::Lease::Lease(FrameHandover* pOwner, std::shared_ptr<Buffer> pBuffer)
    : m_pOwner(pOwner), m_pBuffer(std::move(pBuffer)) {}

FrameHandover::Lease::Lease(Lease&& other) noexcept : m_pOwner(other.m_pOwner), m_pBuffer(std::move(other.m_pBuffer)) {
  other.m_pOwner = nullptr;
}

FrameHandover::Lease::~Lease() {
  if (!m_pBuffer) return;
  // The count drops under the lock, after every read of the pixels, so the
  // producer that sees it at zero may write them.
  std::lock_guard lock(m_pOwner->m_lock);
  --m_pBuffer->users;
}

const QImage& FrameHandover::Lease::Image() const { return m_pBuffer->image; }
