// Loading, the transport operations, the playback clock and the end of the
// movie, on fixture movies played on the null sound device.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <memory>

#include "engine/AppMainWindow.h"
#include "engine/WYXMovieWnd.h"
#include "engine/WYXScrollMovieWnd.h"
#include "platform/sound/NullWaveOut.h"
#include "platform/sound/WaveOut.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/MovieTestSupport.h"
#include "tests/support/MovieWndTestSupport.h"

using namespace moviefixtures;

namespace {

// Both notification options at once, so the recorder parent gets state changes and positions; a
// test that wants no notifications clears them with SetOptions(0).
constexpr DWORD kNotify = MOVIE_OPT_NOTIFY_STATE | MOVIE_OPT_NOTIFY_POSITION;

// Set as the application main window in the end-of-movie cases, so the test can count whether
// reaching the end closed it.
class CloseCounter : public QWidget {
 public:
  int closes = 0;

 protected:
  // Accepting lets the close go ahead; the count rises once per close event, so a second close
  // request would read 2.
  void closeEvent(QCloseEvent* e) override {
    ++closes;
    e->accept();
  }
};

// Counts how often the palette is rebuilt.
class PaletteCountingMovieWnd : public WYXMovieWnd {
 public:
  using WYXMovieWnd::WYXMovieWnd;
  int m_nPaletteBuilds = 0;

 protected:
  // The base runs first so the palette is really built, then the count rises; tests read it after
  // grab() has painted the window.
  void RebuildPalette() override {
    WYXMovieWnd::RebuildPalette();
    ++m_nPaletteBuilds;
  }
};

// Each test gets a fresh recorder parent and a palette-counting movie window on the null sound
// device with default options, and no main window.
class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    SelectNullWaveOut();
    SetNullWaveOutOptions(NullWaveOutOptions{});
    // Cleared so no main window from an earlier test is set when a movie here reaches its end.
    SetAppMainWindow(nullptr);
    parent = std::make_unique<NotifyRecorder>();
    parent->resize(400, 300);
    // A raw pointer: the Qt parent owns the window and deletes it in TearDown, so the fixture
    // deletes it itself only when a test puts another subclass in its place.
    wnd = new PaletteCountingMovieWnd(parent.get());
    wnd->SetOptions(kNotify);
    wnd->CreateMovieWindow(parent.get());
  }
  void TearDown() override {
    parent.reset();  // destroys the window, which stops its worker
    // Reset after the window is gone, so device options such as a slowed speed do not reach the
    // next test.
    SetNullWaveOutOptions(NullWaveOutOptions{});
    SetAppMainWindow(nullptr);
  }

  // Opens a movie written from spec; the notifications of the open are kept.
  bool OpenMovie(const MovieSpec& spec) {
    // Each call makes a new TempMovie and drops the previous one; a second OpenMovie in one test
    // reopens the same window on a new file.
    movie = std::make_unique<TempMovie>("movie");
    if (!WriteMovie(movie->str(), spec)) return false;
    PumpEvents(10);  // what earlier steps posted is not part of this open
    parent->Clear();
    // Returns Open's own result; because the notifications were cleared just before,
    // parent->States() then holds only what this open posted, e.g. CLOSED then LOADED.
    return wnd->Open(movie->c_str());
  }
  bool WaitForState(LONG state, int timeoutMs = 5000) {
    // Waits on what was posted to the parent rather than on GetState(), so a state that came and
    // went still counts.
    return WaitFor([&] { return parent->HasState(state); }, timeoutMs);
  }
  // Play returns the state the worker shows 25 ms after it was started: on a
  // loaded machine that may still be the state before. Returns what Play
  // returned, once the movie plays.
  int PlayAndWait(int before) {
    const int result = wnd->Play();
    // Either result passes: a worker slow to start leaves the earlier state, such as LOADED or
    // PAUSED, in Play's result.
    EXPECT_TRUE(result == MOVIE_PLAYING || result == before) << result;
    // Whatever Play returned, the test goes on only once the window itself reports playing.
    EXPECT_TRUE(WaitFor([&] { return wnd->GetState() == MOVIE_PLAYING; }));
    return result;
  }

  // Collects the texts of message boxes shown during the test; the load test expects none, the
  // rejected-sound test exactly one.
  MessageBoxRecorder boxes;
  std::unique_ptr<NotifyRecorder> parent;
  PaletteCountingMovieWnd* wnd = nullptr;
  std::unique_ptr<TempMovie> movie;
};

