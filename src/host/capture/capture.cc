#include "host/capture/capture.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <thread>

#include "host/capture/audio_track.h"
#include "host/capture/capture_loop.h"
#include "host/capture/frame_writer.h"
#include "host/capture/part_file.h"
#include "host/capture/progress_line.h"
#include "host/capture/render_plan.h"
#include "host/capture/tune_tags.h"
#include "host/capture/vgm_writer.h"
#include "host/capture/video.h"
#include "host/capture/video_encoder.h"
#include "host/run/show_outcome.h"
#include "host/run/signal_watch.h"
#include "platform/machine.h"

namespace osb {

namespace {

namespace fs = std::filesystem;
using WallClock = std::chrono::steady_clock;

void Complain(const std::string& message) { std::cerr << "osb-advert: " << message << "\n"; }

double SecondsSince(WallClock::time_point start) {
  return std::chrono::duration<double>(WallClock::now() - start).count();
}

// A signal this soon after the first is the same request again (timeout(1), for one, sends its
// signal to the program and then to its process group), not a second one.
constexpr std::chrono::milliseconds kSecondSignalAfter{500};

// Loudness this close to --loudness is the target met.
constexpr double kLoudnessTolerance = 0.05;

// The processors this process may run on (taskset(1) may give it fewer than the machine has).
int WorkerCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = sched_getaffinity(0, sizeof set, &set) == 0
                       ? CPU_COUNT(&set)
                       : static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cpus - 1, 1, 8);
}

std::string GainText(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f dB", db);
  return text;
}

// One render, as the steps it takes: the folders made, the files opened, the show run with
// its frames and its chip written down, the files finished and levelled, the video made and
// the summary said. A failure on the way takes away what the render wrote.
class Render {
 public:
  Render(const CaptureOptions& options, RenderPlan plan, WallClock::time_point start)
      : options_(options),
        plan_(std::move(plan)),
        start_(start),
        folder_(plan_.dir, plan_.clear_incomplete),
        wav_(folder_.wav().string()),
        vgm_(folder_.vgm().string()),
        levelled_(folder_.wav().string(), (folder_.dir() / kLevelledPart).string()),
        audio_(std::move(plan_.synth)) {}

  int Run() {
    std::string error;
    // From here on, what cannot be written is a failure (1), not bad usage.
    if (!PrepareFolders(error)) return Fail(error);
    if (!OpenFiles(error)) return Fail(error);
    StartShow();
    WatchSignals();
    ShowOutcome outcome = RunShowFlow(*machine_, capture_->show());
    if (outcome.kind == ShowOutcome::Kind::kQuit && signals_.signal() != 0) {
      outcome = Interrupted(outcome, signals_.signal());
    }
    if (outcome.kind == ShowOutcome::Kind::kFailed || outcome.kind == ShowOutcome::Kind::kStalled) {
      FinishProgress();
      if (frames_) frames_->Abandon();
      return Fail(DescribeOutcome(outcome));
    }
    const int64_t end_us = EndOf(outcome);
    if (!FinishFiles(end_us, error)) {
      FinishProgress();
      return Fail(error);
    }
    const double render_wall = SecondsSince(start_);
    if (!MakeVideo() && signals_.signal() == 0) {
      // The render itself is whole and stays; only the video is missing.
      FinishProgress();
      folder_.Complete();
      Complain("the video was not made: " + video_error_);
      return 1;
    }
    FinishProgress();
    folder_.Complete();
    // A signal after the show's own end still ends the run as interrupted, its files whole.
    if (signals_.signal() != 0 && outcome.kind != ShowOutcome::Kind::kInterrupted) {
      outcome = Interrupted(outcome, signals_.signal());
      outcome.at_us = end_us;
    }
    std::cout << Summary(outcome, end_us, render_wall) << "." << std::endl;
    const std::string error_line = OutcomeError(outcome);
    if (!error_line.empty()) std::cerr << error_line << "\n";
    return ExitCode(outcome);
  }

