#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "audio/WYXAviAudio.h"
#include "engine/AppMainWindow.h"
#include "res/CommandTable.h"
#include "res/ResourceIds.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/MovieTestSupport.h"
#include "tests/ui/PlayerTestSupport.h"
#include "ui/CMainFrame.h"
#include "ui/CPlayerSettings.h"
#include "ui/CPlayerView.h"
#include "ui/CVideoSliderCtrl.h"
#include "ui/CVideoToolBar.h"
#include "ui/ToolbarImages.h"

namespace {

struct Seek {
  int pos;
  bool final;
  bool exact;
  bool operator==(const Seek&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seek& s) {
  return os << "{" << s.pos << (s.final ? ", final" : ", track") << (s.exact ? ", exact}" : "}");
}

void SendMouse(QWidget* pWidget, QEvent::Type type, QPoint pt, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(pt), QPointF(pWidget->mapToGlobal(pt)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(pWidget, &e);
}

class ToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApp(); }
  void TearDown() override {
    SetAppMainWindow(nullptr);
    m_frame.reset();
  }
  CMainFrame& Build() {
    m_frame = std::make_unique<CMainFrame>(m_config);
    SetAppMainWindow(m_frame.get());
    EXPECT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME));
    return *m_frame;
  }
  // A shown, sizable frame of the given client width with a movie length on
  // the slider; seeks are recorded.
  CMainFrame& BuildShown(int width = 480) {
    CMainFrame& f = Build();
    f.SetSizable(true);
    f.resize(width, 320);
    f.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
    // A window with a frame (also the thin one without a caption) is fitted
    // again once the frame is known; the tests want it sizable at this width.
    f.SetSizable(true);
    f.resize(width, 320);
    EXPECT_TRUE(WaitFor([&] { return f.width() == width; }));
    QObject::connect(f.m_wndToolBar, &CVideoToolBar::SeekRequested, [this](int pos, bool final, bool exact) {
      m_seeks.push_back({pos, final, exact});
    });
    return f;
  }
  CVideoSliderCtrl* Slider() { return m_frame->m_wndToolBar->GetSliderCtrl(); }
  // A point on the slider's channel at fraction t of its width.
  QPoint ChannelPoint(double t) {
    const QRect ch = Slider()->GetChannelRect();
    return QPoint(ch.left() + static_cast<int>(t * (ch.width() - 1)), Slider()->height() / 2);
  }

  CPlayerSettings m_config;
  std::unique_ptr<CMainFrame> m_frame;
  std::vector<Seek> m_seeks;
  MessageBoxRecorder m_messages;
};

}  // namespace

