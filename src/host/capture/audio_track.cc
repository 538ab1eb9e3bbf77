/*
 * Turns register writes into 16-bit mono samples and writes them through libsndfile from a worker
 * thread. Writes gather in pending_ without a lock; RenderUntil() moves them, with an end time,
 * into batches_, the queue shared under mutex_, and Work() renders, scales, writes and meters them
 * in turn. Open() must succeed before Finish(), which queues a last batch, lets the worker drain
 * the queue, closes the file and reads the meters. The first error stays in error_ and stops
 * further writing. CopyWithGain() works without the thread, block by block, from one file to
 * another.
 */
#include "host/capture/audio_track.h"

#include <ebur128.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/synth/sample_time.h"

namespace osb {

namespace {

constexpr int64_t kWavHeaderBytes = 44;
constexpr int64_t kTagBytes = 1024;  // a LIST INFO chunk with our few tags, generously

SNDFILE* SoundFile(void* p) { return static_cast<SNDFILE*>(p); }
ebur128_state* Meter(void* p) { return static_cast<ebur128_state*>(p); }

// The system's reason for a libsndfile failure when there is one, else libsndfile's.
std::string Reason(SNDFILE* file, int err) {
  if (err != 0) return std::strerror(err);
  return sf_strerror(file);
}

void SetTags(SNDFILE* file, const AudioTags& tags) {
  sf_set_string(file, SF_STR_TITLE, tags.title.c_str());
  sf_set_string(file, SF_STR_ARTIST, tags.artist.c_str());
  sf_set_string(file, SF_STR_DATE, tags.date.c_str());
  sf_set_string(file, SF_STR_COMMENT, tags.comment.c_str());
}

// A 48 kHz 16-bit mono file on `fd`, WAV or RF64. Null with errno kept.
SNDFILE* OpenForWriting(int fd, bool rf64, bool downgrade, const AudioTags& tags) {
  SF_INFO info{};
  info.samplerate = AudioTrack::kSampleRate;
  info.channels = 1;
  info.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file) return nullptr;
  // Must come before any audio is written, or libsndfile does not take the setting.
  if (rf64) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, downgrade ? SF_TRUE : SF_FALSE);
  SetTags(file, tags);
  return file;
}

// Scales `n` samples by `factor`, holding those past full scale there; returns how many were.
int64_t ApplyGain(int16_t* samples, int64_t n, double factor) {
  int64_t clipped = 0;
  for (int64_t i = 0; i < n; ++i) {
    // Rounded before the clamp, so 32767.3 becomes 32767 and is not counted, while 20000 * 2 =
    // 40000 is held at 32767 and counted.
    const double v = std::round(samples[i] * factor);
    const double held = std::clamp(v, -32768.0, 32767.0);
    clipped += held != v;
    samples[i] = static_cast<int16_t>(held);
  }
  return clipped;
}

}  // namespace

bool NeedsRf64(int64_t longest_us, int64_t wav_limit_bytes) {
  // Two bytes a sample, with one sample more for rounding. At 96,000 bytes a second the default
  // limit is passed after about 12.4 hours.
  const int64_t samples = SampleAt(longest_us, AudioTrack::kSampleRate) + 1;
  return kWavHeaderBytes + kTagBytes + 2 * samples > wav_limit_bytes;
}

double LoudnessGain(const Loudness& measured, double target_lufs) {
  if (!std::isfinite(measured.integrated_lufs) || !std::isfinite(measured.true_peak_dbtp)) return 0;
  // The smaller of two gains wins: at -20 LUFS with a peak of -3 dBTP, a target of -14 asks for +6
  // dB, but the -1 ceiling allows +2, so the result is 2.
  return std::min(target_lufs - measured.integrated_lufs,
                  kTruePeakCeilingDbtp - measured.true_peak_dbtp);
}

AudioTrack::AudioTrack(std::unique_ptr<OplSynth> synth)
    : synth_(synth ? std::make_unique<RestingSynth>(std::move(synth)) : nullptr) {}

AudioTrack::~AudioTrack() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  // The worker uses the file and the meters, so it must have ended before they are freed. Batches
  // still queued are rendered first, unless an error is set.
  if (thread_.joinable()) thread_.join();
  if (file_) sf_close(SoundFile(file_));
  for (void* m : {meter_, peak_meter_}) {
    ebur128_state* meter = Meter(m);
    if (meter) ebur128_destroy(&meter);
  }
}

