// Bounded waits on a libpulse threaded main loop, shared by the PulseAudio
// wave output and mixer: a server that accepts and then stalls must never
// hold the caller for longer than its limit.
#pragma once

#include <pulse/thread-mainloop.h>

#include <chrono>
#include <thread>

// Waits with the main loop locked, letting its thread run in between, until
// done() holds or the time is up. Returns whether done() held.
template <typename Done>
bool WaitLocked(pa_threaded_mainloop* loop, std::chrono::steady_clock::duration limit, Done done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    pa_threaded_mainloop_unlock(loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pa_threaded_mainloop_lock(loop);
  }
  return true;
}
