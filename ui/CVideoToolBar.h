// The transport toolbar: the items of a toolbar resource in order, each
// button the frame's action for its command (so the menu's update handlers
// enable it), and the position slider in the slider's place. It turns the
// slider's drags into seeks of the player view.
#pragma once

#include <QToolBar>
#include <utility>
#include <vector>

#include "platform/base/WinTypes.h"

class CMainFrame;
class CVideoSliderCtrl;

class CVideoToolBar : public QToolBar {
  Q_OBJECT

 public:
  explicit CVideoToolBar(CMainFrame& frame);

  // Builds the items of toolbar resource nIDResource: buttons, separators
  // (those in front of the slider, the volume button and the Exit button get
  // the ids ID_TOOLBAR_SLIDER_SEP, ID_TOOLBAR_VOLUME_SEP, ID_TOOLBAR_EXIT_SEP)
  // and the slider, with an empty range, in the ID_TOOLBAR_SLIDER place.
  BOOL LoadToolBar(unsigned nIDResource);

  CVideoSliderCtrl* GetSliderCtrl() const { return m_pSlider; }

  // Items by id, in resource order; -1 / null when there is none.
  int CommandToIndex(unsigned id) const;
  QAction* GetItemAction(unsigned id) const;
  // The item's rectangle in toolbar coordinates (empty while hidden).
  QRect GetItemRect(unsigned id) const;
  // A hidden item takes no room: the slider widens by its width.
  void HideButton(unsigned id, bool bHide = true);
  bool IsButtonHidden(unsigned id) const;

  // The slider's trackbar codes: a thumb move seeks the view, the end of a
  // drag seeks it once more as the final position.
  void OnHScroll(int nCode);

 signals:
  // The user moves the slider (bFinal: lets it go; bExact: clicked to a
  // point). The frame hands the seek to its view; whoever follows the
  // user's seeking connects after it.
  void SeekRequested(int nPos, bool bFinal, bool bExact);

 private:
  CMainFrame& m_frame;
  CVideoSliderCtrl* m_pSlider = nullptr;
  std::vector<std::pair<unsigned, QAction*>> m_items;
};
