// The mixer-bound slider and check box, and the volume pop-up that holds
// them, on an in-memory sound card.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "platform/mixer/MemoryMixer.h"
#include "tests/support/EventLoopTestSupport.h"
#include "tests/support/MixerTestSupport.h"
#include "volume/CVolumeCtrlDlg.h"
#include "volume/WYXAudioMixerButton.h"
#include "volume/WYXAudioMixerSlider.h"

namespace {

// Builds the one QApplication of the test process on the first call and returns the same one
// afterwards. argc and argv are static because QApplication keeps references to them, so they must
// live as long as the application.
QApplication* App() {
  static int argc = 1;
  static char name[] = "volume_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Every test first makes sure the application exists, since Qt needs it before any widget is
// built. The helpers bind controls on the speakers destination. The modes seen below are 0 left
// channel, 1 right channel, 2 both channels as one volume, and 3 balance.
class MixerControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }

  // The slider is bound to the given source and control type on the speakers destination. A source
  // missing from that destination falls back to the destination's own control, as
  // LineWithoutTheSourceFallsBackToItsDestination shows.
  bool InitSlider(WYXAudioMixerSlider& s, int mode, DWORD src = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                  DWORD type = MIXERCONTROL_CONTROLTYPE_VOLUME) {
    return s.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, src, type, mode, 0, MIXER_ANY_LINE);
  }
  // item picks one entry of a control that holds several values, such as the three-entry MUX in
  // CheckBoxRefusals. Single-valued controls use item 0.
  bool InitButton(WYXAudioMixerButton& b, DWORD type = MIXERCONTROL_CONTROLTYPE_MUTE, int item = 0) {
    return b.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, type, item, 0);
  }
};

// 65536 mixer values over 32 slider positions give 2048 per position. 16384 / 2048 = 8 positions
// above the quiet end. A vertical slider is inverted, so its value is 32 - 8 = 24, and a
// horizontal one shows 8.
TEST_F(MixerControlsTest, VerticalSliderDividesTheRangeIntoItsStepsLoudAtTheTop) {
  SelectMemoryMixer({SoundCard({16384, 16384})});
  WYXAudioMixerSlider s(Qt::Vertical);
  ASSERT_TRUE(InitSlider(s, 2));
  EXPECT_TRUE(s.isEnabled());
  // The count is maximum - minimum + 1, which is 65535 - 0 + 1 here.
  EXPECT_EQ(s.m_nValueCount, 65536);
  EXPECT_EQ(s.m_nDivisor, 2048);
  EXPECT_EQ(s.m_nSliderMax, 32);
  EXPECT_EQ(s.minimum(), 0);
  EXPECT_EQ(s.maximum(), 32);
  EXPECT_EQ(s.value(), 24) << "eight steps above the bottom";
  EXPECT_EQ(s.GetMixerPos(), 16384);
  EXPECT_TRUE(s.invertedAppearance()) << "position 0 is at the top";

  WYXAudioMixerSlider h(Qt::Horizontal);
  ASSERT_TRUE(InitSlider(h, 2));
  EXPECT_EQ(h.value(), 8);
  EXPECT_EQ(h.GetMixerPos(), 16384);
}

TEST_F(MixerControlsTest, StepsAndRangeEdgeCases) {
  struct Case {
    DWORD max, steps;
    int valueCount, divisor, sliderMax;
  } cases[] = {
      {65535, 32, 65536, 2048, 32},
      {65535, 0, 65536, 1, 0},     // no steps: one unit each
      {10, 100, 11, 1, 100},       // more steps than values
      {0xFFFFFFFF, 64, 1, 1, 64},  // the whole range wraps to a count of 0, taken as 1
  };
  // Each case starts from a fresh card and edits only its wave volume control before
  // SelectMemoryMixer takes the card. Edits made after that call would not be part of the selected
  // card.
  for (const Case& c : cases) {
    MemoryMixerDevice card = SoundCard({0, 0});
    // The wave output is the last source of destination 0, and its volume is that source's first
    // control.
    MemoryMixerControl& volume = card.destinations[0].sources.back().controls[0];
    volume.maximum = c.max;
    volume.steps = c.steps;
    SelectMemoryMixer({card});
    WYXAudioMixerSlider s(Qt::Horizontal);
    ASSERT_TRUE(InitSlider(s, 2)) << c.max;
    EXPECT_EQ(s.m_nValueCount, c.valueCount) << c.max;
    EXPECT_EQ(s.m_nDivisor, c.divisor) << c.max;
    EXPECT_EQ(s.m_nSliderMax, c.sliderMax) << c.max;
  }
}

