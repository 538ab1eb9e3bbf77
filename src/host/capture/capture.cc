#include "host/capture/capture.h"

#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "host/capture/audio_track.h"
#include "host/capture/frame_writer.h"
#include "host/capture/key_script.h"
#include "host/capture/part_file.h"
#include "host/capture/vgm_writer.h"
#include "host/capture/video.h"
#include "host/run/show_outcome.h"
#include "host/run/signal_watch.h"
#include "host/synth/opl_synth.h"
#include "platform/machine.h"

namespace osb {

namespace {

namespace fs = std::filesystem;
using WallClock = std::chrono::steady_clock;

constexpr int kFrameHz = 60;

// Frame k stands at the first microsecond at or after k/60 s.
int64_t FrameTime(int64_t k) { return (k * kMicrosPerSecond + kFrameHz - 1) / kFrameHz; }

// A number as the user would write it back: 60, 0.25, 1e+09.
std::string NumberText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

void Complain(const std::string& message) { std::cerr << "osb-advert: " << message << "\n"; }

double SecondsSince(WallClock::time_point start) {
  return std::chrono::duration<double>(WallClock::now() - start).count();
}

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

// A signal this soon after the first is the same request again (timeout(1), for one, sends its
// signal to the program and then to its process group), not a second one.
constexpr std::chrono::milliseconds kSecondSignalAfter{500};

// The temporary of the WAV at its final level, beside the one at the chip's.
constexpr const char* kLevelledPart = "audio.wav.level.part";

// Everything a render needs, worked out from the options before anything is written.
struct RenderPlan {
  int64_t limit_us = 0;
  int64_t hold_us = 0;
  int64_t power_on_us = 0;
  std::vector<ScriptedKey> keys;       // from power-on
  std::vector<ScriptedKey> star_keys;  // from the star field's screen
  std::unique_ptr<OplSynth> synth;
  bool frame_files = true;
  double gain_db = 0;
  std::optional<double> loudness;
  std::string ffmpeg;
  fs::path video;
  VideoSize video_size;
  fs::path dir;
  bool clear_incomplete = false;  // the folder holds an unfinished render, to be cleared
};

// An existing folder a render may go into: empty, or holding nothing but an unfinished render
// (its note is there). False with `error` otherwise.
bool CheckFolder(const fs::path& dir, bool& incomplete, std::string& error) {
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  incomplete = false;
  if (!fs::exists(st)) return true;
  if (!fs::is_directory(st)) {
    error = dir.string() + " exists and is not a folder";
    return false;
  }
  bool any = false, only_ours = true;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    any = true;
    const fs::path name = it->path().filename();
    if (name == kIncompleteNote) incomplete = true;
    only_ours = only_ours && IsRenderName(name);
  }
  if (ec) {
    error = dir.string() + " cannot be read: " + ec.message();
    return false;
  }
  if (any && !(incomplete && only_ours)) {
    error = dir.string() + " is not empty";
    return false;
  }
  return true;
}

// Everything the run needs, checked before anything is written. False with a message.
bool CheckOptions(const CaptureOptions& o, RenderPlan& c, std::string& error) {
  if (!(o.seconds > 0) || !std::isfinite(o.seconds) || o.seconds > kMaxCaptureSeconds) {
    error = "--seconds must be more than 0 and at most 86400, not " + NumberText(o.seconds);
    return false;
  }
  c.limit_us = std::llround(o.seconds * kMicrosPerSecond);
  if (c.limit_us < 1) {
    error = "--seconds " + NumberText(o.seconds) + " is shorter than a microsecond";
    return false;
  }
  if (!(o.hold >= 0) || !std::isfinite(o.hold) || o.hold > kMaxCaptureSeconds) {
    error = "--hold must be 0 or more and at most 86400, not " + NumberText(o.hold);
    return false;
  }
  c.hold_us = std::llround(o.hold * kMicrosPerSecond);
  if (o.frames != "png" && o.frames != "none") {
    error = "--frames must be png or none, not \"" + o.frames + "\"";
    return false;
  }
  c.frame_files = o.frames == "png";
  if (!std::isfinite(o.gain_db) || std::abs(o.gain_db) > 60) {
    error = "--gain must be between -60 and 60 dB, not " + NumberText(o.gain_db);
    return false;
  }
  if (o.loudness) {
    if (!std::isfinite(*o.loudness) || *o.loudness < -70 || *o.loudness > 0) {
      error = "--loudness must be between -70 and 0 LUFS, not " + NumberText(*o.loudness);
      return false;
    }
    if (o.gain_db != 0) {
      error = "--gain and --loudness both set the level: give one of them";
      return false;
    }
  }
  c.gain_db = o.gain_db;
  c.loudness = o.loudness;
  const auto start = ParseTimeOfDay(o.start);
  if (!start) {
    error = "bad --start \"" + o.start + "\": expected HH:MM:SS, such as 12:00:00 or 23:59:30";
    return false;
  }
  c.power_on_us = *start;
  std::vector<ScriptedKey> keys;
  if (!ParseKeyScript(o.keys, keys, error)) return false;
  for (const ScriptedKey& k : keys) (k.after_stars ? c.star_keys : c.keys).push_back(k);
  WarnOfLateKeys(c.keys, c.limit_us);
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
  // Every file of the render must have a name the system accepts; a folder too long for the
  // longest of them is refused now rather than after the render.
  const std::string last_frame =
      "frames/" + FrameWriter::FileName(static_cast<int>(c.limit_us * kFrameHz / kMicrosPerSecond));
  const size_t longest =
      o.dir.size() + 1 +
      std::max({last_frame.size(), std::strlen(kIncompleteNote), std::strlen(kLevelledPart)});
  if (longest >= PATH_MAX) {
    error = "the folder name --render " + o.dir.substr(0, 40) + "... is too long (" +
            std::to_string(o.dir.size()) +
            " characters) for the names of the files in it: at most " +
            std::to_string(o.dir.size() - (longest - (PATH_MAX - 1))) + " here";
    return false;
  }
  c.dir = o.dir;
  return CheckFolder(c.dir, c.clear_incomplete, error);
}

// What a render writes and what it made: the folder and its files, and, when the run fails,
// the clean-up that leaves the folder as it was (or, stopped by force, marked incomplete).
class RenderFolder {
 public:
  explicit RenderFolder(const RenderPlan& plan) : plan_(plan), dir_(plan.dir) {}

