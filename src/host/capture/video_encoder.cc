#include "host/capture/video_encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "host/capture/part_file.h"
#include "platform/frame_clock.h"

namespace osb {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- the Matroska stream
//
// Just what ffmpeg's reader needs for uncompressed video: the EBML header, a Segment of unknown
// size (a stream), Info with the time unit, one video track "V_UNCOMPRESSED" of FourCC I420,
// then a Cluster per frame holding its time and one SimpleBlock. Each element is an ID, a size
// (here always the 8-byte form) and its content.

constexpr uint32_t kEbml = 0x1A45DFA3, kEbmlVersion = 0x4286, kEbmlReadVersion = 0x42F7,
                   kEbmlMaxIdLength = 0x42F2, kEbmlMaxSizeLength = 0x42F3, kDocType = 0x4282,
                   kDocTypeVersion = 0x4287, kDocTypeReadVersion = 0x4285, kSegment = 0x18538067,
                   kInfo = 0x1549A966, kTimestampScale = 0x2AD7B1, kMuxingApp = 0x4D80,
                   kWritingApp = 0x5741, kTracks = 0x1654AE6B, kTrackEntry = 0xAE,
                   kTrackNumber = 0xD7, kTrackUid = 0x73C5, kTrackType = 0x83,
                   kDefaultDuration = 0x23E383, kCodecId = 0x86, kVideo = 0xE0, kPixelWidth = 0xB0,
                   kPixelHeight = 0xBA, kColourSpace = 0x2EB524, kCluster = 0x1F43B675,
                   kTimestamp = 0xE7, kSimpleBlock = 0xA3;

// The time unit, in nanoseconds: as near a frame's time as a whole number goes (16,666,667), so a
// frame's number is its time. ffmpeg rounds it back to k/60 exactly for the first 25 million frames
// (116 hours).
constexpr uint64_t kFrameNanoseconds = (1'000'000'000 + kFrameHz / 2) / kFrameHz;

using Bytes = std::vector<uint8_t>;

void PutId(Bytes& out, uint32_t id) {
  int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  while (bytes-- > 0) out.push_back(static_cast<uint8_t>(id >> (8 * bytes)));
}
void PutSize(Bytes& out, uint64_t size) {
  out.push_back(0x01);
  for (int i = 6; i >= 0; --i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
}
void Element(Bytes& out, uint32_t id, const Bytes& content) {
  PutId(out, id);
  PutSize(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
}
void Uint(Bytes& out, uint32_t id, uint64_t value) {
  Bytes b;
  int bytes = 1;
  while (bytes < 8 && value >> (8 * bytes) != 0) ++bytes;
  while (bytes-- > 0) b.push_back(static_cast<uint8_t>(value >> (8 * bytes)));
  Element(out, id, b);
}
void Text(Bytes& out, uint32_t id, const std::string& text) {
  Element(out, id, Bytes(text.begin(), text.end()));
}

Bytes StreamHeader(VideoSize size) {
  Bytes out, ebml, info, track, video, tracks;
  Uint(ebml, kEbmlVersion, 1);
  Uint(ebml, kEbmlReadVersion, 1);
  Uint(ebml, kEbmlMaxIdLength, 4);
  Uint(ebml, kEbmlMaxSizeLength, 8);
  Text(ebml, kDocType, "matroska");
  Uint(ebml, kDocTypeVersion, 4);
  Uint(ebml, kDocTypeReadVersion, 2);
  Element(out, kEbml, ebml);
  PutId(out, kSegment);
  out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // unknown size
  Uint(info, kTimestampScale, kFrameNanoseconds);
  Text(info, kMuxingApp, "osb-advert");
  Text(info, kWritingApp, "osb-advert");
  Element(out, kInfo, info);
  Uint(video, kPixelWidth, static_cast<uint64_t>(size.width));
  Uint(video, kPixelHeight, static_cast<uint64_t>(size.height));
  Text(video, kColourSpace, "I420");
  Uint(track, kTrackNumber, 1);
  Uint(track, kTrackUid, 1);
  Uint(track, kTrackType, 1);  // video
  // A frame lasts one frame unless the next comes later: so the last one, held to the end,
  // is not stretched to the gap before it.
  Uint(track, kDefaultDuration, kFrameNanoseconds);
  Text(track, kCodecId, "V_UNCOMPRESSED");
  Element(track, kVideo, video);
  Element(tracks, kTrackEntry, track);
  Element(out, kTracks, tracks);
  return out;
}

// The Cluster and SimpleBlock heads of frame `index`, whose `size` bytes follow.
Bytes FrameHead(int64_t index, size_t size) {
  Bytes timestamp, block_head, out;
  Uint(timestamp, kTimestamp, static_cast<uint64_t>(index));
  // Track 1, at the cluster's time, a key frame.
  block_head = {0x81, 0x00, 0x00, 0x80};
  const size_t block = 1 + 8 + block_head.size() + size;
  PutId(out, kCluster);
  PutSize(out, timestamp.size() + block);
  out.insert(out.end(), timestamp.begin(), timestamp.end());
  PutId(out, kSimpleBlock);
  PutSize(out, block_head.size() + size);
  out.insert(out.end(), block_head.begin(), block_head.end());
  return out;
}

std::string Extension(const std::string& video) { return fs::path(video).extension().string(); }

std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The whole of `data` to `fd`, with SIGPIPE held back: a reader gone is an error, not the end.
bool WriteAll(int fd, const uint8_t* head, size_t head_size, const uint8_t* data, size_t size,
              int& err) {
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  iovec parts[2] = {{const_cast<uint8_t*>(head), head_size}, {const_cast<uint8_t*>(data), size}};
  int first = 0;
  err = 0;
  while (first < 2) {
    const ssize_t n = ::writev(fd, parts + first, 2 - first);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    size_t done = static_cast<size_t>(n);
    while (first < 2 && done >= parts[first].iov_len) done -= parts[first++].iov_len;
    if (first < 2) {
      parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
  if (err == EPIPE) {
    timespec zero{};
    sigtimedwait(&pipe_signal, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return err == 0;
}

// The encoder's AAC frames: 1024 samples each, after 1024 samples of its start-up delay.
constexpr int64_t kAacFrame = 1024, kAacDelay = 1024;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

std::string CheckProbe(const std::string& said, int64_t frames) {
  int64_t video_packets = -1, audio_packets = -1;
  int videos = 0, audios = 0, probed_rate = 0;
  std::istringstream lines(said);
  std::string line, kind;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_type") {
      kind = value;
      videos += kind == "video";
      audios += kind == "audio";
    } else if (key == "sample_rate" && kind == "audio") {
      probed_rate = std::atoi(value.c_str());
    } else if (key == "nb_read_packets" && (kind == "video" || kind == "audio")) {
      char* end = nullptr;
      const long long n = std::strtoll(value.c_str(), &end, 10);
      if (end != value.c_str() && *end == '\0')
        (kind == "video" ? video_packets : audio_packets) = n;
    }
  }
  const std::string no_end = "ffmpeg's file does not play to its end: ";
  if (videos != 1 || audios != 1 || video_packets < 0 || audio_packets < 0 || probed_rate <= 0) {
    return no_end + "ffprobe finds no video and audio stream in it";
  }
  const double render = static_cast<double>(frames) / kFrameHz;
  // At a constant rate, a frame a packet: within a frame of the render.
  if (std::abs(video_packets - frames) > 1) {
    return no_end + "its picture lasts " + Seconds(static_cast<double>(video_packets) / kFrameHz) +
           " of the render's " + Seconds(render);
  }
  // The sound, less the encoder's delay, to within one of its own frames, the unit it is cut in.
  const int64_t coded = audio_packets * kAacFrame - kAacDelay;
  const double sound = static_cast<double>(coded) / probed_rate;
  // In sixtieths of a sample, so that exactly a frame away is away.
  if (std::abs(coded * kFrameHz - frames * probed_rate) >= kAacFrame * kFrameHz) {
    return no_end + "its sound lasts " + Seconds(sound) + " of the render's " + Seconds(render);
  }
  return "";
}

VideoEncoder::VideoEncoder(std::string ffmpeg, std::string ffprobe, std::string video,
                           VideoSize size)
    : ffmpeg_(std::move(ffmpeg)),
      ffprobe_(std::move(ffprobe)),
      video_(std::move(video)),
      size_(size),
      picture_(size) {}

VideoEncoder::~VideoEncoder() { Discard(); }

bool VideoEncoder::Start(std::string& error) {
  if (!CreateVideoPart(video_, ".nut", stream_part_, error) ||
      !CreateVideoPart(video_, Extension(video_), part_, error)) {
    return false;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> argv = {
      ffmpeg_, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "matroska", "-i",
      "pipe:0", "-map", "0:v", "-c:v", "libx264", "-preset", kX264Preset, "-tune", kX264Tune,
      "-crf", kX264Crf, "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
      "-color_trc", "bt709", "-color_range", "tv", "-chroma_sample_location", "center",
      // A constant 60 frames a second, as editors and upload sites expect: ffmpeg repeats a
      // held frame itself (the fps filter also ends on the last frame's own time, where the
      // output's frame timing would stretch it to the gap before it).
      "-vf", "fps=" + std::to_string(kFrameHz), "-fps_mode", "cfr", "-r", std::to_string(kFrameHz),
      "-f", "nut", "file:" + stream_part_};
  encoder_ = StartProgram(argv, "", fds[0], -1, error);
  ::close(fds[0]);
  if (encoder_ <= 0) {
    ::close(fds[1]);
    encoder_ = 0;
    return false;
  }
  running_.store(encoder_);
  pipe_ = fds[1];
  // A frame is megabytes: a larger pipe takes it in a few writes instead of dozens, each a
  // wake-up of both sides. As large as the system lets a process make it, up to 4 MiB.
  for (int size = 4 << 20; size >= 64 << 10; size /= 2) {
    if (::fcntl(pipe_, F_SETPIPE_SZ, size) >= 0) break;
  }
  return true;
}

bool VideoEncoder::WriteFrame(int64_t index, const std::vector<uint8_t>& frame,
                              std::string& error) {
  // The stream's head with the first frame: an ffmpeg that fails at once is then the video's
  // failure, told when the stream ends, not the render's.
  std::vector<uint8_t> head = header_written_ ? std::vector<uint8_t>() : StreamHeader(size_);
  header_written_ = true;
  const std::vector<uint8_t> frame_head = FrameHead(index, frame.size());
  head.insert(head.end(), frame_head.begin(), frame_head.end());
  int err = 0;
  if (WriteAll(pipe_, head.data(), head.size(), frame.data(), frame.size(), err)) {
    frames_.store(index + 1, std::memory_order_relaxed);
    return true;
  }
  error = "cannot hand the video's frames to ffmpeg: " + std::string(std::strerror(err));
  return false;
}

bool VideoEncoder::ClosePipe(std::string& error) {
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  if (encoder_ <= 0) return true;
  const pid_t pid = encoder_;
  encoder_ = 0;
  const bool ok = WaitProgram(pid, ffmpeg_, error);
  running_.store(0);
  return ok;
}

bool VideoEncoder::EndStream(std::string& error) { return ClosePipe(error); }

bool VideoEncoder::Mux(const std::string& audio, std::string& error) {
  std::vector<std::string> argv = {
      ffmpeg_, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", "file:" + stream_part_,
      "-i", "file:" + audio, "-map", "0:v", "-map", "1:a", "-c:v", "copy",
      // The frame's time unit: else AVI counts in half frames, a
      // 120-a-second stream of every other frame empty.
      "-r", std::to_string(kFrameHz), "-c:a", "aac", "-b:a", kAacBitrate,
      // No random identifiers (Matroska's) and no version strings:
      // the same arguments give the same bytes.
      "-fflags", "+bitexact", "-flags:a", "+bitexact"};
  const std::string ext = Lower(Extension(video_));
  if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") {
    argv.insert(argv.end(), {"-movflags", "+faststart"});
  }
  // "file:" keeps a name with a colon from being read as a protocol.
  argv.push_back("file:" + part_);
  const pid_t pid = StartProgram(argv, "", -1, -1, error);
  if (pid <= 0) return false;
  running_.store(pid);
  const bool ok = WaitProgram(pid, ffmpeg_, error);
  running_.store(0);
  ::unlink(stream_part_.c_str());
  return ok;
}

bool VideoEncoder::Commit(std::string& error) {
  // Whole when ffprobe, reading every packet to the file's end, finds the render's length in
  // both streams: a file cut short, or one whose end was never written, falls short or is
  // unreadable.
  std::string said;
  if (!RunProgram(
          {ffprobe_, "-v", "error", "-count_packets", "-show_entries",
           "stream=codec_type,sample_rate,nb_read_packets", "-of", "default=nw=1", "file:" + part_},
          "", error, nullptr, &said)) {
    error = "ffmpeg's file does not play to its end (ffprobe cannot read it: " + error + ")";
    return false;
  }
  error = CheckProbe(said, frames_.load(std::memory_order_relaxed));
  if (!error.empty()) return false;
  // A Kill() meanwhile unlinks the temporary before the rename (which then fails) or finds it
  // gone: no name is left either way.
  PartFile part(video_, part_, /*may_replace=*/false);
  if (!part.Commit(error)) return false;
  committed_.store(true);
  return true;
}

void VideoEncoder::Discard() {
  std::string ignored;
  if (encoder_ > 0) {
    ::kill(encoder_, SIGKILL);
    ClosePipe(ignored);
  } else if (pipe_ >= 0) {
    ::close(pipe_);
    pipe_ = -1;
  }
  if (!stream_part_.empty()) ::unlink(stream_part_.c_str());
  if (!committed_.load() && !part_.empty()) ::unlink(part_.c_str());
}

void VideoEncoder::Kill() {
  if (const pid_t pid = running_.load(); pid > 0) ::kill(pid, SIGKILL);
  // The names are set before any other thread can call this, and never change.
  if (!stream_part_.empty()) ::unlink(stream_part_.c_str());
  if (!committed_.load() && !part_.empty()) ::unlink(part_.c_str());
}

}  // namespace osb