TEST_F(ToolbarTest, ItemsFollowTheResourceAndButtonsAreTheCommandActions) {
  CMainFrame& f = Build();
  CVideoToolBar* pBar = f.m_wndToolBar;
  ASSERT_NE(pBar, nullptr);
  const std::vector<unsigned> want = {ID_MOVIE_PLAY,         ID_MOVIE_PAUSE,    ID_MOVIE_STOP,         ID_SEPARATOR,
                                      ID_MOVIE_BEGIN,        ID_MOVIE_REWIND,   ID_MOVIE_FORWARD,      ID_MOVIE_END,
                                      ID_TOOLBAR_SLIDER_SEP, ID_TOOLBAR_SLIDER, ID_TOOLBAR_VOLUME_SEP, ID_VOLUME_SHOW,
                                      ID_TOOLBAR_EXIT_SEP,   ID_APP_EXIT};
  const QList<QAction*> actions = pBar->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(pBar->CommandToIndex(want[i]), static_cast<int>(i)) << want[i];
    EXPECT_EQ(pBar->GetItemAction(want[i]), actions[static_cast<qsizetype>(i)]) << want[i];
  }
  // Buttons share the menu's actions, so one update handler serves both.
  for (unsigned id : {ID_MOVIE_PLAY, ID_MOVIE_PAUSE, ID_MOVIE_STOP, ID_MOVIE_BEGIN, ID_MOVIE_END, ID_VOLUME_SHOW})
    EXPECT_EQ(pBar->GetItemAction(id), f.GetCommandAction(id)) << id;
  struct Tip {
    unsigned id;
    const char* tip;
  } tips[] = {{ID_MOVIE_PLAY, "播放"},  {ID_MOVIE_PAUSE, "暂停"},  {ID_MOVIE_STOP, "停止"},
              {ID_MOVIE_BEGIN, "起始"}, {ID_MOVIE_REWIND, "倒退"}, {ID_MOVIE_FORWARD, "前进"},
              {ID_MOVIE_END, "结束"},   {ID_VOLUME_SHOW, "音量"},  {ID_APP_EXIT, "退出"}};
  for (const Tip& t : tips) EXPECT_EQ(pBar->GetItemAction(t.id)->toolTip().toStdString(), t.tip) << t.id;
  EXPECT_EQ(pBar->GetItemAction(ID_MOVIE_STOP)->statusTip().toStdString(), "停止播放电影");
  // No mixer: volume button and separator hidden.
  EXPECT_TRUE(pBar->IsButtonHidden(ID_VOLUME_SHOW));
  EXPECT_TRUE(pBar->IsButtonHidden(ID_TOOLBAR_VOLUME_SEP));
  // Enable states come from the view's update handlers.
  f.UpdateCommandUI();
  EXPECT_FALSE(pBar->GetItemAction(ID_MOVIE_PLAY)->isEnabled());
  EXPECT_FALSE(pBar->GetItemAction(ID_MOVIE_STOP)->isEnabled());
  // Before a movie the slider is empty.
  EXPECT_EQ(Slider()->minimum(), 0);
  EXPECT_EQ(Slider()->maximum(), 0);
  EXPECT_EQ(Slider()->value(), 0);
  EXPECT_EQ(Slider()->orientation(), Qt::Horizontal);
  EXPECT_EQ(Slider()->tickPosition(), QSlider::NoTicks);
}

TEST_F(ToolbarTest, ExitButtonOnlyWithoutCaptionAndMenu) {
  struct Case {
    BOOL title, menu;
    bool exit;
  } cases[] = {{TRUE, TRUE, false}, {TRUE, FALSE, false}, {FALSE, TRUE, false}, {FALSE, FALSE, true}};
  for (const Case& c : cases) {
    m_config = CPlayerSettings();
    m_config.m_bTitleBar = c.title;
    m_config.m_bMenu = c.menu;
    CMainFrame& f = BuildShown();
    CVideoToolBar* pBar = f.m_wndToolBar;
    EXPECT_EQ(pBar->IsButtonHidden(ID_APP_EXIT), !c.exit) << c.title << c.menu;
    EXPECT_EQ(pBar->IsButtonHidden(ID_TOOLBAR_EXIT_SEP), !c.exit) << c.title << c.menu;
    const QRect slider = Slider()->geometry();
    if (c.exit) {
      // The slider ends where the Exit button's separator begins.
      EXPECT_LE(slider.right(), pBar->GetItemRect(ID_TOOLBAR_EXIT_SEP).left());
      EXPECT_GE(slider.right() + 12, pBar->GetItemRect(ID_TOOLBAR_EXIT_SEP).left());
      EXPECT_GT(pBar->GetItemRect(ID_APP_EXIT).left(), slider.right());
      // The button closes the window; the File menu's Exit stays where it is.
      pBar->GetItemAction(ID_APP_EXIT)->trigger();
      EXPECT_FALSE(f.isVisible());
    } else {
      EXPECT_GE(slider.right() + 12, pBar->contentsRect().right());
      if (c.menu) {
        EXPECT_TRUE(f.GetCommandAction(ID_APP_EXIT)->isVisible());
      }
    }
    TearDown();
  }
}

