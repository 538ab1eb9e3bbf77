// The show on a web page: the machine in real-time pacing on the page's clock, its picture on a
// canvas, its sound through Web Audio, the browser's keys; and, for tests under Node.js, the
// same machine in emulated time with its frames, chip writes and samples handed out.
//
// The page's thread must not block, and the show's code does (its step wait, its delays, its
// retrace wait): the machine's pacing wait yields to the browser instead (emscripten's
// Asyncify unwinds the show's stack there and winds it up again when the page's timer fires).
// Keys and the page's other calls therefore run only while the show is held at that wait.
//
// The page's side is page.js: it calls the osb_* functions below and gives the Module the
// osbPicture, osbAudio, osbAudioRest and osbEnded hooks.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/run/show_outcome.h"
#include "host/synth/resting_synth.h"
#include "host/web/web_keys.h"
#include "host/web/web_picture.h"
#include "platform/host_clock.h"
#include "platform/machine.h"

namespace osb {
namespace {

// How far behind emulated time the page's sound plays: room for the page's thread to be busy
// for 100 ms (a layout, a slow script) without the sound running dry. The picture is shown as
// late while the chip sounds, so the two stay in step.
constexpr int64_t kAudioLeadUs = 150'000;
// Once the chip rests, the picture catches up with the machine by this much every frame, so
// that keys answer at once in the silent scenes, without a visible jump.
constexpr int64_t kCatchUpPerFrameUs = 2'000;
// Capture frames stand at the first microsecond at or after k/60 s; the page takes its
// pictures at the same moments, so that each can be compared with the capture's.
constexpr int64_t kFrameHz = 60;
int64_t FrameTime(int64_t k) { return (k * kMicrosPerSecond + kFrameHz - 1) / kFrameHz; }

std::chrono::steady_clock::time_point PageNow() {
  const double ms = emscripten_get_now();
  return std::chrono::steady_clock::time_point(
      std::chrono::microseconds(static_cast<int64_t>(std::llround(ms * 1000.0))));
}

// Hooks of page.js (and of the Node.js test) on the Module object.
// clang-format off
EM_JS(void, HandAudio, (const int16_t* samples, int count, double first, double heard), {
  if (Module.osbAudio) Module.osbAudio(HEAP16.subarray(samples >> 1, (samples >> 1) + count), first, heard);
});
EM_JS(void, HandPicture, (), { if (Module.osbPicture) Module.osbPicture(); });
EM_JS(void, HandAudioRest, (), { if (Module.osbAudioRest) Module.osbAudioRest(); });
EM_JS(void, HandEnded, (int exit_code, const char* how), {
  if (Module.osbEnded) Module.osbEnded(exit_code, UTF8ToString(how));
});
EM_JS(void, HandFrame, (double k, double at, int w, int h, const uint8_t* indices,
                        const uint32_t* palette, int colours), {
  if (Module.onFrame) Module.onFrame(k, at, w, h, HEAPU8.subarray(indices, indices + w * h),
                                     HEAPU32.subarray(palette >> 2, (palette >> 2) + colours));
});
EM_JS(void, HandWrite, (double at, int reg, int value), {
  if (Module.onWrite) Module.onWrite(at, reg, value);
});
EM_JS(void, HandSamples, (const int16_t* samples, int count), {
  if (Module.onSamples) Module.onSamples(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
// clang-format on

KeyModifiers ModsOf(int bits) { return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0}; }

// The page's clock, on which a sleep is a yield to the page's event loop for the time asked
// (kNever: a tenth of a second, after which the machine looks again), `before_sleep` run first.
// The page's keys come in as scheduled keys, so nothing ends a sleep early.
class PageClock final : public HostClock {
 public:
  explicit PageClock(std::function<void()> before_sleep) : before_sleep_(std::move(before_sleep)) {}
  time_point Now() const override { return PageNow(); }
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable&, time_point deadline,
                 const std::function<bool()>& wake) override {
    if (wake()) return;
    lock.unlock();  // the page's calls run during the yield, on this same thread
    before_sleep_();
    const double ms = deadline == kNever
                          ? 100.0
                          : std::chrono::duration<double, std::milli>(deadline - PageNow()).count();
    emscripten_sleep(static_cast<unsigned>(std::max(0.0, std::ceil(ms))));
    lock.lock();
  }

 private:
  std::function<void()> before_sleep_;
};

// The page's run: one show, started by the page once a person has acted.
class PageRun {
 public:
  PageRun(int64_t power_on_time_of_day_us, int sample_rate, const std::string& emulator)
      : clock_([this] { PumpAudio(); }), machine_(Settings(power_on_time_of_day_us)) {
    if (sample_rate > 0) {
      if (auto synth = OplSynth::Create(emulator, sample_rate)) {
        synth_ = std::make_unique<RestingSynth>(std::move(synth));
      }
    }
    machine_.SubscribeOpl([this](const OplRegisterWrite& w) {
      if (!synth_) return;
      synth_->Write(w);
      sounding_ = true;
    });
    // The picture as the monitor shows it at each of the capture's frame times.
    machine_.At(0, [this] { TakeFrame(0); });
  }

  void Run() {
    const ShowOutcome outcome = RunShowFlow(machine_);
    ended_ = true;
    PumpAudio();
    HandEnded(ExitCode(outcome), DescribeOutcome(outcome).c_str());
  }

  // The emulated time a key handed now is delivered at: just after the check point the show
  // is held at, so that a key script with that time replays it exactly.
  double Key(const char* code, const char* key, int pressed, int bits) {
    const auto event =
        WebKeyEvent(code, key, pressed != 0, ModsOf(bits), (bits & 8) != 0, (bits & 16) != 0);
    if (!event || ended_) return -1;
    const int64_t at = machine_.Now() + 1;
    machine_.ScheduleKey(at, *event);
    return static_cast<double>(at);
  }

  // Whether the page has pictures to show at coming refreshes (or a cursor to blink).
  bool pending() const { return ended_ || picture_.waiting() > 0; }

  // One display refresh of the page: the picture to show now.
  int Frame() {
    const int64_t now = PageElapsedUs();
    // The final screen's cursor blinks on: its pictures at the same moments as before.
    for (; ended_ && FrameTime(next_frame_) <= now; ++next_frame_) {
      picture_.Take(machine_.display(), FrameTime(next_frame_));
    }
    const bool resting = !synth_ || !sounding_ || synth_->idle();
    delay_us_ = resting ? std::max<int64_t>(0, delay_us_ - kCatchUpPerFrameUs) : kAudioLeadUs;
    picture_.ShowUntil(now - delay_us_);
    return static_cast<int>(picture_.changed().size());
  }

  void Suspend() { machine_.Suspend(); }
  void Resume() { machine_.Resume(); }

  const WebPicture& picture() const { return picture_; }
  // The emulated time of the display's picture on the canvas: with no picture waiting, the
  // canvas is the display as it stands.
  int64_t shown_at_us() const {
    if (picture_.waiting() > 0 || ended_ || picture_.shown_at_us() < 0) {
      return picture_.shown_at_us();
    }
    return std::max(picture_.shown_at_us(), PageElapsedUs() - delay_us_);
  }
  double emulated_now() const { return static_cast<double>(machine_.Now()); }
  double delay_us() const { return static_cast<double>(delay_us_); }

 private:
  MachineSettings Settings(int64_t power_on_time_of_day_us) {
    MachineSettings s;
    s.power_on_time_of_day_us = power_on_time_of_day_us;
    s.pacing = Pacing::kRealTime;
    s.host_clock = &clock_;
    return s;
  }

  int64_t PageElapsedUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(PageNow() - machine_.Epoch())
        .count();
  }

  void TakeFrame(int64_t k) {
    if (picture_.Take(machine_.display(), FrameTime(k))) HandPicture();
    next_frame_ = k + 1;
    machine_.At(FrameTime(k + 1), [this, k] { TakeFrame(k + 1); });
  }

  // The samples up to the machine's time, to the page's audio; nothing while the chip rests.
  void PumpAudio() {
    if (!synth_) return;
    const int rate = synth_->sample_rate();
    if (synth_->idle()) {
      synth_->MoveTo(SampleAt(machine_.Now(), rate));
      if (!rest_told_) HandAudioRest();
      rest_told_ = true;
      return;
    }
    rest_told_ = false;
    const double first = static_cast<double>(synth_->position());
    samples_.clear();
    synth_->RenderUntil(machine_.Now(), samples_);
    if (samples_.empty()) return;
    const double heard = static_cast<double>(SampleAt(PageElapsedUs() - kAudioLeadUs, rate));
    HandAudio(samples_.data(), static_cast<int>(samples_.size()), first, heard);
  }

  PageClock clock_;
  Machine machine_;
  std::unique_ptr<RestingSynth> synth_;
  std::vector<int16_t> samples_;
  WebPicture picture_;
  bool sounding_ = false;  // the chip has been written to
  bool rest_told_ = false;
  bool ended_ = false;
  int64_t delay_us_ = 0;
  int64_t next_frame_ = 0;  // the next capture frame time to take a picture at
};

std::unique_ptr<PageRun> page;

// The Node.js test's run: emulated time, keys at given times (KeyboardEvent codes, each
// released 50 ms later, as the capture's key scripts do), everything handed out as it comes.
int RunEmulated(int64_t power_on_time_of_day_us, const std::string& keys, int64_t end_us,
                int sample_rate, const std::string& emulator) {
  MachineSettings s;
  s.power_on_time_of_day_us = power_on_time_of_day_us;
  Machine machine(s);
  std::istringstream in(keys);
  double at = 0;
  std::string code;
  while (in >> at >> code) {
    const auto press = WebKeyEvent(code, "", true, {}, false, false);
    if (!press) return 2;
    const auto t = static_cast<int64_t>(at);
    machine.ScheduleKey(t, *press);
    machine.ScheduleKey(t + 50'000, KeyRelease(press->key));
  }
  std::unique_ptr<RestingSynth> synth;
  if (auto chip = OplSynth::Create(emulator, sample_rate)) {
    synth = std::make_unique<RestingSynth>(std::move(chip));
  }
  if (!synth) return 2;
  std::vector<int16_t> samples;
  machine.SubscribeOpl([&](const OplRegisterWrite& w) {
    HandWrite(static_cast<double>(w.time_us), w.reg, w.value);
    synth->Write(w);
  });
  // Frame k as the capture takes it: the picture at k/60 s, the samples up to there.
  std::vector<uint8_t> indices;
  int64_t frames_taken = 0;
  const auto take = [&](int64_t k) {
    const int64_t t = FrameTime(k);
    const Display& d = machine.display();
    d.RenderIndexed(indices, t);
    const auto palette = d.palette();
    HandFrame(static_cast<double>(k), static_cast<double>(t), d.width(), d.height(), indices.data(),
              palette.data(), static_cast<int>(palette.size()));
    samples.clear();
    synth->RenderUntil(t, samples);
    HandSamples(samples.data(), static_cast<int>(samples.size()));
    frames_taken = k + 1;
  };
  std::function<void(int64_t)> grab = [&](int64_t k) {
    take(k);
    if (FrameTime(k + 1) < end_us) machine.At(FrameTime(k + 1), [&grab, k] { grab(k + 1); });
  };
  machine.At(0, [&] { grab(0); });
  machine.At(end_us, [&] { machine.RequestQuit(); });
  const ShowOutcome outcome = RunShowFlow(machine);
  // The final screen's frame, when the show ended before the end asked for.
  int64_t render_end = std::min(FrameTime(frames_taken), end_us);
  if (outcome.kind == ShowOutcome::Kind::kEnded && FrameTime(frames_taken) < end_us) {
    take(frames_taken);
    render_end = std::min(FrameTime(frames_taken), end_us);
  }
  samples.clear();
  synth->RenderUntil(render_end, samples);
  HandSamples(samples.data(), static_cast<int>(samples.size()));
  HandEnded(ExitCode(outcome), DescribeOutcome(outcome).c_str());
  return 0;
}

}  // namespace
}  // namespace osb

extern "C" {

EMSCRIPTEN_KEEPALIVE void osb_start(double power_on_time_of_day_us, int sample_rate,
                                    const char* emulator) {
  osb::page = std::make_unique<osb::PageRun>(static_cast<int64_t>(power_on_time_of_day_us),
                                             sample_rate, emulator);
  osb::page->Run();
}

EMSCRIPTEN_KEEPALIVE double osb_key(const char* code, const char* key, int pressed, int bits) {
  return osb::page ? osb::page->Key(code, key, pressed, bits) : -1;
}

EMSCRIPTEN_KEEPALIVE int osb_frame() { return osb::page ? osb::page->Frame() : 0; }
EMSCRIPTEN_KEEPALIVE int osb_pending() { return osb::page && osb::page->pending() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void osb_suspend() {
  if (osb::page) osb::page->Suspend();
}
EMSCRIPTEN_KEEPALIVE void osb_resume() {
  if (osb::page) osb::page->Resume();
}
EMSCRIPTEN_KEEPALIVE int osb_width() { return osb::page ? osb::page->picture().width() : 0; }
EMSCRIPTEN_KEEPALIVE int osb_height() { return osb::page ? osb::page->picture().height() : 0; }
EMSCRIPTEN_KEEPALIVE const uint8_t* osb_rgba() {
  return osb::page ? osb::page->picture().rgba() : nullptr;
}
// The rectangles the last osb_frame() changed, as x, y, width, height.
EMSCRIPTEN_KEEPALIVE const int* osb_rects() {
  static_assert(sizeof(osb::PixelRect) == 4 * sizeof(int));
  return osb::page ? reinterpret_cast<const int*>(osb::page->picture().changed().data()) : nullptr;
}
// The emulated time of the picture on the canvas, of the machine, and the picture's delay.
EMSCRIPTEN_KEEPALIVE double osb_shown_at() {
  return osb::page ? static_cast<double>(osb::page->shown_at_us()) : -1;
}
EMSCRIPTEN_KEEPALIVE double osb_now() { return osb::page ? osb::page->emulated_now() : -1; }
EMSCRIPTEN_KEEPALIVE double osb_delay() { return osb::page ? osb::page->delay_us() : 0; }

EMSCRIPTEN_KEEPALIVE int osb_run_emulated(double power_on_time_of_day_us, const char* keys,
                                          double end_us, int sample_rate, const char* emulator) {
  return osb::RunEmulated(static_cast<int64_t>(power_on_time_of_day_us), keys,
                          static_cast<int64_t>(end_us), sample_rate, emulator);
}

}  // extern "C"
