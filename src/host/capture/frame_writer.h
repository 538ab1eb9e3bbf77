// Writes the captured frames as PNG files, DIR/000000.png and on, on a small pool of worker
// threads, so that encoding overlaps the emulation.
//
// The show thread hands over a copy of the screen (the display's state: a plain memory copy);
// a worker renders it to RGBA and encodes it. The queue is bounded, and Add blocks while it is
// full. A frame the caller knows to be identical to the one before it is not encoded again: its
// file gets the same bytes. Each file is written under a ".part" name and renamed once complete, so
// no half-written frame ever carries a final name.
//
// The files are indexed-colour PNGs (the screens have at most 16 colours; a picture with more
// than 256 would be written as RGB): the same pixels as the RGBA, decoded by any reader, at a
// quarter of the data to compress. Compression level 1.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"

namespace osb {

// The PNG file for a picture, in memory. Empty on failure.
std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* rgba);

class FrameWriter {
 public:
  // `dir` must exist. `threads` >= 1; at most `max_queued` frames wait for a worker.
  FrameWriter(std::string dir, int threads, size_t max_queued);
  ~FrameWriter();  // finishes the queued frames
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Queues frame `index` (frames come in order 0, 1, 2, ...): the picture of `screen` as the
  // monitor shows it at emulated time `at_us`.
  void Add(int index, std::shared_ptr<const Display> screen, int64_t at_us);
  // Queues frame `index` as a repeat of the frame before it: the same file again.
  void AddRepeat(int index);

  // Waits until every queued frame is written. False, with error(), if any write failed.
  bool Finish();
  // True once a write has failed (later frames are dropped). Any thread.
  bool failed() const;
  std::string error() const;

  // Name of frame `index` inside the folder: "000042.png".
  static std::string FileName(int index);

 private:
  struct Encoded;
  struct Job {
    int index = 0;
    std::shared_ptr<const Display> screen;  // null for a repeat of the frame before
    int64_t at_us = 0;
    std::shared_ptr<Encoded> encoded;  // filled by the job that encodes it
  };

  void Queue(Job job);
  void Work();
  bool WriteFile(int index, const std::vector<uint8_t>& bytes);
  void Fail(const std::string& message);

  const std::string dir_;
  const size_t max_queued_;

  std::shared_ptr<Encoded> last_encoded_;  // the frame a repeat refers to (show thread)

  mutable std::mutex mutex_;
  std::condition_variable work_cv_;   // a job was queued, or stop
  std::condition_variable space_cv_;  // a job left the queue, or one finished
  std::deque<Job> queue_;
  size_t busy_ = 0;
  bool stop_ = false;
  bool failed_ = false;
  std::string error_;
  std::vector<std::thread> workers_;
};

}  // namespace osb