  // Creates the folder (and missing parents), clears an unfinished render, and leaves the note
  // that says the render is not finished yet. False with `error`.
  bool Prepare(std::string& error) {
    std::error_code ec;
    for (fs::path p = fs::absolute(dir_, ec); !p.empty() && !fs::exists(p, ec);
         p = p.parent_path()) {
      created_.push_back(p);
      if (p == p.parent_path()) break;
    }
    fs::create_directories(dir_, ec);
    if (ec) {
      error = "cannot create " + dir_.string() + ": " + ec.message();
      return false;
    }
    if (plan_.clear_incomplete) {
      Complain("clearing the unfinished render in " + dir_.string());
      RemoveWritten();
    }
    // Under its own name at once (a part of it says as much), so that it needs no longer name.
    const std::string path = (dir_ / kIncompleteNote).string();
    PartFile note(path, path);
    if (!note.Create(error)) return false;
    const std::string text =
        "This folder holds a render of osb-advert that did not finish. The next render into\n"
        "this folder removes it; you may remove it yourself.\n";
    if (!note.Write({text.begin(), text.end()}, error) || !note.Commit(error)) return false;
    return true;
  }

  // The render succeeded: only the note goes.
  void Complete() {
    std::error_code ec;
    fs::remove(dir_ / kIncompleteNote, ec);
  }

  // The render failed: takes away everything it wrote, the folders it made too.
  void Undo() {
    RemoveWritten();
    std::error_code ec;
    for (const fs::path& p : created_) {
      if (!fs::remove(p, ec)) break;  // not empty: something else is in it
    }
  }

