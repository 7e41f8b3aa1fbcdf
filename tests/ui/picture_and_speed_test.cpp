// The picture shown, copied to the clipboard and saved as PNG at the movie's
// own size, pixel for pixel; the name the save dialog proposes; the speed
// steps of ] and [ and the speed in the time pane; the new menu entries
// after the original ones.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <filesystem>

#include "engine/AppMainWindow.h"
#include "res/ResourceIds.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/ui/PlayerTestSupport.h"
#include "ui/CLongFileDialog.h"
#include "ui/CMainFrame.h"
#include "ui/CPlayerSettings.h"
#include "ui/CPlayerView.h"

namespace {

// A screen recording whose frames all differ, at `bitCount` bits, with the
// pictures it holds (decoder layout: rows bottom first, blue first).
struct PictureMovie {
  int width = 0, height = 0, bitCount = 0;
  std::vector<std::vector<std::uint8_t>> pictures;
};

PictureMovie WritePictureMovie(const std::string& path, int bitCount, int frames, DWORD fps) {
  PictureMovie m{53, 37, bitCount, {}};  // odd sizes: rows with padding
  ScreenEncoder enc(m.width, m.height, bitCount);
  AviWriter writer;
  const int video =
      writer.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, m.width, m.height, static_cast<WORD>(bitCount), fps));
  std::vector<std::uint8_t> picture = MakeScreenPicture(m.width, m.height, bitCount, 11);
  std::vector<std::uint8_t> previous;
  for (int i = 0; i < frames; ++i) {
    if (i > 0) ChangeScreenPicture(picture, m.width, m.height, bitCount, 0.2, static_cast<std::uint32_t>(i));
    const bool key = i % 4 == 0;
    writer.AddFrame(video, key ? enc.EncodeKey(picture.data()) : enc.EncodeDelta(picture.data(), previous.data()), key);
    m.pictures.push_back(picture);
    previous = picture;
  }
  EXPECT_TRUE(writer.Write(path));
  return m;
}

// What a picture of the movie looks like, straight from its bytes.
QImage Expected(const PictureMovie& m, int frame) {
  QImage image(m.width, m.height, QImage::Format_RGB32);
  const int bpp = m.bitCount / 8;
  const std::size_t pitch = static_cast<std::size_t>((m.width * m.bitCount + 31) / 32 * 4);
  for (int y = 0; y < m.height; ++y) {
    const std::uint8_t* row = m.pictures[frame].data() + pitch * static_cast<std::size_t>(m.height - 1 - y);
    for (int x = 0; x < m.width; ++x) {
      const std::uint8_t* p = row + x * bpp;
      image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
    }
  }
  return image;
}

// The first pixel where two pictures differ, or "" when they are equal.
std::string Difference(const QImage& got, const QImage& want) {
  if (got.size() != want.size()) return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height());
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x)
      if ((got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF))
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
  return "";
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    m_config.m_bAutoPlay = FALSE;
    m_frame = std::make_unique<CMainFrame>(m_config);
    SetAppMainWindow(m_frame.get());
    ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME));
  }
  void TearDown() override {
    SetAppMainWindow(nullptr);
    m_frame.reset();
  }
  CPlayerView& View() { return *m_frame->GetActiveView(); }

  TempDir m_dir;
  CPlayerSettings m_config;
  std::unique_ptr<CMainFrame> m_frame;
  MessageBoxRecorder m_messages;
};

}  // namespace

TEST(PictureName, BesideTheMovieWithMinutesSecondsAndMilliseconds) {
  struct Case {
    const char* movie;
    int position;
    const char* want;
  } cases[] = {
      {"/home/a/演示.avi", 42123, "/home/a/演示-00-42-123.png"},
      {"/home/a/demo.AVI", 0, "/home/a/demo-00-00-000.png"},
      {"/tmp/x.y/movie", 61005, "/tmp/x.y/movie-01-01-005.png"},       // a dot in a folder is not the extension
      {"/tmp/long.avi", 75 * 60000 + 999, "/tmp/long-75-00-999.png"},  // minutes go on past 59
  };
  for (const Case& c : cases) EXPECT_EQ(CPlayerView::ProposedPictureName(c.movie, c.position), c.want) << c.movie;
}