// The balance is the quieter channel's shortfall against the louder one, signed towards the louder
// side. For 30000 and 60000 it is +0.5. Moving to 40000 sets the louder channel to 40000 and the
// quieter one to 40000 * (1 - 0.5) = 20000. Equal channels have balance 0 and both take the new
// value.
TEST_F(MixerControlsTest, VolumeModeKeepsTheBalance) {
  struct Case {
    DWORD left, right;
    float balance;
    int move;
    DWORD wantLeft, wantRight;
  } cases[] = {
      {30000, 60000, 0.5f, 40000, 20000, 40000},
      {60000, 30000, -0.5f, 40000, 40000, 20000},
      {20000, 20000, 0.0f, 10000, 10000, 10000},
  };
  for (const Case& c : cases) {
    SelectMemoryMixer({SoundCard({c.left, c.right})});
    WYXAudioMixerSlider s(Qt::Vertical);
    ASSERT_TRUE(InitSlider(s, 2));
    EXPECT_FLOAT_EQ(s.m_fBalance, c.balance);
    // ApplyToMixer takes a value in mixer units, not a slider position.
    s.ApplyToMixer(c.move);
    EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), (std::vector<DWORD>{c.wantLeft, c.wantRight})) << c.left;
  }
}

// Left (mode 0) and right (mode 1) sliders on the same line each write only their own channel. The
// balance slider (mode 3) starts centred at 16 of 32 because both channels are equal.
TEST_F(MixerControlsTest, ChannelAndBalanceModes) {
  SelectMemoryMixer({SoundCard({40000, 40000})});
  WYXAudioMixerSlider left(Qt::Horizontal), right(Qt::Horizontal), balance(Qt::Horizontal);
  ASSERT_TRUE(InitSlider(left, 0));
  ASSERT_TRUE(InitSlider(right, 1));
  ASSERT_TRUE(InitSlider(balance, 3));
  EXPECT_EQ(balance.value(), 16) << "centred";
  left.ApplyToMixer(1000);
  EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), (std::vector<DWORD>{1000, 40000}));
  // Each slider's buffer follows through its change message.
  EXPECT_TRUE(Eventually([&] { return right.m_pChannelValues[0] == 1000u; }));
  right.ApplyToMixer(2000);
  EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), (std::vector<DWORD>{1000, 2000}));

  SelectMemoryMixer({SoundCard({40000, 40000})});
  WYXAudioMixerSlider b(Qt::Horizontal);
  ASSERT_TRUE(InitSlider(b, 3));
  // 49152 is 16384 past the middle 32768, half of the half range. The right channel keeps the full
  // 40000 and the left falls to 40000 * 0.5 = 20000.
  b.ApplyToMixer(49152);  // three quarters to the right: the left falls off
  EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), (std::vector<DWORD>{20000, 40000}));
  // The channels are reset from outside and the test waits until b's buffer sees 40000. This gives
  // the opposite move a clean start: 16384 is a quarter of the range, so the right channel halves
  // to 20000.
  SetMemoryMixerValues(0, kWaveVolumeId, {40000, 40000});
  EXPECT_TRUE(Eventually([&] { return b.m_pChannelValues[0] == 40000u; }));
  b.ApplyToMixer(16384);
  EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), (std::vector<DWORD>{40000, 20000}));
}

