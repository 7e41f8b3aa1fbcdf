// What the command line asks of the frame and the view: placement, the bars,
// playback options, the movie. The program fills it (app/CPlayerConfig.h);
// the windows only read it.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

struct CPlayerSettings {
  int m_nPosX = -1;
  int m_nPosY = -1;
  BOOL m_bPosPercent = FALSE;
  BOOL m_bExitAtEnd = FALSE;
  BOOL m_bMaximize = FALSE;
  BOOL m_bStartFullScreen = FALSE;
  BOOL m_bTitleBar = TRUE;
  BOOL m_bMenu = TRUE;
  BOOL m_bToolBar = TRUE;
  BOOL m_bStatusBar = TRUE;
  BOOL m_bRepeat = FALSE;
  BOOL m_bAlwaysOnTop = FALSE;
  BOOL m_bClickDrag = TRUE;
  BOOL m_bAutoPlay = TRUE;
  BOOL m_bStayAtEnd = FALSE;
  COLORREF m_crBackground = 0;
  BOOL m_bDeleteOnClose = FALSE;
  int m_nWidth = -1;
  int m_nHeight = -1;
  BOOL m_bSizePercent = FALSE;
  std::string m_strFileName;
};
