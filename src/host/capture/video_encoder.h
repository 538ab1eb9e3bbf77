// The video, made while the render runs.
//
// ffmpeg starts with the render, in a process group of its own (a terminal's Ctrl+C or a signal
// to the program's group never reaches it), and is handed the video's frames (video_picture.h)
// through a pipe as uncompressed video in a Matroska stream, each frame stamped with its number
// at 60 a second. A frame that repeats the one before is not sent at all: ffmpeg repeats the one
// before itself, so the file has a constant 60 frames a second, as editors and upload sites
// expect, while a still screen costs the pipe one frame. It writes the H.264 stream alone to a
// temporary beside the video. Once the track is final, Mux() puts the two into the video's
// container under a second temporary; Commit() has ffprobe read the result to its end and
// checks that its picture and its sound both last as long as the render (CheckProbe), then
// gives it the video's name, never replacing a file that took that name meanwhile. Every
// temporary is unique (created O_EXCL): two renders never share one.
//
// ffmpeg is never signalled to stop early: asked once, it ends an MP4's muxing without the
// file's index (its "faststart" pass is cut off), and the stream ends with the render anyway.
// A signal while the audio is added lets that finish; a second one kills it (Kill).
//
// Threads: Start, EndStream, Mux, Commit and Discard on one thread; WriteFrame on one (the frame
// writer's, done before EndStream); Kill on any (the signal watch's).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/capture/video.h"
#include "host/capture/video_picture.h"

namespace osb {

// The encoder's settings, chosen by measuring this picture (flat colours, few moving pixels):
// see the note of the change that set them and scripts/bench-video.
inline constexpr const char* kX264Preset = "ultrafast";
inline constexpr const char* kX264Tune = "animation";
inline constexpr const char* kX264Crf = "18";
// The audio's encoding: ffmpeg's own AAC encoder, asked for this rate, takes less where the
// sound needs less (the show's mono tune: about 100 kbit/s).
inline constexpr const char* kAacBitrate = "192k";

// Why ffprobe's report `said` (-count_packets, stream=codec_type,sample_rate,nb_read_packets,
// default=nw=1) is not that of a whole video of a render of `frames` frames, or "" when it is:
// one video stream of those frames (to within one) and one AAC stream as long as they are, less
// the encoder's start-up delay, to within one AAC frame (1024 samples).
std::string CheckProbe(const std::string& said, int64_t frames);

class VideoEncoder {
 public:
  // `ffmpeg` and `ffprobe` are the programs' paths.
  VideoEncoder(std::string ffmpeg, std::string ffprobe, std::string video, VideoSize size);
  ~VideoEncoder();  // discards what is not committed
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  const VideoPicture& picture() const { return picture_; }

  // Creates the temporaries and starts ffmpeg. False with `error`. Before any other thread
  // may call Kill.
  bool Start(std::string& error);
  // Frame `index` (increasing; the frames between are the one before held), in picture()'s form.
  // False with `error` once ffmpeg takes no more.
  bool WriteFrame(int64_t index, const std::vector<uint8_t>& frame, std::string& error);
  // No more frames (the caller has written the last one again at the end, if it was held).
  // Waits for ffmpeg to finish the stream.
  bool EndStream(std::string& error);
  // The video stream and the WAV `audio` into the video's container. False with `error`.
  bool Mux(const std::string& audio, std::string& error);
  // Checks the result with ffprobe against the frames written and the audio muxed, and gives it
  // the video's name.
  bool Commit(std::string& error);
  // Removes the temporaries (and stops ffmpeg if it runs).
  void Discard();

  // Stops ffmpeg at once and removes the temporaries, for a process about to end. Any thread.
  void Kill();

 private:
  bool ClosePipe(std::string& error);

  const std::string ffmpeg_;
  const std::string ffprobe_;
  const std::string video_;
  const VideoSize size_;
  const VideoPicture picture_;
  std::string stream_part_;  // the H.264 stream alone
  std::string part_;         // the video as muxed
  int pipe_ = -1;
  pid_t encoder_ = 0;
  std::atomic<pid_t> running_{0};  // the ffmpeg running now, for Kill
  std::atomic<bool> committed_{false};
  bool header_written_ = false;     // WriteFrame's thread only
  std::atomic<int64_t> frames_{0};  // the last frame written, plus one
};

}  // namespace osb
