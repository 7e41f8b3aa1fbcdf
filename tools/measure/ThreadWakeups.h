// How often each thread of this process has gone to sleep and woken again:
// its voluntary context switches, read from /proc (Linux). Tests and
// benchmarks take two snapshots around an interval and compare them, which
// needs no counter inside the player.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

struct ThreadWakeupSample {
  std::string name;    // the thread's name (comm)
  long voluntary = 0;  // sleeps that ended in a wake-up
};

// Every thread of this process by its id.
inline std::map<long, ThreadWakeupSample> SampleThreadWakeups() {
  std::map<long, ThreadWakeupSample> threads;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return threads;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const long tid = std::strtol(e->d_name, nullptr, 10);
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    ThreadWakeupSample s;
    if (FILE* f = std::fopen((base + "/comm").c_str(), "r")) {
      char name[64] = {};
      if (std::fgets(name, sizeof name, f)) s.name = name;
      std::fclose(f);
      while (!s.name.empty() && (s.name.back() == '\n' || s.name.back() == ' ')) s.name.pop_back();
    }
    if (FILE* f = std::fopen((base + "/status").c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0) s.voluntary = std::strtol(line + 24, nullptr, 10);
      std::fclose(f);
    }
    threads[tid] = s;
  }
  closedir(dir);
  return threads;
}

// Wake-ups per thread between two samples, for threads alive in both.
inline std::map<long, ThreadWakeupSample> WakeupsBetween(const std::map<long, ThreadWakeupSample>& before,
                                                         const std::map<long, ThreadWakeupSample>& after) {
  std::map<long, ThreadWakeupSample> d;
  for (const auto& [tid, a] : after) {
    auto it = before.find(tid);
    if (it == before.end()) continue;
    d[tid] = ThreadWakeupSample{a.name, a.voluntary - it->second.voluntary};
  }
  return d;
}
