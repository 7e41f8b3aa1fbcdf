// Full screen and always on top on the frame (offscreen platform: the
// assertions are on the frame's own state and the Qt window's state, flags
// and geometry; a window manager's part is checked by the process test).
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include "engine/AppMainWindow.h"
#include "res/ResourceIds.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/ui/PlayerTestSupport.h"
#include "ui/CMainFrame.h"
#include "ui/CPlayerSettings.h"
#include "ui/CPlayerView.h"

namespace {

class FullScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApp(); }
  void TearDown() override {
    SetAppMainWindow(nullptr);
    m_frame.reset();
  }
  // A shown, active frame at a known rectangle.
  CMainFrame& Show() {
    m_frame = std::make_unique<CMainFrame>(m_config);
    SetAppMainWindow(m_frame.get());
    EXPECT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME));
    m_frame->show();
    m_frame->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    m_frame->SetWindowRect(RECT{30, 40, 30 + 420, 40 + 340});
    return *m_frame;
  }
  RECT Outer() const { return m_frame->GetWindowRect(); }
  bool Full() const {
    return m_frame->m_bFullScreen && m_frame->isFullScreen() && m_frame->geometry() == m_frame->screen()->geometry();
  }
  bool BarsShown() const {
    const QStatusBar* pStatus = m_frame->findChild<QStatusBar*>();
    return m_frame->menuWidget()->isVisible() && (!pStatus || pStatus->isVisible());
  }
  static bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  QString MenuText(unsigned id) {
    m_frame->UpdateCommandUI();
    return m_frame->GetCommandAction(id)->text();
  }

  CPlayerSettings m_config;
  std::unique_ptr<CMainFrame> m_frame;
  MessageBoxRecorder m_messages;
};

}  // namespace

// Full screen from a normal and from a maximised window: bars, frame and
// stay-on-top go and come back; the window returns to its rectangle or to
// maximised.
TEST_F(FullScreenTest, EnterAndLeaveReturnToTheWindowBefore) {
  for (bool maximised : {false, true}) {
    CMainFrame& f = Show();
    const RECT before = Outer();
    if (maximised) {
      f.ShowMaximized();
      ASSERT_TRUE(QTest::qWaitFor([&] { return f.isMaximized(); }));
    }
    f.ToggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Full(); }));
    EXPECT_FALSE(f.menuWidget()->isVisible());
    EXPECT_FALSE(f.findChild<QStatusBar*>()->isVisible());
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(f.IsTopmost());
    EXPECT_EQ(f.m_bWasZoomed, maximised);

    f.ToggleFullScreen();
    EXPECT_FALSE(f.m_bFullScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.isFullScreen(); }));
    EXPECT_TRUE(BarsShown());
    EXPECT_FALSE(f.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(f.IsTopmost());
    if (maximised) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return f.isMaximized(); }));
      f.showNormal();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return SameRect(Outer(), before); }))
        << maximised << ": " << Outer().left << "," << Outer().top << "," << Outer().right << "," << Outer().bottom;
    EXPECT_TRUE(f.isVisible());
    TearDown();
  }
}

TEST_F(FullScreenTest, MenuEntryNamesTheKeyThatWorksNowAndIsCheckedInFullScreen) {
  CMainFrame& f = Show();
  QAction* pEntry = f.GetCommandAction(ID_VIEW_FULLSCREEN);
  EXPECT_EQ(MenuText(ID_VIEW_FULLSCREEN).toStdString(), "全屏幕(&U)\tAlt+Enter");
  EXPECT_FALSE(pEntry->isChecked());
  pEntry->trigger();
  EXPECT_TRUE(f.m_bFullScreen);
  EXPECT_EQ(MenuText(ID_VIEW_FULLSCREEN).toStdString(), "全屏幕(&U)\tEsc");
  EXPECT_TRUE(pEntry->isChecked());
  pEntry->trigger();
  EXPECT_FALSE(f.m_bFullScreen);
  EXPECT_EQ(MenuText(ID_VIEW_FULLSCREEN).toStdString(), "全屏幕(&U)\tAlt+Enter");
  EXPECT_FALSE(pEntry->isChecked());
}

