#include "rules/stall_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Bytes come at `rate` bytes a second during (from_ms, until_ms] of the transfer, in one read every
// 250 ms; outside the phases nothing comes (a silent server, a retry's pause).
struct Phase {
  uint64_t from_ms, until_ms;
  int64_t rate;
};

// Feeds the phases to a watch started at 1000 ms and looks at the rule every 50 ms, as the client does
// after each read and while it waits; the transfer's time at which the rule first fires, 0 if never.
uint64_t FirstStall(const std::vector<Phase>& phases, int window_ms, int min_rate) {
  constexpr uint64_t kStart = 1000;
  rules::StallWatch watch;
  watch.Start(kStart);
  int64_t total = 0;
  for (uint64_t t = 0; t <= 1500000; t += 50) {
    if (t > 0 && t % 250 == 0) {
      for (const Phase& p : phases) {
        if (t > p.from_ms && t <= p.until_ms) {
          total += p.rate / 4;
          watch.Add(kStart + t, total);
        }
      }
    }
    if (watch.Stalled(kStart + t, window_ms, min_rate)) return t;
  }
  return 0;
}

}  // namespace

TEST(StallRule, TheAverageRateOverTheLastWindowDecides) {
  // The product's rule is less than 1024 bytes a second over 60 s: 61440 bytes a window.
  struct Case {
    const char* name;
    std::vector<Phase> phases;
    uint64_t stall_at;  // 0: never
    int window_ms = 60000;
    int min_rate = 1024;
  } cases[] = {
      {"silence from the start: judged only once a whole window has passed", {}, 60000},
      {"a trickle of 200 B/s", {{0, 1500000, 200}}, 60000},
      {"just under the limit", {{0, 1500000, 1000}}, 60000},
      {"exactly the limit is enough", {{0, 1500000, 1024}}, 0},
      {"2 KiB/s", {{0, 1500000, 2048}}, 0},
      // The window at 69.5 s holds the burst's last two reads (51200 bytes); at 69.25 s three (76800).
      {"a burst of 100 KiB/s for 10 s, then silence", {{0, 10000, 100 * 1024}}, 69500},
      // 30.25 s after the last byte: the window then holds 119 reads of 512 bytes, one short of the limit.
      {"2 KiB/s for 100 s, then silence", {{0, 100000, 2048}}, 130250},
      // A retry's pause of 35 s counts: the window at 60 s holds 25 s at 2 KiB/s.
      {"a long pause between tries", {{0, 20000, 2048}, {55000, 1500000, 2048}}, 60000},
      {"a shorter pause between tries", {{0, 10000, 2048}, {35000, 1500000, 2048}}, 0},
      {"the short window the tests use", {{0, 1500000, 200}}, 3000, 3000},
      // 12.5 GB in 20 minutes, past what 32 bits count.
      {"10 MiB/s for 20 minutes, then silence", {{0, 1200000, 10 * 1024 * 1024}}, 1260000},
      {"no minimum never stalls", {}, 0, 60000, 0},
      {"no window never stalls", {}, 0, 0, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstStall(c.phases, c.window_ms, c.min_rate), c.stall_at);
  }
}

TEST(StallRule, TimeLeftIsWhatABlockedReceiveMayWait) {
  rules::StallWatch watch;
  watch.Start(5000);
  EXPECT_EQ(watch.MsUntilStall(5000, 60000, 1024), 60000u);  // the window starts with the transfer
  EXPECT_EQ(watch.MsUntilStall(64000, 60000, 1024), 1000u);
  EXPECT_EQ(watch.MsUntilStall(65000, 60000, 1024), 0u);
  EXPECT_EQ(watch.MsUntilStall(90000, 60000, 1024), 0u);
  EXPECT_FALSE(watch.Stalled(64999, 60000, 1024));
  EXPECT_TRUE(watch.Stalled(65000, 60000, 1024));

  // A window's worth at once carries the rule a whole window past that read.
  watch.Add(5250, 100000);
  EXPECT_EQ(watch.MsUntilStall(5250, 60000, 1024), 60000u);
  EXPECT_EQ(watch.MsUntilStall(35250, 60000, 1024), 30000u);
  // A read 150 ms later makes no sample of its own: samples stay 250 ms apart.
  watch.Add(5400, 100100);
  EXPECT_EQ(watch.MsUntilStall(5400, 60000, 1024), 59850u);
  watch.Add(5500, 200000);
  EXPECT_EQ(watch.MsUntilStall(5500, 60000, 1024), 60000u);

  // More than a window's worth between two samples, then silence: the rule fires a window after that
  // read, however long the silence is looked at.
  rules::StallWatch fast;
  fast.Start(0);
  fast.Add(100, 100000);
  EXPECT_EQ(fast.MsUntilStall(100, 60000, 1024), 60000u);
  EXPECT_EQ(fast.MsUntilStall(30100, 60000, 1024), 30000u);
  EXPECT_FALSE(fast.Stalled(60099, 60000, 1024));
  EXPECT_TRUE(fast.Stalled(60100, 60000, 1024));
  EXPECT_TRUE(fast.Stalled(600000, 60000, 1024));

  // Without a minimum or a window the rule never fires.
  EXPECT_GT(watch.MsUntilStall(1000000, 60000, 0), 1000000000u);
  EXPECT_GT(watch.MsUntilStall(1000000, 0, 1024), 1000000000u);
}

TEST(StallRule, LargeCountsAndRatesDoNotOverflow) {
  // 2 GB/s over 10 minutes: 1.2e12 bytes a window, far past what 32 bits count.
  constexpr int kRate = 2000000000, kWindow = 600000;
  rules::StallWatch watch;
  watch.Start(0);
  EXPECT_EQ(watch.MsUntilStall(0, kWindow, kRate), 600000u);
  watch.Add(250, 1200000000000LL);
  EXPECT_EQ(watch.MsUntilStall(250, kWindow, kRate), 600000u);
  EXPECT_FALSE(watch.Stalled(600249, kWindow, kRate));
  EXPECT_TRUE(watch.Stalled(600250, kWindow, kRate));
  // One byte short of the window's worth over the first window.
  rules::StallWatch short_watch;
  short_watch.Start(0);
  short_watch.Add(250, 1200000000000LL - 1);
  EXPECT_TRUE(short_watch.Stalled(600000, kWindow, kRate));
}
