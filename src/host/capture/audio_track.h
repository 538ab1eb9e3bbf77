// The synthesizer's output for a capture, streamed into a WAV file (48,000 Hz, 16-bit mono) on
// a thread of its own, so that synthesis overlaps the emulation.
//
// The show thread logs each register write and, now and then, says how far emulated time has
// got; the audio thread applies the writes at their time stamps and renders up to that time,
// through the synthesizer's rest rule (resting_synth.h): exact zeros while the chip is silent.
// It takes the pieces in the order given and one at a time, so the output is the same whatever
// the threads' timing.
//
// A track that could outgrow a WAV file (a RIFF size is 32 bits) is written as RF64, which
// libsndfile turns back into a plain WAV on closing when it stayed small. The file carries the
// tags as a LIST INFO chunk. The caller opens the file (so any path the system allows works,
// and nothing but that file is ever created) and names it; the track only writes into it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/synth/opl_synth.h"
#include "host/synth/resting_synth.h"
#include "platform/opl_write.h"

namespace osb {

struct AudioTags {
  std::string title;
  std::string artist;
  std::string date;
  std::string comment;
};

// An EBU R128 measurement of a whole track.
struct Loudness {
  double integrated_lufs = 0;  // -infinity for silence
  double true_peak_dbtp = 0;   // -infinity for silence
};

class AudioTrack {
 public:
  static constexpr int kSampleRate = 48'000;
  // The largest RIFF size a plain WAV can state.
  static constexpr int64_t kWavLimitBytes = 0xFFFF'FFFF;

  struct Settings {
    AudioTags tags;
    int64_t longest_us = 0;  // the longest the track can become
    // A track that can need more bytes than this is written as RF64. The real limit but in
    // tests, which show the switch without gigabytes on disk.
    int64_t wav_limit_bytes = kWavLimitBytes;
    // RF64 becomes a plain WAV on closing when it stayed under 4 GiB (libsndfile's rule).
    bool rf64_downgrade = true;
    // The level change applied to every sample written (samples past full scale held there).
    double gain_db = 0;
    // Measure the track as written (EBU R128).
    bool measure_loudness = false;
  };

  // `synth` must run at kSampleRate; without one the track is silent.
  explicit AudioTrack(std::unique_ptr<OplSynth> synth);
  ~AudioTrack();
  AudioTrack(const AudioTrack&) = delete;
  AudioTrack& operator=(const AudioTrack&) = delete;

  // Starts writing into `fd`, an empty file opened for writing, named `name` in messages; the
  // track does not close it. False, with error(), when libsndfile refuses it.
  bool Open(int fd, const std::string& name, const Settings& settings);
  // A register write, in time order (show thread).
  void Write(const OplRegisterWrite& w) { pending_.push_back(w); }
  // Everything before `t_us` may now be rendered (show thread).
  void RenderUntil(int64_t t_us);
  // Renders up to `end_us`, stops the thread and completes the file (the descriptor stays
  // open). False, with error(), if anything failed on the way.
  bool Finish(int64_t end_us);
  // True once a write to the file has failed. Any thread.
  bool failed() const;
  std::string error() const;

  // After Finish(): the samples the gain took past full scale, held there, and the loudness, if
  // measured.
  int64_t clipped() const { return clipped_; }
  std::optional<Loudness> loudness() const { return loudness_; }

 private:
  void Work();
  void Fail(const std::string& what, int err);
  // Gives `n` samples to the true-peak meter, but for long runs of exact zeros: once its
  // interpolation filter holds nothing but zeros (after kPeakZeroMargin of them, far more than
  // its length), more zeros change nothing, and the rest of the track costs nothing to measure.
  void MeasurePeak(const int16_t* samples, size_t n);
  static constexpr int64_t kPeakZeroMargin = 1000;

  std::unique_ptr<RestingSynth> synth_;
  std::string name_;
  void* file_ = nullptr;                   // SNDFILE, kept out of this header
  void* meter_ = nullptr;                  // ebur128_state, when measuring: the loudness
  void* peak_meter_ = nullptr;             // ebur128_state, when measuring: the true peak
  int64_t zero_run_ = 0;                   // exact zeros in a row lately given to the peak meter
  std::vector<OplRegisterWrite> pending_;  // show thread
  double gain_ = 1;                        // the factor of settings.gain_db
  int64_t samples_ = 0;                    // audio thread, then after Finish()
  int64_t clipped_ = 0;                    // audio thread, then after Finish()
  std::optional<Loudness> loudness_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  struct Batch {
    std::vector<OplRegisterWrite> writes;
    int64_t until_us;
  };
  std::deque<Batch> batches_;  // handed over, not yet rendered
  bool stop_ = false;
  std::string error_;
  std::thread thread_;
};

// Which file a track that can run `longest_us` needs: RF64 when its bytes can pass `limit`.
bool NeedsRf64(int64_t longest_us, int64_t wav_limit_bytes = AudioTrack::kWavLimitBytes);

// Copies the finished track in file `from` into `to_fd` (an empty file opened for writing; left
// open) with its level changed by `gain_db`, tagged with `tags`. Samples past full scale are
// held at it and counted in `clipped`. False with `error`.
bool CopyWithGain(const std::string& from, int to_fd, double gain_db, const AudioTags& tags,
                  int64_t& clipped, std::string& error);

// The one gain that brings a track measured as `measured` to `target_lufs`, lowered where needed
// so that its true peak stays at or under kTruePeakCeilingDbtp. 0 for a silent track.
inline constexpr double kTruePeakCeilingDbtp = -1.0;
double LoudnessGain(const Loudness& measured, double target_lufs);

}  // namespace osb