// Alt+Enter switches both ways; Esc only leaves.
TEST_F(FullScreenTest, KeysEnterAndLeave) {
  CMainFrame& f = Show();
  const RECT before = Outer();
  QTest::keyClick(f.GetActiveView(), Qt::Key_Escape);
  EXPECT_FALSE(f.m_bFullScreen);
  EXPECT_FALSE(f.isFullScreen());
  EXPECT_TRUE(SameRect(Outer(), before));

  QTest::keyClick(f.GetActiveView(), Qt::Key_Return, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Full(); }));
  QTest::keyClick(f.GetActiveView(), Qt::Key_Escape);
  EXPECT_FALSE(f.m_bFullScreen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return SameRect(Outer(), before); }));

  // The keypad's Enter as well.
  QTest::keyClick(f.GetActiveView(), Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Full(); }));
  QTest::keyClick(f.GetActiveView(), Qt::Key_Return, Qt::AltModifier);
  EXPECT_FALSE(f.m_bFullScreen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return SameRect(Outer(), before); }));
}

TEST_F(FullScreenTest, LosingActivationLeavesFullScreenOnly) {
  CMainFrame& f = Show();
  const RECT before = Outer();
  f.OnActivateApp(false);  // in a window: nothing happens
  EXPECT_FALSE(f.m_bFullScreen);
  f.ToggleFullScreen();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Full(); }));
  f.OnActivateApp(true);
  EXPECT_TRUE(f.m_bFullScreen);
  f.OnActivateApp(false);
  EXPECT_FALSE(f.m_bFullScreen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return SameRect(Outer(), before); }));
}

// The picture's double click maximises the frame only outside full screen.
TEST_F(FullScreenTest, DoubleClickOnThePictureIsIgnoredInFullScreen) {
  TempDir dir;
  const std::string movie = dir.File("movie.avi");
  ASSERT_TRUE(WriteScreenMovie(movie, 5, 10));
  m_config.m_bAutoPlay = FALSE;
  CMainFrame& f = Show();
  WYXScrollMovieWnd& wnd = f.GetActiveView()->m_wndMovie;
  ASSERT_TRUE(f.GetActiveView()->OpenMovie(movie.c_str()));
  f.ToggleFullScreen();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Full(); }));
  EXPECT_TRUE(wnd.GetOptions() & MOVIE_OPT_NO_DBLCLK_MAXIMIZE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return wnd.isVisible(); }));
  QTest::mouseDClick(&wnd, Qt::LeftButton, {}, QPoint(10, 10));
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.isFullScreen());
  EXPECT_FALSE(f.isMaximized());

  f.ToggleFullScreen();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.isFullScreen(); }));
  EXPECT_FALSE(wnd.GetOptions() & MOVIE_OPT_NO_DBLCLK_MAXIMIZE);
  QTest::mouseDClick(&wnd, Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.isMaximized(); }));
}

