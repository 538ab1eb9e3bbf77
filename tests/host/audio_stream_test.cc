#include "host/audio/audio_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "loud_note.h"

namespace osb {
namespace {

using std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48'000;
constexpr int kBuffer = 512;

// A device asking for buffers of kBuffer samples one after another, the first at host time
// `first`, each played 1/rate per sample after it: the host times its samples play at.
class FakeDevice {
 public:
  FakeDevice(AudioStream& stream, Clock::time_point epoch) : stream_(stream), epoch_(epoch) {
    stream_.Start(epoch);
  }
  // Fills buffers asked for at host time `at_us` (from the epoch) and the ones after it,
  // until the device's samples reach `until_us`.
  void Play(int64_t at_us, int64_t until_us) {
    if (!playing_ || at_us > played_us()) {
      start_us_ = at_us;  // the device starts (or resumes) here
      start_sample_ = static_cast<int64_t>(samples_.size());
      playing_ = true;
    }
    while (played_us() < until_us) {
      std::vector<int16_t> buffer(kBuffer);
      stream_.Fill(buffer.data(), kBuffer, epoch_ + microseconds(played_us()));
      samples_.insert(samples_.end(), buffer.begin(), buffer.end());
      host_us_.insert(host_us_.end(), kBuffer, 0);
      for (int i = 0; i < kBuffer; ++i) {
        const int64_t n = static_cast<int64_t>(samples_.size()) - kBuffer + i - start_sample_;
        host_us_[samples_.size() - kBuffer + i] = start_us_ + n * 1'000'000 / kRate;
      }
    }
  }
  void Stop() { playing_ = false; }
  // The host time the first sound after host time `after_us` plays at.
  int64_t FirstSoundAfter(int64_t after_us) const {
    for (size_t i = 0; i < samples_.size(); ++i) {
      if (host_us_[i] >= after_us && std::abs(samples_[i]) > 64) return host_us_[i];
    }
    return -1;
  }
  const std::vector<int16_t>& samples() const { return samples_; }

 private:
  int64_t played_us() const {
    return start_us_ + (static_cast<int64_t>(samples_.size()) - start_sample_) * 1'000'000 / kRate;
  }
  AudioStream& stream_;
  Clock::time_point epoch_;
  bool playing_ = false;
  int64_t start_us_ = 0;
  int64_t start_sample_ = 0;
  std::vector<int16_t> samples_;
  std::vector<int64_t> host_us_;
};

// A write stamped t sounds at host time epoch + t + the latency, whenever the device started
// and however long the synthesizer rested before it.
TEST(AudioStreamTest, AWriteSoundsAtItsStampPlusTheLatency) {
  AudioStream stream(OplSynth::Create("nuked", kRate));
  const Clock::time_point epoch = Clock::now();
  FakeDevice device(stream, epoch);
  for (const auto& w : LoudNote(100'000, 200'000)) stream.Write(w);
  device.Play(37'000, 400'000);  // the device starts 37 ms after the epoch
  const int64_t first = device.FirstSoundAfter(0);
  EXPECT_GE(first, 100'000 + AudioStream::kLatencyUs);
  EXPECT_LT(first, 100'000 + AudioStream::kLatencyUs + 2'000);  // the note's attack

  // The note ends, the synthesizer rests, the device stops asking.
  device.Play(400'000, 1'400'000);
  EXPECT_TRUE(stream.idle());
  device.Stop();
  // Four seconds on, a new note: the device resumes and the time line is laid again.
  for (const auto& w : LoudNote(5'000'000, 5'100'000)) stream.Write(w);
  EXPECT_FALSE(stream.idle());
  device.Play(4'980'001, 5'300'000);
  const int64_t second = device.FirstSoundAfter(1'500'000);
  EXPECT_GE(second, 5'000'000 + AudioStream::kLatencyUs - 21);  // within a sample
  EXPECT_LT(second, 5'000'000 + AudioStream::kLatencyUs + 2'000);
}

// A sound server's device: it asks for its whole queue of kQueued buffers when it starts and
// plays it, then asks for one buffer each time one has played. The
// show writes each register write only at its own time, as a show running in step with the
// clock does. The writes still sound at their times plus the latency and the queue: none is
// late because the device asked for its sample early.
TEST(AudioStreamTest, ADeviceThatAsksAheadStillHearsEveryWriteOnTime) {
  constexpr int kQueued = 4;
  constexpr int kServerBuffer = 960;  // 20 ms
  constexpr int64_t kBufferUs = int64_t{kServerBuffer} * 1'000'000 / kRate;
  AudioStream stream(OplSynth::Create("nuked", kRate));
  const Clock::time_point epoch = Clock::now();
  stream.Start(epoch);
  std::vector<OplRegisterWrite> writes;
  for (const int64_t at : {200'000, 600'000, 1'000'000}) {
    for (const auto& w : LoudNote(at, at + 150'000)) writes.push_back(w);
  }
  size_t written = 0;
  std::vector<int16_t> samples;
  std::vector<int64_t> plays_us;  // the host time each sample plays at
  const int64_t start_us = 150'000;
  for (int n = 0; n < 70; ++n) {
    // The first kQueued buffers at once, then one as each plays.
    const int64_t at_us = start_us + std::max(0, n - kQueued + 1) * kBufferUs;
    while (written < writes.size() && writes[written].time_us <= at_us) {
      stream.Write(writes[written++]);
    }
    std::vector<int16_t> buffer(kServerBuffer);
    stream.Fill(buffer.data(), kServerBuffer, epoch + microseconds(at_us));
    for (int i = 0; i < kServerBuffer; ++i) {
      samples.push_back(buffer[i]);
      plays_us.push_back(start_us + (static_cast<int64_t>(samples.size()) - 1) * 1'000'000 / kRate);
    }
  }
  const auto first_sound_after = [&](int64_t after_us) {
    for (size_t i = 0; i < samples.size(); ++i) {
      if (plays_us[i] >= after_us && std::abs(samples[i]) > 64) return plays_us[i];
    }
    return int64_t{-1};
  };
  for (const int64_t at : {600'000, 1'000'000}) {
    const int64_t heard = first_sound_after(at);
    const int64_t expected = at + AudioStream::kLatencyUs + kQueued * kBufferUs - kBufferUs;
    EXPECT_GE(heard, expected - 1'000) << "the note at " << at;
    EXPECT_LT(heard, expected + 2'000) << "the note at " << at;  // the note's attack
  }
}

// Values cross from one thread to the other whole and in order, the ring's capacity many
// times over, neither side waiting for the other.
TEST(SpscRingTest, ValuesCrossThreadsInOrder) {
  SpscRing<uint64_t, 64> ring;
  constexpr uint64_t kValues = 200'000;
  std::thread producer([&ring] {
    for (uint64_t i = 0; i < kValues;) {
      if (ring.Push(i)) ++i;
    }
  });
  uint64_t next = 0;
  bool in_order = true;
  while (next < kValues) {
    ring.Drain([&](uint64_t v) { in_order = in_order && v == next++; });
  }
  producer.join();
  EXPECT_TRUE(in_order);
  EXPECT_TRUE(ring.empty());
}

}  // namespace
}  // namespace osb
