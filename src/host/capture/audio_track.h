// The synthesizer's output for a capture, streamed into a WAV file (48,000 Hz, 16-bit mono) on
// a thread of its own, so that synthesis overlaps the emulation.
//
// The show thread logs each register write and, now and then, says how far emulated time has
// got; the audio thread applies the writes at their time stamps and renders up to that time.
// The file is written where it is told (a ".part" name); renaming it is the caller's business.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/synth/opl_synth.h"
#include "platform/opl_write.h"

namespace osb {

class AudioTrack {
 public:
  static constexpr int kSampleRate = 48'000;

  // `synth` must run at kSampleRate; without one the track is silent.
  explicit AudioTrack(std::unique_ptr<OplSynth> synth);
  ~AudioTrack();
  AudioTrack(const AudioTrack&) = delete;
  AudioTrack& operator=(const AudioTrack&) = delete;

  // Creates the file and starts the thread. False, with error(), when the file cannot be made.
  bool Open(const std::string& path);
  // A register write, in time order (show thread).
  void Write(const OplRegisterWrite& w) { pending_.push_back(w); }
  // Everything before `t_us` may now be rendered (show thread).
  void RenderUntil(int64_t t_us);
  // Renders up to `end_us`, stops the thread and completes the file. False, with error(), if
  // anything failed on the way.
  bool Finish(int64_t end_us);
  // True once a write to the file has failed. Any thread.
  bool failed() const;
  std::string error() const;

 private:
  struct Batch {
    std::vector<OplRegisterWrite> writes;
    int64_t until_us;
  };
  void Work();

  std::unique_ptr<OplSynth> synth_;
  int64_t silent_rendered_ = 0;  // samples written without a synth
  void* file_ = nullptr;         // SNDFILE, kept out of this header
  std::vector<OplRegisterWrite> pending_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Batch> batches_;
  bool stop_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace osb