  const fs::path& dir() const { return dir_; }
  fs::path frames() const { return dir_ / "frames"; }
  fs::path wav() const { return dir_ / "audio.wav"; }
  fs::path vgm() const { return dir_ / "opl.vgm"; }

 private:
  void RemoveWritten() {
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
      if (IsRenderName(it->path().filename())) fs::remove_all(it->path(), ec);
    }
  }

  const RenderPlan& plan_;
  const fs::path dir_;
  std::vector<fs::path> created_;  // the folder and the parents the render made, innermost first
};

// One run of the show with everything it writes.
class Capture {
 public:
  Capture(const RenderPlan& plan, Machine& m, FrameWriter* frames, AudioTrack& audio)
      : plan_(plan), m_(m), frames_(frames), audio_(audio) {}

  void Start() {
    m_.SubscribeOpl([this](const OplRegisterWrite& w) {
      audio_.Write(w);
      vgm_.Add(w);
    });
    for (const ScriptedKey& k : plan_.keys) m_.ScheduleKey(k.at_us, k.event);
    m_.At(0, [this] { Grab(0); });
    m_.At(plan_.limit_us, [this] { m_.RequestQuit(); });
  }

  // The show has ended at `show_end_us`: its final screen stays for the hold (at least one
  // frame), and the render ends with the last frame. Returns the render's end.
  int64_t HoldFinalScreen(int64_t show_end_us) {
    const int64_t until = std::min(show_end_us + plan_.hold_us, plan_.limit_us);
    int64_t k = frames_taken_;
    do {
      if (FrameTime(k) >= plan_.limit_us) return plan_.limit_us;
      Take(k);
      audio_.RenderUntil(FrameTime(k));
      ++k;
    } while (FrameTime(k) < until && !failed());
    return std::min(FrameTime(k), plan_.limit_us);
  }
  // Stopped early: the render ends with the frames taken.
  int64_t EndWithFramesTaken() const { return std::min(FrameTime(frames_taken_), plan_.limit_us); }

  int64_t frames_taken() const { return frames_taken_; }
  bool failed() const { return audio_.failed() || (frames_ && frames_->failed()); }
  const VgmLog& vgm() const { return vgm_; }
  // How far the run has got, for the progress line. Any thread.
  int64_t reached_us() const { return reached_us_.load(std::memory_order_relaxed); }

 private:
  // The screen as frame k, then the next one booked on emulated time.
  void Grab(int64_t k) {
    Take(k);
    audio_.RenderUntil(FrameTime(k));
    if (failed()) {
      m_.RequestQuit();
      return;
    }
    if (!stars_seen_ && m_.display().mode() == ScreenMode::kVga640x480x2) {
      stars_seen_ = true;
      for (const ScriptedKey& key : plan_.star_keys) {
        m_.ScheduleKey(FrameTime(k) + key.at_us, key.event);
      }
    }
    if (FrameTime(k + 1) < plan_.limit_us) m_.At(FrameTime(k + 1), [this, k] { Grab(k + 1); });
  }

  void Take(int64_t k) {
    const int64_t t = FrameTime(k);
    if (frames_) frames_->Add(static_cast<int>(k), m_.display(), t);
    frames_taken_ = k + 1;
    reached_us_.store(t, std::memory_order_relaxed);
  }

  const RenderPlan& plan_;
  Machine& m_;
  FrameWriter* frames_;  // null without frame files
  AudioTrack& audio_;
  VgmLog vgm_;
  int64_t frames_taken_ = 0;
  bool stars_seen_ = false;
  std::atomic<int64_t> reached_us_{0};
};

// The tags of the tune, the same in the WAV and the VGM.
constexpr const char* kTitle = "OSB Advert";
constexpr const char* kGame = "Orbital Starforge Beacon";
constexpr const char* kArtist = "Regent Of Glass [GLINT]";
constexpr const char* kDate = "1995";
constexpr const char* kComment =
    "The music of the Orbital Starforge Beacon BBS advertisement, played on an OPL2 (AdLib) "
    "FM chip";

