#include "host/capture/frame_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>

namespace osb {

struct FrameWriter::Encoded {
  std::promise<std::vector<uint8_t>> promise;
  std::shared_future<std::vector<uint8_t>> bytes = promise.get_future().share();
};

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

// Palette indices for the picture, or false if it has more than 256 colours.
bool ToIndexed(int width, int height, const uint8_t* rgba, std::vector<png_color>& palette,
               std::vector<uint8_t>& indices) {
  const size_t n = static_cast<size_t>(width) * height;
  indices.resize(n);
  std::vector<uint32_t> colours;
  uint32_t last = 0xFFFFFFFF;
  uint8_t last_index = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = rgba + i * 4;
    const uint32_t c = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    if (c != last) {
      size_t k = 0;
      while (k < colours.size() && colours[k] != c) ++k;
      if (k == colours.size()) {
        if (k == 256) return false;
        colours.push_back(c);
      }
      last = c;
      last_index = static_cast<uint8_t>(k);
    }
    indices[i] = last_index;
  }
  palette.clear();
  for (const uint32_t c : colours) {
    palette.push_back(
        {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
  }
  return true;
}

// libpng reports errors by longjmp: keep the jump target in a frame with no state to clobber.
bool Encode(png_structp png, png_infop info, int width, int height, const uint8_t* rgba,
            const std::vector<png_color>& palette, const uint8_t* indices,
            std::vector<uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  const bool indexed = indices != nullptr;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, indexed ? indices + static_cast<size_t>(y) * width
                               : rgba + static_cast<size_t>(y) * width * 4);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* rgba) {
  std::vector<png_color> palette;
  std::vector<uint8_t> indices;
  const bool indexed = ToIndexed(width, height, rgba, palette, indices);
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok =
      png && info &&
      Encode(png, info, width, height, rgba, palette, indexed ? indices.data() : nullptr, &out);
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (!ok) out.clear();
  return out;
}

std::string FrameWriter::FileName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "%06d.png", index);
  return name;
}

FrameWriter::FrameWriter(std::string dir, int threads, size_t max_queued)
    : dir_(std::move(dir)), max_queued_(max_queued < 1 ? 1 : max_queued) {
  for (int i = 0; i < (threads < 1 ? 1 : threads); ++i) workers_.emplace_back([this] { Work(); });
}

FrameWriter::~FrameWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void FrameWriter::Add(int index, std::shared_ptr<const Display> screen, int64_t at_us) {
  last_encoded_ = std::make_shared<Encoded>();
  Queue({index, std::move(screen), at_us, last_encoded_});
}

void FrameWriter::AddRepeat(int index) {
  if (!last_encoded_) return Fail("frame " + FileName(index) + " repeats no frame");
  Queue({index, nullptr, 0, last_encoded_});
}

void FrameWriter::Queue(Job job) {
  std::unique_lock lock(mutex_);
  space_cv_.wait(lock, [&] { return queue_.size() < max_queued_ || failed_; });
  if (failed_) {
    // Keep the promise of a dropped frame so that repeats queued after it do not wait forever.
    if (job.screen) job.encoded->promise.set_value({});
    return;
  }
  queue_.push_back(std::move(job));
  lock.unlock();
  work_cv_.notify_one();
}

void FrameWriter::Work() {
  std::vector<uint8_t> rgba;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      work_cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    space_cv_.notify_all();
    std::vector<uint8_t> own;
    const std::vector<uint8_t>* bytes = nullptr;
    if (job.screen) {
      job.screen->RenderRgba(rgba, job.at_us);
      own = EncodePng(job.screen->width(), job.screen->height(), rgba.data());
      job.screen.reset();
      job.encoded->promise.set_value(own);
      bytes = &own;
    } else {
      bytes = &job.encoded->bytes.get();  // encoded by a job taken before this one
    }
    if (bytes->empty()) {
      Fail("cannot encode frame " + FileName(job.index));
    } else if (!failed()) {
      WriteFile(job.index, *bytes);
    }
    {
      std::lock_guard lock(mutex_);
      --busy_;
    }
    space_cv_.notify_all();
  }
}

bool FrameWriter::WriteFile(int index, const std::vector<uint8_t>& bytes) {
  const std::string path = dir_ + "/" + FileName(index);
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    Fail("cannot create " + part + ": " + std::strerror(errno));
    return false;
  }
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !closed || std::rename(part.c_str(), path.c_str()) != 0) {
    const int err = !wrote ? saved : errno;
    std::remove(part.c_str());
    Fail("cannot write " + path + ": " + std::strerror(err));
    return false;
  }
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

bool FrameWriter::Finish() {
  std::unique_lock lock(mutex_);
  space_cv_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
  return !failed_;
}

}  // namespace osb
