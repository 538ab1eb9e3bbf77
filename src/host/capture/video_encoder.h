// The video, made while the render runs, with FFmpeg's own libraries in this process.
//
// x264 (through libavcodec) starts with the render and is handed the video's frames
// (video_picture.h) as they are written, each at its number at 60 a second. A frame the writer
// does not hand over holds the one before: it is handed to x264 again (the caller keeps the last
// frame as it is until the next), so the file has a constant 60 frames a second, as editors and
// upload sites expect. The coded pictures go to an unnamed temporary beside the video as they come
// (an hour's show need not fit in memory). Once the track is final, Mux() encodes it with FFmpeg's
// AAC encoder and writes both streams, interleaved by time, into the video's container under a
// temporary name (libavformat's muxer, picked by the extension as ffmpeg picks it); Commit()
// checks that its picture and its sound both last as long as the render (CheckStreams) and only
// then gives it the video's name, never replacing a file that took that name meanwhile. Every
// temporary is unique (created O_EXCL): two renders never share one.
//
// Nothing runs outside this process, so a signal to the program's group reaches nothing else:
// a first signal lets the video finish with the render; a second one ends the process, and
// Kill() first takes the temporary's name away.
//
// Threads: Start, EndStream, Mux, Commit and Discard on one thread; WriteFrame on one (the frame
// writer's, done before EndStream); Kill on any (the signal watch's).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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
// The audio's encoding: FFmpeg's own AAC encoder, asked for this rate, takes less where the
// sound needs less (the show's mono tune: about 100 kbit/s).
inline constexpr int kAacBitrate = 192'000;

// Why a video of `video_packets` pictures and `audio_packets` AAC frames of sound at
// `sample_rate` is not a whole video of a render of `frames` frames, or "" when it is: the
// pictures those frames (to within one), the sound as long as they are, less the encoder's
// start-up delay, to within one AAC frame (1024 samples).
std::string CheckStreams(int64_t video_packets, int64_t audio_packets, int sample_rate,
                         int64_t frames);

class VideoEncoder {
 public:
  VideoEncoder(std::string video, VideoSize size);
  ~VideoEncoder();  // discards what is not committed
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  const VideoPicture& picture() const { return picture_; }

  // Creates the temporaries and opens the encoder. False with `error`. Before any other thread
  // may call Kill.
  bool Start(std::string& error);
  // Frame `index` (increasing; the frames between are the one before held), in picture()'s form.
  // `frame` must stay as it is until the next WriteFrame() returns: the frames
  // that hold it are encoded from it. False with `error` once the encoder or the disk takes no
  // more.
  bool WriteFrame(int64_t index, const std::vector<uint8_t>& frame, std::string& error);
  // No more frames (the caller has written the last one again at the end, if it was held).
  // Drains the encoder.
  bool EndStream(std::string& error);
  // The pictures and the WAV `audio`, its sound encoded, into the video's container under its
  // temporary name. False with `error`.
  bool Mux(const std::string& audio, std::string& error);
  // Checks the streams muxed against the frames written, and gives the file the video's name.
  bool Commit(std::string& error);
  // Removes the temporaries.
  void Discard();

  // Removes the temporaries at once, for a process about to end; nothing is muxed or named
  // after it. Any thread.
  void Kill();

 private:
  struct Codec;

  bool Send(const std::vector<uint8_t>& frame, int64_t pts, std::string& error);
  bool Drain(bool flushing, std::string& error);

  const std::string video_;
  const VideoSize size_;
  const VideoPicture picture_;
  std::unique_ptr<Codec> codec_;
  std::string part_;  // the video as muxed
  int spool_ = -1;    // the coded pictures, unnamed
  std::atomic<bool> committed_{false};
  std::atomic<bool> killed_{false};
  int64_t frames_ = 0;                          // the last frame handed over, plus one
  const std::vector<uint8_t>* last_ = nullptr;  // that frame
  int64_t video_packets_ = 0;                   // muxed
  int64_t audio_packets_ = 0;
  int sample_rate_ = 0;
};

}  // namespace osb