TEST_F(ToolbarTest, NoToolbarWhenAskedAndTheFrameOnlyStoresTheValues) {
  m_config.m_bToolBar = FALSE;
  CMainFrame& f = Build();
  EXPECT_EQ(f.m_wndToolBar, nullptr);
  EXPECT_EQ(f.findChild<CVideoSliderCtrl*>(), nullptr);
  f.SetMovieLength(5000);
  f.SetMoviePosition(1200);
  f.SetPlayState(PLAY_STATE_PAUSED);
  EXPECT_EQ(f.TimePaneText(), "00:01/00:05");
}

// The slider takes the room between the seek buttons and the volume and Exit
// buttons, its left edge fixed; one pixel of travel stands for
// length / (channel - thumb) milliseconds.
TEST_F(ToolbarTest, SliderFillsTheRoomAndTheThresholdFollowsEveryResize) {
  m_config.m_bTitleBar = FALSE;
  m_config.m_bMenu = FALSE;  // Exit button shown
  CMainFrame& f = BuildShown(420);
  CVideoToolBar* pBar = f.m_wndToolBar;
  f.SetMovieLength(90000);
  auto expectThreshold = [&](const char* when) {
    const int travel = Slider()->GetChannelRect().width() - Slider()->GetThumbRect().width();
    ASSERT_GT(travel, 0) << when;
    EXPECT_FLOAT_EQ(f.GetActiveView()->m_wndMovie.GetNotifyThreshold(), 90000.0f / static_cast<float>(travel)) << when;
  };
  expectThreshold("shown");
  const int left = Slider()->geometry().left();
  EXPECT_GE(left, pBar->GetItemRect(ID_TOOLBAR_SLIDER_SEP).right());
  const int width420 = Slider()->width();
  for (int w : {640, 300, 500}) {
    f.resize(w, 320);
    ASSERT_TRUE(WaitFor([&] { return f.width() == w; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Slider()->geometry().left(), left) << w;
    EXPECT_EQ(Slider()->width() - width420, w - 420) << w;
    expectThreshold("resized");
  }
  // A shown volume button takes its room from the slider.
  const int before = Slider()->width();
  pBar->HideButton(ID_VOLUME_SHOW, false);
  pBar->HideButton(ID_TOOLBAR_VOLUME_SEP, false);
  QCoreApplication::processEvents();
  const int volume = pBar->GetItemRect(ID_VOLUME_SHOW).width() + pBar->GetItemRect(ID_TOOLBAR_VOLUME_SEP).width();
  EXPECT_GT(volume, 0);
  EXPECT_NEAR(before - Slider()->width(), volume, 8);
  EXPECT_LT(Slider()->geometry().right(), pBar->GetItemRect(ID_TOOLBAR_VOLUME_SEP).left() + 1);
  expectThreshold("volume shown");
  // A new length alone updates the threshold too.
  f.SetMovieLength(45000);
  const int travel = Slider()->GetChannelRect().width() - Slider()->GetThumbRect().width();
  EXPECT_FLOAT_EQ(f.GetActiveView()->m_wndMovie.GetNotifyThreshold(), 45000.0f / static_cast<float>(travel));
}

TEST_F(ToolbarTest, FrameMovesTheSliderWithoutSeeking) {
  CMainFrame& f = BuildShown();
  f.SetMovieLength(60000);
  EXPECT_EQ(Slider()->maximum(), 60000);
  QSignalSpy hscroll(Slider(), &CVideoSliderCtrl::HScroll);
  f.SetMoviePosition(12345);
  EXPECT_EQ(Slider()->value(), 12345);
  f.SetMovieLength(-1);  // closed
  EXPECT_EQ(Slider()->maximum(), 0);
  EXPECT_EQ(hscroll.count(), 0);
  EXPECT_TRUE(m_seeks.empty());
  // Nor while the user holds the thumb: it stays under the pointer.
  f.SetMovieLength(60000);
  f.SetMoviePosition(30000);
  const QPoint thumb = Slider()->GetThumbRect().center();
  SendMouse(Slider(), QEvent::MouseButtonPress, thumb, Qt::LeftButton, Qt::LeftButton);
  ASSERT_TRUE(Slider()->isSliderDown());
  f.SetMoviePosition(1000);
  EXPECT_EQ(Slider()->sliderPosition(), 30000);
  EXPECT_EQ(f.m_nPosition, 1000);
  SendMouse(Slider(), QEvent::MouseButtonRelease, thumb, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(m_seeks, (std::vector<Seek>{{30000, true, false}}));
}

TEST(SliderClickPosition, CentresTheThumbUnderThePointerAndClamps) {
  struct Case {
    int min, max;
    QRect thumb, channel;
    int x;
    int want;
  } cases[] = {
      // channel 100 wide from 10, thumb 10 wide: travel 90 pixels.
      {0, 900, QRect(10, 0, 10, 20), QRect(10, 5, 100, 4), 10, 0},  // channel's first pixel
      {0, 900, QRect(10, 0, 10, 20), QRect(10, 5, 100, 4), 15, 0},  // first usable pixel
      {0, 900, QRect(10, 0, 10, 20), QRect(10, 5, 100, 4), 16, 10},
      {0, 900, QRect(10, 0, 10, 20), QRect(10, 5, 100, 4), 60, 450},   // middle
      {0, 900, QRect(10, 0, 10, 20), QRect(10, 5, 100, 4), 105, 900},  // last usable pixel
      {0, 900, QRect(10, 0, 10, 20), QRect(10, 5, 100, 4), 109, 900},  // beyond it: clamped
      {0, 900, QRect(10, 0, 10, 20), QRect(10, 5, 100, 4), 12, 0},     // before it: clamped
      // rounding to nearest, halves away from zero: 9 * 5 / 10 = 4.5
      {0, 9, QRect(0, 0, 10, 20), QRect(0, 5, 20, 4), 10, 5},
      {0, 9, QRect(0, 0, 10, 20), QRect(0, 5, 20, 4), 9, 4},  // 3.6
      // odd thumb: half of 11 truncates to 5
      {100, 200, QRect(0, 0, 11, 20), QRect(0, 5, 111, 4), 55, 150},
      // channel no wider than the thumb: the minimum
      {100, 200, QRect(0, 0, 20, 20), QRect(0, 5, 20, 4), 15, 100},
      // empty range of the player without a movie
      {0, 0, QRect(0, 0, 10, 20), QRect(0, 5, 100, 4), 70, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CVideoSliderCtrl::ClickPosition(c.min, c.max, c.thumb, c.channel, c.x), c.want)
        << c.min << ".." << c.max << " x=" << c.x;
}

// Presses on the real slider: the channel's far ends give min and max, and a
// click goes on as a drag without a second press.
TEST_F(ToolbarTest, ClickPutsTheThumbUnderThePointerAndDragsOn) {
  CMainFrame& f = BuildShown();
  f.SetMovieLength(10000);
  struct Case {
    double at;
  } cases[] = {{0.0}, {1.0}, {0.3}, {0.8}};
  for (const Case& c : cases) {
    f.SetMoviePosition(c.at < 0.5 ? 10000 : 0);  // thumb away from the pointer
    m_seeks.clear();
    const QPoint pt = ChannelPoint(c.at);
    const int want =
        CVideoSliderCtrl::ClickPosition(0, 10000, Slider()->GetThumbRect(), Slider()->GetChannelRect(), pt.x());
    SendMouse(Slider(), QEvent::MouseButtonPress, pt, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(Slider()->value(), want) << c.at;
    if (c.at == 0.0) {
      EXPECT_EQ(want, 0);
    }
    if (c.at == 1.0) {
      EXPECT_EQ(want, 10000);
    }
    EXPECT_TRUE(Slider()->m_bClickPositioned);
    EXPECT_TRUE(Slider()->isSliderDown()) << c.at;  // dragging without a second press
    EXPECT_TRUE(Slider()->GetThumbRect().contains(QPoint(pt.x(), Slider()->GetThumbRect().center().y()))) << c.at;
    // Drag: moves, then one final seek; only the first carries the click.
    const int dir = c.at < 0.5 ? 1 : -1;
    const QPoint p1 = pt + QPoint(dir * 20, 0), p2 = pt + QPoint(dir * 40, 0);
    SendMouse(Slider(), QEvent::MouseMove, p1, Qt::NoButton, Qt::LeftButton);
    const int pos1 = Slider()->sliderPosition();
    SendMouse(Slider(), QEvent::MouseMove, p2, Qt::NoButton, Qt::LeftButton);
    const int pos2 = Slider()->sliderPosition();
    SendMouse(Slider(), QEvent::MouseButtonRelease, p2, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(m_seeks, (std::vector<Seek>{{pos1, false, true}, {pos2, false, false}, {pos2, true, false}})) << c.at;
    EXPECT_NE(pos1, want);
    EXPECT_FALSE(Slider()->m_bClickPositioned);
  }
}

TEST_F(ToolbarTest, PressOnTheThumbDragsItFromWhereItIs) {
  CMainFrame& f = BuildShown();
  f.SetMovieLength(10000);
  f.SetMoviePosition(5000);
  Slider()->m_bClickPositioned = true;  // left over from nowhere: the press clears it
  const QRect thumb = Slider()->GetThumbRect();
  const QPoint pt(thumb.left() + 1, thumb.center().y());  // off the thumb's centre
  SendMouse(Slider(), QEvent::MouseButtonPress, pt, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(Slider()->value(), 5000);
  EXPECT_FALSE(Slider()->m_bClickPositioned);
  EXPECT_TRUE(m_seeks.empty());
  SendMouse(Slider(), QEvent::MouseMove, pt + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
  const int pos = Slider()->sliderPosition();
  EXPECT_GT(pos, 5000);
  // The thumb moved by the pointer's move, not to the pointer.
  EXPECT_EQ(Slider()->GetThumbRect().left(), thumb.left() + 30);
  SendMouse(Slider(), QEvent::MouseButtonRelease, pt + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(m_seeks, (std::vector<Seek>{{pos, false, false}, {pos, true, false}}));
}

TEST_F(ToolbarTest, WheelStepEndsInOneFinalSeekWhereTheThumbStands) {
  CMainFrame& f = BuildShown();
  f.SetMovieLength(10000);
  f.SetMoviePosition(5000);
  const QPoint pt = ChannelPoint(0.5);
  QWheelEvent wheel(QPointF(pt), QPointF(Slider()->mapToGlobal(pt)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Slider(), &wheel);
  ASSERT_NE(Slider()->value(), 5000);
  EXPECT_EQ(m_seeks, (std::vector<Seek>{{Slider()->value(), true, false}}));
}

// The slider never keeps the focus, so the frame's keys work after it was used.
TEST_F(ToolbarTest, FocusGoesBackToTheMainWindowSoSpaceStillToggles) {
  TempDir dir;
  const std::string movie = dir.File("movie.avi");
  ASSERT_TRUE(WriteScreenMovie(movie, 100, 10));
  m_config.m_bAutoPlay = FALSE;
  CMainFrame& f = BuildShown();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  ASSERT_TRUE(f.GetActiveView()->OpenMovie(movie.c_str()));
  WYXScrollMovieWnd& m = f.GetActiveView()->m_wndMovie;
  ASSERT_TRUE(WaitFor([&] { return m.GetStateWord() == MOVIE_LOADED; }));
  QTest::mouseClick(Slider(), Qt::LeftButton, Qt::NoModifier, ChannelPoint(0.5));
  EXPECT_FALSE(Slider()->hasFocus());
  Slider()->setFocus();  // however it would get there
  EXPECT_FALSE(Slider()->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), &f);
  f.UpdateCommandUI();  // the idle-time run the event loop would make
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(WaitFor([&] { return m.GetStateWord() == MOVIE_PLAYING; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(WaitFor([&] { return m.GetStateWord() == MOVIE_PAUSED; }));
}

// Dragging the thumb while a movie with sound plays: the picture follows the
// thumb, and after the release playback goes on from there with the sound.
TEST_F(ToolbarTest, DragDuringPlaybackWithSoundResumesInStep) {
  moviefixtures::TempMovie movie("toolbar-sound");
  moviefixtures::MovieSpec spec;
  spec.rate = 10;
  spec.frames = 200;  // 20 s
  spec.soundMs = 20000;
  ASSERT_TRUE(moviefixtures::WriteMovie(movie.str(), spec));
  m_config.m_bAutoPlay = FALSE;
  CMainFrame& f = BuildShown();
  ASSERT_TRUE(f.GetActiveView()->OpenMovie(movie.c_str()));
  WYXScrollMovieWnd& m = f.GetActiveView()->m_wndMovie;
  ASSERT_TRUE(WaitFor([&] { return m.GetStateWord() == MOVIE_LOADED; }));
  ASSERT_NE(m.GetAudio(), nullptr);
  f.RouteCommand(ID_MOVIE_PLAYPAUSE);
  ASSERT_TRUE(WaitFor([&] {
    return m.GetStateWord() == MOVIE_PLAYING && m.GetAudio()->m_bStarted.load() && m.GetAudio()->GetPosition() >= 0;
  }));

  const QPoint a = ChannelPoint(0.25), b = ChannelPoint(0.5), c = ChannelPoint(0.75);
  SendMouse(Slider(), QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
  for (QPoint p : {b, c}) {
    SendMouse(Slider(), QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    const int want = Slider()->sliderPosition();
    // The picture shows the frame at the thumb while the movie waits.
    EXPECT_TRUE(WaitFor([&] { return std::abs(m.GetPosition() - want) < 100; })) << m.GetPosition() << " " << want;
    EXPECT_NE(m.GetStateWord(), MOVIE_PLAYING);
  }
  const int release = Slider()->sliderPosition();
  SendMouse(Slider(), QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(WaitFor([&] {
    return m.GetStateWord() == MOVIE_PLAYING && m.GetAudio()->m_bStarted.load() && m.GetAudio()->GetPosition() >= 0;
  }));
  ASSERT_TRUE(WaitFor([&] { return m.GetPosition() > release + 200; }));
  // Picture and sound go on together from the release point.
  const int picture = m.GetPosition();
  const int sound = m.GetAudio()->GetPosition();
  EXPECT_GE(picture, release);
  EXPECT_LT(picture, release + 5000);
  EXPECT_LT(std::abs(sound - picture), 300) << "sound " << sound << " picture " << picture;
  f.RouteCommand(ID_MOVIE_STOP);
}

TEST(ToolbarImages, EveryButtonHasASharpImageAtBothScales) {
  TestApp();
  for (int image = 0; image < kToolbarImageCount; ++image) {
    const QIcon icon = ToolbarImageIcon(image);
    for (qreal dpr : {1.0, 2.0}) {
      const QPixmap pm = icon.pixmap(QSize(kToolbarButtonSize, kToolbarButtonSize), dpr);
      EXPECT_EQ(pm.width(), static_cast<int>(kToolbarButtonSize * dpr)) << image << " " << dpr;
      // Drawn at the pixel size, not scaled: the 2x image has pixels of its
      // own, and every image but the slider's blank place shows something.
      const QImage img = pm.toImage();
      int inked = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) inked += qAlpha(img.pixel(x, y)) > 128;
      if (image == 7) {
        EXPECT_EQ(inked, 0);
      } else {
        EXPECT_GT(inked, static_cast<int>(8 * dpr * dpr)) << image << " " << dpr;
      }
    }
    // Disabled buttons are grey.
    const QImage off = icon.pixmap(QSize(20, 20), 1.0, QIcon::Disabled).toImage();
    for (int y = 0; y < off.height(); ++y)
      for (int x = 0; x < off.width(); ++x)
        if (qAlpha(off.pixel(x, y)) == 255) {
          EXPECT_EQ(qRed(off.pixel(x, y)), qBlue(off.pixel(x, y))) << image;
        }
  }
}
