#include "host/audio/audio_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/audio/audio_out.h"
#include "loud_note.h"
#include "manual_clock.h"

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

// Stands in for the sound hardware: the test asks for each buffer itself, at the host time it
// has moved the clock to.
struct DeviceState {
  int opens = 0;
  int closes = 0;
  bool open = false;
  bool playing = false;
  bool refuse = false;  // the next Open() fails: the device went away
  int rate = 0;
  AudioDevice::Source source;
};

class PulledDevice final : public AudioDevice {
 public:
  static constexpr int kOwnRate = 44'100;  // what the hardware plays when any rate will do

  explicit PulledDevice(DeviceState& state) : s_(state) {}
  int Open(int rate, bool any_rate, int, Source source, std::string& error) override {
    if (s_.refuse) {
      error = "no such device";
      return 0;
    }
    ++s_.opens;
    s_.open = true;
    s_.playing = false;
    s_.rate = any_rate ? kOwnRate : rate;
    s_.source = std::move(source);
    return s_.rate;
  }
  void Play() override { s_.playing = s_.open; }
  void Pause() override { s_.playing = false; }
  void Close() override {
    ++s_.closes;
    s_.open = s_.playing = false;
  }

 private:
  DeviceState& s_;
};

// What the device played: each sample and the host time (from the epoch) its buffer was asked
// for at plus its place in the buffer, the time line AudioStream lays its samples on.
struct Played {
  std::vector<int16_t> samples;
  std::vector<int64_t> at_us;
  int64_t FirstSoundAfter(int64_t after_us) const {
    for (size_t i = 0; i < samples.size(); ++i) {
      if (at_us[i] >= after_us && std::abs(samples[i]) > 64) return at_us[i];
    }
    return -1;
  }
};

class AudioOutTest : public ::testing::Test {
 protected:
  AudioOutTest() {
    std::string error;
    out = AudioOut::Open(
        std::make_unique<PulledDevice>(device), "nuked", [this] { ++wakes; }, error);
    EXPECT_NE(out, nullptr) << error;
  }
  int64_t NowUs() const {
    return std::chrono::duration_cast<microseconds>(clock.Now() - epoch).count();
  }
  // The device asks for a buffer each time the clock reaches the end of the one before, until
  // host time `until_us`; none while it is closed or paused.
  void PlayUntil(int64_t until_us) {
    const auto buffer = std::chrono::nanoseconds(int64_t{kBuffer} * 1'000'000'000 / device.rate);
    while (NowUs() < until_us) {
      if (device.playing) {
        std::vector<int16_t> samples(kBuffer);
        device.source(samples.data(), kBuffer);
        for (int i = 0; i < kBuffer; ++i) {
          played.samples.push_back(samples[i]);
          played.at_us.push_back(NowUs() + int64_t{i} * 1'000'000 / device.rate);
        }
      }
      clock.Advance(buffer);
    }
  }

  DeviceState device;
  ManualClock clock;
  const HostClock::time_point epoch = clock.Now();
  int wakes = 0;
  std::unique_ptr<AudioOut> out;
  Played played;
};

// The device is closed once the synthesizer rests, and opened again, at the rate it first
// played, when a write comes: the host's thread is woken once when the rest begins (to close
// the device) and once when a write ends it, however many writes.
TEST_F(AudioOutTest, TheDeviceClosesWhileTheSynthRestsAndOpensForAWrite) {
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->sample_rate(), PulledDevice::kOwnRate);
  EXPECT_FALSE(device.playing);  // opened paused
  out->Start(clock, epoch);
  EXPECT_TRUE(device.playing);
  for (const auto& w : LoudNote(100'000, 200'000)) out->Write(w);
  EXPECT_EQ(wakes, 0);
  out->Tend();  // sounding: nothing to do
  EXPECT_TRUE(device.open);

  PlayUntil(1'500'000);  // the note, its release, half a second of quiet and the fade
  const int64_t first = played.FirstSoundAfter(0);
  EXPECT_GE(first, 100'000 + AudioStream::kLatencyUs - 23);
  EXPECT_LT(first, 100'000 + AudioStream::kLatencyUs + 2'000);
  EXPECT_EQ(wakes, 1);  // the rest began
  out->Tend();
  EXPECT_FALSE(device.open);
  EXPECT_EQ(device.closes, 1);
  out->Tend();  // resting and nothing written: stays closed
  EXPECT_EQ(device.opens, 1);

  PlayUntil(3'000'000);
  for (const auto& w : LoudNote(3'100'000, 3'200'000)) out->Write(w);
  EXPECT_EQ(wakes, 2);
  out->Tend();
  EXPECT_EQ(device.opens, 2);
  EXPECT_EQ(device.rate, PulledDevice::kOwnRate);
  EXPECT_TRUE(device.playing);
  PlayUntil(3'500'000);
  const int64_t second = played.FirstSoundAfter(1'500'000);
  EXPECT_GE(second, 3'100'000 + AudioStream::kLatencyUs - 23);
  EXPECT_LT(second, 3'100'000 + AudioStream::kLatencyUs + 2'000);
}

// A device that cannot be opened again leaves the rest of the run silent, said once.
TEST_F(AudioOutTest, ADeviceThatWentAwayRunsSilent) {
  ASSERT_NE(out, nullptr);
  out->Start(clock, epoch);
  PlayUntil(1'000'000);  // a silent chip rests at once
  out->Tend();
  ASSERT_FALSE(device.open);
  device.refuse = true;
  for (const auto& w : LoudNote(1'100'000, 1'200'000)) out->Write(w);
  testing::internal::CaptureStderr();
  out->Tend();
  out->Tend();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "osb-advert: the audio device went away (no such device); running silent\n");
  for (const auto& w : LoudNote(2'100'000, 2'200'000)) out->Write(w);
  EXPECT_EQ(wakes, 2);  // the rest, and the write that ended it; none once the device is lost
  EXPECT_EQ(device.opens, 1);
}

// Around a stop of the process the device is paused, and the time line moves on by the
// stopped time: a note the show writes after it sounds at its own stamp plus the latency, on
// the moved time line, and is not taken as 5 seconds late.
TEST_F(AudioOutTest, SuspendPausesTheDeviceAndResumeShiftsTheTimeLine) {
  ASSERT_NE(out, nullptr);
  out->Start(clock, epoch);
  for (const auto& w : LoudNote(100'000, 200'000)) out->Write(w);
  PlayUntil(150'000);
  out->Suspend();
  EXPECT_FALSE(device.playing);
  out->Resume(HostClock::duration::zero());
  EXPECT_TRUE(device.playing);
  PlayUntil(1'500'000);
  out->Tend();
  ASSERT_FALSE(device.open);  // resting

  out->Suspend();
  clock.Advance(std::chrono::seconds(5));
  out->Resume(std::chrono::seconds(5));
  EXPECT_FALSE(device.open);  // a resting device stays closed
  // Emulated time 1.6 s is host time 6.6 s now.
  for (const auto& w : LoudNote(1'600'000, 1'700'000)) out->Write(w);
  out->Tend();
  PlayUntil(7'000'000);
  const int64_t note = played.FirstSoundAfter(1'500'000);
  EXPECT_GE(note, 6'600'000 + AudioStream::kLatencyUs - 23);
  EXPECT_LT(note, 6'600'000 + AudioStream::kLatencyUs + 2'000);
}

}  // namespace
}  // namespace osb
