#include "host/capture/audio_track.h"

#include <sndfile.h>

#include <algorithm>

namespace osb {

namespace {
SNDFILE* Sf(void* p) { return static_cast<SNDFILE*>(p); }
}  // namespace

AudioTrack::AudioTrack(std::unique_ptr<OplSynth> synth) : synth_(std::move(synth)) {}

AudioTrack::~AudioTrack() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (file_) sf_close(Sf(file_));
}

bool AudioTrack::Open(const std::string& path) {
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file_) {
    error_ = "cannot create " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  thread_ = std::thread([this] { Work(); });
  return true;
}

void AudioTrack::RenderUntil(int64_t t_us) {
  {
    std::lock_guard lock(mutex_);
    batches_.push_back({std::move(pending_), t_us});
  }
  pending_.clear();
  cv_.notify_one();
}

void AudioTrack::Work() {
  std::vector<int16_t> samples;
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stop_ || !batches_.empty(); });
      if (batches_.empty()) return;
      batch = std::move(batches_.front());
      batches_.pop_front();
      if (!error_.empty()) continue;
    }
    samples.clear();
    if (synth_) {
      for (const OplRegisterWrite& w : batch.writes) synth_->Write(w);
      synth_->RenderUntil(batch.until_us, samples);
    } else {
      const int64_t until = OplSynth::SampleIndex(batch.until_us, kSampleRate);
      if (until > silent_rendered_)
        samples.assign(static_cast<size_t>(until - silent_rendered_), 0);
      silent_rendered_ = std::max(silent_rendered_, until);
    }
    const auto n = static_cast<sf_count_t>(samples.size());
    if (n > 0 && sf_write_short(Sf(file_), samples.data(), n) != n) {
      std::lock_guard lock(mutex_);
      error_ = std::string("cannot write the audio: ") + sf_strerror(Sf(file_));
    }
  }
}

bool AudioTrack::Finish(int64_t end_us) {
  if (!file_) return false;
  RenderUntil(end_us);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
  const int rc = sf_close(Sf(file_));
  file_ = nullptr;
  std::lock_guard lock(mutex_);
  if (rc != 0 && error_.empty())
    error_ = std::string("cannot finish the audio: ") + sf_error_number(rc);
  return error_.empty();
}

bool AudioTrack::failed() const {
  std::lock_guard lock(mutex_);
  return !error_.empty();
}

std::string AudioTrack::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace osb
