#include "volume/WYXVolumeControlDlg.h"

#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "volume/WYXAudioMixerButton.h"
#include "volume/WYXAudioMixerSlider.h"

namespace {

constexpr int kFontPoints = 9;

}  // namespace

WYXVolumeControlDlg::WYXVolumeControlDlg(QWidget* pOwner)
    : QDialog(pOwner, Qt::Dialog | Qt::FramelessWindowHint), m_pOwner(pOwner) {}

WYXVolumeControlDlg::~WYXVolumeControlDlg() = default;

QRect WYXVolumeControlDlg::DialogUnitsToPixels(int x, int y, int cx, int cy) const {
  const QFontMetrics fm = fontMetrics();
  const int baseX = std::max(1, fm.averageCharWidth());
  const int baseY = std::max(1, fm.height());
  return QRect(x * baseX / 4, y * baseY / 8, cx * baseX / 4, cy * baseY / 8);
}

bool WYXVolumeControlDlg::Create() {
  if (m_bCreated) return false;
  m_bCreated = true;
  QFont f = font();
  f.setPointSize(kFontPoints);
  setFont(f);
  resize(DialogUnitsToPixels(0, 0, kWidthDU, kHeightDU).size());

  // In the template's order, which is also the tab order.
  m_pLabel = new QLabel(QString::fromUtf8(LoadResString(IDS_VOLUME_LABEL)), this);
  m_pLabel->setObjectName(QStringLiteral("IDC_VOLUME_LABEL"));
  // Wider than its template place when the font needs it, up to the edge.
  QRect label = DialogUnitsToPixels(9, 0, 24, 8);
  label.setWidth(std::min(width() - label.left(), std::max(label.width(), m_pLabel->sizeHint().width())));
  m_pLabel->setGeometry(label);
  m_pWedge = new QFrame(this);
  m_pWedge->setObjectName(QStringLiteral("IDC_VOLUME_WEDGE"));
  m_pWedge->setGeometry(DialogUnitsToPixels(3, 14, 15, 63));
  m_pWedge->hide();  // only marks where the wedge is painted
  m_wndVolume = new WYXAudioMixerSlider(Qt::Vertical, this);
  m_wndVolume->setObjectName(QStringLiteral("IDC_VOLUME_SLIDER"));
  m_wndVolume->setGeometry(DialogUnitsToPixels(22, 9, 15, 72));
  m_wndVolume->setTickPosition(QSlider::NoTicks);
  m_wndVolume->setFocusPolicy(Qt::StrongFocus);
  m_pLabel->setBuddy(m_wndVolume);
  m_wndMute = new WYXAudioMixerButton(QString::fromUtf8(LoadResString(IDS_VOLUME_MUTE)), this);
  m_wndMute->setObjectName(QStringLiteral("IDC_VOLUME_MUTE"));
  m_wndMute->setGeometry(DialogUnitsToPixels(4, 83, 34, 10));
  for (QWidget* pChild :
       {static_cast<QWidget*>(m_pLabel), static_cast<QWidget*>(m_wndVolume), static_cast<QWidget*>(m_wndMute)})
    pChild->installEventFilter(this);
  installEventFilter(this);
  OnInitDialog();
  return true;
}

bool WYXVolumeControlDlg::OnInitDialog() {
  // Results are not looked at: a control that cannot be bound stays disabled.
  m_wndVolume->Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                    MIXERCONTROL_CONTROLTYPE_VOLUME, 2, 0, MIXER_ANY_LINE);
  m_wndMute->Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                  MIXERCONTROL_CONTROLTYPE_MUTE, 0, 0);
  // The label takes no keys of its own: the pop-up holds the focus for it.
  setFocus();
  return false;
}

bool WYXVolumeControlDlg::TranslateAccelerator(QKeyEvent* pKey) {
  if (!m_pOwner) return false;
  const QKeySequence pressed(pKey->keyCombination());
  for (QAction* pAction : m_pOwner->actions()) {
    for (const QKeySequence& key : pAction->shortcuts()) {
      if (key.matches(pressed) != QKeySequence::ExactMatch) continue;
      // The key is the owner's whether or not its command can run now: Home
      // while the movie plays must not turn the volume up full, nor Space
      // without a movie toggle the mute.
      if (pAction->isEnabled()) pAction->trigger();
      return true;
    }
  }
  return false;
}

void WYXVolumeControlDlg::keyPressEvent(QKeyEvent* pKey) {
  // Enter is OK, as in any dialog: without a default button Qt's dialogs
  // leave it unused.
  const Qt::KeyboardModifiers mods = pKey->modifiers() & ~Qt::KeypadModifier;
  if ((pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
    accept();
    return;
  }
  QDialog::keyPressEvent(pKey);
}

bool WYXVolumeControlDlg::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pEvent->type() == QEvent::KeyPress && TranslateAccelerator(static_cast<QKeyEvent*>(pEvent))) return true;
  return QDialog::eventFilter(pWatched, pEvent);
}

void WYXVolumeControlDlg::changeEvent(QEvent* pEvent) {
  QDialog::changeEvent(pEvent);
  // Clicking anywhere else closes the pop-up.
  if (pEvent->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) hide();
}

void WYXVolumeControlDlg::paintEvent(QPaintEvent* pEvent) {
  QDialog::paintEvent(pEvent);
  if (!m_pWedge) return;
  // An etched wedge beside the slider, wide at the top: louder is up.
  const QRect r = m_pWedge->geometry();
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::Light), 0));
  painter.drawLine(r.right(), r.bottom(), r.left(), r.top());
  painter.drawLine(r.left(), r.top(), r.right(), r.top());
  painter.setPen(QPen(palette().color(QPalette::Dark), 0));
  painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
}