// ---- loading ----

TEST_F(PlaybackTest, LoadsVideoAndShowsTheFirstFrame) {
  // 10 frames at 50 fps are 10 × 20 ms, the length of 200 expected below.
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 10}));
  PumpEvents(20);
  // Open reports closed and then loaded; no PLAYING follows because autoplay is not set.
  EXPECT_EQ(parent->States(), (std::vector<LONG>{MOVIE_CLOSED, MOVIE_LOADED}));
  EXPECT_EQ(wnd->GetState(), MOVIE_LOADED);
  EXPECT_EQ(wnd->GetLength(), 200);
  EXPECT_EQ(wnd->GetPosition(), 0);
  EXPECT_TRUE(wnd->HasFrame());
  EXPECT_EQ(wnd->GetShownSample(), 0);
  ASSERT_NE(wnd->GetVideoFormat(), nullptr);
  EXPECT_EQ(wnd->GetVideoFormat()->biWidth, 16);
  EXPECT_TRUE(boxes.Texts().empty());
}

// By the cases: .avi in either case, no extension and .mpeg open; .mpg and .wmv are refused
// although the file written is the same valid movie.
TEST_F(PlaybackTest, OnlyAviNamesOrNamesWithoutAFourCharacterExtensionAreOpened) {
  struct Case {
    const char* ext;
    bool opens;
  } const cases[] = {{".avi", true}, {".AVI", true}, {"", true}, {".mpeg", true}, {".mpg", false}, {".wmv", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    TempMovie named("named", c.ext);
    ASSERT_TRUE(WriteMovie(named.str(), MovieSpec{}));
    PumpEvents(5);
    parent->Clear();
    EXPECT_EQ(wnd->Open(named.c_str()), c.opens);
    PumpEvents(5);
    if (c.opens)
      EXPECT_EQ(parent->States(), (std::vector<LONG>{MOVIE_CLOSED, MOVIE_LOADED}));
    else
      EXPECT_EQ(parent->States(), (std::vector<LONG>{MOVIE_CLOSED}));  // the file is not even read
  }
  // A null name is refused as well.
  EXPECT_FALSE(wnd->Open(nullptr));
}

TEST_F(PlaybackTest, AFileThatCannotBeReadLeavesTheWindowClosed) {
  TempMovie damaged("damaged");
  {
    // Written by hand in binary mode, so the file exists but Open must reject it.
    std::FILE* f = std::fopen(damaged.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("RIFF\x04\0\0\0AVI junk that is not a movie", f);
    std::fclose(f);
  }
  // A name that was never written, so an unreadable file and an absent file are checked against
  // the same expectations.
  const std::string missing = damaged.str() + "-missing.avi";
  for (const std::string& name : {damaged.str(), missing}) {
    SCOPED_TRACE(name);
    PumpEvents(5);
    parent->Clear();
    EXPECT_FALSE(wnd->Open(name.c_str()));
    PumpEvents(5);
    EXPECT_EQ(parent->States(), (std::vector<LONG>{MOVIE_CLOSED}));
    EXPECT_EQ(wnd->GetState(), MOVIE_CLOSED);
    EXPECT_EQ(wnd->GetLength(), 0);
    // Play on a closed window returns CLOSED and starts nothing.
    EXPECT_EQ(wnd->Play(), MOVIE_CLOSED);  // and nothing to play
  }
}

TEST_F(PlaybackTest, NothingIsPostedWithoutTheNotifyOptions) {
  // With no notify option set, parent->notes stays empty across open, a play to the end and close.
  wnd->SetOptions(0);
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 5}));
  wnd->Play();
  // 5 frames at 50 fps: the worker stops by itself after about 100 ms.
  ASSERT_TRUE(WaitFor([&] { return wnd->GetState() == MOVIE_STOPPED; }));
  wnd->Close();
  PumpEvents(20);
  EXPECT_TRUE(parent->notes.empty());
}