// A card whose line has a single channel value accepts only mode 2. Channel and balance modes need
// two channels and are refused, leaving the slider disabled.
TEST_F(MixerControlsTest, OneChannelLineTakesOnlyTheVolumeMode) {
  for (int mode : {0, 1, 2, 3}) {
    SelectMemoryMixer({SoundCard({30000}, 0, 0, 1)});
    WYXAudioMixerSlider s(Qt::Horizontal);
    // The range is set to 0..10 first. A later value of 16 in mode 3 shows that Init replaced the
    // range before it refused.
    s.setRange(0, 10);
    EXPECT_EQ(InitSlider(s, mode), mode == 2) << mode;
    EXPECT_EQ(s.isEnabled(), mode == 2) << mode;
    if (mode == 3) EXPECT_EQ(s.value(), 16) << "the thumb waits in the middle";
    if (mode == 2) {
      s.ApplyToMixer(1234);
      EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), std::vector<DWORD>{1234});
    }
  }
}

// A mute is not a fader, and modes outside 0..3 are refused. Each refusal comes before the mixer
// is opened: no handle is kept and the open count stays 0.
TEST_F(MixerControlsTest, SliderRefusesWhatIsNotAFaderOrAMode) {
  SelectMemoryMixer({SoundCard()});
  WYXAudioMixerSlider s(Qt::Horizontal);
  EXPECT_FALSE(InitSlider(s, 2, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_MUTE));
  EXPECT_FALSE(InitSlider(s, 4));
  EXPECT_FALSE(InitSlider(s, -1));
  EXPECT_FALSE(s.isEnabled());
  EXPECT_EQ(s.m_hMixer, nullptr);
  EXPECT_EQ(MemoryMixerOpenCount(), 0);
}

// The card has no synthesizer source, so the slider binds the speakers' master volume. Both the
// destination name and the line name become the destination's.
TEST_F(MixerControlsTest, LineWithoutTheSourceFallsBackToItsDestination) {
  SelectMemoryMixer({SoundCard()});
  WYXAudioMixerSlider s(Qt::Horizontal);
  ASSERT_TRUE(InitSlider(s, 2, MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER));
  EXPECT_EQ(s.m_control.dwControlID, kMasterVolumeId);
  EXPECT_EQ(s.m_strDestinationName, "Speakers");
  EXPECT_EQ(s.m_strLineName, "Speakers");

  // A destination without controls of its own cannot stand in.
  MemoryMixerDevice bare = SoundCard();
  // With its controls removed, the destination has no volume to fall back on. Init fails and no
  // handle is kept.
  bare.destinations[0].controls.clear();
  SelectMemoryMixer({bare});
  WYXAudioMixerSlider t(Qt::Horizontal);
  EXPECT_FALSE(InitSlider(t, 2, MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER));
  EXPECT_EQ(t.m_hMixer, nullptr);
  // The destination itself, asked for directly.
  WYXAudioMixerSlider u(Qt::Horizontal);
  SelectMemoryMixer({SoundCard()});
  // MIXER_SOURCE_NONE asks for the destination's own control directly, without any source lookup.
  ASSERT_TRUE(InitSlider(u, 2, MIXER_SOURCE_NONE));
  EXPECT_EQ(u.m_control.dwControlID, kMasterVolumeId);
}

// A fader-class type whose low bits name no known unit is refused before the mixer is opened.
TEST_F(MixerControlsTest, CustomUnitsAreRefused) {
  MemoryMixerDevice card = SoundCard();
  card.destinations[0].sources.back().controls[0].type = MIXERCONTROL_CT_CLASS_FADER | 0x1;  // no units
  SelectMemoryMixer({card});
  WYXAudioMixerSlider s(Qt::Horizontal);
  EXPECT_FALSE(InitSlider(s, 2, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CT_CLASS_FADER | 0x1));
  EXPECT_EQ(MemoryMixerOpenCount(), 0);
}

