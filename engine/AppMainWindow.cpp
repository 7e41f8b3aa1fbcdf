/*
 * Holds the registered main window in a guarded pointer for the user-interface thread, and mirrors
 * its address in an atomic that other threads only compare with null. The mirror is cleared when
 * the window is destroyed.
 */
#include "engine/AppMainWindow.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <atomic>

namespace {
// The QPointer is for the user-interface thread; the atomic copy only answers
// "is there one" for the movie worker, which never touches the window.
QPointer<QWidget> s_pMainWnd;
std::atomic<QWidget*> s_pMainWndSeen{nullptr};
QMetaObject::Connection s_destroyed;
}  // namespace

QWidget* GetAppMainWindow() { return s_pMainWnd.data(); }

bool HasAppMainWindow() { return s_pMainWndSeen.load() != nullptr; }

void SetAppMainWindow(QWidget* pWnd) {
  // Drops the previous window's connection, so a re-registration never leaves its handler behind.
  QObject::disconnect(s_destroyed);
  s_pMainWnd = pWnd;
  s_pMainWndSeen = pWnd;
  if (pWnd) {
    s_destroyed = QObject::connect(pWnd, &QObject::destroyed, [pWnd] {
      QWidget* expected = pWnd;
      // Clears only if this window is still the registered one, so a replaced window's destruction
      // leaves its successor registered.
      s_pMainWndSeen.compare_exchange_strong(expected, nullptr);
    });
  }
}

void MoveAppMainWindow() {
  QWidget* pMain = GetAppMainWindow();
  if (!pMain || pMain->isMaximized() || pMain->isFullScreen()) return;
  if (QWindow* pWindow = pMain->windowHandle()) pWindow->startSystemMove();
}

void ToggleAppMainWindowMaximized() {
  QWidget* pMain = GetAppMainWindow();
  if (!pMain) return;
  if (pMain->isMaximized())
    pMain->showNormal();
  else
    MaximizeWindow(pMain);
}

void MaximizeWindow(QWidget* pWnd) {
  pWnd->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  pWnd->setMinimumSize(0, 0);
  pWnd->showMaximized();
}