TEST_F(PlaybackTest, TickPeriodIsHalfAFrameButAtLeastFiveMs) {
  struct Case {
    DWORD rate;
    float frameMs;
    UINT period;
  } const cases[] = {{15, 67, 33}, {30, 33, 16}, {1, 1000, 500}, {100, 10, 5}, {1000, 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(OpenMovie(MovieSpec{.rate = c.rate, .frames = 3}));
    EXPECT_EQ(MovieWndTestAccess::FrameMs(*wnd), c.frameMs);
    EXPECT_EQ(MovieWndTestAccess::TickPeriod(*wnd), c.period);
  }
}

TEST_F(PlaybackTest, SetWindowRectIsRefusedWhenTheWindowFitsItsParent) {
  // RECT holds left, top, right, bottom, so {5, 6, 105, 86} is a 100 × 80 geometry at (5, 6).
  EXPECT_TRUE(wnd->SetWindowRect(RECT{5, 6, 105, 86}));
  EXPECT_EQ(wnd->geometry(), QRect(5, 6, 100, 80));
  // Once FIT_PARENT is set the call returns false and the geometry set before stays.
  wnd->SetOptions(kNotify | MOVIE_OPT_FIT_PARENT);
  EXPECT_FALSE(wnd->SetWindowRect(RECT{0, 0, 50, 50}));
  EXPECT_EQ(wnd->geometry(), QRect(5, 6, 100, 80));
}

// ---- transport ----

TEST_F(PlaybackTest, PlayPauseStopReportTheirStatesAndPausedTimeIsNotCounted) {
  // 500 frames at 50 fps, long enough to pause midway without reaching the end.
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 500}));  // 10 s
  const int started = PlayAndWait(MOVIE_LOADED);
  EXPECT_EQ(wnd->Play(), MOVIE_PLAYING);  // already playing: nothing changes
  ASSERT_TRUE(WaitFor([&] { return wnd->GetPosition() >= 200; }));
  EXPECT_EQ(wnd->Pause(), MOVIE_PAUSED);
  EXPECT_EQ(wnd->GetState(), MOVIE_PAUSED);
  // Held through 400 ms of pumped events, which shows the clock stops while paused.
  const int paused = wnd->GetPosition();
  PumpEvents(400);
  EXPECT_EQ(wnd->GetPosition(), paused);
  EXPECT_EQ(wnd->Pause(), MOVIE_PAUSED);  // pausing again changes nothing

  QElapsedTimer resumed;
  resumed.start();
  const int resumedState = PlayAndWait(MOVIE_PAUSED);
  ASSERT_TRUE(WaitFor([&] { return wnd->GetPosition() > paused; }));
  // Continues from where it paused: the 400 ms of pause are not counted.
  EXPECT_LE(wnd->GetPosition(), paused + resumed.elapsed() + 50);

  // Stop(true, false) after play returns the position and the shown sample to 0 at once.
  wnd->Stop(true, false);
  EXPECT_EQ(wnd->GetState(), MOVIE_STOPPED);  // at once, before the worker has ended
  EXPECT_EQ(wnd->GetPosition(), 0);
  EXPECT_EQ(wnd->GetShownSample(), 0);
  PumpEvents(30);
  const auto states = parent->States();
  // Each operation reports the state it returned.
  EXPECT_EQ(states,
            (std::vector<LONG>{MOVIE_CLOSED, MOVIE_LOADED, started, MOVIE_PAUSED, resumedState, MOVIE_STOPPED}));
}

TEST_F(PlaybackTest, RewindingStopBeforePlayLeavesThePosition) {
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 50}));
  int pos = 300;
  // A final, non-exact seek on a loaded movie that never played puts it at 300 ms; the Stop that
  // follows leaves it there.
  wnd->Seek(&pos, true, false, false);
  EXPECT_EQ(wnd->GetPosition(), 300);
  wnd->Stop(true, false);
  EXPECT_EQ(wnd->GetPosition(), 300);
}

TEST_F(PlaybackTest, SeekClampsTheTargetInPlaceAndShowsItsFrame) {
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 50}));  // 1000 ms, 20 ms frames
  struct Case {
    int target;
    int clamped;
    int sample;
  } const cases[] = {{-100, 0, 0}, {430, 430, 21}, {1000, 1000, 49}, {5000, 1000, 49}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    int pos = c.target;
    wnd->Seek(&pos, true, false, false);
    EXPECT_EQ(pos, c.clamped);
    EXPECT_EQ(wnd->GetPosition(), c.clamped);
    EXPECT_EQ(wnd->GetShownSample(), c.sample);
  }
}