 private:
  // The render's folder (and its note), the video's folder, and the video's encoder opened.
  bool PrepareFolders(std::string& error) {
    if (!folder_.Prepare(error)) return false;
    if (plan_.video.empty()) return true;
    if (!folder_.PrepareVideoFolder(plan_.video.parent_path(), error)) return false;
    // Now, so that it encodes while the show runs.
    encoder_.emplace(plan_.video.string(), plan_.video_size);
    if (!encoder_->Start(error)) {
      error = "the video cannot be made: " + error;
      return false;
    }
    return true;
  }

  // The WAV's temporary and the track on it; the frames' folder. False with `error`, after
  // which the render fails with 1.
  bool OpenFiles(std::string& error) {
    if (plan_.frame_files) {
      std::error_code ec;
      fs::create_directory(folder_.frames(), ec);
      if (ec) {
        error = "cannot create " + folder_.frames().string() + ": " + ec.message();
        return false;
      }
    }
    if (!wav_.Create(error)) return false;
    AudioTrack::Settings settings;
    settings.tags = TuneAudioTags();
    settings.longest_us = plan_.limit_us;
    settings.gain_db = plan_.gain_db;
    settings.measure_loudness = plan_.loudness.has_value();
    if (!audio_.Open(wav_.fd(), folder_.wav().string(), settings)) {
      error = audio_.error();
      return false;
    }
    return true;
  }

  // The machine in emulated pacing, with the frames, the chip and the keys booked on it.
  void StartShow() {
    MachineSettings settings;
    settings.power_on_time_of_day_us = plan_.power_on_us;
    settings.pacing = Pacing::kEmulated;
    machine_.emplace(settings);
    if (frames_needed()) {
      const int workers = WorkerCount();
      size_t queued = 2 * static_cast<size_t>(workers);
      if (encoder_) {
        // Each buffer holds a frame in the video's form too (50 MB at 7680x4320): no more of
        // them than about 256 MB take, every worker busy and one being written.
        const size_t fit = (size_t{256} << 20) / encoder_->picture().frame_bytes();
        queued = std::clamp<size_t>(fit > size_t(workers) + 1 ? fit - workers - 1 : 1, 1, queued);
      }
      frames_.emplace(plan_.frame_files ? folder_.frames().string() : std::string(), workers,
                      queued, options_.reuse_repeated_frames, encoder_ ? &*encoder_ : nullptr);
    }
    CaptureSinks sinks;
    if (frames_) {
      sinks.frame = [this](int k, const Display& d, int64_t at_us) { frames_->Add(k, d, at_us); };
    }
    sinks.write = [this](const OplRegisterWrite& w) { audio_.Write(w); };
    sinks.sound_until = [this](int64_t until_us) { audio_.RenderUntil(until_us); };
    sinks.failed = [this] { return audio_.failed() || (frames_ && frames_->failed()); };
    capture_.emplace(CaptureLoopPlan{plan_.limit_us, plan_.hold_us, plan_.keys, plan_.star_keys},
                     *machine_, std::move(sinks));
    capture_->Start();
    if (options_.observer.on_machine) options_.observer.on_machine(*machine_);
  }

  // The first signal stops the render where it is, with every file finished; a second one
  // ends the process at once, the temporaries gone and the note left. The watch's thread keeps
  // the progress line too.
  void WatchSignals() {
    signals_.Start({
        .first =
            [this](int) {
              if (progress_) std::cerr << "\r\033[K";
              Complain("stopping: the files are being finished (a second signal stops at once)");
              // The video's stream ends with the render, and its muxing finishes.
              machine_->RequestQuit();
            },
        .second =
            [this](int s) {
              if (encoder_) encoder_->Kill();
              for (const PartFile* p : {&wav_, &vgm_, &levelled_}) ::unlink(p->part().c_str());
              // Frames on disk are whole once the writer is abandoned.
              if (frames_) frames_->Abandon();
              if (progress_) std::cerr << "\r\033[K";
              Complain(std::string("stopped at once by a second ") + sigabbrev_np(s) + "; " +
                       folder_.dir().string() + " holds an unfinished render");
              std::_Exit(128 + s);
            },
        .same_request_within = kSecondSignalAfter,
        .tick =
            [this] {
              if (progress_on_.load()) {
                std::cerr << "\r\033[K"
                          << FitToTerminal(ProgressLine(capture_->reached_us(), plan_.limit_us,
                                                        plan_.frame_files, SecondsSince(start_)))
                          << std::flush;
              }
            },
    });
  }

