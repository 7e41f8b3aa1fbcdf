#include <gtest/gtest.h>

#include <QDialog>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/AppMainWindow.h"
#include "res/ResourceIds.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/ui/PlayerTestSupport.h"
#include "ui/CMainFrame.h"
#include "ui/CPlayerSettings.h"
#include "ui/CPlayerView.h"
#include "ui/CVideoSliderCtrl.h"
#include "ui/CVideoToolBar.h"

namespace {

std::unique_ptr<QMimeData> FileDrag(const std::vector<std::string>& paths, bool bDeny = false) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
  data->setUrls(urls);
  if (bDeny) data->setData(QString::fromLatin1(kDenyDropFormat), QByteArray());
  return data;
}

class DropTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    m_config.m_bAutoPlay = FALSE;
    m_movieA = m_dir.File("first.avi");
    m_movieB = m_dir.File("SECOND.AVI");
    m_text = m_dir.File("notes.txt");
    ASSERT_TRUE(WriteScreenMovie(m_movieA, 10, 10));
    ASSERT_TRUE(WriteScreenMovie(m_movieB, 10, 10));
  }
  void TearDown() override {
    SetAppMainWindow(nullptr);
    m_frame.reset();
  }
  CMainFrame& Build() {
    m_frame = std::make_unique<CMainFrame>(m_config);
    SetAppMainWindow(m_frame.get());
    EXPECT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME));
    m_frame->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    return *m_frame;
  }
  // The answer the frame gives a drag entering (or moving over) it.
  Qt::DropAction Enter(const QMimeData& data, QEvent::Type type = QEvent::DragEnter) {
    const QPoint pt(m_frame->width() / 2, m_frame->height() / 2);
    if (type == QEvent::DragEnter) {
      QDragEnterEvent e(pt, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
      e.ignore();
      QApplication::sendEvent(m_frame.get(), &e);
      return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
    }
    QDragMoveEvent e(pt, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    e.ignore();
    QApplication::sendEvent(m_frame.get(), &e);
    return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
  }
  void Leave() {
    QDragLeaveEvent e;
    QApplication::sendEvent(m_frame.get(), &e);
  }
  bool Drop(const QMimeData& data) {
    QDropEvent e(QPointF(m_frame->width() / 2, m_frame->height() / 2), Qt::CopyAction | Qt::MoveAction, &data,
                 Qt::LeftButton, Qt::NoModifier);
    e.ignore();
    QApplication::sendEvent(m_frame.get(), &e);
    return e.isAccepted();
  }

  TempDir m_dir;
  std::string m_movieA, m_movieB, m_text;
  CPlayerSettings m_config;
  std::unique_ptr<CMainFrame> m_frame;
  MessageBoxRecorder m_messages;
};

}  // namespace

TEST(DroppedNames, OnlyTheTextAfterTheLastDotCounts) {
  struct Case {
    const char* path;
    bool movie;
  } cases[] = {
      {"/home/me/MOVIE.AVI", true},
      {"/home/me/movie.avi", true},
      {"/home/me/Movie.aVi", true},
      {"/home/me/clip.avi.bak", false},
      {"/home/me/my.clips/movie", false},  // "clips/movie"
      {"/home/me/a.avi/movie", false},
      {"/home/me/movie", false},
      {"/home/me/movie.avix", false},
      {"/home/me/movie.av", false},
      {"/home/me/.avi", true},
      {"/home/me/avi", false},  // no dot: the whole path is compared
      {"/home/me/录像.avi", true},
  };
  for (const Case& c : cases) EXPECT_EQ(CMainFrame::IsMovieFileName(c.path), c.movie) << c.path;
}

TEST_F(DropTargetTest, FrameAloneTakesDropsForItsViewAndBars) {
  CMainFrame& f = Build();
  EXPECT_TRUE(f.acceptDrops());
  // Drags over the children reach the frame because none of them takes them.
  for (QWidget* w : f.findChildren<QWidget*>()) EXPECT_FALSE(w->acceptDrops()) << w->metaObject()->className();
  EXPECT_NE(f.findChild<CVideoSliderCtrl*>(), nullptr);
}

TEST_F(DropTargetTest, FirstMovieOfSeveralOpensAfterTheDrop) {
  CMainFrame& f = Build();
  CPlayerView* pView = f.GetActiveView();
  const auto data = FileDrag({m_text, m_movieB, m_movieA});
  EXPECT_EQ(Enter(*data), Qt::CopyAction);
  EXPECT_EQ(Enter(*data, QEvent::DragMove), Qt::CopyAction);
  EXPECT_TRUE(Drop(*data));
  EXPECT_EQ(f.m_strDroppedFile, m_movieB);
  // Nothing opens inside the drop: the open waits for the posted event.
  EXPECT_FALSE(pView->IsMovieOpen());
  ASSERT_TRUE(WaitFor([&] { return pView->IsMovieOpen(); }));
  EXPECT_EQ(pView->m_strMoviePath, m_movieB);
  EXPECT_EQ(f.windowTitle().toStdString(), "SECOND.AVI - Quorvix 播放器");
  EXPECT_TRUE(m_messages.Texts().empty());
}