TEST_F(PlaybackTest, ADragDuringPlayReportsSeekingAndResumesAfterTheFinalSeek) {
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 500}));
  // Play's result is not checked; the seeks below begin while it plays.
  wnd->Play();
  int pos = 3000;
  wnd->Seek(&pos, false, false, false);
  // A non-final seek during play switches the state to SEEKING and moves the position at once.
  EXPECT_EQ(wnd->GetState(), MOVIE_SEEKING);
  EXPECT_EQ(wnd->GetPosition(), 3000);
  pos = 4000;
  wnd->Seek(&pos, false, false, false);
  EXPECT_EQ(wnd->GetPosition(), 4000);
  pos = 5000;
  // bFinal true ends the drag at 5000 ms.
  wnd->Seek(&pos, true, false, false);
  EXPECT_NE(wnd->GetState(), MOVIE_SEEKING);
  EXPECT_EQ(wnd->GetPosition(), 5000);
  // Playing resumes from the deferred-play timer (25 ms).
  ASSERT_TRUE(WaitFor([&] { return wnd->GetState() == MOVIE_PLAYING; }));
  ASSERT_TRUE(WaitFor([&] { return wnd->GetPosition() > 5000; }));
  const auto states = parent->States();
  // SEEKING must be among the posted states even though it is over by now.
  EXPECT_NE(std::find(states.begin(), states.end(), MOVIE_SEEKING), states.end());
}

TEST_F(PlaybackTest, AFinalSeekToTheEndDuringADragStopsUnlessRepeatIsSet) {
  for (DWORD repeat : {DWORD{0}, MOVIE_OPT_REPEAT}) {
    SCOPED_TRACE(repeat);
    wnd->SetOptions(kNotify | repeat);
    // 100 frames at 50 fps make 2000 ms, so the 99999 target below is clamped to 2000.
    ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 100}));
    wnd->Play();
    int pos = 1000;
    wnd->Seek(&pos, false, false, false);
    pos = 99999;
    wnd->Seek(&pos, true, false, false);
    EXPECT_EQ(pos, 2000);
    // Gives the window 150 ms to act on the end.
    PumpEvents(150);
    if (repeat)
      EXPECT_EQ(wnd->GetState(), MOVIE_PLAYING);  // started again from 0
    else
      EXPECT_EQ(wnd->GetState(), MOVIE_STOPPED);
    // Stops this round before the next case reopens the window.
    wnd->Stop(false, true);
  }
}

TEST_F(PlaybackTest, FastSeeksShowKeyFramesThenTheExactFrameAfterTheRefreshDelay) {
  // 600 000 ms at 15 frames per second, a key frame every 150 frames.
  ASSERT_TRUE(OpenMovie(MovieSpec{.width = 8, .height = 8, .rate = 15, .frames = 9000, .keyEvery = 150}));
  // Sets the delay after which the exact frame replaces what a fast seek showed.
  wnd->SetSeekRefreshDelay(100);
  // At 15 fps 100500 ms is frame 1507 (100500 × 15 / 1000 = 1507.5); with a key every 150 frames
  // the key before it is 1500. At 2000 ms per slider pixel key 1500 shows first; at 33 frame 1507
  // shows at once.
  struct Case {
    const char* name;
    float threshold;  // ms per slider pixel
    int keySample;    // shown at once
  } const cases[] = {
      {"long movie: key frame first", 2000.0f, 1500},
      {"short movie scale: exact at once", 33.0f, 1507},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pos = 0;
    wnd->Seek(&pos, true, false, false);
    wnd->SetNotifyThreshold(c.threshold);
    pos = 100500;  // frame 1507
    wnd->Seek(&pos, false, false, false);
    EXPECT_EQ(wnd->GetShownSample(), c.keySample);
    ASSERT_TRUE(WaitFor([&] { return wnd->GetShownSample() == 1507; }));
    EXPECT_EQ(wnd->GetPosition(), 100500);
    // The refresh timer is cleared once the exact frame is shown.
    EXPECT_EQ(MovieWndTestAccess::SeekRefreshTimer(*wnd), 0u);
  }
  // An exact seek never takes the key-frame path.
  wnd->SetNotifyThreshold(2000.0f);
  int pos = 200100;
  // bExact true: 200100 ms is frame 3001 (3001.5 truncated), shown at once although a threshold of
  // 2000 took the key-frame path above.
  wnd->Seek(&pos, false, true, false);
  EXPECT_EQ(wnd->GetShownSample(), 3001);
}

