// The frame's volume commands on an in-memory sound card: the mixer check,
// keys, update rules, the speaker image, the pop-up, and the volume put back
// when the frame goes.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include "engine/AppMainWindow.h"
#include "res/ResourceIds.h"
#include "res/VolumeImages.h"
#include "tests/support/EventLoopTestSupport.h"
#include "tests/support/MixerTestSupport.h"
#include "tests/ui/PlayerTestSupport.h"
#include "ui/CMainFrame.h"
#include "ui/CPlayerSettings.h"
#include "ui/CPlayerView.h"
#include "volume/WYXAudioMixerButton.h"
#include "volume/WYXAudioMixerSlider.h"

namespace {

TEST(SpeakerImages, ChosenByMuteAndTheShareOfTheRange) {
  struct Case {
    bool mute;
    DWORD volume, min, max;
    int want;
  } cases[] = {
      {true, 65535, 0, 65535, 0},  {false, 0, 0, 65535, 0},      // muted, or at the minimum
      {false, 1, 0, 65535, 1},     {false, 16383, 0, 65535, 1},  // below a quarter: one wave
      {false, 16384, 0, 65535, 2}, {false, 49151, 0, 65535, 2}, {false, 49152, 0, 65535, 3},
      {false, 65535, 0, 65535, 3},  // from three quarters: three
      {false, 100, 100, 200, 0},   {false, 200, 100, 200, 3},   {false, 150, 100, 200, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CMainFrame::VolumeImageIndex(c.mute, c.volume, c.min, c.max), c.want) << c.volume << " " << c.mute;
}

TEST(SpeakerImages, FourDrawingsSharpAtEachScale) {
  // Mostly opaque at a point (in 20-unit coordinates) of image i at scale s.
  auto opaque = [](int i, int s, double x, double y) {
    // The pixels are row-major with a side of kVolumeImageSize·s, and alpha is in the top byte. x
    // and y are scaled by s before indexing.
    const std::vector<std::uint32_t> p = RenderVolumeImage(i, s);
    const int side = kVolumeImageSize * s;
    return (p[static_cast<std::size_t>(y * s) * side + static_cast<std::size_t>(x * s)] >> 24) > 0x80;
  };
  for (int s : {1, 2}) {
    for (int i = 0; i < kVolumeImageCount; ++i) {
      // 400·s² is a 20-unit square at scale s.
      EXPECT_EQ(RenderVolumeImage(i, s).size(), static_cast<std::size_t>(400 * s * s));
      // The speaker box at (4, 10) appears in every image, the muted one included.
      EXPECT_TRUE(opaque(i, s, 4.0, 10.0)) << "the speaker box " << i;
      // The waves at radius 3.5, 6 and 8.5 right of the cone.
      EXPECT_EQ(opaque(i, s, 12.5, 10.0), i >= 1) << i << "x" << s;
      // Image i draws i waves, so the second wave appears from image 2 onward.
      EXPECT_EQ(opaque(i, s, 15.0, 10.0), i >= 2) << i << "x" << s;
      // The third wave appears in image 3 only.
      EXPECT_EQ(opaque(i, s, 17.5, 10.0), i >= 3) << i << "x" << s;
    }
    // The strike is red, the speaker dark.
    const std::vector<std::uint32_t> muted = RenderVolumeImage(0, s);
    // The pixel at (8, 9) lies on the strike. A high red byte and a low blue byte make it red.
    const std::uint32_t onStrike = muted[static_cast<std::size_t>(9 * s) * 20 * s + 8 * s];
    EXPECT_GT((onStrike >> 16) & 0xFF, 0x80u);
    EXPECT_LT(onStrike & 0xFF, 0x60u);
  }
  // Index 4, one past the drawings, and scale 0 both give no pixels.
  EXPECT_TRUE(RenderVolumeImage(4, 1).empty());
  EXPECT_TRUE(RenderVolumeImage(0, 0).empty());
}

// The fixture runs each test on one in-memory card.
class FrameVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApp(); }
  // The main-window pointer is cleared before the frame is destroyed. Destroying the frame puts
  // the card's values back and closes it, and only then is the card list emptied.
  void TearDown() override {
    SetAppMainWindow(nullptr);
    m_frame.reset();
    SelectMemoryMixer({});
  }
  // The card is selected before the frame is constructed, so that the frame finds it while
  // loading.
  CMainFrame& Build(MemoryMixerDevice card) {
    SelectMemoryMixer({std::move(card)});
    m_frame = std::make_unique<CMainFrame>(m_config);
    SetAppMainWindow(m_frame.get());
    EXPECT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME));
    return *m_frame;
  }
  // Device 0, one value per channel.
  std::vector<DWORD> Volume() { return MemoryMixerValues(0, kWaveVolumeId); }
  DWORD Mute() { return MemoryMixerValues(0, kWaveMuteId).at(0); }
  // UpdateCommandUI refreshes the action's state before it is read.
  bool Enabled(unsigned id) {
    m_frame->UpdateCommandUI();
    return m_frame->GetCommandAction(id)->isEnabled();
  }

  CPlayerSettings m_config;
  std::unique_ptr<CMainFrame> m_frame;
};

