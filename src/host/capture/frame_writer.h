// Writes the captured frames as PNG files, DIR/000000.png and on, and/or hands them to the
// video's encoder.
//
// The show thread hands over the display at each frame's emulated time; the frame writer takes
// a snapshot of its picture into one of a fixed set of reused buffers (only the cells changed
// since that buffer's last picture are drawn again), a pool of worker threads encodes the
// snapshots, and one writer thread puts the files on disk in frame order, each written once
// under its final name. A frame whose picture is the same as the frame before's (the display's
// picture identity says so, no pixel is compared) is a hard link to that frame's file, and is not
// converted or handed to the video at all: the video holds the frame before (video_encoder.h),
// encoded again from the slot of the last frame handed to it, which is kept from reuse until the
// next, and the last one is handed over again at the end when it was held.
//
// Files on disk are always whole once the writer is finished or stopped: a write that fails
// removes its file, and nothing after it is written. So after Finish() or Abandon() the folder
// holds exactly frames 0 .. written() - 1.
//
// The workers convert each snapshot into the video's form too (video_picture.h). The files are
// indexed-colour PNGs at 1 bit a pixel in the 2-colour mode and 4 bits in the
// 16-colour modes (png_encoder.h).
#pragma once

#include <atomic>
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

class VideoEncoder;

class FrameWriter {
 public:
  // `dir` must exist and hold no frames; "" for no files. `threads` >= 1 encode; at most
  // `max_queued` frames wait for them. With `link_repeats` off every frame is encoded and written
  // on its own (to check that the shortcut changes nothing). `video`, when given, is started and
  // gets every frame; it must outlive the writer.
  FrameWriter(std::string dir, int threads, size_t max_queued, bool link_repeats = true,
              VideoEncoder* video = nullptr);
  ~FrameWriter();  // abandons what is not written yet (call Finish() to keep it)
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Show thread: frame `index` (frames come in order 0, 1, 2, ...) is `display`'s picture as
  // the monitor shows it at emulated time `at_us`. Every frame comes from the same display
  // (picture identities name pictures of one display). Blocks while the queue is full. Dropped
  // once the writer has failed or been abandoned.
  void Add(int index, const Display& display, int64_t at_us);

  // Waits until every frame added is on disk and with the video. False, with error(), if any
  // write failed.
  bool Finish();
  // Stops at once, after a failure of the run or an interruption: frames not yet on disk are
  // dropped, and this returns once no file is being written.
  void Abandon();

  // True once a write has failed (later frames are dropped). Any thread.
  bool failed() const;
  std::string error() const;
  // Why the video got no more frames, or "" while it gets them all: a video that fails does
  // not stop the frames. Any thread.
  std::string video_error() const;
  // Frames whole on disk, 0 .. written() - 1. Any thread.
  int written() const;

  // Name of frame `index` inside the folder: "000042.png".
  static std::string FileName(int index);

 private:
  struct Slot;
  struct Record {
    int index = 0;
    Slot* slot = nullptr;  // null: the same picture as the frame before
  };

  void Encode();
  void WriteFiles();
  bool WriteFrame(int index, Slot* slot);
  void Fail(const std::string& message);

  const std::string dir_;
  const bool link_repeats_;
  VideoEncoder* const video_;

  // Show thread only.
  PictureId last_picture_;
  int next_index_ = 0;

  // Writer thread only.
  std::vector<uint8_t> last_png_;  // the bytes of the last file, for a repeat that cannot link
  std::string last_path_;
  const Slot* last_video_slot_ = nullptr;  // the last frame handed to the video
  Slot* held_by_video_ = nullptr;          // that frame's slot, kept out of free_ (mutex_)
  int last_video_index_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable encode_cv_;  // a snapshot to encode, or stop
  std::condition_variable write_cv_;   // the next frame is ready to write, or stop
  std::condition_variable space_cv_;   // a frame left the queue, or the writer went idle
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<Slot*> free_;      // the most recently written last
  std::deque<Slot*> to_encode_;  // in frame order
  std::deque<Record> to_write_;  // in frame order
  int encoding_ = 0;
  bool writing_ = false;
  bool abandoned_ = false;
  bool stop_ = false;
  bool failed_ = false;
  int written_ = 0;
  std::string error_;
  std::atomic<bool> video_failed_{false};
  std::string video_error_;
  std::vector<std::thread> threads_;
};

}  // namespace osb