// Here the open and the lookup succeed but reading the value fails. The handle stays open, the
// slider is disabled, and the error is kept in m_lastResult.
TEST_F(MixerControlsTest, AFailedReadLeavesTheSliderDisabledButOpen) {
  MemoryMixerDevice card = SoundCard();
  card.destinations[0].sources.back().controls[0].readResult = MMSYSERR_ERROR;
  SelectMemoryMixer({card});
  WYXAudioMixerSlider s(Qt::Horizontal);
  EXPECT_FALSE(InitSlider(s, 2));
  EXPECT_FALSE(s.isEnabled());
  EXPECT_NE(s.m_hMixer, nullptr);
  EXPECT_EQ(s.m_lastResult.load(), MMSYSERR_ERROR);
}

// Both channels start at 16384 with mute off. On the inverted vertical slider, SliderSingleStepSub
// moves up one position, which is louder: 16384 + 2048 = 18432 on both channels. Each click flips
// the check box and writes 1 or 0 to the mute.
TEST_F(MixerControlsTest, UserMovesAndClicksReachTheMixer) {
  SelectMemoryMixer({SoundCard({16384, 16384}, 0)});
  WYXAudioMixerSlider s(Qt::Vertical);
  WYXAudioMixerButton b(QStringLiteral("mute"));
  ASSERT_TRUE(InitSlider(s, 2));
  ASSERT_TRUE(InitButton(b));
  EXPECT_FALSE(b.isChecked());
  EXPECT_EQ(b.m_nSavedValue, 0);
  s.triggerAction(QAbstractSlider::SliderSingleStepSub);  // towards the top: louder
  EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), (std::vector<DWORD>{18432, 18432}));
  b.click();
  EXPECT_TRUE(b.isChecked());
  EXPECT_EQ(MemoryMixerValues(0, kWaveMuteId), std::vector<DWORD>{1});
  b.click();
  EXPECT_FALSE(b.isChecked());
  EXPECT_EQ(MemoryMixerValues(0, kWaveMuteId), std::vector<DWORD>{0});
}

// Values written from outside reach both controls through the event loop. A write count taken
// before and after shows the slider follows the mixer without writing the value back.
TEST_F(MixerControlsTest, ChangesMadeElsewhereMoveSliderAndCheckBox) {
  SelectMemoryMixer({SoundCard({16384, 16384}, 0)});
  WYXAudioMixerSlider s(Qt::Vertical);
  WYXAudioMixerButton b(QStringLiteral("mute"));
  ASSERT_TRUE(InitSlider(s, 2));
  ASSERT_TRUE(InitButton(b));
  const int writes = MemoryMixerWriteCount(0, kWaveVolumeId);
  SetMemoryMixerValues(0, kWaveVolumeId, {65535, 65535});
  SetMemoryMixerValues(0, kWaveMuteId, {1});
  // 65535 / 2048 = 31 positions above the bottom, so the inverted value is 32 - 31 = 1.
  EXPECT_TRUE(Eventually([&] { return s.value() == 1; }));  // 65535 / 2048 = 31 steps up of 32
  EXPECT_TRUE(Eventually([&] { return b.isChecked(); }));
  EXPECT_EQ(MemoryMixerWriteCount(0, kWaveVolumeId), writes) << "following is not writing";
}