  // Where the render ends: the show's end plus the hold, the frames taken when it stopped
  // early, or the limit.
  int64_t EndOf(const ShowOutcome& outcome) {
    if (outcome.kind == ShowOutcome::Kind::kEnded ||
        outcome.kind == ShowOutcome::Kind::kIllegalFunctionCall) {
      return capture_->HoldFinalScreen(outcome.at_us);
    }
    if (outcome.kind == ShowOutcome::Kind::kInterrupted || capture_->failed()) {
      // A failed write ends the run too: no audio is made past the frames (a note still held
      // would otherwise be synthesized to the limit before the failure is told).
      return capture_->EndWithFramesTaken();
    }
    return plan_.limit_us;
  }

  // The frames and the track finished, the track levelled, the VGM written, both committed
  // under their names.
  bool FinishFiles(int64_t end_us, std::string& error) {
    const bool frames_ok = !frames_ || frames_->Finish();
    const bool audio_ok = audio_.Finish(end_us);
    if (frames_ && !frames_ok) {
      error = frames_->error();
      return false;
    }
    if (!audio_ok) {
      error = audio_.error();
      return false;
    }
    PartFile* wav_made = &wav_;
    if (!Level(wav_made, error)) return false;
    return vgm_.Create(error) && vgm_.Write(capture_->vgm().Finish(end_us, TuneVgmTags()), error) &&
           vgm_.Commit(error) && wav_made->Commit(error);
  }

  // The level: one gain for the whole track, given (applied as the track was written) or
  // measured on the written track, then applied to a copy of it, which `wav_made` then names.
  bool Level(PartFile*& wav_made, std::string& error) {
    gain_db_ = plan_.gain_db;
    if (audio_.clipped() > 0) {
      Complain("warning: with --gain " + NumberText(gain_db_) + ", " +
               std::to_string(audio_.clipped()) + " samples of audio.wav are held at full scale");
    }
    if (!plan_.loudness || !audio_.loudness()) return true;
    const Loudness measured = *audio_.loudness();
    gain_db_ = LoudnessGain(measured, *plan_.loudness);
    if (!std::isfinite(measured.integrated_lufs)) {
      Complain("warning: the track is silent; --loudness leaves it as it is");
    } else if (const double reached = measured.integrated_lufs + gain_db_;
               reached < *plan_.loudness - kLoudnessTolerance) {
      // The true-peak ceiling held the gain below what the target needs.
      char text[160];
      std::snprintf(text, sizeof text,
                    "warning: --loudness %s is out of reach: the true peak would pass %g dBTP, so "
                    "the audio is at %.1f LUFS",
                    NumberText(*plan_.loudness).c_str(), kTruePeakCeilingDbtp, reached);
      Complain(text);
    }
    // Held under the true-peak ceiling, so nothing reaches full scale.
    int64_t clipped = 0;
    if (gain_db_ == 0) return true;
    if (!levelled_.Create(error) ||
        !CopyWithGain(wav_.part(), levelled_.fd(), gain_db_, TuneAudioTags(), clipped, error)) {
      return false;
    }
    wav_.Discard();
    wav_made = &levelled_;
    return true;
  }

  // The video's stream ended, the track added to it, the result checked and named, when one is
  // asked for. False, with video_error_, when it was not made (its temporaries and the
  // folders made for it then gone).
  bool MakeVideo() {
    if (!encoder_) return true;
    progress_on_.store(false);
    if (progress_) std::cerr << "\r\033[KFinishing the video..." << std::flush;
    const auto video_start = WallClock::now();
    // The encoder's own failure says more than the frames it refused.
    std::string error;
    video_error_ = encoder_->EndStream(error) ? frames_->video_error() : error;
    if (video_error_.empty() &&
        (!encoder_->Mux(folder_.wav().string(), error) || !encoder_->Commit(error))) {
      video_error_ = error;
    }
    video_wall_ = SecondsSince(video_start);
    if (video_error_.empty()) return true;
    encoder_->Discard();
    folder_.UndoVideo();
    return false;
  }

