#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "app/QtMessageBoxPresenter.h"
#include "tests/ui/PlayerTestSupport.h"

namespace {

struct SeenBox {
  std::string title, text;
  QMessageBox::Icon icon;
  int buttons;
};

// No box for this long means none is coming; every wait below is bounded by
// it, so a presenter that shows nothing (or nothing modal) fails the test
// instead of hanging it.
constexpr qint64 kBoxDeadlineMs = 10000;

void CloseEveryBox() {
  for (QWidget* pWindow : QApplication::topLevelWidgets())
    if (auto* pBox = qobject_cast<QMessageBox*>(pWindow); pBox && pBox->isVisible()) pBox->reject();
}

}  // namespace

// Boxes are answered by a timer as soon as they are modal; what they showed
// is kept.
TEST(QtMessageBoxPresenter, OkOnlyBoxWithTitleFromAnyThread) {
  TestApp();
  QtMessageBoxPresenter presenter;
  MessageBoxPresenter* previous = SetMessageBoxPresenter(&presenter);
  std::vector<SeenBox> seen;
  bool gaveUp = false;
  QElapsedTimer sinceAnswer;
  sinceAnswer.start();
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon(),
                      static_cast<int>(box->buttons().size())});
      box->accept();
      sinceAnswer.restart();
    } else if (sinceAnswer.elapsed() > kBoxDeadlineMs) {
      gaveUp = true;
      CloseEveryBox();
      sinceAnswer.restart();
    }
  });
  answer.start();

  sinceAnswer.restart();
  EXPECT_EQ(ShowMessageBox("界面线程", MB_OK), IDOK);

  // The worker's state outlives this test should the worker never return.
  struct Shared {
    std::atomic<bool> done{false};
    std::atomic<int> result{0};
  };
  auto shared = std::make_shared<Shared>();
  sinceAnswer.restart();
  std::thread worker([shared] {
    shared->result = ShowMessageBox("工作线程", MB_ICONEXCLAMATION);
    shared->done = true;
  });
  QElapsedTimer waited;
  waited.start();
  while (!shared->done && waited.elapsed() < 2 * kBoxDeadlineMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (shared->done) {
    worker.join();
  } else {
    ADD_FAILURE() << "the worker's message box never returned";
    worker.detach();
  }
  answer.stop();
  SetMessageBoxPresenter(previous);

  EXPECT_FALSE(gaveUp) << "a box was not modal, or never came";
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(shared->result, IDOK);
  EXPECT_EQ(seen[0].title, "Quorvix 播放器");
  EXPECT_EQ(seen[0].text, "界面线程");
  EXPECT_EQ(seen[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen[0].buttons, 1);
  EXPECT_EQ(seen[1].text, "工作线程");
  EXPECT_EQ(seen[1].icon, QMessageBox::Warning);
  EXPECT_EQ(seen[1].buttons, 1);
}