// Counts the seeks asked of the window: a step is one seek.
class SeekCountingWnd : public PaletteCountingMovieWnd {
 public:
  using PaletteCountingMovieWnd::PaletteCountingMovieWnd;
  // Counts every call, including those StepForward and StepBackward make through the virtual Seek,
  // then hands on to the base.
  int Seek(int* pnPos, bool bFinal, bool bExact, bool bNoStopAtEnd) override {
    ++seeks;
    return WYXMovieWnd::Seek(pnPos, bFinal, bExact, bNoStopAtEnd);
  }
  int seeks = 0;
};

TEST_F(PlaybackTest, StepsMoveOneFrameOnlyWhenPausedOrStopped) {
  // Deleting a child removes it from its Qt parent, so the parent's later destruction does not
  // delete it a second time.
  delete wnd;
  auto* counting = new SeekCountingWnd(parent.get());
  wnd = counting;
  wnd->SetOptions(kNotify);
  wnd->CreateMovieWindow(parent.get());
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 15, .frames = 300}));
  wnd->Play();
  ASSERT_TRUE(WaitFor([&] { return wnd->GetState() == MOVIE_PLAYING; }));
  // Reset after Play and its wait, so only seeks from the steps are counted.
  counting->seeks = 0;
  wnd->StepForward();
  wnd->StepBackward();
  EXPECT_EQ(counting->seeks, 0);  // no step while playing
  wnd->Pause();
  int pos = 0;
  wnd->Seek(&pos, true, false, false);
  counting->seeks = 0;
  wnd->StepForward();
  // At 15 fps a frame is 67 whole ms, so stepping goes 0, 67, 134 and back to 67, one seek each.
  EXPECT_EQ(wnd->GetPosition(), 67);
  wnd->StepForward();
  EXPECT_EQ(wnd->GetPosition(), 134);
  wnd->StepBackward();
  EXPECT_EQ(wnd->GetPosition(), 67);
  EXPECT_EQ(counting->seeks, 3);
  wnd->Stop(false, true);
  wnd->StepBackward();
  // A step back from the stopped window reaches 0, and a further step stays there.
  EXPECT_EQ(wnd->GetPosition(), 0);
  wnd->StepBackward();
  EXPECT_EQ(wnd->GetPosition(), 0);  // clamped at the start
}

TEST_F(PlaybackTest, PositionNotificationsFollowTheThreshold) {
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 100}));  // 2 s
  struct Case {
    float threshold;
    int minGap, maxGap;  // between notified positions during play
  } const cases[] = {{0.0f, 1, 200}, {250.0f, 250, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    int pos = 0;
    wnd->Seek(&pos, true, false, false);
    wnd->SetNotifyThreshold(c.threshold);
    parent->Clear();
    wnd->Play();
    PumpEvents(1000);
    wnd->Stop(false, true);
    PumpEvents(10);
    const auto p = parent->Positions();
    ASSERT_GE(p.size(), 3u);
    for (std::size_t i = 2; i < p.size(); ++i) {
      EXPECT_GE(p[i] - p[i - 1], c.minGap);
      EXPECT_LE(p[i] - p[i - 1], c.maxGap);
    }
  }
}

// ---- the end of the movie ----

