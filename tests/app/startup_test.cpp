/*
 * Starts CPlayerApp through InitApplication and InitInstance with various command lines. It then
 * checks the main window, the message boxes recorded meanwhile and the movie files on disk. Each
 * test builds its own app and MessageBoxRecorder. Tests that check files after shutdown call
 * ExitInstance themselves first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QTest>

#include "app/CPlayerApp.h"
#include "res/StringTable.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/ui/PlayerTestSupport.h"
#include "ui/CMainFrame.h"
#include "ui/CPlayerView.h"

namespace {

// Prepends a program name, so callers list only the real arguments.
std::vector<std::string> Args(std::initializer_list<std::string> rest) {
  std::vector<std::string> a = {"quorvix-player"};
  a.insert(a.end(), rest);
  return a;
}

}  // namespace

// With no arguments the frame shows a 400 x 320 outer rectangle with equal margins on opposite
// sides of the work area. It raises no box, and the application takes its name from
// kPlayerWindowClass.
TEST(Startup, WithoutArgumentsShowsTheEmptyPlayerCentred) {
  TestApp();
  MessageBoxRecorder messages;
  CPlayerApp app;
  ASSERT_TRUE(app.InitApplication());
  ASSERT_TRUE(app.InitInstance(Args({})));
  CMainFrame* f = app.GetMainWnd();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(messages.Messages().empty());
  EXPECT_EQ(f->windowTitle().toStdString(), "Quorvix 播放器");
  const RECT wa = f->GetWorkArea(), r = f->GetWindowRect();
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 320);
  EXPECT_EQ(r.left - wa.left, wa.right - r.right);
  EXPECT_EQ(r.top - wa.top, wa.bottom - r.bottom);
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), kPlayerWindowClass);
}

// A movie that does not exist is only reported, with one OK-only box naming the path. InitInstance
// still returns true, and the window shows with no movie open.
TEST(Startup, MissingMovieIsReportedAndThePlayerStartsEmpty) {
  TestApp();
  MessageBoxRecorder messages;
  CPlayerApp app;
  app.InitApplication();
  ASSERT_TRUE(app.InitInstance(Args({"/tmp/quorvix-no-such-dir/missing.avi"})));
  ASSERT_EQ(messages.Texts(), std::vector<std::string>{"文件未找到: /tmp/quorvix-no-such-dir/missing.avi"});
  EXPECT_EQ(messages.Messages()[0].flags, MB_OK);
  EXPECT_TRUE(app.GetMainWnd()->isVisible());
  EXPECT_FALSE(app.GetMainWnd()->GetActiveView()->IsMovieOpen());
}

// A file that exists but cannot be opened as a movie makes InitInstance return false. The frame is
// created but never shown. The file stays on disk after ExitInstance even with the delete-on-close
// switch.
TEST(Startup, MovieThatCannotBeOpenedEndsStartUpBeforeAnyWindowShows) {
  TestApp();
  TempDir dir;
  const std::string damaged = dir.File("damaged.avi");
  std::ofstream(damaged) << "RIFF\x10\0\0\0AVI junk";
  MessageBoxRecorder messages;
  CPlayerApp app;
  app.InitApplication();
  // /删除: a temporary movie that never opened is not deleted.
  EXPECT_FALSE(app.InitInstance(Args({"/删除", damaged})));
  ASSERT_NE(app.GetMainWnd(), nullptr);
  EXPECT_FALSE(app.GetMainWnd()->isVisible());
  app.ExitInstance();
  EXPECT_TRUE(std::filesystem::exists(damaged));
}

// With /删除, a start-up that opened nothing makes nothing temporary: a movie
// the user opens afterwards, by the Open command or a drop, is kept.
TEST(Startup, DeleteSettingWithoutAStartUpMovieDeletesNothingOpenedLater) {
  // Each round rewrites the movie so that it exists for both cases. The round opens it after
  // start-up, closes it, opens it again and quits; the file must survive both the close and the
  // quit.
  TestApp();
  TempDir dir;
  const std::string kept = dir.File("kept.avi");
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"start-up file missing", Args({"/删除", dir.File("missing.avi")})},
      {"no start-up file", Args({"/删除"})},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteScreenMovie(kept, 5, 10));
    MessageBoxRecorder messages;
    CPlayerApp app;
    app.InitApplication();
    ASSERT_TRUE(app.InitInstance(c.args)) << c.what;
    CPlayerView* pView = app.GetMainWnd()->GetActiveView();
    ASSERT_NE(pView, nullptr);
    pView->ReplaceMovie(kept);
    ASSERT_TRUE(pView->IsMovieOpen()) << c.what;
    pView->CloseMovie();
    EXPECT_TRUE(std::filesystem::exists(kept)) << c.what << ": closed";
    pView->ReplaceMovie(kept);
    app.GetMainWnd()->close();
    app.ExitInstance();
    EXPECT_TRUE(std::filesystem::exists(kept)) << c.what << ": quit";
  }
}

// /MX wins over /P and /Z, so only the non-maximised case compares the rectangle. There, the /P
// corner and the /Z size give the outer rectangle.
TEST(Startup, PlacementAndMaximise) {
  TestApp();
  struct Case {
    std::vector<std::string> args;
    bool maximised;
    RECT want;  // outer rectangle when not maximised
  } cases[] = {
      {Args({"/P10,10", "/Z640,480"}), false, RECT{10, 10, 650, 490}},
      {Args({"/MX", "/P10,10", "/Z640,480"}), true, RECT{}},
  };
  for (const Case& c : cases) {
    MessageBoxRecorder messages;
    CPlayerApp app;
    app.InitApplication();
    ASSERT_TRUE(app.InitInstance(c.args));
    CMainFrame* f = app.GetMainWnd();
    EXPECT_EQ(f->isMaximized(), c.maximised);
    if (!c.maximised) {
      const RECT r = f->GetWindowRect();
      EXPECT_EQ(r.left, c.want.left);
      EXPECT_EQ(r.top, c.want.top);
      EXPECT_EQ(r.right, c.want.right);
      EXPECT_EQ(r.bottom, c.want.bottom);
    }
  }
}

// /F enters full screen once the window is up; /MX, /P and /Z still say
// where leaving it goes.
TEST(Startup, FullScreenReturnsToThePlacedOrMaximisedWindow) {
  TestApp();
  struct Case {
    std::vector<std::string> args;
    bool maximised;
    RECT want;  // outer rectangle when not maximised
  } cases[] = {
      {Args({"/F", "/P10,10", "/Z640,480"}), false, RECT{10, 10, 650, 490}},
      {Args({"/F", "/MX"}), true, RECT{}},
  };
  for (const Case& c : cases) {
    MessageBoxRecorder messages;
    CPlayerApp app;
    app.InitApplication();
    ASSERT_TRUE(app.InitInstance(c.args));
    CMainFrame* f = app.GetMainWnd();
    // Full screen is entered only after the window appears, so the test polls, processing events,
    // until the frame's flag and the real window state agree.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->m_bFullScreen && f->isFullScreen(); }));
    EXPECT_TRUE(f->isVisible());
    // Leaving full screen must restore the /P and /Z placement, or the maximised state from /MX.
    // Polling again allows for the state changing after the toggle returns.
    f->ToggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f->isFullScreen(); }));
    if (c.maximised) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return f->isMaximized(); }));
    } else {
      EXPECT_TRUE(QTest::qWaitFor([&] {
        const RECT r = f->GetWindowRect();
        return r.left == c.want.left && r.top == c.want.top && r.right == c.want.right && r.bottom == c.want.bottom;
      }));
    }
  }
}
