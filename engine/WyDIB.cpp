/*
 * Holds one bitmap header and pixel block, reading the size, depth and row order from either the
 * short core header or the longer info headers. The conversion to a QImage through DibConvert is
 * deferred: Attach and Refresh only mark the image stale, and the first GetImage or Draw converts
 * it. Draw then scales a rectangle of that image. Blocks flagged as owned are released with free,
 * so they must come from malloc.
 */
#include "engine/WyDIB.h"

#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "engine/DibConvert.h"

namespace {

#pragma pack(push, 1)
// The older core layout: 16-bit width, height, planes and depth after the same 4-byte size field,
// packed with no padding.
struct CoreHeader {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};
#pragma pack(pop)

}  // namespace

WyDIB::~WyDIB() { Clear(); }

bool WyDIB::Attach(const BITMAPINFO* pHeader, const void* pBits, DWORD dwFlags, std::size_t nHeaderBytes) {
  if (pHeader == nullptr) return false;
  Clear();
  m_pHeader = pHeader;
  m_dwFlags = dwFlags;
  const DWORD size = pHeader->bmiHeader.biSize;
  if (size == kDibCoreHeaderSize) {
    const auto* core = reinterpret_cast<const CoreHeader*>(pHeader);
    m_nWidth = core->bcWidth;
    m_nHeight = core->bcHeight;
    m_nPlanes = core->bcPlanes;
    m_nBitCount = core->bcBitCount;
    m_dwCompression = BI_RGB;
  } else if (size == kDibInfoHeaderSize || size == kDibV4HeaderSize) {
    const BITMAPINFOHEADER& bih = pHeader->bmiHeader;
    m_nWidth = bih.biWidth;
    // INT32_MIN has no absolute value; such a header cannot be drawn anyway.
    m_nHeight = bih.biHeight == INT32_MIN ? 0 : std::abs(bih.biHeight);
    m_bTopDown = bih.biHeight < 0;
    m_nPlanes = bih.biPlanes;
    m_nBitCount = bih.biBitCount;
    m_dwCompression = bih.biCompression;
  } else {
    // Unknown layout: keep nothing that Draw could misread.
    Clear();
    return false;
  }
  m_pBits = pBits;
  // With 0 given, the byte count is taken from what the header announces.
  m_nHeaderBytes = nHeaderBytes ? nHeaderBytes : DibConvert::AnnouncedHeaderBytes(pHeader, size);
  Refresh();
  // The header stays attached even when false is returned; depth 0 is accepted only for embedded
  // JPEG or PNG data.
  switch (m_nBitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return true;
    case 0: return m_dwCompression == BI_JPEG || m_dwCompression == BI_PNG;
    default: return false;
  }
}

void WyDIB::Clear() {
  if ((m_dwFlags & WYDIB_OWN_HEADER) && m_pHeader) std::free(const_cast<BITMAPINFO*>(m_pHeader));
  if ((m_dwFlags & WYDIB_OWN_BITS) && m_pBits) std::free(const_cast<void*>(m_pBits));
  m_pHeader = nullptr;
  m_pBits = nullptr;
  m_dwFlags = 0;
  m_nWidth = m_nHeight = 0;
  m_bTopDown = false;
  m_nPlanes = m_nBitCount = 1;
  m_dwCompression = BI_RGB;
  m_nHeaderBytes = 0;
  m_image = QImage();
  m_bImageStale = false;
}

// Without a header nothing is marked, so GetImage keeps its null image.
void WyDIB::Refresh() { m_bImageStale = m_pHeader != nullptr; }

const QImage& WyDIB::GetImage() const {
  if (m_bImageStale) {
    // GetImage is const; m_image and m_bImageStale are mutable so the conversion can be cached
    // here.
    m_bImageStale = false;
    m_image = DibConvert::ToImage(DibView{m_pHeader, m_nHeaderBytes, m_pBits});
  }
  return m_image;
}

int WyDIB::Draw(QPainter& painter, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, int nStretchMode,
                DWORD /*dwRop: only copying is supported*/) const {
  if (m_pHeader == nullptr) return -1;
  const QImage& image = GetImage();
  if (image.isNull() || wd == 0 || hd == 0 || ws <= 0 || hs <= 0) return 0;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, nStretchMode == HALFTONE);
  // The source rectangle counts rows from the bottom line of a bottom-up
  // frame; the image is top-down.
  const int top = m_bTopDown ? ys : m_nHeight - ys - hs;
  painter.drawImage(QRectF(xd, yd, wd, hd), image, QRectF(xs, top, ws, hs));
  painter.restore();
  return hs;
}
