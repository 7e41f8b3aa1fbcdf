// The player's volume pop-up: shown flush with the top-right corner of the
// movie area (the central widget of the main window that owns it) and on top
// of the others.
#pragma once

#include "volume/WYXVolumeControlDlg.h"

class CVolumeCtrlDlg : public WYXVolumeControlDlg {
  Q_OBJECT

 public:
  using WYXVolumeControlDlg::WYXVolumeControlDlg;

 protected:
  void showEvent(QShowEvent* pEvent) override;
};