// A check box refuses a volume type. On a three-entry MUX it accepts items 0..2 only; -1 and 3 are
// refused before any open.
TEST_F(MixerControlsTest, CheckBoxRefusals) {
  SelectMemoryMixer({SoundCard()});
  WYXAudioMixerButton b(QStringLiteral("x"));
  EXPECT_FALSE(InitButton(b, MIXERCONTROL_CONTROLTYPE_VOLUME));
  EXPECT_FALSE(b.isEnabled());

  MemoryMixerDevice card = SoundCard();
  MemoryMixerControl list;
  list.id = 40;
  list.type = MIXERCONTROL_CONTROLTYPE_MUX;
  list.flags = MIXERCONTROL_CONTROLF_MULTIPLE | MIXERCONTROL_CONTROLF_UNIFORM;
  list.items = 3;
  list.maximum = 1;
  list.values = {0, 0, 1};
  card.destinations[0].sources.back().controls.push_back(list);
  SelectMemoryMixer({card});
  for (int item : {-1, 3}) {
    WYXAudioMixerButton bad(QStringLiteral("x"));
    EXPECT_FALSE(InitButton(bad, MIXERCONTROL_CONTROLTYPE_MUX, item)) << item;
  }
  EXPECT_EQ(MemoryMixerOpenCount(), 0);
  WYXAudioMixerButton good(QStringLiteral("x"));
  // Item 2 holds 1, so the box starts checked. Clicking it clears that entry, leaving every entry
  // 0.
  ASSERT_TRUE(InitButton(good, MIXERCONTROL_CONTROLTYPE_MUX, 2));
  EXPECT_TRUE(good.isChecked());
  good.click();
  EXPECT_EQ(MemoryMixerValues(0, 40), (std::vector<DWORD>{0, 0, 0}));
}

// ---- the pop-up ------------------------------------------------------------

class VolumePopupTest : public MixerControlsTest {
 protected:
  // Sets up a shown main window with a central view that stands for the movie area. Ctrl+Up counts
  // volume-ups and Esc hides the pop-up, like the owner's commands. The window must be exposed
  // before the dialog is created with it as owner.
  void SetUp() override {
    MixerControlsTest::SetUp();
    SelectMemoryMixer({SoundCard({16384, 16384}, 0)});
    m_main = std::make_unique<QMainWindow>();
    m_view = new QWidget;
    m_main->setCentralWidget(m_view);
    m_main->setGeometry(100, 80, 400, 300);
    m_volumeUp = new QAction(m_main.get());
    m_volumeUp->setShortcut(QKeySequence(QStringLiteral("Ctrl+Up")));
    QObject::connect(m_volumeUp, &QAction::triggered, [this] { ++m_nVolumeUps; });
    m_main->addAction(m_volumeUp);
    // As the frame's Esc command does: it hides the pop-up.
    m_escape = new QAction(m_main.get());
    m_escape->setShortcut(QKeySequence(QStringLiteral("Esc")));
    QObject::connect(m_escape, &QAction::triggered, [this] { m_dlg->hide(); });
    m_main->addAction(m_escape);
    m_main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_main.get()));
    m_dlg = std::make_unique<CVolumeCtrlDlg>(m_main.get());
    ASSERT_TRUE(m_dlg->Create());
  }
  // The dialog is reset before its owner window.
  void TearDown() override {
    m_dlg.reset();
    m_main.reset();
  }
  // Waits until the pop-up is the active window. The key tests send keys to it, and it hides as
  // soon as another window becomes active.
  void ShowPopup() {
    m_dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
  }

  std::unique_ptr<QMainWindow> m_main;
  QWidget* m_view = nullptr;
  QAction* m_volumeUp = nullptr;
  QAction* m_escape = nullptr;
  int m_nVolumeUps = 0;
  std::unique_ptr<CVolumeCtrlDlg> m_dlg;
};