TEST_F(PlaybackTest, TheEndIsHandledByTheOptions) {
  // Close wins over repeat when a main window is set; without one, repeat applies and the movie
  // plays again.
  struct Case {
    const char* name;
    DWORD options;
    bool mainWindow;
    int shownSample;  // when stopped
    bool restarts;
    bool closes;
  } const cases[] = {
      {"rewind", 0, false, 0, false, false},
      {"hold the last frame", MOVIE_OPT_HOLD_LAST_FRAME, false, 9, false, false},
      {"repeat", MOVIE_OPT_REPEAT, false, 0, true, false},
      {"close the main window", MOVIE_OPT_CLOSE_AT_END, true, 0, false, true},
      {"close wins over repeat", MOVIE_OPT_CLOSE_AT_END | MOVIE_OPT_REPEAT, true, 0, false, true},
      {"close without a main window goes on to repeat", MOVIE_OPT_CLOSE_AT_END | MOVIE_OPT_REPEAT, false, 0, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseCounter main;
    main.show();
    // A null main window leaves CLOSE_AT_END nothing to close.
    SetAppMainWindow(c.mainWindow ? &main : nullptr);
    wnd->SetOptions(kNotify | c.options);
    ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 10}));  // 200 ms
    const int started = wnd->Play();
    ASSERT_TRUE(started == MOVIE_PLAYING || started == MOVIE_LOADED) << started;
    // 10 frames at 50 fps: the end comes after about 200 ms.
    ASSERT_TRUE(WaitForState(MOVIE_STOPPED));
    if (!c.restarts) {
      EXPECT_EQ(wnd->GetShownSample(), c.shownSample);
      // A held last frame leaves the position at the length; otherwise it is rewound to 0.
      EXPECT_EQ(wnd->GetPosition(), c.shownSample == 0 ? 0 : wnd->GetLength());
    }
    // Played again: the window plays once the worker of the first round has
    // ended (seen by its state, which a slow worker start may keep from the
    // notifications).
    const bool firstRoundEnded = WaitFor([&] { return wnd->GetState() != MOVIE_PLAYING; });
    bool playedAgain = false;
    if (c.restarts) {
      playedAgain = firstRoundEnded && WaitFor([&] { return wnd->GetState() == MOVIE_PLAYING; });
    } else {
      PumpEvents(150);
      const auto states = parent->States();
      const auto stopped = std::find(states.begin(), states.end(), MOVIE_STOPPED);
      // A PLAYING posted after the first STOPPED, or a window playing now, means the movie started
      // again.
      playedAgain = std::find(stopped, states.end(), MOVIE_PLAYING) != states.end() || wnd->GetState() == MOVIE_PLAYING;
    }
    EXPECT_EQ(playedAgain, c.restarts);
    // Exactly one close when the case closes, none otherwise.
    EXPECT_EQ(main.closes, c.closes ? 1 : 0);
    wnd->Stop(false, true);
    SetAppMainWindow(nullptr);
  }
}

TEST_F(PlaybackTest, PlayAtTheEndStartsAgainFromTheBeginning) {
  wnd->SetOptions(kNotify | MOVIE_OPT_HOLD_LAST_FRAME);
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 10}));
  wnd->Play();
  ASSERT_TRUE(WaitForState(MOVIE_STOPPED));
  // HOLD_LAST_FRAME keeps frame 9, the last of 10, shown after the end.
  EXPECT_EQ(wnd->GetShownSample(), 9);
  parent->Clear();
  wnd->Play();
  // Play from the held end restarts at 0, so soon after it the position is under 150 ms rather
  // than at the 200 ms end.
  EXPECT_LT(wnd->GetPosition(), 150);
  ASSERT_TRUE(WaitForState(MOVIE_STOPPED));  // and plays through once more
}

TEST_F(PlaybackTest, AutoplayStartsShortlyAfterOpen) {
  wnd->SetOptions(kNotify | MOVIE_OPT_AUTOPLAY);
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 100}));
  // Open has armed the deferred-play timer instead of playing at once.
  EXPECT_EQ(MovieWndTestAccess::DeferredPlayTimer(*wnd), IDT_DEFERRED_PLAY);
  ASSERT_TRUE(WaitFor([&] { return wnd->GetState() == MOVIE_PLAYING; }));
}

TEST_F(PlaybackTest, CloseWhilePlayingStopsAndReleasesTheMovie) {
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 500}));
  wnd->Play();
  PumpEvents(50);
  wnd->Close();
  EXPECT_EQ(wnd->GetState(), MOVIE_CLOSED);
  EXPECT_FALSE(wnd->HasFrame());
  EXPECT_EQ(wnd->GetLength(), 0);
  // Closing also kills the tick timer, whose id then reads 0.
  EXPECT_EQ(MovieWndTestAccess::TickTimer(*wnd), 0u);
  // A closed window paints only the background.
  wnd->SetBackColour(RGB(1, 2, 3));
  // grab() renders the widget; the pixel's low 24 bits hold red, green and blue, so RGB(1, 2, 3)
  // reads 0x010203.
  EXPECT_EQ(wnd->grab().toImage().pixel(5, 5) & 0xFFFFFF, 0x010203u);
}

// ---- sound ----

