#include "rules/stall_rule.h"

#include <algorithm>
#include <cstddef>

namespace rules {

void StallWatch::Start(uint64_t now_ms) {
  start_ = now_ms;
  last_ = now_ms;
  total_ = 0;
  samples_.assign(1, Sample{now_ms, 0});
}

void StallWatch::Add(uint64_t now_ms, int64_t total_bytes) {
  total_ = total_bytes;
  last_ = now_ms;
  // One sample every 250 ms at most. Bytes between two samples count from the later one, which can
  // only make the rule fire later (by less than 250 ms), never earlier.
  if (samples_.empty() || now_ms - samples_.back().at >= 250) samples_.push_back(Sample{now_ms, total_bytes});
  // Samples more than two minutes old are dropped (the rule's window is shorter); dropping one can only
  // make the rule fire later.
  const size_t keep_from = [&] {
    size_t i = 0;
    while (i + 1 < samples_.size() && now_ms - samples_[i + 1].at > 120000) ++i;
    return i;
  }();
  if (keep_from > 0) samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(keep_from));
}

uint64_t StallWatch::MsUntilStall(uint64_t now_ms, int window_ms, int min_bytes_per_second) const {
  constexpr uint64_t kNever = UINT64_MAX / 4;
  const int64_t needed = static_cast<int64_t>(min_bytes_per_second) * window_ms / 1000;
  if (samples_.empty() || window_ms <= 0 || needed <= 0) return kNever;
  // The rule fires at t when total - bytes(t - window) < needed, bytes(x) being the count of the newest
  // sample at or before x; bytes() only grows with t, so the first sample whose count exceeds
  // total - needed fixes the time.
  for (const Sample& s : samples_) {
    if (total_ - s.bytes < needed) {
      const uint64_t at = std::max(start_, s.at) + static_cast<uint64_t>(window_ms);
      return at > now_ms ? at - now_ms : 0;
    }
  }
  // The newest bytes are in no sample yet: they came by the newest read at the latest and carry the
  // rule a whole window past it.
  const uint64_t at = last_ + static_cast<uint64_t>(window_ms);
  return at > now_ms ? at - now_ms : 0;
}

bool StallWatch::Stalled(uint64_t now_ms, int window_ms, int min_bytes_per_second) const {
  return window_ms > 0 && MsUntilStall(now_ms, window_ms, min_bytes_per_second) == 0;
}

}  // namespace rules