bool AudioTrack::Open(int fd, const std::string& name, const Settings& settings) {
  name_ = name;
  // Exactly 1.0 at 0 dB, which lets Work() skip the scaling; 20 dB gives a factor of 10.
  gain_ = settings.gain_db == 0 ? 1.0 : std::pow(10.0, settings.gain_db / 20);
  const bool rf64 = NeedsRf64(settings.longest_us, settings.wav_limit_bytes);
  // Cleared so that Reason() does not report an errno left by some earlier call.
  errno = 0;
  file_ = OpenForWriting(fd, rf64, settings.rf64_downgrade, settings.tags);
  if (!file_) {
    error_ = "cannot write the audio file " + name + ": " + Reason(nullptr, errno);
    return false;
  }
  if (settings.measure_loudness) {
    meter_ = ebur128_init(1, kSampleRate, EBUR128_MODE_I);
    // A separate meter, because MeasurePeak() leaves out long silences, while the loudness meter
    // needs every sample to keep its time blocks right.
    peak_meter_ = ebur128_init(1, kSampleRate, EBUR128_MODE_TRUE_PEAK);
    if (!meter_ || !peak_meter_) {
      error_ = "cannot measure the loudness: out of memory";
      return false;
    }
  }
  // Started last, when the fields the worker reads are set.
  thread_ = std::thread([this] { Work(); });
  return true;
}

void AudioTrack::RenderUntil(int64_t t_us) {
  {
    std::lock_guard lock(mutex_);
    batches_.push_back({std::move(pending_), t_us});
  }
  // A moved-from vector has no specified content, so it is emptied before the next Write().
  pending_.clear();
  cv_.notify_one();
}

void AudioTrack::MeasurePeak(const int16_t* samples, size_t n) {
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    // zero_run_ lasts from call to call, so a silence may span batches. Of 1,500 zeros after a
    // sound, the first 1,000 are given to the meter and the other 500 skipped.
    for (; i < n && (samples[i] != 0 || zero_run_ < kPeakZeroMargin); ++i) {
      zero_run_ = samples[i] != 0 ? 0 : zero_run_ + 1;
    }
    if (i > start) ebur128_add_frames_short(Meter(peak_meter_), samples + start, i - start);
    while (i < n && samples[i] == 0) ++i;
  }
}

void AudioTrack::Fail(const std::string& what, int err) {
  // Takes mutex_ itself, so the caller must not hold it.
  std::lock_guard lock(mutex_);
  if (error_.empty()) error_ = what + " " + name_ + ": " + Reason(SoundFile(file_), err);
}

void AudioTrack::Work() {
  std::deque<Batch> taken;
  std::vector<int16_t> samples;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stop_ || !batches_.empty(); });
      if (batches_.empty()) return;  // stopped, all rendered
      // `taken` is empty here, so the swap empties the queue. The rendering then runs without the
      // lock and does not hold up RenderUntil().
      taken.swap(batches_);
      if (!error_.empty()) {  // nothing more goes into a failed file
        taken.clear();
        continue;
      }
    }
    // One batch after another, as they were given: the rest rule depends on which writes the
    // synth has been given when, so the output must not depend on how the batches were taken.
    for (const Batch& batch : taken) {
      samples.clear();
      if (synth_) {
        for (const OplRegisterWrite& w : batch.writes) synth_->Write(w);
        synth_->RenderUntil(batch.until_us, samples);
      } else {
        const int64_t until = SampleAt(batch.until_us, kSampleRate);
        // Counts from the start of the track, so rounding does not add up: with 47,200 samples
        // written and `until` at 48,000, 800 zeros follow. An end time already passed adds
        // nothing.
        if (until > samples_) samples.assign(static_cast<size_t>(until - samples_), 0);
      }
      const auto n = static_cast<sf_count_t>(samples.size());
      if (n == 0) continue;
      if (gain_ != 1.0) clipped_ += ApplyGain(samples.data(), n, gain_);
      errno = 0;
      if (sf_write_short(SoundFile(file_), samples.data(), n) != n) {
        Fail("cannot write the audio file", errno);
        // Leaves the other batches taken unrendered; the next round finds error_ set and drops
        // what has been queued since.
        break;
      }
      samples_ += n;
      if (meter_) {
        // After the gain, so the loudness is that of the samples in the file.
        ebur128_add_frames_short(Meter(meter_), samples.data(), static_cast<size_t>(n));
        MeasurePeak(samples.data(), static_cast<size_t>(n));
      }
    }
    taken.clear();
  }
}

