/*
 * Checks the main frame built from the IDR_MAINFRAME resources: first the static text helpers
 * behind the two status panes, then, through the MainFrameTest fixture, its menus, enable states,
 * accelerators, status bar and window geometry. Each fixture test builds a CMainFrame from
 * m_config, registers it as the app's main window and loads the frame, and TearDown undoes both.
 * Tests that loop over settings call TearDown themselves before the next Build, so each case
 * starts from a fresh frame. Enable and check states are read only after UpdateCommandUI has run.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

#include "engine/AppMainWindow.h"
#include "res/CommandTable.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/MixerTestSupport.h"
#include "tests/ui/PlayerTestSupport.h"
#include "ui/CMainFrame.h"
#include "ui/CPlayerSettings.h"
#include "ui/CPlayerView.h"

namespace {

// Texts of a menu's entries; separators as "-", submenus as "name>".
std::vector<std::string> EntryTexts(QMenu* pMenu) {
  // Actions are read in menu order, so a whole menu layout can be compared with one EXPECT_EQ; a
  // submenu is shown only by its own entry, and its entries are not descended into.
  std::vector<std::string> out;
  for (QAction* a : pMenu->actions()) {
    if (a->isSeparator())
      out.push_back("-");
    else if (a->menu())
      out.push_back(a->text().toStdString() + ">");
    else
      out.push_back(a->text().toStdString());
  }
  return out;
}

}  // namespace

// TimeText takes milliseconds, and a negative length means no movie, giving an empty text whatever
// the position. 61500 ms is 1 min 1.5 s, shown as 01:01 because the half second is dropped.
// 4500000 ms is 75 minutes, kept as 75:00 rather than carried into an hours field.
TEST(StatusPanes, TimeTextHasMinutesAndSecondsOnly) {
  struct Case {
    int position, length;
    const char* want;
  } cases[] = {
      {61500, 3600000, "01:01/60:00"},
      {0, -1, ""},  // no movie
      {5000, -1, ""},
      {0, 4500000, "00:00/75:00"},    // no hours field
      {59999, 60000, "00:59/01:00"},  // seconds truncate
      {0, 0, "00:00/00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(CMainFrame::TimeText(c.position, c.length), c.want) << c.position;
}

// PlayStateText gives each PLAY_STATE_ value its pane text; the values 6 and -1 get an empty text,
// the same as PLAY_STATE_NONE.
TEST(StatusPanes, StateTexts) {
  struct Case {
    int state;
    const char* want;
  } cases[] = {
      {PLAY_STATE_NONE, ""},
      {PLAY_STATE_OPENING, "正在打开..."},
      {PLAY_STATE_STOPPED, "已停止"},
      {PLAY_STATE_PAUSED, "已暂停"},
      {PLAY_STATE_PLAYING, "正在播放"},
      {PLAY_STATE_SEEKING, "正在搜索"},
      {6, ""},
      {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CMainFrame::PlayStateText(c.state), c.want) << c.state;
}

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApp(); }

  // The frame is built from m_config, so a test must change the settings before calling this. The
  // frame also writes back into m_config: commands such as repeat change its fields, which the
  // tests read.
  CMainFrame& Build() {
    m_frame = std::make_unique<CMainFrame>(m_config);
    SetAppMainWindow(m_frame.get());
    EXPECT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME));
    return *m_frame;
  }
  void TearDown() override {
    // The frame is unregistered before it is destroyed, so no pointer to a deleted frame stays
    // registered as the main window.
    SetAppMainWindow(nullptr);
    m_frame.reset();
  }
  // Panes are the status bar's direct child labels in creation order: index 0 is the state pane
  // and 1 the time pane. Returns null when there are fewer labels, which is why callers ASSERT_NE
  // before using the result.
  QLabel* Pane(int index) {
    const auto labels = m_frame->statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return index < labels.size() ? labels[index] : nullptr;
  }

  CPlayerSettings m_config;
  std::unique_ptr<CMainFrame> m_frame;
  MessageBoxRecorder m_messages;
};

TEST_F(MainFrameTest, EmptyPlayerShowsTitleLogoAndOnlyOpenRepeatAndExit) {
  CMainFrame& f = Build();
  f.UpdateCommandUI();
  EXPECT_EQ(f.windowTitle().toStdString(), "Quorvix 播放器");
  EXPECT_TRUE(f.GetActiveView()->IsLogoShown());
  // Full screen and always on top need no movie.
  const std::set<unsigned> enabled = {ID_FILE_OPEN, ID_MOVIE_REPEAT, ID_APP_EXIT, ID_VIEW_FULLSCREEN,
                                      ID_VIEW_ALWAYSONTOP};
  // Every plain item of the menu resource is checked and other kinds are skipped, so a command
  // later added to the resource is covered too. Only the ids in enabled may be on while no movie
  // is open.
  for (const MenuResItem& item : LoadMenuResource(IDR_MAINFRAME)) {
    if (item.kind != MenuResItem::Item) continue;
    EXPECT_EQ(f.GetCommandAction(item.id)->isEnabled(), enabled.count(item.id) == 1) << item.id;
  }
  // Panes: empty state and time; their first texts sized them.
  ASSERT_NE(Pane(0), nullptr);
  ASSERT_NE(Pane(1), nullptr);
  EXPECT_EQ(Pane(0)->text(), "");
  EXPECT_EQ(Pane(1)->text(), "");
  // The time pane was sized from its first text, so its minimum width must hold a full time with
  // one character's margin on each side.
  EXPECT_GE(Pane(1)->minimumWidth(), Pane(1)->fontMetrics().horizontalAdvance("X00:00/00:00X"));
  // The frame hugs the logo: at least 400 x 320, no sizing border.
  const RECT r = f.GetWindowRect();
  // With only the logo the frame's outer size is 400 x 320. Equal minimum and maximum sizes are
  // what keep the frame from being resized.
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 320);
  EXPECT_FALSE(f.IsSizable());
  EXPECT_EQ(f.minimumSize(), f.maximumSize());
}

TEST_F(MainFrameTest, MenuFollowsTheResourceAndTheSettings) {
  struct Case {
    BOOL alwaysOnTop;
    bool hasTopmostEntry;
  } cases[] = {{FALSE, false}, {TRUE, true}};
  for (const Case& c : cases) {
    // Settings are reset for each case, so only m_bAlwaysOnTop differs between the two frames.
    // Build reads it when it creates the menus.
    m_config = CPlayerSettings();
    m_config.m_bAlwaysOnTop = c.alwaysOnTop;
    CMainFrame& f = Build();
    const QList<QAction*> top = f.menuBar()->actions();
    // There are three top-level menus, and top[1] is the play menu. Only that menu's entries are
    // compared, not its title.
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->text(), "文件(&F)");
    EXPECT_EQ(top[2]->text(), "帮助(&H)");
    EXPECT_EQ(EntryTexts(top[0]->menu()),
              (std::vector<std::string>{"打开(&O)...\tCtrl+O", "关闭(&C)", "-", "退出(&X)", "-", "复制画面(&P)\tCtrl+C",
                                        "保存画面(&S)...\tCtrl+Shift+S"}));
    std::vector<std::string> play = {
        "播放/暂停(&P)\tSpace", "停止(&S)\tCtrl+S", "-", "起始(&B)\tHome",        "倒退(&R)\tPage Up",
        "前进(&F)\tPage Down",  "结尾(&E)\tEnd",    "-", "全屏幕(&U)\tAlt+Enter", "重复(&T)\tCtrl+R"};
    // The top-most entry, when allowed, goes after Repeat and before the volume submenu.
    if (c.hasTopmostEntry) play.push_back("总在最前页(&A)\tCtrl+A");
    play.insert(play.end(), {"-", "音量(&V)>", "-", "加快(&I)\t]", "减慢(&L)\t[", "正常速度(&N)\tBackspace"});
    EXPECT_EQ(EntryTexts(top[1]->menu()), play);
    // The volume submenu stays disabled while there is no mixer.
    f.UpdateCommandUI();
    const QList<QAction*> playEntries = top[1]->menu()->actions();
    // From the expected list, the volume entry is the play menu's only entry that carries a
    // submenu.
    const auto volume = std::find_if(playEntries.begin(), playEntries.end(), [](QAction* a) { return a->menu(); });
    ASSERT_NE(volume, playEntries.end());
    EXPECT_FALSE((*volume)->isEnabled());
    // Pointing at an entry shows its prompt in the status bar.
    f.GetCommandAction(ID_FILE_OPEN)->showStatusText(f.menuBar());
    EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), "打开一个电影文件");
    f.GetCommandAction(ID_APP_ABOUT)->showStatusText(f.menuBar());
    EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), "显示程序信息");
    // The registration and the frame are cleared before the next case rebuilds.
    TearDown();
  }
}

TEST_F(MainFrameTest, ContextMenuLacksTopmostEntryUnlessAllowed) {
  for (BOOL allowed : {FALSE, TRUE}) {
    m_config = CPlayerSettings();
    m_config.m_bAlwaysOnTop = allowed;
    CMainFrame& f = Build();
    // BuildContextMenu returns a new menu, which the unique_ptr owns. It is reset before TearDown
    // so the menu is gone before the frame that built it.
    std::unique_ptr<QMenu> menu(f.GetActiveView()->BuildContextMenu());
    ASSERT_TRUE(menu);
    std::vector<std::string> want = {
        "播放/暂停(&P)\tSpace", "停止(&S)\tCtrl+S", "-", "起始(&B)\tHome",        "倒退(&R)\tPage Up",
        "前进(&F)\tPage Down",  "结尾(&E)\tEnd",    "-", "全屏幕(&U)\tAlt+Enter", "重复(&T)\tCtrl+R"};
    if (allowed) want.push_back("总在最前页(&A)\tCtrl+A");
    // What the player has beyond the original follows the Exit entry.
    want.insert(want.end(), {"-", "音量(&V)>", "-", "退出(&X)", "-", "加快(&I)\t]", "减慢(&L)\t[",
                             "正常速度(&N)\tBackspace", "-", "复制画面(&P)\tCtrl+C", "保存画面(&S)...\tCtrl+Shift+S"});
    EXPECT_EQ(EntryTexts(menu.get()), want) << allowed;
    menu.reset();
    TearDown();
  }
}

// The volume submenu goes grey as a whole while no mixer is open, in the menu
// bar and in the context menu alike (with or without a menu bar).
TEST_F(MainFrameTest, VolumeSubmenuIsGreyUntilAMixerIsOpen) {
  // The volume entry is matched by both its submenu and its text.
  auto volumeEntry = [](QMenu* pMenu) -> QAction* {
    for (QAction* a : pMenu->actions())
      if (a->menu() && a->text() == "音量(&V)") return a;
    return nullptr;
  };
  for (BOOL menuBar : {TRUE, FALSE}) {
    for (bool open : {false, true}) {
      // A sound card with the volume half way, or none at all.
      SelectMemoryMixer(open ? std::vector<MemoryMixerDevice>{SoundCard()} : std::vector<MemoryMixerDevice>{});
      m_config = CPlayerSettings();
      m_config.m_bMenu = menuBar;
      CMainFrame& f = Build();
      EXPECT_EQ(f.m_mixer.IsOpen(), open);
      std::unique_ptr<QMenu> context(f.GetActiveView()->BuildContextMenu());
      ASSERT_TRUE(context);
      QAction* pContextEntry = volumeEntry(context.get());
      ASSERT_NE(pContextEntry, nullptr);
      QAction* pBarEntry = nullptr;
      if (menuBar) {
        const QList<QAction*> top = f.menuBar()->actions();
        ASSERT_EQ(top.size(), 3);
        pBarEntry = volumeEntry(top[1]->menu());
        ASSERT_NE(pBarEntry, nullptr);
      }
      f.UpdateCommandUI();
      // Emitting aboutToShow runs whatever the context menu does just before a real popup appears.
      emit context->aboutToShow();
      EXPECT_EQ(pContextEntry->isEnabled(), open) << menuBar << open;
      if (pBarEntry) EXPECT_EQ(pBarEntry->isEnabled(), open) << open;
      for (unsigned id : {ID_VOLUME_UP, ID_VOLUME_DOWN, ID_VOLUME_MUTE})
        EXPECT_EQ(f.GetCommandAction(id)->isEnabled(), open) << id << " " << open;
      context.reset();
      TearDown();
    }
  }
  // The mixer list is emptied again so later tests start without a sound card.
  SelectMemoryMixer({});
}

TEST_F(MainFrameTest, KeysReachTheirCommandsAlsoWithoutMenuBar) {
  for (BOOL menu : {TRUE, FALSE}) {
    m_config = CPlayerSettings();
    m_config.m_bMenu = menu;
    CMainFrame& f = Build();
    // menuWidget is null exactly when the menu bar is turned off.
    EXPECT_EQ(f.menuWidget() != nullptr, menu != FALSE);
    f.show();
    f.activateWindow();
    // Shortcuts reach only an active window, so the frame is shown and the test waits until it is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.UpdateCommandUI();
    // Ctrl+R reaches the repeat command and toggles it both ways, even when there is no menu bar
    // to hold the action.
    QTest::keyClick(f.GetActiveView(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(m_config.m_bRepeat);
    f.UpdateCommandUI();
    EXPECT_TRUE(f.GetCommandAction(ID_MOVIE_REPEAT)->isChecked());
    QTest::keyClick(f.GetActiveView(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(m_config.m_bRepeat);
    // Every accelerator is bound to its command's action.
    for (const AccelResItem& a : LoadAccelResource(IDR_MAINFRAME))
      EXPECT_TRUE(f.GetCommandAction(a.id)->shortcuts().contains(
          QKeySequence(QString::fromLatin1(a.key), QKeySequence::PortableText)))
          << a.key;
    TearDown();
  }
}

TEST_F(MainFrameTest, ExitClosesLikeTheCloseButtonAndNoStatusBarWhenAsked) {
  m_config.m_bStatusBar = FALSE;
  CMainFrame& f = Build();
  // With m_bStatusBar off no status bar exists. findChild is used here because statusBar() would
  // create one.
  EXPECT_EQ(f.findChild<QStatusBar*>(), nullptr);
  f.SetPlayState(PLAY_STATE_PLAYING);  // panes absent: only stored
  EXPECT_EQ(f.StatePaneText(), "正在播放");
  f.show();
  // RouteCommand returns true when a handler took the command; Exit hides the frame as closing it
  // would.
  EXPECT_TRUE(f.RouteCommand(ID_APP_EXIT));
  EXPECT_FALSE(f.isVisible());
}

TEST_F(MainFrameTest, SetPlayStateUpdatesPanesAtOnce) {
  CMainFrame& f = Build();
  f.SetMovieLength(3600000);
  f.SetMoviePosition(61500);
  // Length and position are only stored; SetPlayState then rewrites both panes, showing 61500 of
  // 3600000 ms as 01:01/60:00.
  f.SetPlayState(PLAY_STATE_PAUSED);
  EXPECT_EQ(Pane(0)->text(), "已暂停");
  EXPECT_EQ(Pane(1)->text(), "01:01/60:00");
}

TEST_F(MainFrameTest, WindowIsNotTrackedBelowMinimumAndOuterRectangleIsApplied) {
  CMainFrame& f = Build();
  f.SetSizable(true);
  // A 100 x 50 rectangle is below the minimum, so the frame keeps the top-left corner and grows to
  // 200 x 150.
  f.SetWindowRect(RECT{10, 20, 10 + 100, 20 + 50});
  const RECT r = f.GetWindowRect();
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 150);
  // 640 x 480 is above the minimum, so it is applied exactly as the outer size.
  f.SetWindowRect(RECT{10, 10, 650, 490});
  const RECT s = f.GetWindowRect();
  EXPECT_EQ(s.right - s.left, 640);
  EXPECT_EQ(s.bottom - s.top, 480);
}