// Each key step here moves the volume by 2622. Down from 30000 gives 27378, and two steps up give
// 32622.
TEST_F(FrameVolumeTest, KeysStepTheVolumeUnmuteAndToggleMute) {
  CMainFrame& f = Build(SoundCard({30000, 30000}, 1));
  EXPECT_TRUE(f.IsVolumeButtonShown());
  EXPECT_EQ(f.m_nVolumeMin, 0u);
  EXPECT_EQ(f.m_nVolumeMax, 65535u);
  EXPECT_EQ(f.m_mixer.m_nStepCount, 25u);
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.UpdateCommandUI();
  QTest::keyClick(f.GetActiveView(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(Volume(), (std::vector<DWORD>{27378, 27378}));
  EXPECT_EQ(Mute(), 0u) << "a step unmutes";
  QTest::keyClick(f.GetActiveView(), Qt::Key_Up, Qt::ControlModifier);
  QTest::keyClick(f.GetActiveView(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(Volume(), (std::vector<DWORD>{32622, 32622}));
  QTest::keyClick(f.GetActiveView(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(Mute(), 1u);
  f.UpdateCommandUI();
  EXPECT_TRUE(f.GetCommandAction(ID_VOLUME_MUTE)->isChecked());
  QTest::keyClick(f.GetActiveView(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(Mute(), 0u);
}

// The card starts at 0 with mute off, so down is disabled and up is enabled.
TEST_F(FrameVolumeTest, EndsOfTheRangeDisableTheirDirection) {
  CMainFrame& f = Build(SoundCard({0, 0}, 0));
  EXPECT_FALSE(Enabled(ID_VOLUME_DOWN));
  EXPECT_TRUE(Enabled(ID_VOLUME_UP));
  SetMemoryMixerValues(0, kWaveVolumeId, {65535, 65535});
  SetMemoryMixerValues(0, kWaveMuteId, {1});
  EXPECT_FALSE(Enabled(ID_VOLUME_UP));
  EXPECT_TRUE(Enabled(ID_VOLUME_DOWN));
  // Up at the maximum still switches the mute off.
  f.OnCommand(ID_VOLUME_UP);
  EXPECT_EQ(Mute(), 0u);
  EXPECT_EQ(Volume(), (std::vector<DWORD>{65535, 65535}));
}

// The card's values are changed behind the frame's back. Eventually waits until the frame's
// idle-time polling shows the new image. {100, 0} gives one wave, so one channel above the minimum
// is enough.
TEST_F(FrameVolumeTest, SpeakerImageFollowsEveryChangeAtIdleTime) {
  CMainFrame& f = Build(SoundCard({65535, 65535}, 0));
  f.UpdateCommandUI();
  EXPECT_EQ(f.VolumeImageShown(), 3);
  EXPECT_FALSE(f.GetCommandAction(ID_VOLUME_SHOW)->icon().isNull());
  struct Step {
    std::vector<DWORD> volume;
    DWORD mute;
    int want;
  } steps[] = {{{65535, 65535}, 1, 0}, {{30000, 20000}, 0, 2}, {{100, 0}, 0, 1}, {{0, 0}, 0, 0}};
  for (const Step& s : steps) {
    // Made by another program: the frame sees it at the next idle time.
    SetMemoryMixerValues(0, kWaveVolumeId, s.volume);
    SetMemoryMixerValues(0, kWaveMuteId, {s.mute});
    EXPECT_TRUE(Eventually([&] { return f.VolumeImageShown() == s.want; }));
  }
  EXPECT_TRUE(f.GetCommandAction(ID_VOLUME_SHOW)->isEnabled()) << "never disabled";
}

// Removing the last control of the last source takes away the mute. The frame then never opens the
// mixer (open count 0) and creates no pop-up.
TEST_F(FrameVolumeTest, WithoutMuteControlThereIsNoPopupAndNoButton) {
  MemoryMixerDevice card = SoundCard();
  card.destinations[0].sources.back().controls.pop_back();  // the mute
  CMainFrame& f = Build(card);
  EXPECT_FALSE(f.m_mixer.IsOpen());
  EXPECT_EQ(f.m_wndVolumeDlg, nullptr);
  EXPECT_FALSE(f.IsVolumeButtonShown());
  EXPECT_FALSE(f.GetCommandAction(ID_VOLUME_SHOW)->isVisible());
  EXPECT_EQ(MemoryMixerOpenCount(), 0);
  EXPECT_FALSE(Enabled(ID_VOLUME_MUTE));
}

// One step down from {20000, 45000}, then mute. After close, each channel reads 45000, mute is
// off, and the mixer is closed.
TEST_F(FrameVolumeTest, DestroyPutsBackWhatWasFound) {
  CMainFrame& f = Build(SoundCard({20000, 45000}, 0));
  f.OnCommand(ID_VOLUME_DOWN);
  f.OnCommand(ID_VOLUME_MUTE);
  EXPECT_EQ(Mute(), 1u);
  f.close();
  EXPECT_EQ(Volume(), (std::vector<DWORD>{45000, 45000}));
  EXPECT_EQ(Mute(), 0u);
  EXPECT_EQ(f.m_wndVolumeDlg, nullptr);
  EXPECT_EQ(MemoryMixerOpenCount(), 0);
}

// The pop-up exists from load onward but stays hidden until the speaker command.
TEST_F(FrameVolumeTest, SpeakerButtonShowsThePopupWhichFollowsTheKeys) {
  CMainFrame& f = Build(SoundCard({16384, 16384}, 0));
  ASSERT_NE(f.m_wndVolumeDlg, nullptr);
  EXPECT_FALSE(f.m_wndVolumeDlg->isVisible()) << "created hidden";
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.GetCommandAction(ID_VOLUME_SHOW)->trigger();
  CVolumeCtrlDlg& dlg = *f.m_wndVolumeDlg;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  const QPoint viewTopLeft = f.GetActiveView()->mapToGlobal(QPoint(0, 0));
  // QRect::right() is inclusive, hence the +1 when aligning with the view's right edge.
  EXPECT_EQ(dlg.frameGeometry().right() + 1, viewTopLeft.x() + f.GetActiveView()->width());
  EXPECT_EQ(dlg.frameGeometry().top(), viewTopLeft.y());
  // The frame's keys work in the pop-up, and its controls follow.
  f.UpdateCommandUI();
  QTest::keyClick(dlg.m_wndVolume, Qt::Key_Up, Qt::ControlModifier);
  // 16384 plus one step of 2622.
  EXPECT_EQ(Volume(), (std::vector<DWORD>{19006, 19006}));
  EXPECT_TRUE(Eventually([&] { return dlg.m_wndVolume->GetMixerPos() == 18432; }));  // 19006 / 2048 = 9 steps
  QTest::keyClick(dlg.m_wndVolume, Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(Eventually([&] { return dlg.m_wndMute->isChecked(); }));
  EXPECT_TRUE(dlg.isVisible());
  // Another window activated: the pop-up goes.
  f.activateWindow();
  EXPECT_TRUE(Eventually([&] { return !dlg.isVisible(); }));
}

// Without a movie every movie key is a disabled command. In the pop-up they
// stay the frame's: Home does not turn the volume up full, End does not
// silence it, Space on the check box does not mute.
TEST_F(FrameVolumeTest, MovieKeysInThePopupNeverReachItsControls) {
  CMainFrame& f = Build(SoundCard({16384, 16384}, 0));
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.GetCommandAction(ID_VOLUME_SHOW)->trigger();
  CVolumeCtrlDlg& dlg = *f.m_wndVolumeDlg;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  f.UpdateCommandUI();
  // Each movie command must be disabled first. Otherwise a key that changed nothing could simply
  // have played the movie.
  for (unsigned id : {ID_MOVIE_BEGIN, ID_MOVIE_END, ID_MOVIE_REWIND, ID_MOVIE_FORWARD, ID_MOVIE_PREVFRAME,
                      ID_MOVIE_NEXTFRAME, ID_MOVIE_PLAYPAUSE})
    ASSERT_FALSE(f.GetCommandAction(id)->isEnabled()) << id;
  const Qt::Key keys[] = {Qt::Key_Home, Qt::Key_End,   Qt::Key_PageUp, Qt::Key_PageDown,
                          Qt::Key_Left, Qt::Key_Right, Qt::Key_Space};
  // The slider and the check box each get focus in turn, and every key is tried on both.
  for (QWidget* pFocus : {static_cast<QWidget*>(dlg.m_wndVolume), static_cast<QWidget*>(dlg.m_wndMute)}) {
    pFocus->setFocus();
    for (Qt::Key key : keys) {
      QTest::keyClick(pFocus, key);
      EXPECT_EQ(Volume(), (std::vector<DWORD>{16384, 16384})) << key << " in " << pFocus->objectName().toStdString();
      EXPECT_EQ(Mute(), 0u) << key << " in " << pFocus->objectName().toStdString();
    }
  }
  // The controls themselves also stay where they were, not only the card's values.
  EXPECT_EQ(dlg.m_wndVolume->GetMixerPos(), 16384);
  EXPECT_FALSE(dlg.m_wndMute->isChecked());
  EXPECT_TRUE(dlg.isVisible());
}

}  // namespace