// Qt::Popup includes the Qt::Window bit, so the flag is compared whole rather than tested for
// non-zero. The expected size is 42 x 95 dialog units converted to pixels.
TEST_F(VolumePopupTest, CreatedHiddenWithBothControlsBound) {
  EXPECT_FALSE(m_dlg->isVisible());
  EXPECT_TRUE(m_dlg->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE((m_dlg->windowFlags() & Qt::Popup) == Qt::Popup);
  EXPECT_TRUE(m_dlg->m_wndVolume->isEnabled());
  EXPECT_TRUE(m_dlg->m_wndMute->isEnabled());
  EXPECT_EQ(m_dlg->m_wndVolume->GetMixerPos(), 16384);
  EXPECT_EQ(m_dlg->m_wndMute->text(), QString::fromUtf8("静音"));
  EXPECT_EQ(m_dlg->size(), m_dlg->DialogUnitsToPixels(0, 0, 42, 95).size());
}

// The pop-up's right edge and top line up with the view's top-right corner on the screen. The
// second pass moves the main window by (50, 30) first, waiting until the view has moved, to show
// the position is worked out again on each show.
TEST_F(VolumePopupTest, ShowsFlushWithTheMovieAreasTopRightCorner) {
  for (int pass = 0; pass < 2; ++pass) {
    ShowPopup();
    const QPoint viewTopLeft = m_view->mapToGlobal(QPoint(0, 0));
    const QRect popup = m_dlg->frameGeometry();
    EXPECT_EQ(popup.left() + popup.width(), viewTopLeft.x() + m_view->width()) << pass;
    EXPECT_EQ(popup.top(), viewTopLeft.y()) << pass;
    m_dlg->hide();
    m_main->move(m_main->x() + 50, m_main->y() + 30);  // follows the window the next time
    EXPECT_TRUE(Eventually([&] { return m_view->mapToGlobal(QPoint(0, 0)) == viewTopLeft + QPoint(50, 30); }));
  }
}

// Activating the owner window is enough to hide the pop-up.
TEST_F(VolumePopupTest, HidesWhenAnotherWindowIsActivated) {
  ShowPopup();
  m_main->activateWindow();
  EXPECT_TRUE(Eventually([&] { return !m_dlg->isVisible(); }));
}

// Every mix of Esc source (owner's action or the pop-up's own), focused control and key hides the
// pop-up. None of them changes the check box. Enter is sent with KeypadModifier because that is
// how the keypad Enter key arrives.
TEST_F(VolumePopupTest, EnterAndEscHide) {
  // Esc through the owner's command, and the pop-up's own when the owner has
  // no Esc; Enter is the pop-up's OK, though it has no default button.
  for (bool bOwnersEsc : {true, false}) {
    if (!bOwnersEsc) m_main->removeAction(m_escape);
    for (QWidget* pFocus : {static_cast<QWidget*>(m_dlg->m_wndVolume), static_cast<QWidget*>(m_dlg->m_wndMute)}) {
      for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        ShowPopup();
        pFocus->setFocus();
        const bool bMuted = m_dlg->m_wndMute->isChecked();
        QTest::keyClick(pFocus, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(Eventually([&] { return !m_dlg->isVisible(); }))
            << pFocus->objectName().toStdString() << " " << key << " owner's Esc " << bOwnersEsc;
        EXPECT_EQ(m_dlg->m_wndMute->isChecked(), bMuted);
      }
    }
  }
}

// A key the owner's table holds is the owner's even while its command cannot
// run (Home, End, the page keys and the arrows while a movie plays; Space
// without a movie): none reaches the slider or the check box.
TEST_F(VolumePopupTest, TableKeysNeverReachTheControlsEvenWithTheirCommandDisabled) {
  // Each key gets a disabled action on the owner. Even so, no key may move the slider, flip the
  // check box, write to the mixer, trigger anything or hide the pop-up.
  const std::pair<const char*, Qt::Key> keys[] = {
      {"Home", Qt::Key_Home}, {"End", Qt::Key_End},     {"PgUp", Qt::Key_PageUp}, {"PgDown", Qt::Key_PageDown},
      {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right}, {"Space", Qt::Key_Space},
  };
  int nTriggered = 0;
  std::vector<QAction*> actions;
  for (const auto& [name, key] : keys) {
    auto* pAction = new QAction(m_main.get());
    pAction->setShortcut(QKeySequence(QString::fromLatin1(name)));
    pAction->setEnabled(false);
    QObject::connect(pAction, &QAction::triggered, [&nTriggered] { ++nTriggered; });
    m_main->addAction(pAction);
    actions.push_back(pAction);
  }
  ShowPopup();
  const int volumeWrites = MemoryMixerWriteCount(0, kWaveVolumeId);
  const int muteWrites = MemoryMixerWriteCount(0, kWaveMuteId);
  const int position = m_dlg->m_wndVolume->value();
  for (QWidget* pFocus : {static_cast<QWidget*>(m_dlg->m_wndVolume), static_cast<QWidget*>(m_dlg->m_wndMute)}) {
    pFocus->setFocus();
    for (const auto& [name, key] : keys) {
      QTest::keyClick(pFocus, key);
      EXPECT_EQ(m_dlg->m_wndVolume->value(), position) << name << " reached " << pFocus->objectName().toStdString();
      EXPECT_FALSE(m_dlg->m_wndMute->isChecked()) << name << " reached " << pFocus->objectName().toStdString();
    }
  }
  EXPECT_EQ(MemoryMixerWriteCount(0, kWaveVolumeId), volumeWrites);
  EXPECT_EQ(MemoryMixerWriteCount(0, kWaveMuteId), muteWrites);
  EXPECT_EQ(nTriggered, 0);
  EXPECT_TRUE(m_dlg->isVisible());
  // Enabled, the same keys run their commands, and still only those.
  for (QAction* pAction : actions) pAction->setEnabled(true);
  QTest::keyClick(m_dlg->m_wndVolume, Qt::Key_Home);
  QTest::keyClick(m_dlg->m_wndMute, Qt::Key_Space);
  EXPECT_EQ(nTriggered, 2);
  EXPECT_EQ(m_dlg->m_wndVolume->value(), position);
  EXPECT_FALSE(m_dlg->m_wndMute->isChecked());
}

// Ctrl+Up is held by the owner, so it fires the owner's action once and the slider stays where it
// was. Plain Up is not held and moves the inverted slider one position louder, to 16384 + 2048 =
// 18432.
TEST_F(VolumePopupTest, TheOwnersKeysComeFirst) {
  ShowPopup();
  m_dlg->m_wndVolume->setFocus();
  const int before = m_dlg->m_wndVolume->value();
  QTest::keyClick(m_dlg->m_wndVolume, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(m_nVolumeUps, 1);
  EXPECT_EQ(m_dlg->m_wndVolume->value(), before) << "the key never reached the slider";
  EXPECT_TRUE(m_dlg->isVisible());
  // A key the owner does not hold moves the slider.
  QTest::keyClick(m_dlg->m_wndVolume, Qt::Key_Up);
  EXPECT_EQ(m_dlg->m_wndVolume->value(), before - 1) << "up is louder";
  EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), (std::vector<DWORD>{18432, 18432}));
}

