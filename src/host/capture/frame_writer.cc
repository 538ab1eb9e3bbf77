#include "host/capture/frame_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/capture/png_encoder.h"
#include "host/capture/video_encoder.h"
#include "platform/picture_tracker.h"

namespace osb {

struct FrameWriter::Slot {
  PictureTracker picture;  // what `pixels` holds, and what changed in it at the last Add
  ScreenMode mode = ScreenMode::kText80x25;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> png;
  std::vector<uint8_t> video;  // the frame in the video's form
  PictureId video_of;          // the picture `video` holds (PictureId{}: none)
  bool video_follows = false;  // `video` holds the picture `pixels` held before the last Add
  bool encoded = false;
};

namespace {

// Writes `bytes` as the file `path`; on failure removes what was written. Empty on success,
// else the message.
std::string WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot create " + path + ": " + std::strerror(errno);
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) return {};
  ::unlink(path.c_str());
  return "cannot write " + path + ": " + std::strerror(err);
}

}  // namespace

std::string FrameWriter::FileName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "%06d.png", index);
  return name;
}

FrameWriter::FrameWriter(std::string dir, int threads, size_t max_queued, bool link_repeats,
                         VideoEncoder* video)
    : dir_(std::move(dir)), link_repeats_(link_repeats), video_(video) {
  threads = threads < 1 ? 1 : threads;
  max_queued = max_queued < 1 ? 1 : max_queued;
  // Every worker busy, a full queue, the one being written, and the video's last frame.
  for (size_t i = 0; i < max_queued + threads + 1 + (video_ ? 1 : 0); ++i) {
    slots_.push_back(std::make_unique<Slot>());
    free_.push_back(slots_.back().get());
  }
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Encode(); });
  threads_.emplace_back([this] { WriteFiles(); });
}