VgmTags TuneVgmTags() {
  VgmTags t;
  t.track = kTitle;
  t.game = kGame;
  t.system = "IBM PC";
  t.author = kArtist;
  t.date = kDate;
  t.converter = "osb-advert";
  t.notes = kComment;
  return t;
}

AudioTags TuneAudioTags() { return {kTitle, kArtist, kDate, kComment}; }

int WorkerCount() {
  const int hw = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(hw - 1, 1, 8);
}

// "1:05:03", "4:07", "12 s": wall time left as a person reads it.
std::string DurationText(double seconds) {
  const auto s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld s", s);
  }
  return text;
}

// The progress line: emulated time done of the limit, frames, speed, time left at that speed.
std::string ProgressLine(int64_t reached_us, int64_t limit_us, bool frame_files, double wall) {
  const double done = static_cast<double>(reached_us) / kMicrosPerSecond;
  const double total = static_cast<double>(limit_us) / kMicrosPerSecond;
  const double speed = wall > 0 ? done / wall : 0;
  char text[160];
  int n = std::snprintf(text, sizeof text, "Rendering: %.1f s of %.1f s", done, total);
  if (frame_files) {
    n += std::snprintf(text + n, sizeof text - n, ", %lld frames",
                       static_cast<long long>(reached_us * kFrameHz / kMicrosPerSecond));
  }
  std::snprintf(text + n, sizeof text - n, ", %.1fx real time", speed);
  std::string line = text;
  // At most: the render ends earlier when the show does.
  if (speed > 0) line += ", about " + DurationText((total - done) / speed) + " left";
  return line;
}

// A line cut to the terminal's width, so that it never wraps and "\r" goes back to its start.
std::string FitToTerminal(std::string line) {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
      line.size() >= size.ws_col) {
    line.resize(size.ws_col - 1);
  }
  return line;
}

std::string GainText(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f dB", db);
  return text;
}

}  // namespace

bool IsRenderName(const std::filesystem::path& name) {
  static const char* const kNames[] = {"frames",         "audio.wav",   "opl.vgm",
                                       "audio.wav.part", kLevelledPart, "opl.vgm.part",
                                       kIncompleteNote};
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  return false;
}