TEST_F(PlaybackTest, SoundOnlyMovieTakesItsLengthAndClockFromTheSound) {
  // The movie before leaves a position behind that must not carry over.
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 50}));
  int pos = 900;
  wnd->Seek(&pos, true, false, false);
  // Opening another movie on the same window puts the position from 900 back to 0.
  ASSERT_TRUE(OpenMovie(MovieSpec{.video = false, .soundMs = 600}));
  EXPECT_EQ(wnd->GetPosition(), 0);
  PumpEvents(20);
  // NO_VIDEO comes between CLOSED and LOADED for a movie with only sound.
  EXPECT_EQ(parent->States(), (std::vector<LONG>{MOVIE_CLOSED, MOVIE_NO_VIDEO, MOVIE_LOADED}));
  EXPECT_TRUE(wnd->IsAudioOnly());
  // The 600 ms length comes from the sound, as there are no frames.
  EXPECT_EQ(wnd->GetLength(), 600);
  EXPECT_FALSE(wnd->HasFrame());
  wnd->Play();
  ASSERT_TRUE(WaitForState(MOVIE_STOPPED, 8000));
  EXPECT_EQ(wnd->GetPosition(), 0);  // rewound
}

TEST_F(PlaybackTest, SoundTheDeviceRejectsIsLeftOutAndTheVideoPlaysSilently) {
  // The sound stream carries a format tag from the spec that the null device refuses.
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 10, .soundMs = 200, .soundFormatTag = 0x3FFF}));
  PumpEvents(20);
  EXPECT_EQ(parent->States(), (std::vector<LONG>{MOVIE_CLOSED, MOVIE_NO_SOUND, MOVIE_LOADED}));
  // GetAudio is null: the sound is left out while the video stays loaded.
  EXPECT_EQ(wnd->GetAudio(), nullptr);
  EXPECT_EQ(boxes.Texts().size(), 1u);  // the sound engine's own message
  const int started = wnd->Play();
  EXPECT_TRUE(started == MOVIE_PLAYING || started == MOVIE_LOADED) << started;
  ASSERT_TRUE(WaitForState(MOVIE_STOPPED));
  EXPECT_GT(parent->Positions().size(), 0u);  // it played
}

TEST_F(PlaybackTest, ThePictureFollowsTheSoundAndCountsOnWithoutAJumpWhenTheSoundEnds) {
  // The sound plays at half speed, so a picture on the system clock would
  // run ahead of it; the sound ends at 400 ms, the video at 1200 ms.
  NullWaveOutOptions o;
  // At half speed the null device takes about 800 ms of real time for the 400 ms of sound.
  o.speed = 0.5;
  SetNullWaveOutOptions(o);
  ASSERT_TRUE(OpenMovie(MovieSpec{.rate = 50, .frames = 60, .soundMs = 400}));
  ASSERT_NE(wnd->GetAudio(), nullptr);
  wnd->SetNotifyThreshold(0.0f);
  QElapsedTimer t;
  t.start();
  wnd->Play();
  PumpEvents(500);
  // 500 ms of play at half speed: about 250 ms of sound.
  EXPECT_LT(wnd->GetPosition(), 400);
  // A position at least 100 ms behind real time shows the picture follows the slowed sound, not
  // the wall clock.
  EXPECT_LT(wnd->GetPosition(), t.elapsed() - 100);
  ASSERT_TRUE(WaitForState(MOVIE_STOPPED, 8000));
  const auto p = parent->Positions();
  ASSERT_GE(p.size(), 4u);
  // Gaps under 150 ms between successive positions, skipping the rewind to 0, show no jump when
  // the sound stops at 400 ms and the picture counts on to 1200.
  for (std::size_t i = 1; i < p.size(); ++i)
    if (p[i] != 0) EXPECT_LT(p[i] - p[i - 1], 150) << "at " << p[i - 1];
}

