// The stream pacer against simulated cameras on an injected clock: which
// frames a stream sends, when, and how often.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "http/stream_pacer.h"

namespace lumotra {
namespace {

struct SentPart {
  int64_t at_us;
  uint64_t seq;
  int64_t arrival_us;  // of the frame it carried
};

// A camera delivering frame k (from 1) at arrivals[k-1]; a stream at `fps`
// whose first part goes out at `start_us` with the newest frame then. Runs
// the pacer as a worker would: on every frame arrival and at every wake, and
// when a part is out. Part `slow_part` takes `slow_us` to go out (a viewer slow
// to take it); every other part goes out at once.
std::vector<SentPart> Simulate(double fps, const std::vector<int64_t>& arrivals, int64_t start_us, int64_t end_us,
                               size_t slow_part = SIZE_MAX, int64_t slow_us = 0) {
  auto newest_at = [&](int64_t t) {
    size_t k = std::upper_bound(arrivals.begin(), arrivals.end(), t) - arrivals.begin();
    return k;  // frames arrived by t; the newest is frame k
  };
  size_t k = newest_at(start_us);
  EXPECT_GT(k, 0u);
  std::vector<SentPart> sent = {{start_us, k, arrivals[k - 1]}};
  TStreamPacer pacer(fps, start_us, k, arrivals[k - 1]);
  int64_t now = start_us, wake = start_us;
  size_t next_arrival = k;
  while (now < end_us) {
    const size_t newest = newest_at(now);
    // The camera's period as a worker learns it: mean gap of what arrived so far.
    const int64_t period = newest >= 2 ? (arrivals[newest - 1] - arrivals[0]) / int64_t(newest - 1) : 0;
    auto d = pacer.Decide(now, newest, arrivals[newest - 1], period);
    if (d.send) {
      pacer.Sent(now, newest);
      sent.push_back({now, newest, arrivals[newest - 1]});
      if (sent.size() - 1 == slow_part) {
        now += slow_us;
        while (next_arrival < arrivals.size() && arrivals[next_arrival] <= now) ++next_arrival;
      }
      continue;  // the worker asks again once the part is out
    }
    wake = d.wake_us;
    const int64_t arrival = next_arrival < arrivals.size() ? arrivals[next_arrival] : INT64_MAX;
    now = std::min(wake, arrival);
    if (now == arrival) ++next_arrival;
  }
  return sent;
}

std::vector<int64_t> Camera(double fps, int64_t first_us, int frames, int64_t jitter_us = 0, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> jitter(-jitter_us, jitter_us);
  std::vector<int64_t> a;
  for (int i = 0; i < frames; ++i) a.push_back(first_us + int64_t(i * 1e6 / fps) + (jitter_us ? jitter(random) : 0));
  std::sort(a.begin(), a.end());
  return a;
}

// The most parts any window of `window_us` holds.
int MostInWindow(const std::vector<SentPart>& sent, int64_t window_us) {
  int most = 0;
  for (size_t i = 0, j = 0; i < sent.size(); ++i) {
    while (sent[i].at_us - sent[j].at_us >= window_us) ++j;
    most = std::max(most, int(i - j + 1));
  }
  return most;
}

TEST(StreamPacer, AtTheCameraRateEveryFrameGoesOnceOnArrival) {
  // Start phases across the whole period, steady and jittery cameras.
  for (int64_t jitter : {int64_t(0), int64_t(3000), int64_t(8000)})
    for (int64_t phase = 0; phase < 40000; phase += 2500) {
      const auto camera = Camera(25, 0, 500, jitter, unsigned(phase + jitter));
      const auto sent = Simulate(25, camera, 100000 + phase, camera.back() + 1);
      for (size_t i = 1; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i].seq, sent[i - 1].seq + 1) << "jitter " << jitter << " phase " << phase << " part " << i;
        EXPECT_EQ(sent[i].at_us, sent[i].arrival_us) << "jitter " << jitter << " phase " << phase << " part " << i;
      }
    }
}

TEST(StreamPacer, NeverAboveTheRateAndEvenlySpacedForAFasterCamera) {
  struct Row {
    double camera_fps, stream_fps;
  } rows[] = {{30, 25}, {50, 25}, {100, 7}, {100, 100}, {26, 25}, {60, 30}};
  for (const Row& r : rows) {
    const auto camera = Camera(r.camera_fps, 0, int(r.camera_fps * 20), 2000);
    const auto sent = Simulate(r.stream_fps, camera, 3000, camera.back());
    const double seconds = (sent.back().at_us - sent.front().at_us) / 1e6;
    EXPECT_NEAR((sent.size() - 1) / seconds, r.stream_fps, r.stream_fps * 0.02) << r.camera_fps;
    EXPECT_LE(MostInWindow(sent, 1000000), int(r.stream_fps) + 2) << r.camera_fps;
    // Evenly spaced: after the start, no gap is shorter than half a period
    // nor longer than a period plus a camera period.
    const int64_t period = int64_t(1e6 / r.stream_fps);
    for (size_t i = 3; i < sent.size(); ++i) {
      const int64_t gap = sent[i].at_us - sent[i - 1].at_us;
      EXPECT_GE(gap, period / 2) << r.camera_fps << " part " << i;
      EXPECT_LE(gap, period + int64_t(1e6 / r.camera_fps) + 2000) << r.camera_fps << " part " << i;
    }
  }
}

