#pragma once
// The stall rule of a download: a transfer whose average rate over the last window stays below a
// minimum has stalled. The window runs from the start of a transfer, across its retries and the pauses
// between them; it is never judged before a whole window has passed.
#include <cstdint>
#include <vector>

namespace rules {

class StallWatch {
 public:
  // A transfer starts: no byte yet, the window begins at now_ms.
  void Start(uint64_t now_ms);
  // total_bytes have come since the start (all tries together) by now_ms.
  void Add(uint64_t now_ms, int64_t total_bytes);
  // Whether less than min_bytes_per_second came on average over the last window_ms. A window or a
  // minimum of zero never stalls.
  bool Stalled(uint64_t now_ms, int window_ms, int min_bytes_per_second) const;
  // Milliseconds until the rule fires if no further byte comes (0 when it has already).
  uint64_t MsUntilStall(uint64_t now_ms, int window_ms, int min_bytes_per_second) const;

 private:
  struct Sample {
    uint64_t at;
    int64_t bytes;
  };
  uint64_t start_ = 0;
  uint64_t last_ = 0;  // when the newest bytes came
  int64_t total_ = 0;
  std::vector<Sample> samples_;  // oldest first, at least 250 ms apart
};

}  // namespace rules
