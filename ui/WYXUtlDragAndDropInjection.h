// Plugs a drop target into a host window: drags over the window or any of
// its children (none of which accepts drops itself) arrive here, a drag
// carrying the refusal format is refused, and everything else is the host's
// decision. The host T provides
//   Qt::DropAction OnTargetDragEnter(const QMimeData*, Qt::KeyboardModifiers, const QPoint&);
//   Qt::DropAction OnTargetDragOver(const QMimeData*, Qt::KeyboardModifiers, const QPoint&);
//   BOOL OnTargetDrop(const QMimeData*, Qt::DropAction, const QPoint&);
// Qt::IgnoreAction is "no drop". The drag image is drawn by the drag's
// source on this platform, so there is no image helper here.
#pragma once

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/base/Log.h"
#include "platform/base/WinTypes.h"

// Another program marks a drag with this format when it must not be dropped
// on a player (its own recordings being written, for one).
inline constexpr char kDenyDropFormat[] = "DenyClipboardFormat_6F70FCF2_F257_4d88_A10C_965C13859B8B";

template <class T>
class WYXUtlDragAndDropInjection : public QObject {
 public:
  WYXUtlDragAndDropInjection() = default;

  // Makes pWnd a drop target and routes its drag events here.
  BOOL Register(QWidget* pWnd) {
    if (!pWnd || m_pWnd) return FALSE;
    m_pWnd = pWnd;
    pWnd->setAcceptDrops(true);
    pWnd->installEventFilter(this);
    return TRUE;
  }

  Qt::DropAction OnDragEnter(const QMimeData* pData, Qt::KeyboardModifiers keys, const QPoint& pt) {
    // A refused drag never gets its leave event here, so every entering drag
    // is a new one.
    m_bEffectValid = FALSE;
    const bool bDenied = IsDenied(pData);
    const Qt::DropAction effect = bDenied ? Qt::IgnoreAction : m_pHost->OnTargetDragEnter(pData, keys, pt);
    QLOG("ui", "drag entered: %s%s", effect == Qt::IgnoreAction ? "refused" : "accepted", bDenied ? " (marked)" : "");
    return Remember(effect);
  }

  Qt::DropAction OnDragOver(const QMimeData* pData, Qt::KeyboardModifiers keys, const QPoint& pt) {
    return Remember(IsDenied(pData) ? Qt::IgnoreAction : m_pHost->OnTargetDragOver(pData, keys, pt));
  }

  void OnDragLeave() {
    m_bEffectValid = FALSE;
    m_dwLastEffect = Qt::IgnoreAction;
  }

  BOOL OnDrop(const QMimeData* pData, Qt::DropAction effect, const QPoint& pt) {
    m_bEffectValid = FALSE;
    m_dwLastEffect = Qt::IgnoreAction;
    return m_pHost->OnTargetDrop(pData, effect, pt);
  }

  T* m_pHost = nullptr;
  // The answer given when the drag in progress entered.
  BOOL m_bEffectValid = FALSE;
  Qt::DropAction m_dwLastEffect = Qt::IgnoreAction;

 protected:
  bool eventFilter(QObject* pObject, QEvent* pEvent) override {
    if (pObject != m_pWnd || !m_pHost) return false;
    switch (pEvent->type()) {
      case QEvent::DragEnter: {
        auto* pDrag = static_cast<QDragEnterEvent*>(pEvent);
        Answer(pDrag, OnDragEnter(pDrag->mimeData(), pDrag->modifiers(), pDrag->position().toPoint()));
        return true;
      }
      case QEvent::DragMove: {
        auto* pDrag = static_cast<QDragMoveEvent*>(pEvent);
        Answer(pDrag, OnDragOver(pDrag->mimeData(), pDrag->modifiers(), pDrag->position().toPoint()));
        return true;
      }
      case QEvent::DragLeave: OnDragLeave(); return true;
      case QEvent::Drop: {
        auto* pDrop = static_cast<QDropEvent*>(pEvent);
        if (OnDrop(pDrop->mimeData(), pDrop->dropAction(), pDrop->position().toPoint()))
          pDrop->accept();
        else
          pDrop->ignore();
        return true;
      }
      default: return false;
    }
  }

 private:
  static bool IsDenied(const QMimeData* pData) {
    return pData && pData->hasFormat(QString::fromLatin1(kDenyDropFormat));
  }

  Qt::DropAction Remember(Qt::DropAction effect) {
    m_dwLastEffect = effect;
    m_bEffectValid = TRUE;
    return effect;
  }

  static void Answer(QDragMoveEvent* pDrag, Qt::DropAction effect) {
    if (effect == Qt::IgnoreAction) {
      pDrag->ignore();
    } else {
      pDrag->setDropAction(effect);
      pDrag->accept();
    }
  }

  QPointer<QWidget> m_pWnd;
};
