// Ending the player by a signal: dialogs first, then the window, and a second
// signal ends the process at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <functional>

#include "app/SignalCloser.h"
#include "tests/ui/PlayerTestSupport.h"

namespace {

class RecordingWindow : public QWidget {
 public:
  std::function<void()> onClose;

 protected:
  void closeEvent(QCloseEvent* pEvent) override {
    if (onClose) onClose();
    pEvent->accept();
  }
};

}  // namespace

// A signal that arrives while a modal dialog runs its own loop inside a
// handler: the dialog is dismissed as Cancel and its handler has returned
// before the window's destroy work runs.
TEST(SignalCloser, DialogsAreDismissedBeforeTheWindowCloses) {
  TestApp();
  const bool quitOnLast = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);
  RecordingWindow window;
  window.show();
  bool closed = false, dialogUpAtClose = false, handlerDoneAtClose = false, handlerDone = false, gaveUp = false;
  int result = -1;
  window.onClose = [&] {
    closed = true;
    dialogUpAtClose = QApplication::activeModalWidget() != nullptr;
    handlerDoneAtClose = handlerDone;
  };

  QEventLoop loop;
  {
    SignalCloser closer(&window);
    ASSERT_TRUE(closer.IsInstalled());
    QTimer::singleShot(0, &window, [&] {
      QDialog dialog(&window);
      QTimer raiser;
      QObject::connect(&raiser, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != &dialog) return;
        raiser.stop();
        std::raise(SIGTERM);
      });
      raiser.start(10);
      result = dialog.exec();
      handlerDone = true;
    });
    int rounds = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (closed && handlerDone) {
        loop.quit();
      } else if (++rounds > 1000) {  // ten seconds: nothing came of the signal
        gaveUp = true;
        if (auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) pDialog->reject();
        if (handlerDone) loop.quit();
      }
    });
    watch.start(10);
    loop.exec();
  }
  QApplication::setQuitOnLastWindowClosed(quitOnLast);
  EXPECT_FALSE(gaveUp);
  EXPECT_TRUE(closed);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_FALSE(dialogUpAtClose);
  EXPECT_TRUE(handlerDoneAtClose);
}

// The user asked twice: the second signal does not wait for the first's
// close, which may be stuck.
TEST(SignalCloserDeathTest, ASecondSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TestApp();
        QWidget window;
        SignalCloser closer(&window);
        std::raise(SIGTERM);
        std::raise(SIGINT);
        std::exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}
