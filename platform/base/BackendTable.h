// The table of back ends of one platform service (wave output, the mixer):
// one back end per sound server, the built-in ones given when the table is
// made, others (the test support's) entered later. Each slot is atomic, so a
// device opened on one thread sees a whole back end while another registers.
// The table never owns a back end: each must outlive every device it made.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

template <class Backend, class Server, std::size_t kCount>
class BackendTable {
 public:
  explicit BackendTable(const std::array<const Backend*, kCount>& builtIn) {
    for (std::size_t i = 0; i < kCount; ++i) m_slots[i] = builtIn[i];
  }
  BackendTable(const BackendTable&) = delete;
  BackendTable& operator=(const BackendTable&) = delete;

  void Register(Server server, const Backend* pBackend) {
    if (Index(server) < kCount) m_slots[Index(server)] = pBackend;
  }
  // Null when the server has no back end.
  const Backend* Find(Server server) const { return Index(server) < kCount ? m_slots[Index(server)].load() : nullptr; }

 private:
  static std::size_t Index(Server server) { return static_cast<std::size_t>(server); }

  std::array<std::atomic<const Backend*>, kCount> m_slots;
};
