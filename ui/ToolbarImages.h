// The transport toolbar's images (bitmap IDR_PLAYER_TOOLBAR: play, pause,
// stop, to start, back, forward, to end, the slider's blank place, speaker,
// cross), drawn as paths on a 20 x 20 grid so that every device pixel ratio
// gets a sharp picture instead of a scaled bitmap.
#pragma once

#include <QIcon>

class QPainter;
class QRectF;

constexpr int kToolbarImageCount = 10;

// Draws image nImage (0 .. kToolbarImageCount - 1; others draw nothing) into
// rc; a disabled button's image is drawn in grey.
void PaintToolbarImage(QPainter& painter, const QRectF& rc, int nImage, bool bEnabled);

// An icon that paints image nImage at whatever size and scale it is asked for.
QIcon ToolbarImageIcon(int nImage);