TEST_F(FullScreenTest, AlwaysOnTopOnlyWithItsSetting) {
  {
    CMainFrame& f = Show();  // without /A
    EXPECT_FALSE(f.IsTopmost());
    QTest::keyClick(f.GetActiveView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(f.IsTopmost());
    TearDown();
  }
  m_config.m_bAlwaysOnTop = TRUE;
  CMainFrame& f = Show();
  QAction* pEntry = f.GetCommandAction(ID_VIEW_ALWAYSONTOP);
  EXPECT_TRUE(f.IsTopmost());
  f.UpdateCommandUI();
  EXPECT_TRUE(pEntry->isEnabled());
  EXPECT_TRUE(pEntry->isChecked());
  QTest::keyClick(f.GetActiveView(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_FALSE(f.IsTopmost());
  f.UpdateCommandUI();
  EXPECT_FALSE(pEntry->isChecked());
  // The window survives the change, in place.
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(SameRect(Outer(), RECT{30, 40, 450, 380}));
  QTest::keyClick(f.GetActiveView(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(f.IsTopmost());

  // Disabled in full screen; leaving keeps topmost as it was before.
  f.ToggleFullScreen();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Full(); }));
  f.UpdateCommandUI();
  EXPECT_FALSE(pEntry->isEnabled());
  EXPECT_FALSE(f.RouteCommand(ID_VIEW_ALWAYSONTOP));
  EXPECT_TRUE(f.IsTopmost());
  f.ToggleFullScreen();
  EXPECT_TRUE(f.IsTopmost());
  f.UpdateCommandUI();
  EXPECT_TRUE(pEntry->isEnabled());
}

// In full screen the window is topmost anyway: its context menu has no
// always-on-top entry, even when the setting allows the command.
TEST_F(FullScreenTest, ContextMenuInFullScreenLacksTheTopmostEntry) {
  m_config.m_bAlwaysOnTop = TRUE;
  CMainFrame& f = Show();
  auto hasTopmostEntry = [&] {
    std::unique_ptr<QMenu> menu(f.GetActiveView()->BuildContextMenu());
    if (!menu) return false;
    for (QAction* pAction : menu->actions())
      if (pAction->text().startsWith(QStringLiteral("总在最前页"))) return true;
    return false;
  };
  EXPECT_TRUE(hasTopmostEntry());
  f.ToggleFullScreen();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Full(); }));
  EXPECT_FALSE(hasTopmostEntry());
  f.ToggleFullScreen();
  EXPECT_TRUE(hasTopmostEntry());
}

// Without a caption the window asks for no title (the thin frame is asked of
// the manager separately, see tests/process/window_options.sh); full screen
// is frameless and leaving it returns to the caption-less window.
TEST_F(FullScreenTest, FrameWithoutCaptionLeavesWithoutCaption) {
  m_config.m_bTitleBar = FALSE;
  CMainFrame& f = Show();
  auto captionless = [&] {
    const Qt::WindowFlags flags = f.windowFlags();
    return (flags & Qt::CustomizeWindowHint) && !(flags & Qt::WindowTitleHint) && !(flags & Qt::FramelessWindowHint);
  };
  EXPECT_TRUE(captionless());
  const RECT before = Outer();
  f.ToggleFullScreen();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Full(); }));
  EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
  f.ToggleFullScreen();
  EXPECT_TRUE(captionless());
  ASSERT_TRUE(QTest::qWaitFor([&] { return SameRect(Outer(), before); }));
}

// A frame without menu bar and status bar goes full screen all the same and
// gains no bars on the way back.
TEST_F(FullScreenTest, FrameWithoutBarsGetsNoneBack) {
  m_config.m_bMenu = FALSE;
  m_config.m_bStatusBar = FALSE;
  CMainFrame& f = Show();
  f.ToggleFullScreen();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Full(); }));
  f.ToggleFullScreen();
  EXPECT_EQ(f.menuWidget(), nullptr);
  EXPECT_EQ(f.findChild<QStatusBar*>(), nullptr);
}

// A movie opened in full screen (a drop, the Open command) does not resize
// the frame; leaving returns to the window as it was.
TEST_F(FullScreenTest, MovieOpenedInFullScreenLeavesTheScreenCovered) {
  TempDir dir;
  const std::string movie = dir.File("movie.avi");
  ASSERT_TRUE(WriteScreenMovie(movie, 5, 10, 96, 64));
  m_config.m_bAutoPlay = FALSE;
  CMainFrame& f = Show();
  const RECT before = Outer();
  f.ToggleFullScreen();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Full(); }));
  ASSERT_TRUE(f.GetActiveView()->OpenMovie(movie.c_str()));
  QCoreApplication::processEvents();
  EXPECT_TRUE(Full());
  f.ToggleFullScreen();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f.isFullScreen() && SameRect(Outer(), before); }));
}