TEST_F(PlaybackTest, AScrollingWindowPlaysAMovieWithSoundToTheEnd) {
  // Owned by its Qt parent like the fixture's window; made here because the fixture's window does
  // not scroll.
  auto* scroll = new WYXScrollMovieWnd(parent.get());
  scroll->SetOptions(kNotify);
  scroll->CreateMovieWindow(parent.get());
  // A 64 × 48 view on a 160 × 120 movie, so both scroll bars appear.
  scroll->SetWindowRect(RECT{0, 0, 64, 48});
  TempMovie m("scroll");
  ASSERT_TRUE(WriteMovie(m.str(), MovieSpec{.width = 160, .height = 120, .rate = 25, .frames = 20, .soundMs = 800}));
  parent->Clear();
  ASSERT_TRUE(scroll->Open(m.c_str()));
  EXPECT_TRUE(scroll->IsScrollBarShown(SB_HORZ));
  EXPECT_TRUE(scroll->IsScrollBarShown(SB_VERT));
  auto shownColour = [&] { return scroll->grab().toImage().pixel(2, 2) & 0xFFFFFF; };
  EXPECT_EQ(shownColour(), FrameColour(0));
  int pos = 400;
  scroll->Seek(&pos, true, false, false);
  // At 25 fps frames are 40 ms, so 400 ms shows frame 10.
  EXPECT_EQ(shownColour(), FrameColour(10));
  const int started = scroll->Play();
  ASSERT_TRUE(WaitFor([&] { return scroll->GetState() == MOVIE_PLAYING; }));
  // Played on past the place it started from before it is paused.
  ASSERT_TRUE(WaitFor([&] { return scroll->GetPosition() > 400 && scroll->GetShownSample() > 10; }));
  scroll->Pause();
  EXPECT_GT(scroll->GetPosition(), 400);
  EXPECT_EQ(shownColour(), FrameColour(scroll->GetShownSample()));
  const int resumedState = scroll->Play();
  ASSERT_TRUE(WaitForState(MOVIE_STOPPED, 8000));
  // Without HOLD_LAST_FRAME the end rewinds to 0 and frame 0 is shown again.
  EXPECT_EQ(scroll->GetPosition(), 0);
  EXPECT_EQ(shownColour(), FrameColour(0));
  PumpEvents(10);
  const auto states = parent->States();
  EXPECT_EQ(states.front(), MOVIE_CLOSED);
  EXPECT_EQ(states[1], MOVIE_LOADED);
  // Play reports what the worker shows 25 ms after starting it (playing,
  // unless the worker was slow to start).
  EXPECT_TRUE(started == MOVIE_PLAYING || started == MOVIE_LOADED) << started;
  EXPECT_TRUE(resumedState == MOVIE_PLAYING || resumedState == MOVIE_PAUSED) << resumedState;
  // Each of these states must appear somewhere in the list; their order is not checked.
  for (LONG s : {static_cast<LONG>(started), MOVIE_PAUSED, static_cast<LONG>(resumedState), MOVIE_STOPPED})
    EXPECT_NE(std::find(states.begin(), states.end(), s), states.end()) << s;
  EXPECT_FALSE(parent->Positions().empty());
}

}  // namespace

namespace {

TEST(AppMainWindowTest, ADestroyedMainWindowIsForgotten) {
  EnsureQtApp();
  // A parentless widget, deleted by hand below.
  auto* main = new QWidget;
  SetAppMainWindow(main);
  EXPECT_EQ(GetAppMainWindow(), main);
  EXPECT_TRUE(HasAppMainWindow());
  delete main;
  // The movie worker asks before it requests the close; it must not find a
  // window that is gone.
  EXPECT_EQ(GetAppMainWindow(), nullptr);
  EXPECT_FALSE(HasAppMainWindow());
}

}  // namespace

namespace {

TEST_F(PlaybackTest, ThePaletteIsRebuiltOnlyAfterLoadingOrAColourTableChange) {
  // With the palette in use, the 8-bit movie makes painting build one; grab() makes the first
  // paint.
  wnd->SetUsePalette(true);
  ASSERT_TRUE(OpenMovie(MovieSpec{.bitCount = 8, .rate = 50, .frames = 20}));
  wnd->grab();
  // One build, for the load.
  EXPECT_EQ(wnd->m_nPaletteBuilds, 1);
  for (int pos : {100, 260, 20}) {
    wnd->Seek(&pos, true, false, false);
    wnd->grab();
  }
  EXPECT_EQ(wnd->m_nPaletteBuilds, 1);  // the movie never changes its colours
  // Reopening, even with the same spec, counts as a load and builds the palette once more.
  ASSERT_TRUE(OpenMovie(MovieSpec{.bitCount = 8, .rate = 50, .frames = 20}));
  wnd->grab();
  EXPECT_EQ(wnd->m_nPaletteBuilds, 2);
}

}  // namespace
