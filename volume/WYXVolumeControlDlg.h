// A small pop-up with a vertical volume slider and a mute check box, bound to
// the wave output line of the mixer. It is a frameless top-level window (not
// a Qt popup, which would grab the input and close itself on Esc); it hides
// itself when it loses activation and on Enter or Esc, and passes the keys of
// its owner's accelerator table (the owner's actions' shortcuts) to the owner
// first, so the player's keys keep working while it has the focus.
#pragma once

#include <QDialog>

class QLabel;
class QFrame;
class WYXAudioMixerButton;
class WYXAudioMixerSlider;

class WYXVolumeControlDlg : public QDialog {
  Q_OBJECT

 public:
  // pOwner: the window whose actions are the accelerator table.
  explicit WYXVolumeControlDlg(QWidget* pOwner);
  ~WYXVolumeControlDlg() override;

  // Builds the controls and binds them to the mixer; true once built (a
  // control that cannot be bound stays disabled).
  bool Create();
  bool OnInitDialog();

  WYXAudioMixerButton* m_wndMute = nullptr;
  WYXAudioMixerSlider* m_wndVolume = nullptr;

  // The dialog's size in dialog units, and the rectangle (client pixels) of a
  // control given in dialog units.
  static constexpr int kWidthDU = 42;
  static constexpr int kHeightDU = 95;
  QRect DialogUnitsToPixels(int x, int y, int cx, int cy) const;

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pKey) override;
  // Enter and Esc only hide the pop-up.
  void accept() override { hide(); }
  void reject() override { hide(); }
  // Runs the owner's command when the key is one of its accelerators (when
  // that command is enabled); true, the key consumed, for every key the
  // table holds.
  bool TranslateAccelerator(QKeyEvent* pKey);

  QWidget* m_pOwner;
  QLabel* m_pLabel = nullptr;
  QFrame* m_pWedge = nullptr;
  bool m_bCreated = false;
};