TEST(StreamPacer, SlowerCameraRepeatsTheNewestFrameAtTheStreamRate) {
  struct Row {
    double camera_fps, stream_fps;
  } rows[] = {{10, 25}, {1, 30}, {24, 25}, {5, 7}};
  for (const Row& r : rows) {
    const auto camera = Camera(r.camera_fps, 0, int(r.camera_fps * 20) + 1);
    const auto sent = Simulate(r.stream_fps, camera, 1000, camera.back() + 1000000);
    const double seconds = (sent.back().at_us - sent.front().at_us) / 1e6;
    EXPECT_NEAR((sent.size() - 1) / seconds, r.stream_fps, r.stream_fps * 0.03) << r.camera_fps;
    EXPECT_LE(MostInWindow(sent, 1000000), int(r.stream_fps) + 2) << r.camera_fps;
    // Every camera frame is sent, in order, within half a stream period of its arrival.
    uint64_t seen = sent.front().seq;
    for (const SentPart& p : sent) {
      ASSERT_GE(p.seq, seen);
      if (p.seq == seen) continue;
      EXPECT_EQ(p.seq, seen + 1) << r.camera_fps;
      EXPECT_LE(p.at_us - p.arrival_us, int64_t(1e6 / r.stream_fps / 2) + 1) << r.camera_fps;
      seen = p.seq;
    }
    EXPECT_EQ(seen, camera.size()) << r.camera_fps;
  }
}

TEST(StreamPacer, StalledCameraKeepsTheStreamGoingWithRepeats) {
  const std::vector<int64_t> camera = {0};
  const auto sent = Simulate(10, camera, 5000000, 7000000);  // one frame, long ago
  EXPECT_GE(sent.size(), 20u);
  EXPECT_LE(sent.size(), 22u);
  EXPECT_GE(sent[1].at_us - sent[0].at_us, 25000);  // no burst after the first part
  for (const SentPart& p : sent) EXPECT_EQ(p.seq, 1u);
}

// A part that goes out late (a viewer slow to take the previous one) moves
// the grid; at the camera's own rate the frames after it still go on arrival.
TEST(StreamPacer, BackOnTheCameraBeatAfterALatePart) {
  const auto camera = Camera(25, 0, 200);
  const auto sent = Simulate(25, camera, 20000, camera.back() + 1, 100, 70000);
  int repeats = 0, late = 0;
  for (size_t i = 1; i < sent.size(); ++i) {
    repeats += sent[i].seq == sent[i - 1].seq;
    if (sent[i].arrival_us > camera[106]) late += sent[i].at_us != sent[i].arrival_us;
  }
  EXPECT_EQ(repeats, 0);
  EXPECT_EQ(late, 0);
}

// A first part that went out long after its frame arrived (a busy moment
// while many viewers came) puts the grid off the camera's beat; at the
// camera's own rate one frame is let go by, then frames go on arrival.
TEST(StreamPacer, BackOnTheCameraBeatAfterALateFirstPart) {
  const auto camera = Camera(25, 0, 200);
  int lets_one_go = 0;  // first parts so late that the grid needed a frame let go by
  for (int64_t late = 45000; late < 120000; late += 5000) {
    // The first part carries frame 1, although newer ones arrived since.
    std::vector<SentPart> sent;
    TStreamPacer pacer(25, late, 1, camera[0]);
    int64_t now = late;
    for (size_t k = 0; now < camera.back();) {
      while (k < camera.size() && camera[k] <= now) ++k;
      auto d = pacer.Decide(now, k, camera[k - 1], 40000);
      if (d.send) {
        pacer.Sent(now, k);
        sent.push_back({now, k, camera[k - 1]});
        continue;
      }
      now = std::min(d.wake_us, k < camera.size() ? camera[k] : INT64_MAX);
    }
    int repeats = 0, held = 0;
    for (size_t i = 1; i < sent.size(); ++i) {
      repeats += sent[i].seq == sent[i - 1].seq;
      if (sent[i].arrival_us > camera[10]) held += sent[i].at_us != sent[i].arrival_us;
    }
    EXPECT_EQ(repeats, 0) << late;
    EXPECT_EQ(held, 0) << late;
    EXPECT_LE(MostInWindow(sent, 1000000), 27) << late;
    // At most one frame let go by: of the frames that arrived after the first
    // part, every other one went out.
    std::vector<bool> out(camera.size() + 1);
    for (const SentPart& p : sent) out[p.seq] = true;
    int passed = 0;
    for (size_t seq = 1; seq < camera.size(); ++seq) passed += camera[seq - 1] > late && !out[seq];
    EXPECT_LE(passed, 1) << late;
    lets_one_go += passed;
  }
  EXPECT_GT(lets_one_go, 0)
      << "no late first part needed a frame let go by: the case is not covered";
}

}  // namespace
}  // namespace lumotra