FrameWriter::~FrameWriter() {
  Abandon();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  encode_cv_.notify_all();
  write_cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void FrameWriter::Add(int index, const Display& display, int64_t at_us) {
  if (index != next_index_) return Fail("frame " + FileName(index) + " is out of order");
  ++next_index_;
  const PictureId picture = display.Picture(at_us);
  const bool repeat = link_repeats_ && picture == last_picture_;
  last_picture_ = picture;

  std::unique_lock lock(mutex_);
  const auto dropped = [&] { return failed_ || abandoned_; };
  if (repeat) {
    // Repeats need no snapshot; their records are small, but bounded all the same.
    space_cv_.wait(lock, [&] { return dropped() || to_write_.size() < 4 * slots_.size(); });
    if (dropped()) return;
    to_write_.push_back({index, nullptr});
    const bool next_to_write = to_write_.size() == 1;  // the writer waits for no other
    lock.unlock();
    if (next_to_write) write_cv_.notify_one();
    return;
  }
  space_cv_.wait(lock, [&] { return dropped() || !free_.empty(); });
  if (dropped()) return;
  Slot* slot = free_.back();
  free_.pop_back();
  lock.unlock();

  // The slot holds an earlier picture of this display: draw only what changed since.
  slot->video_follows = slot->video_of == slot->picture.seen() && slot->video_of != PictureId{};
  slot->picture.Look(display, at_us);
  display.RenderIndexed(slot->pixels, at_us, slot->picture.changes());
  slot->mode = display.mode();
  slot->width = display.width();
  slot->height = display.height();
  slot->encoded = false;

  lock.lock();
  if (dropped()) {
    free_.push_back(slot);
    return;
  }
  to_encode_.push_back(slot);
  to_write_.push_back({index, slot});
  // A busy worker takes the next snapshot when it is done: wake another only when the queue
  // outgrows the busy ones (each wake-up costs more than a frame's snapshot).
  const bool wake = to_encode_.size() > static_cast<size_t>(encoding_);
  lock.unlock();
  if (wake) encode_cv_.notify_one();
}

void FrameWriter::Encode() {
  for (;;) {
    Slot* slot;
    bool skip;
    {
      std::unique_lock lock(mutex_);
      encode_cv_.wait(lock, [&] { return stop_ || !to_encode_.empty(); });
      if (to_encode_.empty()) return;
      slot = to_encode_.front();
      to_encode_.pop_front();
      ++encoding_;
      skip = failed_;  // nothing more is written
    }
    if (!skip && video_ && !video_failed_.load()) {
      // Only what changed since the picture the slot's frame holds, when it holds the one before.
      if (slot->video_follows) {
        video_->picture().Update(slot->width, slot->height, PaletteFor(slot->mode),
                                 slot->pixels.data(), slot->picture.changes(), slot->video);
      } else {
        video_->picture().Convert(slot->width, slot->height, PaletteFor(slot->mode),
                                  slot->pixels.data(), slot->video);
      }
      slot->video_of = slot->picture.seen();
    } else {
      slot->video_of = PictureId{};
    }
    if (skip || (!dir_.empty() && !EncodePng(slot->width, slot->height, PaletteFor(slot->mode),
                                             slot->pixels.data(), slot->png))) {
      slot->png.clear();  // the writer reports it
    }
    bool next_to_write, idle;
    {
      std::lock_guard lock(mutex_);
      slot->encoded = true;
      --encoding_;
      next_to_write = !to_write_.empty() && to_write_.front().slot == slot;
      idle = encoding_ == 0;
    }
    if (next_to_write) write_cv_.notify_one();  // the writer waits for no other
    if (idle) space_cv_.notify_all();
  }
}

void FrameWriter::WriteFiles() {
  for (;;) {
    Record record;
    {
      std::unique_lock lock(mutex_);
      write_cv_.wait(lock, [&] {
        return stop_ || (!to_write_.empty() &&
                         (to_write_.front().slot == nullptr || to_write_.front().slot->encoded));
      });
      if (stop_) return;
      record = to_write_.front();
      to_write_.pop_front();
      writing_ = !failed_;
    }
    const bool ok = writing_ && WriteFrame(record.index, record.slot);
    {
      std::lock_guard lock(mutex_);
      writing_ = false;
      if (ok) ++written_;
      Slot* release = record.slot;
      // The video's last frame stays as it is until the next one is handed over: the frames
      // that hold it are encoded from it.
      if (release && release == last_video_slot_ && !video_failed_.load()) {
        std::swap(release, held_by_video_);
      } else if (video_failed_.load() && held_by_video_) {
        free_.push_back(held_by_video_);
        held_by_video_ = nullptr;
      }
      if (release) free_.push_back(release);
    }
    space_cv_.notify_all();
  }
}

bool FrameWriter::WriteFrame(int index, Slot* slot) {
  if (video_ && slot && !video_failed_.load()) {
    std::string error;
    if (video_->WriteFrame(index, slot->video, error)) {
      // Still whole at Finish(): a slot is reused only for a later frame, then the last.
      last_video_slot_ = slot;
      last_video_index_ = index;
    } else {
      // The render goes on without its video.
      std::lock_guard lock(mutex_);
      video_error_ = error;
      video_failed_.store(true);
    }
  }
  if (dir_.empty()) return true;
  const std::string path = dir_ + "/" + FileName(index);
  if (!slot) {
    if (last_path_.empty()) {
      Fail("frame " + FileName(index) + " repeats no frame");
      return false;
    }
    if (::link(last_path_.c_str(), path.c_str()) == 0) return true;
    // No hard links here, or too many on one file: a copy of its own, which later repeats
    // link to.
    if (errno != EMLINK && errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP) {
      Fail("cannot link " + path + ": " + std::strerror(errno));
      return false;
    }
  } else {
    if (slot->png.empty()) {
      Fail("cannot encode frame " + FileName(index));
      return false;
    }
    last_png_.swap(slot->png);  // the slot's next encoding reuses the old buffer
  }
  const std::string error = WriteWhole(path, last_png_);
  if (!error.empty()) {
    Fail(error);
    return false;
  }
  last_path_ = path;
  return true;
}

void FrameWriter::Fail(const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    if (!failed_) error_ = message;
    failed_ = true;
  }
  space_cv_.notify_all();
}

bool FrameWriter::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

std::string FrameWriter::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::string FrameWriter::video_error() const {
  std::lock_guard lock(mutex_);
  return video_error_;
}

int FrameWriter::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

bool FrameWriter::Finish() {
  std::unique_lock lock(mutex_);
  space_cv_.wait(lock, [&] { return to_write_.empty() && !writing_ && encoding_ == 0; });
  // The writer is idle: the video's last frame again at the end, so that it is held to there.
  if (!failed_ && !abandoned_ && video_ && !video_failed_.load() && last_video_index_ >= 0 &&
      last_video_index_ < next_index_ - 1) {
    std::string error;
    if (!video_->WriteFrame(next_index_ - 1, last_video_slot_->video, error)) {
      video_error_ = error;
      video_failed_.store(true);
    }
    last_video_index_ = next_index_ - 1;
  }
  return !failed_;
}

void FrameWriter::Abandon() {
  std::unique_lock lock(mutex_);
  abandoned_ = true;
  for (const Record& r : to_write_) {
    if (r.slot) free_.push_back(r.slot);
  }
  to_encode_.clear();
  to_write_.clear();
  space_cv_.notify_all();
  space_cv_.wait(lock, [&] { return !writing_ && encoding_ == 0; });
}

}  // namespace osb