TEST_F(PictureTest, CopiedAndSavedPicturesAreTheFrameShownAtTheMoviesOwnSize) {
  for (int bitCount : {24, 32}) {
    const std::string path = m_dir.File("pictures" + std::to_string(bitCount) + ".avi");
    const PictureMovie movie = WritePictureMovie(path, bitCount, 12, 10);  // 100 ms frames
    ASSERT_TRUE(View().OpenMovie(path.c_str()));
    // A small window would scale the picture; the copy must not be.
    m_frame->resize(200, 150);
    for (int frame : {0, 6, 9}) {
      // Paused there, as a user would: a seek ends on that frame.
      ASSERT_TRUE(View().SeekMovie(frame * 100 + 50, true, true));
      m_frame->UpdateCommandUI();
      ASSERT_TRUE(m_frame->GetCommandAction(ID_EDIT_COPY_PICTURE)->isEnabled());
      QApplication::clipboard()->clear();
      ASSERT_TRUE(m_frame->RouteCommand(ID_EDIT_COPY_PICTURE));
      const QImage copied = QApplication::clipboard()->image();
      EXPECT_EQ(Difference(copied, Expected(movie, frame)), "") << bitCount << " bits, frame " << frame;

      // Saved through the dialog, which proposes the name beside the movie.
      const std::string proposed = CPlayerView::ProposedPictureName(path, frame * 100 + 50);
      std::string offered;
      QTimer::singleShot(0, [&] {
        if (!WaitFor([] { return qobject_cast<CLongFileDialog*>(QApplication::activeModalWidget()) != nullptr; }))
          return;
        auto* pDialog = qobject_cast<CLongFileDialog*>(QApplication::activeModalWidget());
        const QStringList files = pDialog->selectedFiles();
        offered = files.isEmpty() ? std::string() : files.front().toStdString();
        pDialog->accept();
      });
      ASSERT_TRUE(m_frame->RouteCommand(ID_FILE_SAVE_PICTURE));
      EXPECT_EQ(offered, proposed);
      QImage saved;
      ASSERT_TRUE(saved.load(QString::fromStdString(proposed), "PNG")) << proposed;
      EXPECT_EQ(Difference(saved, Expected(movie, frame)), "") << bitCount << " bits, frame " << frame;
      std::filesystem::remove(proposed);
    }
    View().CloseMovie();
  }
  EXPECT_TRUE(m_messages.Texts().empty());
}

TEST_F(PictureTest, NothingToCopyWithoutAPicture) {
  m_frame->UpdateCommandUI();
  EXPECT_FALSE(m_frame->GetCommandAction(ID_EDIT_COPY_PICTURE)->isEnabled());
  EXPECT_FALSE(m_frame->GetCommandAction(ID_FILE_SAVE_PICTURE)->isEnabled());
  EXPECT_FALSE(View().CopyPicture());
  EXPECT_FALSE(View().SavePicture(m_dir.File("none.png")));
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("none.png")));
}

TEST(Speed, BracketsStepThroughTheTableAndStopAtItsEnds) {
  struct Case {
    float from;
    int direction;
    float want;
  } cases[] = {
      {1.0f, +1, 1.25f}, {1.25f, +1, 1.5f}, {1.5f, +1, 1.75f}, {1.75f, +1, 2.0f}, {2.0f, +1, 2.0f}, {1.0f, -1, 0.75f},
      {0.75f, -1, 0.5f}, {0.5f, -1, 0.5f},  {2.0f, -1, 1.75f}, {1.1f, +1, 1.25f}, {1.1f, -1, 1.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CPlayerView::SteppedSpeed(c.from, c.direction), c.want) << c.from << " " << c.direction;
}

TEST(Speed, TimePaneShowsTheSpeedWhenItIsNotOne) {
  struct Case {
    int position, length;
    float speed;
    const char* want;
  } cases[] = {
      {42000, 310000, 1.5f, "00:42/05:10 ×1.5"},
      {42000, 310000, 1.0f, "00:42/05:10"},
      {0, 1000, 0.75f, "00:00/00:01 ×0.75"},
      {0, 1000, 2.0f, "00:00/00:01 ×2"},
      {0, -1, 2.0f, ""},  // no movie
  };
  for (const Case& c : cases) EXPECT_EQ(CMainFrame::TimeText(c.position, c.length, c.speed), c.want) << c.speed;
}

TEST_F(PictureTest, SpeedKeysChangeTheMovieRateAndStayForTheNextMovie) {
  const std::string path = m_dir.File("speed.avi");
  ASSERT_TRUE(WriteScreenMovie(path, 20, 10));
  ASSERT_TRUE(View().OpenMovie(path.c_str()));
  m_frame->UpdateCommandUI();
  EXPECT_FALSE(m_frame->GetCommandAction(ID_MOVIE_SPEED_NORMAL)->isEnabled());
  const float steps[] = {1.25f, 1.5f, 1.75f, 2.0f};
  for (float want : steps) {
    ASSERT_TRUE(m_frame->RouteCommand(ID_MOVIE_SPEED_UP));
    EXPECT_EQ(View().m_wndMovie.GetPlaybackRate(), want);
  }
  m_frame->UpdateCommandUI();
  EXPECT_FALSE(m_frame->GetCommandAction(ID_MOVIE_SPEED_UP)->isEnabled());
  m_frame->SetMovieLength(View().m_wndMovie.GetLength());
  m_frame->SetMoviePosition(0);
  EXPECT_EQ(m_frame->TimePaneText(), "00:00/00:02 ×2");
  // Another movie plays at the same speed.
  View().ReplaceMovie(path);
  EXPECT_EQ(View().m_wndMovie.GetPlaybackRate(), 2.0f);
  ASSERT_TRUE(m_frame->RouteCommand(ID_MOVIE_SPEED_NORMAL));
  EXPECT_EQ(View().m_wndMovie.GetPlaybackRate(), 1.0f);
  for (int i = 0; i < 3; ++i) m_frame->RouteCommand(ID_MOVIE_SPEED_DOWN);
  EXPECT_EQ(View().m_wndMovie.GetPlaybackRate(), 0.5f);
  m_frame->UpdateCommandUI();
  EXPECT_FALSE(m_frame->GetCommandAction(ID_MOVIE_SPEED_DOWN)->isEnabled());
}
