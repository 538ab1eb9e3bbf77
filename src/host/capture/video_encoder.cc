#include "host/capture/video_encoder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "host/capture/part_file.h"
#include "platform/frame_clock.h"

namespace osb {

namespace {

namespace fs = std::filesystem;

constexpr AVRational kFrameTime{1, kFrameHz};

std::string Extension(const std::string& video) { return fs::path(video).extension().string(); }

std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The encoder's AAC frames: 1024 samples each, after 1024 samples of its start-up delay.
constexpr int64_t kAacFrame = 1024, kAacDelay = 1024;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// The whole of `data` to `fd`.
bool WriteAll(int fd, const uint8_t* data, size_t size, int& err) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The options libx264 is opened with, as ffmpeg's command line passes them.
AVDictionary* X264Options() {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", kX264Preset, 0);
  av_dict_set(&options, "tune", kX264Tune, 0);
  av_dict_set(&options, "crf", kX264Crf, 0);
  // As many threads as the processors this process may run on.
  av_dict_set(&options, "threads", "auto", 0);
  return options;
}

// libavcodec's messages as ffmpeg's "-loglevel error" shows them: its errors only. Once, for the
// process: the level is the library's own.
void QuietLibraries() {
  static const bool once = [] {
    av_log_set_level(AV_LOG_ERROR);
    return true;
  }();
  (void)once;
}

}  // namespace

// A coded picture in the spool: where it lies and its times.
struct SpooledPacket {
  int64_t pts = 0, dts = 0;
  int64_t offset = 0;
  int size = 0;
  bool key = false;
};

struct VideoEncoder::Codec {
  ~Codec() {
    avcodec_free_context(&video);
    av_frame_free(&held);
    av_packet_free(&packet);
  }
  const AVOutputFormat* format = nullptr;
  AVCodecContext* video = nullptr;
  AVFrame* held = nullptr;  // the frame being handed over, on the caller's bytes
  AVPacket* packet = nullptr;
  std::vector<SpooledPacket> spooled;
  int64_t spool_size = 0;
};

std::string CheckStreams(int64_t video_packets, int64_t audio_packets, int sample_rate,
                         int64_t frames) {
  const std::string short_of = "the video's file falls short: ";
  if (video_packets < 0 || audio_packets < 0 || sample_rate <= 0) {
    return short_of + "it has no video and audio stream";
  }
  const double render = static_cast<double>(frames) / kFrameHz;
  // At a constant rate, a frame a packet: within a frame of the render.
  if (std::abs(video_packets - frames) > 1) {
    return short_of + "its picture lasts " +
           Seconds(static_cast<double>(video_packets) / kFrameHz) + " of the render's " +
           Seconds(render);
  }
  // The sound, less the encoder's delay, to within one of its own frames, the unit it is cut in.
  const int64_t coded = audio_packets * kAacFrame - kAacDelay;
  const double sound = static_cast<double>(coded) / sample_rate;
  // In sixtieths of a sample, so that exactly a frame away is away.
  if (std::abs(coded * kFrameHz - frames * sample_rate) >= kAacFrame * kFrameHz) {
    return short_of + "its sound lasts " + Seconds(sound) + " of the render's " + Seconds(render);
  }
  return "";
}

VideoEncoder::VideoEncoder(std::string video, VideoSize size)
    : video_(std::move(video)), size_(size), picture_(size) {}

VideoEncoder::~VideoEncoder() { Discard(); }

bool VideoEncoder::Start(std::string& error) {
  QuietLibraries();
  std::string spool_name;
  if (!CreateVideoPart(video_, Extension(video_), part_, error) ||
      !CreateVideoPart(video_, ".h264", spool_name, error)) {
    return false;
  }
  // Unnamed at once: nothing of it can be left behind.
  spool_ = ::open(spool_name.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  const int open_errno = errno;
  ::unlink(spool_name.c_str());
  if (spool_ < 0) {
    error = "cannot open " + spool_name + ": " + std::strerror(open_errno);
    return false;
  }
  codec_ = std::make_unique<Codec>();
  Codec& c = *codec_;
  // The container as ffmpeg picks it from the name.
  c.format = av_guess_format(nullptr, part_.c_str(), nullptr);
  if (!c.format) {
    error = "FFmpeg has no container for " + Extension(video_);
    return false;
  }
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  if (!x264) {
    error = "this FFmpeg has no libx264 encoder";
    return false;
  }
  c.video = avcodec_alloc_context3(x264);
  c.held = av_frame_alloc();
  c.packet = av_packet_alloc();
  if (!c.video || !c.held || !c.packet) {
    error = "cannot start the video's encoder: out of memory";
    return false;
  }
  AVCodecContext* v = c.video;
  v->width = size_.width;
  v->height = size_.height;
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  v->time_base = kFrameTime;
  v->framerate = AVRational{kFrameHz, 1};
  v->sample_aspect_ratio = AVRational{1, 1};  // square pixels, said so
  v->color_range = AVCOL_RANGE_MPEG;
  v->colorspace = AVCOL_SPC_BT709;
  v->color_primaries = AVCOL_PRI_BT709;
  v->color_trc = AVCOL_TRC_BT709;
  v->chroma_sample_location = AVCHROMA_LOC_CENTER;
  if (c.format->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = X264Options();
  const int opened = avcodec_open2(v, x264, &options);
  av_dict_free(&options);
  if (opened < 0) {
    error = "cannot open the video's encoder: " + AvError(opened);
    return false;
  }
  c.held->format = AV_PIX_FMT_YUV420P;
  c.held->width = size_.width;
  c.held->height = size_.height;
  return true;
}

bool VideoEncoder::Drain(bool flushing, std::string& error) {
  Codec& c = *codec_;
  for (;;) {
    const int got = avcodec_receive_packet(c.video, c.packet);
    if (got == AVERROR(EAGAIN) && !flushing) return true;
    if (got == AVERROR_EOF) return true;
    if (got < 0) {
      error = "the video's encoder failed: " + AvError(got);
      return false;
    }
    int err = 0;
    const bool written = WriteAll(spool_, c.packet->data, static_cast<size_t>(c.packet->size), err);
    c.spooled.push_back({c.packet->pts, c.packet->dts, c.spool_size, c.packet->size,
                         (c.packet->flags & AV_PKT_FLAG_KEY) != 0});
    c.spool_size += c.packet->size;
    av_packet_unref(c.packet);
    if (!written) {
      error = "cannot keep the video's pictures beside " + video_ + ": " + std::strerror(err);
      return false;
    }
  }
}

bool VideoEncoder::Send(const std::vector<uint8_t>& frame, int64_t pts, std::string& error) {
  Codec& c = *codec_;
  // The caller's bytes as they are: x264 copies a picture into its own as it is handed over.
  AVFrame* f = c.held;
  f->buf[0] = av_buffer_create(
      const_cast<uint8_t*>(frame.data()), frame.size(), [](void*, uint8_t*) {}, nullptr,
      AV_BUFFER_FLAG_READONLY);
  if (!f->buf[0]) {
    error = "the video's encoder failed: out of memory";
    return false;
  }
  const int w = size_.width, h = size_.height;
  f->data[0] = f->buf[0]->data;
  f->data[1] = f->data[0] + size_t{1} * w * h;
  f->data[2] = f->data[1] + size_t{1} * (w / 2) * (h / 2);
  f->linesize[0] = w;
  f->linesize[1] = f->linesize[2] = w / 2;
  f->pts = pts;
  const int sent = avcodec_send_frame(c.video, f);
  bool ok = sent >= 0 && Drain(false, error);
  if (sent < 0) error = "the video's encoder failed: " + AvError(sent);
  // Drained, the encoder holds no frame of ours: the bytes are the caller's again. One that kept
  // it would see them change, so the video fails instead.
  if (ok && av_buffer_get_ref_count(f->buf[0]) > 1) {
    error = "the video's encoder kept a frame it was handed";
    ok = false;
  }
  av_buffer_unref(&f->buf[0]);
  f->data[0] = f->data[1] = f->data[2] = nullptr;
  return ok;
}

bool VideoEncoder::WriteFrame(int64_t index, const std::vector<uint8_t>& frame,
                              std::string& error) {
  if (!codec_ || !codec_->video) {
    error = "the video's encoder is not open";
    return false;
  }
  if (index < frames_ || frame.size() != picture_.frame_bytes() || (index > frames_ && !last_)) {
    error = "frame " + std::to_string(index) + " does not follow the video's frames";
    return false;
  }
  // The frames between held the one before.
  for (; frames_ < index; ++frames_) {
    if (!Send(*last_, frames_, error)) return false;
  }
  if (!Send(frame, index, error)) return false;
  last_ = &frame;
  frames_ = index + 1;
  return true;
}

bool VideoEncoder::EndStream(std::string& error) {
  if (!codec_ || !codec_->video) {
    error = "the video's encoder is not open";
    return false;
  }
  const int sent = avcodec_send_frame(codec_->video, nullptr);
  if (sent < 0) {
    error = "the video's encoder failed: " + AvError(sent);
    return false;
  }
  return Drain(true, error);
}

namespace {

// The container being written: freed, its file closed, however Mux() ends.
struct Output {
  ~Output() {
    avcodec_free_context(&audio);
    av_frame_free(&samples);
    av_packet_free(&packet);
    if (context) {
      if (context->pb) avio_closep(&context->pb);
      avformat_free_context(context);
    }
    if (wav) sf_close(wav);
  }
  AVFormatContext* context = nullptr;
  AVCodecContext* audio = nullptr;
  AVFrame* samples = nullptr;
  AVPacket* packet = nullptr;
  SNDFILE* wav = nullptr;
};

}  // namespace

bool VideoEncoder::Mux(const std::string& audio, std::string& error) {
  if (!codec_ || !codec_->video) {
    error = "the video's encoder is not open";
    return false;
  }
  Codec& c = *codec_;
  // The container opens by name: not once that name is given up.
  if (killed_.load()) {
    error = "the video was stopped";
    return false;
  }
  Output out;
  SF_INFO info{};
  out.wav = sf_open(audio.c_str(), SFM_READ, &info);
  if (!out.wav || info.channels < 1 || info.samplerate <= 0) {
    error = "cannot read " + audio + ": " + sf_strerror(out.wav);
    return false;
  }
  // "file:" keeps a name with a colon from being read as a protocol.
  const std::string url = "file:" + part_;
  if (const int got = avformat_alloc_output_context2(&out.context, c.format, nullptr, url.c_str());
      got < 0) {
    error = "cannot start the video's container: " + AvError(got);
    return false;
  }
  AVFormatContext* oc = out.context;
  // No random identifiers (Matroska's) and no version strings: the same frames give the same
  // bytes.
  oc->flags |= AVFMT_FLAG_BITEXACT;

  const AVCodec* aac = avcodec_find_encoder_by_name("aac");
  out.audio = aac ? avcodec_alloc_context3(aac) : nullptr;
  out.samples = av_frame_alloc();
  out.packet = av_packet_alloc();
  if (!out.audio || !out.samples || !out.packet) {
    error =
        aac ? "cannot start the sound's encoder: out of memory" : "this FFmpeg has no AAC encoder";
    return false;
  }
  AVCodecContext* a = out.audio;
  a->sample_fmt = AV_SAMPLE_FMT_FLTP;
  a->sample_rate = info.samplerate;
  av_channel_layout_default(&a->ch_layout, info.channels);
  a->bit_rate = kAacBitrate;
  a->time_base = AVRational{1, info.samplerate};
  a->flags |= AV_CODEC_FLAG_BITEXACT;
  if (c.format->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int got = avcodec_open2(a, aac, nullptr); got < 0) {
    error = "cannot open the sound's encoder: " + AvError(got);
    return false;
  }

  AVStream* vs = avformat_new_stream(oc, nullptr);
  AVStream* as = avformat_new_stream(oc, nullptr);
  if (!vs || !as || avcodec_parameters_from_context(vs->codecpar, c.video) < 0 ||
      avcodec_parameters_from_context(as->codecpar, a) < 0) {
    error = "cannot start the video's container: out of memory";
    return false;
  }
  // In the frame's time unit (else AVI counts in half frames), at the constant rate.
  vs->time_base = kFrameTime;
  vs->avg_frame_rate = vs->r_frame_rate = AVRational{kFrameHz, 1};
  vs->sample_aspect_ratio = c.video->sample_aspect_ratio;
  as->time_base = a->time_base;

  if (const int got = avio_open2(&oc->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
      got < 0) {
    error = "cannot write " + part_ + ": " + AvError(got);
    return false;
  }
  AVDictionary* options = nullptr;
  const std::string ext = Lower(Extension(video_));
  // The index first, so that a player can start before the whole file is there.
  if (ext == ".mp4" || ext == ".mov" || ext == ".m4v")
    av_dict_set(&options, "movflags", "+faststart", 0);
  const int header = avformat_write_header(oc, &options);
  av_dict_free(&options);
  if (header < 0) {
    error = "cannot write " + part_ + ": " + AvError(header);
    return false;
  }

  // Both streams, interleaved by time: the next picture from the spool, or the next of the
  // sound's packets, encoded as they are needed.
  std::vector<float> block(static_cast<size_t>(a->frame_size) * info.channels);
  int64_t sample = 0;
  bool sound_read = false, sound_done = false, sound_pending = false;
  AVPacket* sound = av_packet_alloc();
  AVPacket* picture = out.packet;
  const auto next_sound = [&]() -> bool {
    while (!sound_pending && !sound_done) {
      const int got = avcodec_receive_packet(a, sound);
      if (got == 0) {
        sound_pending = true;
        break;
      }
      if (got == AVERROR_EOF) {
        sound_done = true;
        break;
      }
      if (got != AVERROR(EAGAIN)) {
        error = "the sound's encoder failed: " + AvError(got);
        return false;
      }
      int sent;
      if (sound_read) {
        sent = avcodec_send_frame(a, nullptr);
      } else {
        const sf_count_t n = sf_readf_float(out.wav, block.data(), a->frame_size);
        if (n <= 0) {
          sound_read = true;
          sent = avcodec_send_frame(a, nullptr);
        } else {
          av_frame_unref(out.samples);
          out.samples->format = a->sample_fmt;
          out.samples->sample_rate = a->sample_rate;
          out.samples->nb_samples = static_cast<int>(n);
          av_channel_layout_copy(&out.samples->ch_layout, &a->ch_layout);
          if (const int buffer = av_frame_get_buffer(out.samples, 0); buffer < 0) {
            error = "the sound's encoder failed: " + AvError(buffer);
            return false;
          }
          for (int ch = 0; ch < info.channels; ++ch) {
            float* plane = reinterpret_cast<float*>(out.samples->data[ch]);
            for (sf_count_t i = 0; i < n; ++i) plane[i] = block[i * info.channels + ch];
          }
          out.samples->pts = sample;
          sample += n;
          sent = avcodec_send_frame(a, out.samples);
        }
      }
      if (sent < 0) {
        error = "the sound's encoder failed: " + AvError(sent);
        return false;
      }
    }
    return true;
  };
  const auto write = [&](AVPacket* p, AVStream* st, AVRational from) -> bool {
    p->stream_index = st->index;
    av_packet_rescale_ts(p, from, st->time_base);
    const int got = av_interleaved_write_frame(oc, p);
    if (got < 0) {
      error = "cannot write " + part_ + ": " + AvError(got);
      return false;
    }
    return true;
  };
  video_packets_ = audio_packets_ = 0;
  sample_rate_ = info.samplerate;
  bool ok = true;
  size_t next = 0;
  while (ok && (next < c.spooled.size() || sound_pending || !sound_done)) {
    if (!(ok = next_sound())) break;
    const bool picture_next =
        next < c.spooled.size() && (!sound_pending || av_compare_ts(c.spooled[next].dts, kFrameTime,
                                                                    sound->dts, a->time_base) <= 0);
    if (picture_next) {
      const SpooledPacket& s = c.spooled[next++];
      if (const int got = av_new_packet(picture, s.size); got < 0) {
        error = "cannot write " + part_ + ": " + AvError(got);
        ok = false;
        break;
      }
      if (::pread(spool_, picture->data, static_cast<size_t>(s.size), s.offset) != s.size) {
        error = "cannot read the video's pictures back: " + std::string(std::strerror(errno));
        ok = false;
        break;
      }
      picture->pts = s.pts;
      picture->dts = s.dts;
      picture->duration = 1;
      if (s.key) picture->flags |= AV_PKT_FLAG_KEY;
      ok = write(picture, vs, kFrameTime);
      video_packets_ += ok;
    } else if (sound_pending) {
      sound_pending = false;
      ok = write(sound, as, a->time_base);
      audio_packets_ += ok;
    }
  }
  av_packet_free(&sound);
  if (!ok) return false;
  if (const int got = av_write_trailer(oc); got < 0) {
    error = "cannot finish " + part_ + ": " + AvError(got);
    return false;
  }
  const int written = oc->pb->error;
  if (const int closed = avio_closep(&oc->pb); written < 0 || closed < 0) {
    error = "cannot write " + part_ + ": " + AvError(written < 0 ? written : closed);
    return false;
  }
  return true;
}

bool VideoEncoder::Commit(std::string& error) {
  error = CheckStreams(video_packets_, audio_packets_, sample_rate_, frames_);
  if (!error.empty()) return false;
  // A Kill() meanwhile unlinks the temporary before the rename (which then fails) or finds it
  // gone: no name is left either way.
  PartFile part(video_, part_, /*may_replace=*/false);
  if (!part.Commit(error)) return false;
  committed_.store(true);
  return true;
}

void VideoEncoder::Discard() {
  codec_.reset();
  if (spool_ >= 0) ::close(spool_);
  spool_ = -1;
  if (!committed_.load() && !part_.empty()) ::unlink(part_.c_str());
}

void VideoEncoder::Kill() {
  killed_.store(true);
  // The name is set before any other thread can call this, and never changes.
  if (!committed_.load() && !part_.empty()) ::unlink(part_.c_str());
}

}  // namespace osb
