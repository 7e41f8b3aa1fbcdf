/*
 * Drives CPlayerView inside a real CMainFrame using generated screen movies. It checks command
 * enable rules in each playback state, title and panes across open and close, seeking and
 * frame-step commands, the large-file warning, and deletion of the start-up movie. It also checks
 * how settings reach the movie window and how the frame is fitted to a movie, including while
 * maximised. SetUp writes a 10 s movie and turns autoplay off before any frame exists; Build then
 * makes the frame from m_config. The movie window's state may change later than the call that asks
 * for it, so helpers poll its state word with WaitFor and run processEvents before checking the
 * frame.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QLayout>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/AppMainWindow.h"
#include "res/ResourceIds.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/MovieWndTestSupport.h"
#include "tests/ui/PlayerTestSupport.h"
#include "ui/CMainFrame.h"
#include "ui/CPlayerSettings.h"
#include "ui/CPlayerView.h"

namespace {

// The seek and frame-step positions below, such as 1100 and 900, are multiples of this frame time.
constexpr DWORD kFps = 10;    // one frame = 100 ms
// 100 frames at 10 fps give the 00:10 length that the time pane shows.
constexpr int kFrames = 100;  // 10 s

class PlayerViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    m_config.m_bAutoPlay = FALSE;  // the tests start playback themselves
    m_movie = m_dir.File("movie.avi");
    // Each test writes its own movie into its own temporary directory.
    ASSERT_TRUE(WriteScreenMovie(m_movie, kFrames, kFps));
  }
  void TearDown() override {
    // The frame is unregistered first, so the main-window pointer never refers to a destroyed
    // frame.
    SetAppMainWindow(nullptr);
    m_frame.reset();
  }
  // The frame is built only when a test asks for it, so the test can adjust m_config first.
  CMainFrame& Build() {
    m_frame = std::make_unique<CMainFrame>(m_config);
    SetAppMainWindow(m_frame.get());
    EXPECT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME));
    return *m_frame;
  }
  CPlayerView& View() { return *m_frame->GetActiveView(); }
  WYXScrollMovieWnd& Movie() { return View().m_wndMovie; }
  // OpenMovie returning true is not enough: the helper also waits until the movie window reports
  // MOVIE_LOADED.
  void Open() {
    ASSERT_TRUE(View().OpenMovie(m_movie.c_str()));
    ASSERT_TRUE(WaitFor([&] { return Movie().GetStateWord() == MOVIE_LOADED; }));
  }
  // Play/pause is a toggle: the first routing starts playback and the second pauses it, each
  // awaited on the state word. processEvents then handles pending notices so the frame catches up
  // with the pause.
  void PlayThenPause() {
    m_frame->RouteCommand(ID_MOVIE_PLAYPAUSE);
    ASSERT_TRUE(WaitFor([&] { return Movie().GetStateWord() == MOVIE_PLAYING; }));
    m_frame->RouteCommand(ID_MOVIE_PLAYPAUSE);
    ASSERT_TRUE(WaitFor([&] { return Movie().GetStateWord() == MOVIE_PAUSED; }));
    QCoreApplication::processEvents();
  }
  // The update runs before every read, so the result reflects the current state rather than an
  // earlier refresh.
  bool Enabled(unsigned id) {
    m_frame->UpdateCommandUI();
    return m_frame->GetCommandAction(id)->isEnabled();
  }

  TempDir m_dir;
  std::string m_movie;
  CPlayerSettings m_config;
  std::unique_ptr<CMainFrame> m_frame;
  MessageBoxRecorder m_messages;
};

}  // namespace

TEST_F(PlayerViewTest, EnableRulesInEachState) {
  CMainFrame& f = Build();
  const unsigned ids[] = {ID_FILE_OPEN,       ID_FILE_CLOSE,      ID_MOVIE_PLAY,   ID_MOVIE_PAUSE,   ID_MOVIE_PLAYPAUSE,
                          ID_MOVIE_STOP,      ID_MOVIE_BEGIN,     ID_MOVIE_REWIND, ID_MOVIE_FORWARD, ID_MOVIE_END,
                          ID_MOVIE_PREVFRAME, ID_MOVIE_NEXTFRAME, ID_MOVIE_REPEAT};
  // One column per id above: 1 = enabled.
  struct Row {
    const char* state;
    std::function<void()> enter;
    // Holds 1 or 0 for each entry of ids, in the same order.
    std::vector<int> enabled;
  } rows[] = {
      {"no movie", [] {}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"loaded", [&] { Open(); }, {1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1}},
      {"playing",
       [&] {
         f.RouteCommand(ID_MOVIE_PLAYPAUSE);
         ASSERT_TRUE(WaitFor([&] { return Movie().GetStateWord() == MOVIE_PLAYING; }));
       },
       {1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"paused",
       [&] {
         f.RouteCommand(ID_MOVIE_PAUSE);
         ASSERT_TRUE(WaitFor([&] { return Movie().GetStateWord() == MOVIE_PAUSED; }));
       },
       {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      // A seek that interrupted playback: play is offered, nothing else moves.
      {"seeking", [&] { MovieWndTestAccess::Seeking(Movie()) = true; }, {1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"seek pending while the frame shows playing",
       [&] {
         // The forced seeking flag is cleared, then the frame is told it is playing while a seek
         // is issued, so the frame and the movie window disagree. Unlike the plain seeking row,
         // Stop stays enabled here.
         MovieWndTestAccess::Seeking(Movie()) = false;
         f.SetPlayState(PLAY_STATE_PLAYING);
         View().SeekMovie(0, true, true);
       },
       {1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1}},
  };
  // Rows run in order, and each builds on the state the previous row left, so reordering them
  // changes what they test.
  for (const Row& row : rows) {
    row.enter();
    for (std::size_t i = 0; i < std::size(ids); ++i)
      EXPECT_EQ(Enabled(ids[i]), row.enabled[i] == 1) << row.state << ": command " << ids[i];
  }
}

TEST_F(PlayerViewTest, TitleTimeAndStateFollowOpenAndClose) {
  CMainFrame& f = Build();
  Open();
  f.UpdateCommandUI();
  EXPECT_EQ(f.windowTitle().toStdString(), "movie.avi - Quorvix 播放器");
  EXPECT_EQ(f.TimePaneText(), "00:00/00:10");
  EXPECT_FALSE(View().IsLogoShown());
  EXPECT_FALSE(Movie().isHidden());
  // Closing drops the movie name from the title, clears both panes and hides the movie window
  // behind the logo. The frame is then refitted to at least the logo's size.
  View().CloseMovie();
  EXPECT_EQ(f.windowTitle().toStdString(), "Quorvix 播放器");
  EXPECT_EQ(f.TimePaneText(), "");
  EXPECT_EQ(f.StatePaneText(), "");
  EXPECT_TRUE(View().IsLogoShown());
  EXPECT_TRUE(Movie().isHidden());
  const RECT r = f.GetWindowRect();
  EXPECT_GE(r.right - r.left, 400);
  EXPECT_GE(r.bottom - r.top, 320);
}

TEST_F(PlayerViewTest, RewindAndForwardClampAndKeepThePause) {
  Build();
  Open();
  PlayThenPause();
  struct Case {
    int from;
    unsigned command;
    int want;  // -1: the movie's length
  } cases[] = {
      {400, ID_MOVIE_REWIND, 0},
      {2500, ID_MOVIE_REWIND, 1500},
      {2500, ID_MOVIE_FORWARD, 3500},
      {9500, ID_MOVIE_FORWARD, -1},
  };
  for (const Case& c : cases) {
    int pos = c.from;
    Movie().Seek(&pos, true, true, false);
    QCoreApplication::processEvents();
    // Rewind and forward move by one second and clamp at the ends: 400 ends at 0, 2500 moves to
    // 1500 or 3500, and 9500 passes the end and stops at the movie's length.
    ASSERT_TRUE(m_frame->RouteCommand(c.command)) << c.from;
    const int want = c.want < 0 ? Movie().GetLength() : c.want;
    EXPECT_EQ(Movie().GetPosition(), want) << c.from;
    // The frame's stored position must follow the seek too, not only the movie window.
    EXPECT_EQ(m_frame->m_nPosition, want) << c.from;
    // The command must leave the movie paused rather than resume playback.
    EXPECT_NE(Movie().GetStateWord(), MOVIE_PLAYING) << c.from;
  }
}

TEST_F(PlayerViewTest, ArrowKeysStepOneFrameWhilePaused) {
  CMainFrame& f = Build();
  Open();
  PlayThenPause();
  int pos = 1000;
  Movie().Seek(&pos, true, true, false);
  QCoreApplication::processEvents();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  // Commands are enabled by the update, and a disabled action's shortcut does nothing, so the
  // update runs before the keys are sent.
  f.UpdateCommandUI();
  // Right steps one 100 ms frame, from 1000 to 1100. The two Lefts then go to 1000 and 900.
  QTest::keyClick(&View(), Qt::Key_Right);
  EXPECT_EQ(Movie().GetPosition(), 1100);
  f.UpdateCommandUI();
  QTest::keyClick(&View(), Qt::Key_Left);
  QTest::keyClick(&View(), Qt::Key_Left);
  EXPECT_EQ(Movie().GetPosition(), 900);
  EXPECT_EQ(f.m_nPosition, 900);
}

TEST_F(PlayerViewTest, StopWhilePausedReturnsToTheStart) {
  CMainFrame& f = Build();
  Open();
  PlayThenPause();
  int pos = 3000;
  Movie().Seek(&pos, true, true, false);
  QCoreApplication::processEvents();
  // Stop while paused seeks back to 0, and after the next update the state pane shows the stopped
  // text.
  ASSERT_TRUE(f.RouteCommand(ID_MOVIE_STOP));
  EXPECT_EQ(Movie().GetPosition(), 0);
  f.UpdateCommandUI();
  EXPECT_EQ(f.StatePaneText(), "已停止");
}

TEST_F(PlayerViewTest, LargeFileWarningComesBeforeTheOpen) {
  Build();
  struct Case {
    long long size;
    bool warned;
  } cases[] = {{kLargeMovieWarningBytes - 1, false}, {kLargeMovieWarningBytes, true}};
  for (const Case& c : cases) {
    const std::string big = m_dir.File("big.avi");
    ASSERT_TRUE(WriteScreenMovie(big, 10, kFps));
    // A valid ten-frame movie is written first, and only its file size is changed to the tested
    // value.
    std::filesystem::resize_file(big, static_cast<std::uintmax_t>(c.size));  // sparse
    m_messages.Clear();
    View().OpenMovie(big.c_str());
    const auto texts = m_messages.Texts();
    // Only the first recorded message counts. It must be the warning, shown with MB_OK, ahead of
    // anything else the open raises.
    const bool warned = !texts.empty() && texts.front() == "警告: 该文件大于 1GB，可能会播放不正确。";
    EXPECT_EQ(warned, c.warned) << c.size;
    if (warned) EXPECT_EQ(m_messages.Messages().front().flags, MB_OK);
    View().CloseMovie();
    std::filesystem::remove(big);
  }
}

TEST_F(PlayerViewTest, TemporaryMovieIsDeletedExactlyOnce) {
  const std::string a = m_dir.File("temporary.avi");
  const std::string b = m_dir.File("later.avi");
  const std::string c = m_dir.File("third.avi");
  struct Step {
    const char* what;
    std::function<void(CPlayerView&, CMainFrame&)> run;
    bool keepsTemporary = false;  // the temporary movie must still be there afterwards
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"close, then open and close another",
       {{"close", [](CPlayerView& v, CMainFrame&) { v.CloseMovie(); }},
        {"open later", [&](CPlayerView& v, CMainFrame&) { v.OpenMovie(b.c_str()); }},
        {"close later", [](CPlayerView& v, CMainFrame&) { v.CloseMovie(); }}}},
      {"replace twice, then quit",
       {{"replace", [&](CPlayerView& v, CMainFrame&) { v.ReplaceMovie(b); }},
        {"replace again", [&](CPlayerView& v, CMainFrame&) { v.ReplaceMovie(c); }},
        {"quit", [](CPlayerView&, CMainFrame& f) { f.RouteCommand(ID_APP_EXIT); }}}},
      {"quit", {{"quit", [](CPlayerView&, CMainFrame& f) { f.close(); }}}},
      {"reopen the temporary movie itself, then close",
       {{"replace by itself", [&](CPlayerView& v, CMainFrame&) { v.ReplaceMovie(a); }, true},
        {"close", [](CPlayerView& v, CMainFrame&) { v.CloseMovie(); }}}},
      // Another name of the temporary movie is that movie: it is kept while
      // open, and closing removes the command line's name, not the link.
      {"reopen it through a hard link, then close",
       {{"replace by the link",
         [&](CPlayerView& v, CMainFrame&) {
           // b is replaced by a second name for a's file, so replacing by b reopens the temporary
           // movie itself.
           std::filesystem::remove(b);
           std::filesystem::create_hard_link(a, b);
           v.ReplaceMovie(b);
         },
         true},
        {"close", [](CPlayerView& v, CMainFrame&) { v.CloseMovie(); }}}},
      {"reopen it through a symbolic link, then quit",
       {{"replace by the link",
         [&](CPlayerView& v, CMainFrame&) {
           std::filesystem::remove(b);
           std::filesystem::create_symlink(a, b);
           v.ReplaceMovie(b);
         },
         true},
        {"quit", [](CPlayerView&, CMainFrame& f) { f.close(); }}}},
      {"a failed replace",
       {{"replace by a damaged movie",
         [&](CPlayerView& v, CMainFrame&) {
           // c is overwritten with bytes that don't form a valid movie, so the replace fails. The
           // case still expects a to be deleted by its end.
           std::ofstream(c, std::ios::trunc) << "RIFF junk";
           v.ReplaceMovie(c);
         }}}},
  };
  // symlink_status is used so that b counts as existing even as a symbolic link whose target a has
  // been deleted.
  const auto nameExists = [](const std::string& p) {
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
  };
  // Each case rewrites a, b and c as small movies and builds a frame with delete-on-close on. It
  // then opens a as the start-up movie, the only open that makes a movie temporary.
  for (const Case& k : cases) {
    for (const std::string& p : {a, b, c}) {
      std::filesystem::remove(p);
      ASSERT_TRUE(WriteScreenMovie(p, 5, kFps));
    }
    m_config = CPlayerSettings();
    m_config.m_bAutoPlay = FALSE;
    m_config.m_bDeleteOnClose = TRUE;
    CMainFrame& f = Build();
    ASSERT_TRUE(View().OpenStartupMovie(a.c_str())) << k.what;
    bool deleted = false;
    m_messages.Clear();
    for (const Step& s : k.steps) {
      s.run(View(), f);
      // Deletion is noted after every step, so the check holds whichever step removes a.
      const bool gone = !std::filesystem::exists(a);
      if (s.keepsTemporary) EXPECT_FALSE(gone) << k.what << ", " << s.what << ": the open movie was deleted";
      deleted = deleted || gone;
    }
    m_frame.reset();  // destruction after the steps deletes nothing more
    // Once the steps are done, a is gone and both b and c remain. m_bDeleteOnClose also ends
    // cleared in every case.
    EXPECT_TRUE(deleted) << k.what;
    EXPECT_FALSE(std::filesystem::exists(a)) << k.what;
    EXPECT_TRUE(nameExists(b)) << k.what;
    EXPECT_TRUE(nameExists(c)) << k.what;
    EXPECT_FALSE(m_config.m_bDeleteOnClose) << k.what;
  }
}

// Only the start-up open makes a movie temporary: a movie opened any other
// way is never deleted, whatever the delete setting says.
TEST_F(PlayerViewTest, MoviesNotOpenedAtStartUpAreNeverDeleted) {
  const std::string b = m_dir.File("kept.avi");
  ASSERT_TRUE(WriteScreenMovie(b, 5, kFps));
  m_config = CPlayerSettings();
  m_config.m_bAutoPlay = FALSE;
  m_config.m_bDeleteOnClose = TRUE;
  Build();
  // The movie is opened with OpenMovie, not OpenStartupMovie, so with m_bDeleteOnClose set neither
  // closing, replacing nor destroying the frame removes b.
  ASSERT_TRUE(View().OpenMovie(b.c_str()));
  View().CloseMovie();
  View().ReplaceMovie(b);
  m_frame.reset();
  EXPECT_TRUE(std::filesystem::exists(b));
}

TEST_F(PlayerViewTest, RepeatCommandTogglesSettingAndMovieOption) {
  CMainFrame& f = Build();
  ASSERT_TRUE(f.RouteCommand(ID_MOVIE_REPEAT));
  EXPECT_TRUE(m_config.m_bRepeat);
  // Repeat is mirrored into the movie window's options word as well as into m_config.
  EXPECT_TRUE(Movie().GetOptions() & MOVIE_OPT_REPEAT);
  ASSERT_TRUE(f.RouteCommand(ID_MOVIE_REPEAT));
  EXPECT_FALSE(m_config.m_bRepeat);
  EXPECT_FALSE(Movie().GetOptions() & MOVIE_OPT_REPEAT);
  // The settings reach the movie window at the first update.
  EXPECT_EQ(Movie().GetOptions() &
                (MOVIE_OPT_NOTIFY_POSITION | MOVIE_OPT_NOTIFY_STATE | MOVIE_OPT_DRAG_MAIN_WINDOW | MOVIE_OPT_AUTOPLAY),
            MOVIE_OPT_NOTIFY_POSITION | MOVIE_OPT_NOTIFY_STATE | MOVIE_OPT_DRAG_MAIN_WINDOW);
}

// The settings the view hands to the movie window (/R, /ST, /打开, /D, /E,
// /BC) reach its options word and background colour.
TEST_F(PlayerViewTest, SettingsReachTheMovieWindowsOptionsAndBackground) {
  // Only these bits are compared, so any other option bits the view sets don't affect the cases.
  const DWORD mask = MOVIE_OPT_REPEAT | MOVIE_OPT_CLOSE_AT_END | MOVIE_OPT_AUTOPLAY | MOVIE_OPT_HOLD_LAST_FRAME |
                     MOVIE_OPT_DRAG_MAIN_WINDOW | MOVIE_OPT_NO_DBLCLK_MAXIMIZE | MOVIE_OPT_NOTIFY_POSITION |
                     MOVIE_OPT_NOTIFY_STATE;
  // Position and state notices are on in every case.
  const DWORD base = MOVIE_OPT_NOTIFY_POSITION | MOVIE_OPT_NOTIFY_STATE;
  const struct {
    const char* what;
    std::function<void(CPlayerSettings&)> set;
    DWORD options;
    COLORREF background;
  } cases[] = {
      {"defaults", [](CPlayerSettings&) {}, base | MOVIE_OPT_AUTOPLAY | MOVIE_OPT_DRAG_MAIN_WINDOW, RGB(0, 0, 0)},
      {"/R", [](CPlayerSettings& c) { c.m_bRepeat = TRUE; },
       base | MOVIE_OPT_AUTOPLAY | MOVIE_OPT_DRAG_MAIN_WINDOW | MOVIE_OPT_REPEAT, RGB(0, 0, 0)},
      {"/ST", [](CPlayerSettings& c) { c.m_bStayAtEnd = TRUE; },
       base | MOVIE_OPT_AUTOPLAY | MOVIE_OPT_DRAG_MAIN_WINDOW | MOVIE_OPT_HOLD_LAST_FRAME, RGB(0, 0, 0)},
      {"/打开", [](CPlayerSettings& c) { c.m_bAutoPlay = FALSE; }, base | MOVIE_OPT_DRAG_MAIN_WINDOW, RGB(0, 0, 0)},
      {"/D", [](CPlayerSettings& c) { c.m_bClickDrag = FALSE; }, base | MOVIE_OPT_AUTOPLAY, RGB(0, 0, 0)},
      {"/E", [](CPlayerSettings& c) { c.m_bExitAtEnd = TRUE; },
       base | MOVIE_OPT_AUTOPLAY | MOVIE_OPT_DRAG_MAIN_WINDOW | MOVIE_OPT_CLOSE_AT_END, RGB(0, 0, 0)},
      {"/BCRGB(10,20,30)", [](CPlayerSettings& c) { c.m_crBackground = RGB(10, 20, 30); },
       base | MOVIE_OPT_AUTOPLAY | MOVIE_OPT_DRAG_MAIN_WINDOW, RGB(10, 20, 30)},
      {"/R /ST /打开 /D /BCRGB(255,0,128)",
       [](CPlayerSettings& c) {
         c.m_bRepeat = c.m_bStayAtEnd = TRUE;
         c.m_bAutoPlay = c.m_bClickDrag = FALSE;
         c.m_crBackground = RGB(255, 0, 128);
       },
       base | MOVIE_OPT_REPEAT | MOVIE_OPT_HOLD_LAST_FRAME, RGB(255, 0, 128)},
  };
  // Each case starts from default settings, changes only its own fields and rebuilds, so the
  // options and colour come from those settings alone.
  for (const auto& c : cases) {
    m_config = CPlayerSettings();
    c.set(m_config);
    Build();
    EXPECT_EQ(Movie().GetOptions() & mask, c.options) << c.what;
    EXPECT_EQ(Movie().GetBackColour(), c.background) << c.what;
    TearDown();
  }
}

TEST_F(PlayerViewTest, FrameFitsSmallMoviesAndIsClippedToTheWorkAreaForLargeOnes) {
  CMainFrame& f = Build();
  f.show();
  const RECT wa = f.GetWorkArea();
  const int waW = wa.right - wa.left;
  struct Case {
    const char* what;
    int width, height;
    bool sizable;
    bool fullWidth;
  } cases[] = {
      {"small", 480, 360, false, false},
      {"wider than the work area", waW + 200, 100, true, true},
  };
  for (const Case& c : cases) {
    const std::string path = m_dir.File(std::string(c.what) + ".avi");
    ASSERT_TRUE(WriteScreenMovie(path, 3, kFps, c.width, c.height)) << c.what;
    ASSERT_TRUE(View().OpenMovie(path.c_str())) << c.what;
    // Applying the layout at once gives the view its final geometry before any sizes are read.
    f.layout()->setGeometry(f.rect());
    const RECT r = f.GetWindowRect();
    EXPECT_EQ(f.IsSizable(), c.sizable) << c.what;
    // A movie wider than the work area makes the frame sizable and spans it at full width from the
    // work area's left edge. A small movie instead gets a fixed frame whose view is exactly the
    // movie's size.
    if (c.fullWidth) {
      EXPECT_EQ(r.left, wa.left) << c.what;
      EXPECT_EQ(r.right - r.left, waW) << c.what;
    } else {
      // Just large enough: the view's client area is the movie's size.
      EXPECT_EQ(View().width(), c.width) << c.what;
      EXPECT_EQ(View().height(), c.height) << c.what;
    }
    View().CloseMovie();
    // Closing returns to the fixed logo frame in both cases.
    EXPECT_FALSE(f.IsSizable()) << c.what;
  }
}

// The fit decides the size the frame is restored to: opening or closing a
// movie while maximised fits the frame's normal rectangle.
TEST_F(PlayerViewTest, FittingWhileMaximisedDecidesTheRestoredSize) {
  const std::string big = m_dir.File("big.avi");
  ASSERT_TRUE(WriteScreenMovie(big, 3, kFps, 480, 360));
  auto outerSize = [&] {
    const RECT r = m_frame->GetWindowRect();
    return QSize(r.right - r.left, r.bottom - r.top);
  };
  // The sizes a normal frame is fitted to.
  QSize small, large;
  {
    // The first frame only measures the outer sizes a normal frame is fitted to for each movie,
    // for the cases below to compare against.
    CMainFrame& f = Build();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(View().OpenMovie(m_movie.c_str()));
    small = outerSize();
    ASSERT_TRUE(View().OpenMovie(big.c_str()));
    large = outerSize();
    ASSERT_NE(small, large);
    SetAppMainWindow(nullptr);
    m_frame.reset();
  }

  const struct {
    const char* what;
    const std::string* before;
    std::function<void()> whileMaximised;
    const QSize* restored;
  } cases[] = {
      {"a smaller movie opened", &big, [&] { ASSERT_TRUE(View().OpenMovie(m_movie.c_str())); }, &small},
      {"a larger movie opened", &m_movie, [&] { ASSERT_TRUE(View().OpenMovie(big.c_str())); }, &large},
      {"the movie closed", &big, [&] { View().CloseMovie(); }, &small},
  };
  for (const auto& c : cases) {
    CMainFrame& f = Build();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f)) << c.what;
    ASSERT_TRUE(View().OpenMovie(c.before->c_str())) << c.what;
    // The position is set and awaited before maximising, so the restored frame can be checked
    // against it.
    f.move(50, 60);
    ASSERT_TRUE(WaitFor([&] { return f.GetWindowRect().left == 50 && f.GetWindowRect().top == 60; })) << c.what;
    f.ShowMaximized();
    // The test waits until the maximised frame is wider than the large fit, so the two sizes can't
    // be mistaken for each other.
    ASSERT_TRUE(WaitFor([&] { return f.isMaximized() && f.width() > large.width(); })) << c.what;
    // The open or close happens while maximised: the frame must stay maximised and take the fitted
    // size as its normal rectangle.
    c.whileMaximised();
    EXPECT_TRUE(f.isMaximized()) << c.what;
    f.showNormal();
    ASSERT_TRUE(WaitFor([&] { return !f.isMaximized(); })) << c.what;
    // The window system may apply the restored size late, so it is polled before the exact check.
    EXPECT_TRUE(WaitFor([&] { return outerSize() == *c.restored; }, 3)) << c.what;
    EXPECT_EQ(outerSize(), *c.restored) << c.what;
    EXPECT_EQ(f.GetWindowRect().left, 50) << c.what;  // where it was before maximising
    EXPECT_EQ(f.GetWindowRect().top, 60) << c.what;
    EXPECT_FALSE(f.IsSizable()) << c.what;
    SetAppMainWindow(nullptr);
    m_frame.reset();
  }
}

TEST_F(PlayerViewTest, SoundOnlyMovieKeepsTheLogo) {
  Build();
  const std::string path = m_dir.File("sound.avi");
  AviWriter writer;
  const int sound = writer.AddStream(AviStreamSpec::Pcm(1, 8000, 16));
  // One second of 16-bit mono at 8000 Hz is 8000 samples of 2 bytes each; the movie has no video
  // stream.
  const std::vector<BYTE> silence(8000 * 2, 0);  // one second
  writer.AddSound(sound, silence);
  ASSERT_TRUE(writer.Write(path));
  ASSERT_TRUE(View().OpenMovie(path.c_str()));
  // An audio-only movie keeps the movie window hidden and the logo shown, yet the time pane still
  // shows its one-second length.
  EXPECT_TRUE(Movie().IsAudioOnly());
  EXPECT_TRUE(Movie().isHidden());
  EXPECT_TRUE(View().IsLogoShown());
  EXPECT_EQ(m_frame->TimePaneText(), "00:00/00:01");
}
