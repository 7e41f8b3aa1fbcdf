/*
 * Builds the transport toolbar from a toolbar resource's id list and keeps one (id, action) pair
 * per item in m_items, in resource order. Every lookup by id goes through one linear search of
 * that list: index, action, rectangle, hiding. Buttons reuse the frame's command actions, except
 * Exit, which gets a forwarding copy. The slider is created in its own place, and its trackbar
 * codes come back to OnHScroll, which turns thumb tracks and drag ends into SeekRequested.
 * LoadToolBar must run before any lookup finds an item.
 */
#include "ui/CVideoToolBar.h"

#include <QAction>
#include <QWidgetAction>

#include "res/CommandTable.h"
#include "res/ResourceIds.h"
#include "ui/CMainFrame.h"
#include "ui/CVideoSliderCtrl.h"
#include "ui/ToolbarImages.h"

CVideoToolBar::CVideoToolBar(CMainFrame& frame) : QToolBar(&frame), m_frame(frame) {
  setObjectName(QStringLiteral("transportToolBar"));
  setMovable(false);
  setFloatable(false);
  setIconSize(QSize(kToolbarButtonSize, kToolbarButtonSize));
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setContextMenuPolicy(Qt::PreventContextMenu);
}

BOOL CVideoToolBar::LoadToolBar(unsigned nIDResource) {
  const std::span<const unsigned> ids = LoadToolbarResource(nIDResource);
  // A second call returns FALSE, so items are never appended twice to m_items.
  if (ids.empty() || !m_items.empty()) return FALSE;
  // Images are numbered by non-separator entry: for ids {play, SEP, pause}, play gets image 0 and
  // pause image 1, and the slider's place advances nImage like a button.
  int nImage = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const unsigned id = ids[i];
    if (id == ID_SEPARATOR) {
      // A separator is named after the item it stands in front of.
      unsigned sepId = ID_SEPARATOR;
      // Example: in {..., SEP, ID_TOOLBAR_SLIDER} the separator is stored as
      // ID_TOOLBAR_SLIDER_SEP, so it can be found and hidden by that id; a trailing separator
      // keeps ID_SEPARATOR.
      if (i + 1 < ids.size()) {
        if (ids[i + 1] == ID_TOOLBAR_SLIDER) sepId = ID_TOOLBAR_SLIDER_SEP;
        if (ids[i + 1] == ID_VOLUME_SHOW) sepId = ID_TOOLBAR_VOLUME_SEP;
        if (ids[i + 1] == ID_APP_EXIT) sepId = ID_TOOLBAR_EXIT_SEP;
      }
      m_items.emplace_back(sepId, addSeparator());
      continue;
    }
    const QIcon icon = ToolbarImageIcon(nImage++);
    if (id == ID_TOOLBAR_SLIDER) {
      // The slider shows only once its range and position are set; the
      // toolbar shows and hides it through its place's action.
      m_pSlider = new CVideoSliderCtrl(this);
      // Range and position are set before HScroll is connected, so nothing they trigger reaches
      // OnHScroll.
      m_pSlider->SetRange(0, -1);
      m_pSlider->SetPos(0);
      connect(m_pSlider, &CVideoSliderCtrl::HScroll, this, &CVideoToolBar::OnHScroll);
      // The returned action stands for the slider's place, so HideButton(ID_TOOLBAR_SLIDER) hides
      // the slider through it.
      QAction* pPlace = addWidget(m_pSlider);
      m_items.emplace_back(id, pPlace);
      continue;
    }
    QAction* pFrameAction = m_frame.GetCommandAction(id);
    // A command without a frame action ends the load with FALSE; the items added so far stay in
    // m_items.
    if (!pFrameAction) return FALSE;
    QAction* pAction = pFrameAction;
    if (id == ID_APP_EXIT) {
      // The frame's Exit action is also the File menu's entry, which stays
      // when the button hides; the button gets an action of its own.
      pAction = new QAction(icon, pFrameAction->text(), this);
      pAction->setToolTip(pFrameAction->toolTip());
      pAction->setStatusTip(pFrameAction->statusTip());
      pAction->setEnabled(pFrameAction->isEnabled());
      // The copy forwards triggers to the frame action and follows its enabled state, so the frame
      // still governs the button.
      connect(pAction, &QAction::triggered, pFrameAction, &QAction::trigger);
      connect(pFrameAction, &QAction::enabledChanged, pAction, &QAction::setEnabled);
    } else {
      pAction->setIcon(icon);
      pAction->setIconVisibleInMenu(false);  // menus show no toolbar images
    }
    addAction(pAction);
    m_items.emplace_back(id, pAction);
  }
  // The load counts as successful only if the resource contained the slider.
  return m_pSlider != nullptr;
}

int CVideoToolBar::CommandToIndex(unsigned id) const {
  // With duplicate ids the first match wins; unnamed separators all share ID_SEPARATOR.
  for (std::size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].first == id) return static_cast<int>(i);
  return -1;
}

QAction* CVideoToolBar::GetItemAction(unsigned id) const {
  const int index = CommandToIndex(id);
  return index < 0 ? nullptr : m_items[static_cast<std::size_t>(index)].second;
}

QRect CVideoToolBar::GetItemRect(unsigned id) const {
  QAction* pAction = GetItemAction(id);
  if (!pAction || !pAction->isVisible()) return QRect();
  return actionGeometry(pAction);
}

void CVideoToolBar::HideButton(unsigned id, bool bHide) {
  if (QAction* pAction = GetItemAction(id)) pAction->setVisible(!bHide);
}

bool CVideoToolBar::IsButtonHidden(unsigned id) const {
  QAction* pAction = GetItemAction(id);
  // An id with no item counts as hidden.
  return !pAction || !pAction->isVisible();
}

void CVideoToolBar::OnHScroll(int nCode) {
  // Only thumb tracking and drag ends seek; line, page and the other codes are dropped.
  if (nCode != TB_THUMBTRACK && nCode != TB_ENDTRACK) return;
  // The flag is cleared on each handled code, so only the first seek after a click-to-point press
  // is exact.
  const bool bExact = m_pSlider->m_bClickPositioned;
  m_pSlider->m_bClickPositioned = false;
  emit SeekRequested(m_pSlider->sliderPosition(), nCode == TB_ENDTRACK, bExact);
}