  // Before a failure clears the folder: the watch stops, and no frame is written any more.
  void FinishProgress() {
    signals_.Stop();
    if (progress_) std::cerr << "\r\033[K" << std::flush;
    if (frames_ && frames_->failed()) frames_->Abandon();
  }

  int Fail(const std::string& message) {
    Complain(message);
    if (frames_) frames_->Abandon();
    if (encoder_) encoder_->Discard();
    folder_.Undo();
    return 1;
  }

  // "Rendered 40.000 s of the show into DIR (2400 frames, audio.wav and opl.vgm): the show
  // ended at 37.000 s; 2.1 s at 19.0x real time"
  std::string Summary(const ShowOutcome& outcome, int64_t end_us, double render_wall) const {
    std::string made = "audio.wav";
    if (gain_db_ != 0) {
      // --gain as typed; the gain --loudness found, to a tenth of a decibel.
      // Appended piece by piece: GCC 12 at -O3 warns of an overlap in `"+" + std::string`.
      made += " (";
      if (plan_.loudness) {
        made += GainText(gain_db_);
      } else {
        if (gain_db_ > 0) made += '+';
        made += NumberText(gain_db_);
        made += " dB";
      }
      made += ')';
    }
    made += " and opl.vgm";
    if (plan_.frame_files) {
      made = std::to_string(capture_->frames_taken()) +
             (capture_->frames_taken() == 1 ? " frame, " : " frames, ") + made;
    }
    const double emulated = static_cast<double>(end_us) / kMicrosPerSecond;
    char speed[128];
    std::snprintf(speed, sizeof speed, "%.1f s at %.1fx real time", render_wall,
                  render_wall > 0 ? emulated / render_wall : 0.0);
    std::string summary = "Rendered " + SecondsText(end_us) + " of the show into " +
                          folder_.dir().string() + " (" + made + ")";
    if (encoder_ && video_error_.empty()) {
      summary += " and the video " + plan_.video.string();
    } else if (encoder_) {
      summary += ", but not the video (" + video_error_ + ")";
    }
    summary += ": " + DescribeOutcome(outcome) + "; " + speed;
    if (encoder_ && video_error_.empty()) {
      char text[64];
      std::snprintf(text, sizeof text, ", then %.1f s finishing the video", video_wall_);
      summary += text;
    }
    return summary;
  }

  // Frames go to files, to the video, or both.
  bool frames_needed() const { return plan_.frame_files || encoder_; }

  const CaptureOptions& options_;
  RenderPlan plan_;
  const WallClock::time_point start_;
  // Before any thread starts, so that every one of them leaves the signals to the watch
  // Signals that come once the watch has ended are taken with it.
  SignalWatch signals_{{.take_leftovers = true}};
  RenderFolder folder_;
  PartFile wav_;
  PartFile vgm_;
  PartFile levelled_;
  AudioTrack audio_;
  std::optional<Machine> machine_;
  std::optional<VideoEncoder> encoder_;
  std::optional<FrameWriter> frames_;  // ends before the encoder it hands frames to
  std::optional<CaptureLoop> capture_;
  const bool progress_ = isatty(STDERR_FILENO) == 1;
  std::atomic<bool> progress_on_{progress_};
  double gain_db_ = 0;
  std::string video_error_;  // why the video was not made, or ""
  double video_wall_ = 0;
};

}  // namespace

int RunCapture(const CaptureOptions& options) {
  const auto start = WallClock::now();
  RenderPlan plan;
  std::string error;
  if (!PlanRender(options, plan, error)) {
    Complain(error);
    return 2;
  }
  // A folder that cannot be written is no usage error.
  if (!plan.video.empty()) {
    error = CheckVideoFolderWritable(options.video);
    if (!error.empty()) {
      Complain(error);
      return 1;
    }
  }
  return Render(options, std::move(plan), start).Run();
}

}  // namespace osb
