// The frame's volume commands: the mixer check of start-up, Ctrl+Up,
// Ctrl+Down, Ctrl+M, the 音量 submenu, the speaker button with its image and
// the pop-up it shows, and putting the volume back when the frame goes.
#include <QAction>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "platform/base/Log.h"
#include "platform/base/MulDiv.h"
#include "res/ResourceIds.h"
#include "res/VolumeImages.h"
#include "ui/CMainFrame.h"
#include "ui/CVideoToolBar.h"

namespace {

// Handed to the mixer as its step count once the controls are found; Ctrl+Up and Ctrl+Down then
// move the volume with Step.
constexpr UINT kVolumeStepCount = 25;

// Builds one icon from two renderings of the same image, at scale 1 and 2, so Qt can pick the
// pixmap that matches the screen's device pixel ratio.
QIcon VolumeIcon(int index) {
  QIcon icon;
  for (int scale : {1, 2}) {
    const std::vector<std::uint32_t> pixels = RenderVolumeImage(index, scale);
    const int side = kVolumeImageSize * scale;
    // The rendered pixels are 32-bit premultiplied ARGB words, so a row is side * 4 bytes.
    QImage image(reinterpret_cast<const uchar*>(pixels.data()), side, side, side * 4,
                 QImage::Format_ARGB32_Premultiplied);
    // The QImage only wraps the vector's buffer, and that buffer goes at the end of each pass;
    // copy() gives the pixmap data of its own.
    QPixmap pixmap = QPixmap::fromImage(image.copy());
    pixmap.setDevicePixelRatio(scale);
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

// Index 0 is the muted or silent speaker, 1 to 3 the waves: with min 0 and max 100, a volume of 20
// gives MulDiv 0.4, rounded to 0, so index 1; 30 gives 0.6, so 2; 80 gives 1.6, so 3.
int CMainFrame::VolumeImageIndex(bool bMute, DWORD volume, DWORD min, DWORD max) {
  if (bMute || volume == min) return 0;
  // Rounded to the nearest: the first wave below a quarter of the range, the
  // third from three quarters on.
  const int extra = MulDiv(2, static_cast<int>(volume - min), static_cast<int>(max - min));
  // The clamp keeps a value outside the range from naming an image that does not exist.
  return 1 + std::clamp(extra, 0, 2);
}

void CMainFrame::CreateVolumeControls() {
  for (int i = 0; i < kVolumeImageCount; ++i) m_volumeIcons.push_back(VolumeIcon(i));
  // The base is 0 only when the list holds exactly one icon per image; otherwise it is -1 and
  // UpdateVolumeImage never sets an icon.
  m_nVolumeImageBase = m_volumeIcons.size() == kVolumeImageCount ? 0 : -1;

  // The chain stops at the first step that fails: the mute and volume controls of wave output on
  // the speakers, their range (kept for the Up and Down checks) and the step count must all
  // succeed.
  const bool bMixer =
      m_mixer.Open(&m_mixerWindow, 0) &&
      m_mixer.FindLineControl(MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE, MIXER_DEST_SPEAKERS, 0xFFFFFFFF) &&
      m_mixer.FindLineControl(MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME, MIXER_DEST_SPEAKERS, 0xFFFFFFFF) &&
      m_mixer.GetRange(&m_nVolumeMin, &m_nVolumeMax, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME) &&
      m_mixer.SetStepCount(kVolumeStepCount);
  if (bMixer) {
    // The pop-up exists only with a working mixer; VolumePopupWindow returns it, so Esc can hide
    // it.
    m_wndVolumeDlg = std::make_unique<CVolumeCtrlDlg>(this);
    m_wndVolumeDlg->Create();
    ShowVolumeButton(true);
    UpdateVolumeImage();
  } else {
    QLOG("ui", "no wave output volume and mute to control (mixer result %u)", m_mixer.m_lastResult);
    m_mixer.Close();
    ShowVolumeButton(false);
  }
}

// The pop-up goes before the mixer it shows is closed.
void CMainFrame::DestroyVolumeControls() {
  m_wndVolumeDlg.reset();
  // Puts back the volume and mute found at start-up.
  m_mixer.Close();
}

void CMainFrame::ShowVolumeButton(bool bShow) {
  m_bVolumeButtonShown = bShow;
  if (m_wndToolBar) {
    // The button and its separator are hidden together so that no lone separator is left on the
    // bar.
    m_wndToolBar->HideButton(ID_VOLUME_SHOW, !bShow);
    m_wndToolBar->HideButton(ID_TOOLBAR_VOLUME_SEP, !bShow);
  } else if (QAction* pAction = GetCommandAction(ID_VOLUME_SHOW)) {
    pAction->setVisible(bShow);
  }
}

bool CMainFrame::OnVolumeCommand(unsigned id) {
  switch (id) {
    case ID_VOLUME_UP:
    case ID_VOLUME_DOWN:
      m_mixer.Step(id == ID_VOLUME_UP, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME);
      // Whatever the step did, the sound is to be heard.
      m_mixer.SetValue(0, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE);
      return true;
    case ID_VOLUME_MUTE: {
      DWORD mute = 0;
      // Mute is flipped only when its current value could be read; otherwise nothing is written.
      if (m_mixer.GetValue(&mute, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE))
        m_mixer.SetValue(mute == 0 ? 1 : 0, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE);
      return true;
    }
    case ID_VOLUME_SHOW:
      if (m_wndVolumeDlg) m_wndVolumeDlg->show();
      return true;
    default: return false;
  }
}

bool CMainFrame::OnUpdateVolumeCommand(CCmdUI& ui) {
  DWORD value = 0;
  switch (ui.m_nID) {
    case ID_VOLUME_UP:
      // For the 音量 entry itself, the Up id stands for the whole submenu.
      if (ui.m_pSubMenu) {
        // The whole 音量 submenu; a mixer that stopped answering is as none.
        ui.Enable(m_mixer.GetValue(&value, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
        return true;
      }
      // Up is disabled at the maximum and Down at the minimum read at start-up; an unreadable
      // volume disables both.
      ui.Enable(m_mixer.GetValue(&value, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME) && value < m_nVolumeMax);
      return true;
    case ID_VOLUME_DOWN:
      ui.Enable(m_mixer.GetValue(&value, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME) && value > m_nVolumeMin);
      return true;
    case ID_VOLUME_MUTE: {
      const bool bRead = m_mixer.GetValue(&value, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE);
      ui.SetCheck(bRead && value != 0);
      ui.Enable(bRead);
      return true;
    }
    case ID_VOLUME_SHOW:
      // Each UI update of the button also brings its speaker image up to date.
      UpdateVolumeImage();
      LogVolumeButtonPlace();
      ui.Enable(true);  // never disables the button
      return true;
    default: return false;
  }
}

void CMainFrame::LogVolumeButtonPlace() {
  if (!LogEnabled() || !m_wndToolBar || !m_wndToolBar->isVisible()) return;
  const QRect button = m_wndToolBar->GetItemRect(ID_VOLUME_SHOW);
  if (button.isEmpty()) return;
  const QRect inWindow(m_wndToolBar->mapTo(this, button.topLeft()), button.size());
  // Only a changed rectangle, in frame coordinates, is logged, so repeated updates do not repeat
  // the line.
  if (inWindow == m_rcVolumeButtonLogged) return;
  m_rcVolumeButtonLogged = inWindow;
  QLOG("ui", "speaker button x %d..%d y %d..%d in the window", inWindow.left(), inWindow.right(), inWindow.top(),
       inWindow.bottom());
}

// The range is read again here rather than taken from m_nVolumeMin and m_nVolumeMax.
void CMainFrame::UpdateVolumeImage() {
  if (m_nVolumeImageBase == -1) return;
  DWORD mute = 0, volume = 0, min = 0, max = 0;
  // Without values the button keeps the image it has.
  if (!m_mixer.GetValue(&mute, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE) ||
      !m_mixer.GetValue(&volume, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME) ||
      !m_mixer.GetRange(&min, &max, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME))
    return;
  const int index = m_nVolumeImageBase + VolumeImageIndex(mute != 0, volume, min, max);
  // m_nVolumeImageShown caches the index, so the icon is set only when the image changes.
  if (index == m_nVolumeImageShown) return;
  m_nVolumeImageShown = index;
  if (QAction* pAction = GetCommandAction(ID_VOLUME_SHOW))
    pAction->setIcon(m_volumeIcons[static_cast<std::size_t>(index)]);
}
