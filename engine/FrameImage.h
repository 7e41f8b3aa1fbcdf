// Frames as the screen shows them: a device-independent bitmap (header,
// colour table, rows in either order) converted into a top-down image of
// opaque 32-bit pixels (0xFFRRGGBB), which is what a raster backing store
// holds, so that painting it is a plain copy.
#pragma once

#include <QImage>
#include <QRect>

#include "platform/avi/BitmapRecords.h"

// The whole bitmap as a top-down QImage::Format_RGB32 image, or a null image
// when the format cannot be shown: uncompressed (BI_RGB) 8-bit (through the
// colour table), 16-bit (5-5-5), 24-bit and 32-bit bitmaps can. colours holds
// colourCount entries (at most 256 are used); pixels whose index lies beyond
// them are black. bits holds |biHeight| rows of DibRowBytes(biWidth,
// biBitCount) bytes.
QImage ConvertDibToImage(const BITMAPINFOHEADER* header, const RGBQUAD* colours, int colourCount, const void* bits);

// The same conversion for part of the picture: rect (top-down picture
// coordinates, clipped to the picture) of the bitmap goes to the same place
// in target, which must have the picture's size and 32-bit pixels
// (Format_RGB32 or Format_ARGB32_Premultiplied; both take the same opaque
// words). False, with nothing written, when the bitmap cannot be shown or
// target does not fit it.
bool ConvertDibRect(const BITMAPINFOHEADER* header, const RGBQUAD* colours, int colourCount, const void* bits,
                    const QRect& rect, QImage& target);
