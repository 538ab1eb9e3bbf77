#include "host/capture/capture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "host/capture/audio_track.h"
#include "host/capture/frame_writer.h"
#include "host/capture/key_script.h"
#include "host/capture/vgm_writer.h"
#include "host/capture/video.h"
#include "host/synth/opl_synth.h"
#include "platform/machine.h"
#include "show/show_outcome.h"

namespace osb {

namespace {

namespace fs = std::filesystem;

constexpr int kFrameHz = 60;

// Frame k stands at the first microsecond at or after k/60 s.
int64_t FrameTime(int64_t k) { return (k * kMicrosPerSecond + kFrameHz - 1) / kFrameHz; }

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

void Complain(const std::string& message) { std::cerr << "osb-advert: " << message << "\n"; }

// "HH:MM:SS" (one or two digits each) to microseconds since midnight.
std::optional<int64_t> ParseTimeOfDay(const std::string& text) {
  int fields[3] = {0, 0, 0};
  size_t i = 0;
  for (int f = 0; f < 3; ++f) {
    if (f > 0) {
      if (i >= text.size() || text[i] != ':') return std::nullopt;
      ++i;
    }
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 2) {
      fields[f] = fields[f] * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
  }
  if (i != text.size() || fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
  return ((int64_t{fields[0]} * 60 + fields[1]) * 60 + fields[2]) * kMicrosPerSecond;
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int saved = errno;
  if (std::fclose(f) != 0 || !wrote) {
    error = "cannot write " + path + ": " + std::strerror(wrote ? errno : saved);
    return false;
  }
  return true;
}

// Microseconds as seconds, exactly and without an exponent: 9 s, 0.25 s.
std::string Seconds(int64_t us) {
  std::string text = std::to_string(us / kMicrosPerSecond);
  if (const int64_t part = us % kMicrosPerSecond; part != 0) {
    char digits[24];
    std::snprintf(digits, sizeof digits, ".%06lld", static_cast<long long>(part));
    text += digits;
    while (text.back() == '0') text.pop_back();
  }
  return text + " s";
}

// A key the script presses at or after the end is never pressed: likely a slip, so say so.
void WarnOfLateKeys(const std::vector<ScriptedKey>& keys, int64_t end_us) {
  std::string late;
  int count = 0;
  for (const ScriptedKey& k : keys) {
    if (!k.event.pressed || k.at_us < end_us) continue;
    late += (late.empty() ? "" : ", ") + Seconds(k.at_us);
    ++count;
  }
  if (count > 0) {
    Complain("warning: the render ends (--seconds) before the " +
             std::string(count == 1 ? "key" : "keys") + " of --keys at " + late);
  }
}

struct Checked {
  int64_t end_us = 0;
  int64_t power_on_us = 0;
  std::vector<ScriptedKey> keys;
  std::unique_ptr<OplSynth> synth;
  std::string ffmpeg;
  fs::path video;
  VideoSize video_size;
  fs::path dir;
};

// Everything the run needs, checked before anything is written. False with a message.
bool CheckOptions(const CaptureOptions& o, Checked& c, std::string& error) {
  if (!(o.seconds > 0) || !std::isfinite(o.seconds) || o.seconds > kMaxCaptureSeconds) {
    error = "--seconds must be more than 0 and at most 86400, not " + Number(o.seconds);
    return false;
  }
  c.end_us = std::llround(o.seconds * kMicrosPerSecond);
  if (c.end_us < 1) {
    error = "--seconds " + Number(o.seconds) + " is shorter than a microsecond";
    return false;
  }
  const auto start = ParseTimeOfDay(o.start);
  if (!start) {
    error = "bad --start \"" + o.start + "\": expected HH:MM:SS, such as 12:00:00 or 23:59:30";
    return false;
  }
  c.power_on_us = *start;
  if (!ParseKeyScript(o.keys, c.keys, error)) return false;
  WarnOfLateKeys(c.keys, c.end_us);
  // "off": no synthesizer, a silent track; the chip log is written all the same.
  if (o.opl != "off") {
    c.synth = OplSynth::Create(o.opl, AudioTrack::kSampleRate);
    if (!c.synth) {
      error = "unknown --opl \"" + o.opl + "\"; choose one of:";
      for (const std::string_view name : OplSynth::EmulatorNames()) {
        error.append(" ").append(name);
      }
      error += " off";
      return false;
    }
  }
  if (!o.video.empty()) {
    c.ffmpeg = FindOnPath("ffmpeg");
    if (c.ffmpeg.empty()) {
      error = "--video needs ffmpeg, and there is no ffmpeg on PATH";
      return false;
    }
    error = CheckVideoFile(o.video, o.dir);
    if (!error.empty()) return false;
    if (!VideoSizeFits(o.video_size)) {
      error = "--video-size " + VideoSizeText(o.video_size) + " is not a size the video can have";
      return false;
    }
    c.video = fs::absolute(o.video);
    c.video_size = o.video_size;
  }
  if (o.dir.empty()) {
    error = "--render needs a folder";
    return false;
  }
  c.dir = o.dir;
  std::error_code ec;
  const fs::file_status st = fs::status(c.dir, ec);
  if (fs::exists(st)) {
    if (!fs::is_directory(st)) {
      error = o.dir + " exists and is not a folder";
      return false;
    }
    if (!fs::is_empty(c.dir, ec) || ec) {
      error = o.dir + (ec ? " cannot be read: " + ec.message() : " is not empty");
      return false;
    }
  }
  return true;
}

// One run of the show with everything it writes.
class Capture {
 public:
  Capture(const Checked& c, Machine& m, FrameWriter& frames, AudioTrack& audio)
      : c_(c), m_(m), frames_(frames), audio_(audio) {}

  void Start() {
    m_.SubscribeOpl([this](const OplRegisterWrite& w) {
      audio_.Write(w);
      vgm_.Add(w);
    });
    for (const ScriptedKey& k : c_.keys) m_.ScheduleKey(k.at_us, k.event);
    m_.At(0, [this] { Grab(0); });
    m_.At(c_.end_us, [this] { m_.RequestQuit(); });
  }

  // The screen as frame k, then the next one booked on emulated time.
  void Grab(int64_t k) {
    Take(k);
    audio_.RenderUntil(FrameTime(k));
    if (audio_.failed() || frames_.failed()) {
      failed_ = true;
      m_.RequestQuit();
      return;
    }
    if (FrameTime(k + 1) < c_.end_us) m_.At(FrameTime(k + 1), [this, k] { Grab(k + 1); });
  }

  // The show has ended at Now(): one more frame shows its last screen, and the render ends
  // with that frame.
  int64_t FinishAfterShow() {
    const int64_t k = frames_written_;
    if (FrameTime(k) >= c_.end_us) return c_.end_us;
    Take(k);
    return std::min(FrameTime(k + 1), c_.end_us);
  }

  int64_t frames_written() const { return frames_written_; }
  bool failed() const { return failed_; }
  const VgmLog& vgm() const { return vgm_; }

 private:
  void Take(int64_t k) {
    frames_.Add(static_cast<int>(k), m_.display(), FrameTime(k));
    frames_written_ = k + 1;
  }

  const Checked& c_;
  Machine& m_;
  FrameWriter& frames_;
  AudioTrack& audio_;
  VgmLog vgm_;
  int64_t frames_written_ = 0;
  bool failed_ = false;
};

VgmTags Tags() {
  VgmTags t;
  t.track = "OSB Advert";
  t.game = "Orbital Starforge Beacon";
  t.system = "IBM PC";
  t.author = "Regent Of Glass [GLINT]";
  t.date = "1995";
  t.converter = "osb-advert";
  t.notes = "BBS advertisement, OPL2 (AdLib); logged in emulated time";
  return t;
}

int WorkerCount() {
  const int hw = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(hw - 1, 1, 8);
}

}  // namespace

int RunCapture(const CaptureOptions& options) {
  const auto wall_start = std::chrono::steady_clock::now();
  Checked c;
  std::string error;
  if (!CheckOptions(options, c, error)) {
    Complain(error);
    return 2;
  }
  std::error_code ec;
  fs::create_directories(c.dir, ec);
  if (ec) {
    Complain("cannot create " + c.dir.string() + ": " + ec.message());
    return 2;
  }
  if (!c.video.empty()) {
    fs::create_directories(c.video.parent_path(), ec);
    if (ec) {
      Complain("cannot create " + c.video.parent_path().string() + ": " + ec.message());
      return 2;
    }
  }
  const fs::path frames_dir = c.dir / "frames";
  const fs::path wav = c.dir / "audio.wav";
  const fs::path vgm = c.dir / "opl.vgm";
  const std::string wav_part = wav.string() + ".part";
  const std::string vgm_part = vgm.string() + ".part";
  const auto fail = [&](const std::string& message) {
    Complain(message);
    fs::remove(wav_part, ec);
    fs::remove(vgm_part, ec);
    return 1;
  };
  fs::create_directory(frames_dir, ec);
  if (ec) return fail("cannot create " + frames_dir.string() + ": " + ec.message());

  AudioTrack audio(std::move(c.synth));
  if (!audio.Open(wav_part)) return fail(audio.error());

  MachineSettings settings;
  settings.power_on_time_of_day_us = c.power_on_us;
  settings.pacing = Pacing::kEmulated;
  Machine machine(settings);
  FrameWriter frames(frames_dir.string(), WorkerCount(), 2 * WorkerCount(),
                     options.reuse_repeated_frames);
  Capture capture(c, machine, frames, audio);
  capture.Start();
  if (options.on_machine) options.on_machine(machine);

  const ShowOutcome outcome = RunShowFlow(machine);
  if (outcome.kind == ShowOutcome::Kind::kFailed || outcome.kind == ShowOutcome::Kind::kStalled)
    return fail(DescribeOutcome(outcome));
  const bool show_ended = outcome.kind == ShowOutcome::Kind::kEnded ||
                          outcome.kind == ShowOutcome::Kind::kIllegalFunctionCall;
  const int64_t end_us = show_ended && !capture.failed() ? capture.FinishAfterShow() : c.end_us;

  const bool frames_ok = frames.Finish();
  const bool audio_ok = audio.Finish(end_us);
  if (!frames_ok) return fail(frames.error());
  if (!audio_ok) return fail(audio.error());
  if (!WriteWhole(vgm_part, capture.vgm().Finish(end_us, Tags()), error)) return fail(error);
  fs::rename(wav_part, wav, ec);
  if (!ec) fs::rename(vgm_part, vgm, ec);
  if (ec) return fail("cannot finish the capture in " + c.dir.string() + ": " + ec.message());

  if (!c.ffmpeg.empty()) {
    const std::string part = VideoPartName(c.video.string());
    if (!RunProgram(FfmpegCommand(c.ffmpeg, part, c.video_size), c.dir.string(), error)) {
      fs::remove(part, ec);
      Complain("the video was not made: " + error);
      return 1;
    }
    fs::rename(part, c.video, ec);
    if (ec) {
      fs::remove(part, ec);
      Complain("cannot finish the video " + c.video.string() + ": " + ec.message());
      return 1;
    }
  }

  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const double emulated = static_cast<double>(end_us) / kMicrosPerSecond;
  char line[512];
  std::snprintf(line, sizeof line,
                "rendered %.3f s of emulated time, %lld frames; %s; %.2f s wall (%.1fx real time)",
                emulated, static_cast<long long>(capture.frames_written()),
                DescribeOutcome(outcome).c_str(), wall, wall > 0 ? emulated / wall : 0.0);
  std::cout << line << std::endl;
  const std::string error_line = OutcomeError(outcome);
  if (!error_line.empty()) std::cerr << error_line << "\n";
  return ExitCode(outcome);
}

}  // namespace osb
