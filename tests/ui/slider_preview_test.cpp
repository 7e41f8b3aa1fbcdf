// The picture preview over the position slider: its size, the quick picture
// at once and the exact frame of a screen recording once the pointer rests,
// and that it goes away when the pointer leaves, on a press, and when the
// slider is hidden.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "engine/AppMainWindow.h"
#include "engine/WYXPreviewReader.h"
#include "res/ResourceIds.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/ui/PlayerTestSupport.h"
#include "ui/CMainFrame.h"
#include "ui/CPlayerSettings.h"
#include "ui/CPlayerView.h"
#include "ui/CSliderPreview.h"
#include "ui/CVideoSliderCtrl.h"
#include "ui/CVideoToolBar.h"

namespace {

// 40 frames of 400 x 300 at 10 fps, a key frame every 20, frame i one plain
// grey of level 5 i: a picture tells which frame it is.
bool WriteGreyMovie(const std::string& path) {
  constexpr int w = 400, h = 300;
  ScreenEncoder enc(w, h, 32);
  AviWriter writer;
  const int video = writer.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, w, h, 32, 10));
  std::vector<std::uint8_t> previous;
  for (int i = 0; i < 40; ++i) {
    std::vector<std::uint8_t> picture(enc.ImageBytes(), static_cast<std::uint8_t>(5 * i));
    const bool key = i % 20 == 0;
    writer.AddFrame(video, key ? enc.EncodeKey(picture.data()) : enc.EncodeDelta(picture.data(), previous.data()), key);
    previous = picture;
  }
  return writer.Write(path);
}

int GreyOf(const QImage& image) {
  return image.isNull() ? -1 : qRed(image.pixel(image.width() / 2, image.height() / 2));
}

}  // namespace

TEST(SliderPreview, AQuarterOfTheMoviesWidthAtMost320PixelsAspectKept) {
  struct Case {
    int w, h;
    QSize want;
  } cases[] = {
      {400, 300, QSize(100, 75)},  {1920, 1080, QSize(320, 180)}, {1280, 720, QSize(320, 180)},
      {480, 320, QSize(120, 80)},  {2, 2, QSize(1, 1)},           {0, 10, QSize()},
      {3000, 100, QSize(320, 11)},
  };
  for (const Case& c : cases) EXPECT_EQ(WYXPreviewReader::PreviewSize(c.w, c.h), c.want) << c.w << "x" << c.h;
}

class SliderPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    m_config.m_bAutoPlay = FALSE;
    m_frame = std::make_unique<CMainFrame>(m_config);
    SetAppMainWindow(m_frame.get());
    ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME));
    m_frame->move(100, 400);  // room above the slider
    m_frame->show();
    m_path = m_dir.File("grey.avi");
    ASSERT_TRUE(WriteGreyMovie(m_path));
    ASSERT_TRUE(m_frame->GetActiveView()->OpenMovie(m_path.c_str()));
    ASSERT_NE(m_frame->m_pSliderPreview, nullptr);
  }
  void TearDown() override {
    SetAppMainWindow(nullptr);
    m_frame.reset();
  }
  CVideoSliderCtrl* Slider() { return m_frame->m_wndToolBar->GetSliderCtrl(); }
  // The pointer moves over the slider to fraction f of the channel.
  void HoverAt(double f) {
    const QRect channel = Slider()->GetChannelRect();
    const QPointF at(channel.left() + channel.width() * f, channel.center().y());
    // Sent straight to the slider: the test cursor may already stand there,
    // and a move to where it is reaches nobody.
    QMouseEvent move(QEvent::MouseMove, at, Slider()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Slider(), &move);
  }

  TempDir m_dir;
  std::string m_path;
  CPlayerSettings m_config;
  std::unique_ptr<CMainFrame> m_frame;
  MessageBoxRecorder m_messages;
};

TEST_F(SliderPreviewTest, QuickPictureAtOnceThenTheExactFrameWhenThePointerRests) {
  CSliderPreview& preview = *m_frame->m_pSliderPreview;
  HoverAt(0.8);  // about 3.1 s: frame 31, after the key frame 20
  ASSERT_TRUE(preview.isVisible());
  const int time = preview.Time();
  EXPECT_GT(time, 2500);
  EXPECT_LT(time, 3600);
  ASSERT_TRUE(WaitFor([&] { return preview.PicturesShown() > 0; }));
  ASSERT_TRUE(WaitFor([&] { return preview.IsExact(); })) << "the resting pointer got no exact frame";
  EXPECT_EQ(preview.Picture().size(), QSize(100, 75));
  EXPECT_EQ(GreyOf(preview.Picture()), 5 * (time / 100)) << "not the frame of " << time << " ms";
  // Above the slider, not over it.
  EXPECT_LE(preview.geometry().bottom(), Slider()->mapToGlobal(QPoint(0, 0)).y());

  // A press on the slider ends it.
  HoverAt(0.3);
  ASSERT_TRUE(preview.isVisible());
  QTest::mousePress(Slider(), Qt::LeftButton, {}, Slider()->GetChannelRect().center());
  EXPECT_FALSE(preview.isVisible());
  QTest::mouseRelease(Slider(), Qt::LeftButton, {}, Slider()->GetChannelRect().center());

  // Leaving the slider ends it.
  HoverAt(0.5);
  ASSERT_TRUE(preview.isVisible());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(Slider(), &leave);
  EXPECT_FALSE(preview.isVisible());

  // A hidden toolbar (full screen) ends it.
  HoverAt(0.6);
  ASSERT_TRUE(preview.isVisible());
  m_frame->m_wndToolBar->hide();
  EXPECT_FALSE(preview.isVisible());
}

TEST_F(SliderPreviewTest, AQuickPictureIsTheKeyFrameBeforeTheTime) {
  CSliderPreview& preview = *m_frame->m_pSliderPreview;
  // Straight to the reader of a preview: the quick answer, without the rest.
  preview.OnHover(3100, Slider()->mapToGlobal(Slider()->GetChannelRect().center()));
  ASSERT_TRUE(WaitFor([&] { return preview.PicturesShown() > 0; }));
  if (!preview.IsExact()) EXPECT_EQ(GreyOf(preview.Picture()), 5 * 20) << "not the key frame";
  // Nothing when the movie has gone.
  m_frame->GetActiveView()->CloseMovie();
  EXPECT_FALSE(preview.isVisible());
  preview.OnHover(1000, QPoint(10, 10));
  EXPECT_FALSE(preview.isVisible());
}
