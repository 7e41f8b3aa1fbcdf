#include "volume/CVolumeCtrlDlg.h"

#include <QMainWindow>

void CVolumeCtrlDlg::showEvent(QShowEvent* pEvent) {
  WYXVolumeControlDlg::showEvent(pEvent);
  auto* pMain = qobject_cast<QMainWindow*>(parentWidget());
  QWidget* pView = pMain ? pMain->centralWidget() : nullptr;
  if (!pView) return;
  setFocus();
  // Flush with the movie area's top-right corner, and on top of the others.
  const QPoint topLeft = pView->mapToGlobal(QPoint(0, 0));
  const int right = topLeft.x() + pView->width();
  move(right - frameGeometry().width(), topLeft.y());
  raise();
  activateWindow();
}