TEST_F(DropTargetTest, DragsWithoutMoviesOrMarkedAsDeniedAreRefused) {
  CMainFrame& f = Build();
  auto text = std::make_unique<QMimeData>();
  text->setText(QString::fromStdString(m_movieA));  // text, no file list
  auto remote = std::make_unique<QMimeData>();
  remote->setUrls({QUrl(QStringLiteral("https://example.org/movie.avi"))});
  struct Case {
    const char* what;
    const QMimeData* data;
  };
  const auto noMovie = FileDrag({m_text, m_dir.File("clip.avi.bak")});
  const auto denied = FileDrag({m_movieA}, true);
  const Case cases[] = {
      {"text", text.get()}, {"remote", remote.get()}, {"no movie", noMovie.get()}, {"denied", denied.get()}};
  const QPoint pt(10, 10);
  for (const Case& c : cases) {
    EXPECT_EQ(Enter(*c.data), Qt::IgnoreAction) << c.what;
    // Qt delivers no drop after a refusal; one without a movie that came all
    // the same would open nothing and be taken.
    if (c.data != denied.get()) {
      EXPECT_TRUE(f.OnTargetDrop(c.data, Qt::CopyAction, pt)) << c.what;
    }
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(f.GetActiveView()->IsMovieOpen());
  EXPECT_EQ(f.m_strDroppedFile, "");
}

TEST_F(DropTargetTest, AnswerIsWorkedOutWhenTheDragEntersAndKeptUntilItLeaves) {
  CMainFrame& f = Build();
  const auto movie = FileDrag({m_movieA});
  const auto none = FileDrag({m_text});
  const QPoint pt(10, 10);
  EXPECT_EQ(Enter(*none), Qt::IgnoreAction);
  // Qt moves a refused drag on without asking the window again; asked, the
  // frame repeats the entering answer.
  EXPECT_EQ(f.OnTargetDragOver(movie.get(), Qt::NoModifier, pt), Qt::IgnoreAction);
  // A drag that enters again is a new one, also without a leave in between.
  EXPECT_EQ(Enter(*movie), Qt::CopyAction);
  EXPECT_EQ(Enter(*none, QEvent::DragMove), Qt::CopyAction);
  Leave();
  EXPECT_EQ(f.OnTargetDragOver(none.get(), Qt::NoModifier, pt), Qt::IgnoreAction);  // asked afresh
  EXPECT_EQ(Enter(*movie), Qt::CopyAction);
  EXPECT_TRUE(Drop(*movie));
  // The drop ended the drag: the next one is asked afresh.
  EXPECT_EQ(Enter(*none), Qt::IgnoreAction);
}

TEST_F(DropTargetTest, RefusedWhileTheOpenDialogIsUp) {
  CMainFrame& f = Build();
  const auto movie = FileDrag({m_movieA});
  Qt::DropAction during = Qt::CopyAction;
  bool ran = false;
  QTimer::singleShot(0, [&] {
    if (!WaitFor([] { return QApplication::activeModalWidget() != nullptr; })) return;
    ran = true;
    during = Enter(*movie);
    QApplication::activeModalWidget()->close();
  });
  f.UpdateCommandUI();
  EXPECT_TRUE(f.RouteCommand(ID_FILE_OPEN));
  EXPECT_TRUE(ran);
  EXPECT_EQ(during, Qt::IgnoreAction);
  EXPECT_EQ(Enter(*movie), Qt::CopyAction);  // the dialog has gone
}

// A window of the frame's own (the volume pop-up, say) that was active after
// the frame keeps drops away until the frame is active again.
TEST_F(DropTargetTest, RefusedWhileAnOwnedWindowWasActiveLast) {
  CMainFrame& f = Build();
  const auto movie = FileDrag({m_movieA});
  auto* pPopup = new QDialog(&f);
  pPopup->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(pPopup));
  pPopup->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == pPopup->windowHandle(); }));
  EXPECT_TRUE(f.IsBusyWithPopup());
  EXPECT_EQ(Enter(*movie), Qt::IgnoreAction);
  f.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == f.windowHandle(); }));
  EXPECT_EQ(Enter(*movie), Qt::CopyAction);
  Leave();
  // Hidden again, it no longer counts.
  pPopup->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == pPopup->windowHandle(); }));
  pPopup->hide();
  EXPECT_FALSE(f.IsBusyWithPopup());
  delete pPopup;
}