// Checks pixels of a grab of the pop-up around the wedge child. Points left of the wedge and under
// its diagonal match the background, while the top edge, right edge and diagonal end do not. The
// right and top edges differ from each other.
TEST_F(VolumePopupTest, TheWedgeIsPaintedBesideTheSlider) {
  ShowPopup();
  const QImage shot = m_dlg->grab().toImage();
  if (qEnvironmentVariableIsSet("QUORVIX_SAVE_SHOT")) shot.save(qEnvironmentVariable("QUORVIX_SAVE_SHOT"));
  const QRect wedge = m_dlg->findChild<QWidget*>(QStringLiteral("IDC_VOLUME_WEDGE"))->geometry();
  const qreal dpr = shot.devicePixelRatio();
  // grab() gives pixels at the device pixel ratio, so widget coordinates are scaled by dpr before
  // sampling.
  auto at = [&](int x, int y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
  const QColor background = at(wedge.left() + 1, wedge.bottom() - 2);  // open below the diagonal
  EXPECT_EQ(at(wedge.left() - 1, wedge.center().y()), background);
  EXPECT_NE(at(wedge.center().x(), wedge.top()), background) << "top edge";
  EXPECT_NE(at(wedge.right(), wedge.center().y()), background) << "right edge";
  EXPECT_NE(at(wedge.right() - 1, wedge.bottom() - 1), background) << "the diagonal ends at the bottom right";
  EXPECT_NE(at(wedge.right(), wedge.center().y()), at(wedge.center().x(), wedge.top())) << "etched: two colours";
  EXPECT_LT(wedge.right(), m_dlg->m_wndVolume->geometry().left());
}

}  // namespace