bool AudioTrack::Finish(int64_t end_us) {
  if (!file_) return false;
  // Queued before stop_ is set: the worker leaves once it finds the queue empty, so this last
  // batch is still rendered.
  RenderUntil(end_us);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  // From here the meters, the file and the counts belong to this thread, with no lock needed.
  thread_.join();
  errno = 0;
  const int rc = sf_close(SoundFile(file_));
  const int err = errno;
  // Cleared before Fail(), which would otherwise hand the closed handle to Reason(), and so that
  // the destructor does not close it again.
  file_ = nullptr;
  if (rc != 0) Fail("cannot finish the audio file", err);
  if (meter_) {
    Loudness l;
    ebur128_state* meter = Meter(meter_);
    double peak = 0;
    if (ebur128_loudness_global(meter, &l.integrated_lufs) != EBUR128_SUCCESS ||
        ebur128_true_peak(Meter(peak_meter_), 0, &peak) != EBUR128_SUCCESS) {
      l.integrated_lufs = -std::numeric_limits<double>::infinity();
    }
    // A peak of 0.5 of full scale gives about -6.02 dBTP; zero has no logarithm and becomes
    // -infinity.
    l.true_peak_dbtp = peak > 0 ? 20 * std::log10(peak) : -std::numeric_limits<double>::infinity();
    loudness_ = l;
  }
  std::lock_guard lock(mutex_);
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

bool CopyWithGain(const std::string& from, int to_fd, double gain_db, const AudioTags& tags,
                  int64_t& clipped, std::string& error) {
  clipped = 0;
  const std::string to_name = from;  // the copy replaces it
  const int from_fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (from_fd < 0) {
    error = "cannot read the audio file " + from + ": " + std::strerror(errno);
    return false;
  }
  SF_INFO in_info{};
  errno = 0;
  // SF_TRUE hands from_fd to libsndfile, so sf_close(in) closes it too; to_fd stays the caller's.
  SNDFILE* in = sf_open_fd(from_fd, SFM_READ, &in_info, SF_TRUE);
  if (!in) {
    error = "cannot read the audio file " + from + ": " + Reason(nullptr, errno);
    ::close(from_fd);
    return false;
  }
  // The copy starts in the source's container, so a track too long for a plain WAV stays RF64.
  const bool rf64 = (in_info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64;
  errno = 0;
  SNDFILE* out = OpenForWriting(to_fd, rf64, true, tags);
  if (!out) {
    error = "cannot write the audio file " + to_name + ": " + Reason(nullptr, errno);
    sf_close(in);
    return false;
  }
  const double factor = std::pow(10.0, gain_db / 20);
  std::vector<int16_t> block(1 << 16);
  bool ok = true;
  for (;;) {
    errno = 0;
    const sf_count_t n = sf_read_short(in, block.data(), static_cast<sf_count_t>(block.size()));
    if (n <= 0) {
      // A count of zero can mean the end or a failure; sf_error() tells them apart.
      if (sf_error(in) != SF_ERR_NO_ERROR) {
        error = "cannot read the audio file " + from + ": " + Reason(in, errno);
        ok = false;
      }
      break;
    }
    clipped += ApplyGain(block.data(), n, factor);
    errno = 0;
    if (sf_write_short(out, block.data(), n) != n) {
      error = "cannot write the audio file " + to_name + ": " + Reason(out, errno);
      ok = false;
      break;
    }
  }
  sf_close(in);
  errno = 0;
  // The close comes first in the condition, so it runs after a failure too, while `ok` keeps the
  // earlier message from being overwritten.
  if (sf_close(out) != 0 && ok) {
    error = "cannot finish the audio file " + to_name + ": " + Reason(nullptr, errno);
    ok = false;
  }
  return ok;
}

}  // namespace osb