int RunCapture(const CaptureOptions& options) {
  const auto wall_start = WallClock::now();
  RenderPlan plan;
  std::string error;
  if (!CheckOptions(options, plan, error)) {
    Complain(error);
    return 2;
  }
  // Before any thread starts, so that every one of them leaves the signals to the watch (ffmpeg
  // gets its own). Signals that come once the watch has ended are taken with it.
  SignalWatch signals({.take_leftovers = true});
  RenderFolder folder(plan);
  if (!folder.Prepare(error)) {
    Complain(error);
    folder.Undo();
    return 2;
  }
  if (!plan.video.empty()) {
    std::error_code ec;
    fs::create_directories(plan.video.parent_path(), ec);
    if (ec) {
      Complain("cannot create " + plan.video.parent_path().string() + ": " + ec.message());
      folder.Undo();
      return 2;
    }
  }
  const auto fail = [&](const std::string& message) {
    Complain(message);
    folder.Undo();
    return 1;
  };

  // Frames go to files, or only to the video, which is made from them and then takes them.
  const bool frames_needed = plan.frame_files || !plan.ffmpeg.empty();
  if (frames_needed) {
    std::error_code ec;
    fs::create_directory(folder.frames(), ec);
    if (ec) return fail("cannot create " + folder.frames().string() + ": " + ec.message());
  }

  PartFile wav(folder.wav().string());
  PartFile vgm(folder.vgm().string());
  PartFile levelled(folder.wav().string(), (folder.dir() / kLevelledPart).string());
  PartFile video(plan.video.string(), VideoPartName(plan.video.string()), /*may_replace=*/false);
  if (!wav.Create(error)) return fail(error);
  AudioTrack audio(std::move(plan.synth));
  AudioTrack::Settings audio_settings;
  audio_settings.tags = TuneAudioTags();
  audio_settings.longest_us = plan.limit_us;
  audio_settings.gain_db = plan.gain_db;
  audio_settings.measure_loudness = plan.loudness.has_value();
  if (!audio.Open(wav.fd(), folder.wav().string(), audio_settings)) return fail(audio.error());

  MachineSettings settings;
  settings.power_on_time_of_day_us = plan.power_on_us;
  settings.pacing = Pacing::kEmulated;
  Machine machine(settings);
  std::optional<FrameWriter> frames;
  if (frames_needed) {
    frames.emplace(folder.frames().string(), WorkerCount(), 2 * WorkerCount(),
                   options.reuse_repeated_frames);
  }
  Capture capture(plan, machine, frames ? &*frames : nullptr, audio);
  capture.Start();
  if (options.on_machine) options.on_machine(machine);

  // The second signal: the temporaries go and the process ends, leaving the note.
  std::atomic<pid_t> ffmpeg_pid{0};
  const bool progress = isatty(STDERR_FILENO) == 1;
  std::atomic<bool> progress_on{progress};
  // The first signal stops the render where it is, with every file finished; a second one
  // ends the process at once. The watch's thread keeps the progress line too.
  signals.Start({
      .first =
          [&](int) {
            if (progress) std::cerr << "\r\033[K";
            Complain("stopping: the files are being finished (a second signal stops at once)");
            machine.RequestQuit();
            // ffmpeg, once asked to stop, still closes its file properly.
            if (const pid_t pid = ffmpeg_pid.load(); pid > 0) ::kill(pid, SIGINT);
          },
      .second =
          [&](int s) {
            if (const pid_t pid = ffmpeg_pid.load(); pid > 0) ::kill(pid, SIGKILL);
            for (const PartFile* p : {&wav, &vgm, &levelled, &video}) ::unlink(p->part().c_str());
            // Frames on disk are whole once the writer is abandoned.
            if (frames) frames->Abandon();
            std::error_code ec;
            if (!plan.frame_files) fs::remove_all(folder.frames(), ec);
            if (progress) std::cerr << "\r\033[K";
            Complain(std::string("stopped at once by a second ") + sigabbrev_np(s) + "; " +
                     folder.dir().string() + " holds an unfinished render");
            std::_Exit(128 + s);
          },
      .same_request_within = kSecondSignalAfter,
      .tick =
          [&] {
            if (progress_on.load()) {
              std::cerr << "\r\033[K"
                        << FitToTerminal(ProgressLine(capture.reached_us(), plan.limit_us,
                                                      plan.frame_files, SecondsSince(wall_start)))
                        << std::flush;
            }
          },
  });

  // Before a failure clears the folder: the watch stops, and no frame is written any more.
  const auto finish_progress = [&] {
    signals.Stop();
    if (progress) std::cerr << "\r\033[K" << std::flush;
    if (frames && frames->failed()) frames->Abandon();
  };

  ShowOutcome outcome = RunShowFlow(machine);
  if (outcome.kind == ShowOutcome::Kind::kQuit && signals.signal() != 0) {
    outcome = Interrupted(outcome, signals.signal());
  }
  if (outcome.kind == ShowOutcome::Kind::kFailed || outcome.kind == ShowOutcome::Kind::kStalled) {
    finish_progress();
    if (frames) frames->Abandon();
    return fail(DescribeOutcome(outcome));
  }
  int64_t end_us = plan.limit_us;
  if (outcome.kind == ShowOutcome::Kind::kEnded ||
      outcome.kind == ShowOutcome::Kind::kIllegalFunctionCall) {
    end_us = capture.HoldFinalScreen(outcome.at_us);
  } else if (outcome.kind == ShowOutcome::Kind::kInterrupted || capture.failed()) {
    // A failed write ends the run too: no audio is made past the frames (a note still held
    // would otherwise be synthesized to the limit before the failure is told).
    end_us = capture.EndWithFramesTaken();
  }

  const bool frames_ok = !frames || frames->Finish();
  const bool audio_ok = audio.Finish(end_us);
  if (frames && !frames_ok) {
    finish_progress();
    return fail(frames->error());
  }
  if (!audio_ok) {
    finish_progress();
    return fail(audio.error());
  }

  // The level: one gain for the whole track, given (applied as the track was written) or
  // measured on the written track, then applied to a copy of it.
  double gain_db = plan.gain_db;
  PartFile* wav_made = &wav;
  if (audio.clipped() > 0) {
    Complain("warning: with --gain " + NumberText(gain_db) + ", " +
             std::to_string(audio.clipped()) + " samples of audio.wav are held at full scale");
  }
  if (plan.loudness && audio.loudness()) {
    gain_db = LoudnessGain(*audio.loudness(), *plan.loudness);
    if (!std::isfinite(audio.loudness()->integrated_lufs)) {
      Complain("warning: the track is silent; --loudness leaves it as it is");
    }
    // Held under the true-peak ceiling, so nothing reaches full scale.
    int64_t clipped = 0;
    if (gain_db != 0) {
      if (!levelled.Create(error) ||
          !CopyWithGain(wav.part(), levelled.fd(), gain_db, TuneAudioTags(), clipped, error)) {
        finish_progress();
        return fail(error);
      }
      wav.Discard();
      wav_made = &levelled;
    }
  }
  if (!vgm.Create(error) || !vgm.Write(capture.vgm().Finish(end_us, TuneVgmTags()), error) ||
      !vgm.Commit(error) || !wav_made->Commit(error)) {
    finish_progress();
    return fail(error);
  }
  const double render_wall = SecondsSince(wall_start);

  double video_wall = 0;
  bool video_cut = false;  // ffmpeg stopped by a signal: a shorter video, finished all the same
  if (!plan.ffmpeg.empty()) {
    progress_on.store(false);
    if (progress) std::cerr << "\r\033[KMaking the video with ffmpeg..." << std::flush;
    const auto video_start = WallClock::now();
    error.clear();
    const bool made = RunProgram(FfmpegCommand(plan.ffmpeg, video.part(), plan.video_size),
                                 folder.dir().string(), error, &ffmpeg_pid);
    std::error_code ec;
    video_cut = !made && signals.signal() != 0 && fs::file_size(video.part(), ec) > 0 && !ec;
    if ((made || video_cut) && video.Commit(error)) error.clear();
    if (!plan.frame_files) fs::remove_all(folder.frames(), ec);
    if (!error.empty()) {
      // The render itself is whole and stays; only the video is missing.
      finish_progress();
      video.Discard();
      folder.Complete();
      Complain("the video was not made: " + error);
      return 1;
    }
    video_wall = SecondsSince(video_start);
  }
  finish_progress();
  folder.Complete();
  // A signal after the show's own end still ends the run as interrupted, its files whole.
  if (signals.signal() != 0 && outcome.kind != ShowOutcome::Kind::kInterrupted) {
    outcome = Interrupted(outcome, signals.signal());
    outcome.at_us = end_us;
  }

  std::string made = "audio.wav";
  if (gain_db != 0) made += " (" + GainText(gain_db) + ")";
  made += " and opl.vgm";
  if (plan.frame_files)
    made = std::to_string(capture.frames_taken()) +
           (capture.frames_taken() == 1 ? " frame, " : " frames, ") + made;
  const double emulated = static_cast<double>(end_us) / kMicrosPerSecond;
  char speed[128];
  std::snprintf(speed, sizeof speed, "%.1f s at %.1fx real time", render_wall,
                render_wall > 0 ? emulated / render_wall : 0.0);
  std::string summary = "Rendered " + SecondsText(end_us) + " of the show into " +
                        folder.dir().string() + " (" + made + ")";
  if (!plan.video.empty()) {
    summary += " and the video " + plan.video.string();
    if (video_cut) summary += " (cut short)";
  }
  summary += ": " + DescribeOutcome(outcome) + "; " + speed;
  if (!plan.video.empty()) {
    char text[64];
    std::snprintf(text, sizeof text, ", then %.1f s making the video", video_wall);
    summary += text;
  }
  std::cout << summary << "." << std::endl;
  const std::string error_line = OutcomeError(outcome);
  if (!error_line.empty()) std::cerr << error_line << "\n";
  return ExitCode(outcome);
}

}  // namespace osb
