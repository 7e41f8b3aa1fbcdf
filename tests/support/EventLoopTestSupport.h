// Waiting for a state in a GoogleTest test that has Qt windows: Qt's QTRY_
// macros report to Qt's own test runner, which these tests do not use, so a
// state that never came would pass unseen. This one gives a result to assert.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

// Runs the event loop until done() holds; false when it did not within the
// bound, which is generous (a loaded machine), never a speed requirement.
// The loop runs as the application's does, waiting for events in between, so
// that what happens at idle time (the frame's update handlers) happens here.
inline bool Eventually(const std::function<bool()>& done, int seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}
