/*
 * Turns palette-indexed screen pictures into limited-range planar YUV frames by weighted
 * averaging, across first and then down. The weights depend only on the source and video sizes, so
 * they are worked out once as plans and then shared by the const conversions. A full conversion
 * fills the whole frame. An incremental one uses the same plans backwards, from changed source
 * pixels to the samples they touch, and rewrites just those in a buffer that must still hold the
 * previous picture. Values stay in float until the last step, so each sample is rounded once.
 */
#include "host/capture/video_picture.h"

#include <algorithm>
#include <cstring>

#include "platform/display.h"

namespace osb {

namespace {

// Chroma 128 means no colour; zero bytes there would tint the bars green.
constexpr uint8_t kBlackY = 16, kBlackChroma = 128;

// The smallest whole factor that makes `source` at least `target`.
int CeilDiv(int target, int source) { return (target + source - 1) / source; }

struct Yuv {
  float y, u, v;
};

// BT.709 at limited range: luma 16-235, chroma 16-240 about 128.
Yuv ToYuv(uint32_t rgb) {
  const float r = static_cast<float>(rgb >> 16 & 0xFF), g = static_cast<float>(rgb >> 8 & 0xFF),
              b = static_cast<float>(rgb & 0xFF);
  // White gives luma 255, so y = 16 + 219 = 235 with both chromas at 128. Pure blue gives luma
  // 18.4, so u = 128 + 127.5 * 224 / 255 = 240, the top of the range.
  const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  return {16 + luma * (219.0f / 255), 128 + (b - luma) / 1.8556f * (224.0f / 255),
          128 + (r - luma) / 1.5748f * (224.0f / 255)};
}

uint8_t Round(float v) {
  // Adding a half before the truncating cast rounds to nearest: 235.4 becomes 235, 235.6 becomes
  // 236.
  return static_cast<uint8_t>(std::clamp(static_cast<int>(v + 0.5f), 0, 255));
}

}  // namespace

// Example: 640 pixels, factor 3, 1440 samples give e = 1920 and cell = 4320. Sample 2 covers
// [3840, 5760), so it takes 480 units of pixel 0 and 1440 of pixel 1: weights 0.25 and 0.75. The
// overlaps are exact integers that add up to e, which is why the weights sum to 1.
VideoPicture::Axis VideoPicture::MakeAxis(int source, int factor, int out_size) {
  // In units of 1/out_size of an enlarged pixel: output sample i covers [i * E, (i + 1) * E)
  // with E the enlarged length, source pixel s covers [s * factor * out_size, ...).
  const int64_t e = int64_t{source} * factor;
  const int64_t cell = int64_t{factor} * out_size;
  Axis a;
  a.offset.push_back(0);
  for (int i = 0; i < out_size; ++i) {
    const int64_t from = i * e, to = (i + 1) * e;
    const int first = static_cast<int>(from / cell);
    a.first.push_back(first);
    for (int s = first; s < source && s * cell < to; ++s) {
      const int64_t overlap = std::min(to, (s + 1) * cell) - std::max(from, s * cell);
      a.weights.push_back(static_cast<float>(static_cast<double>(overlap) / e));
    }
    a.offset.push_back(static_cast<int>(a.weights.size()));
  }
  // Start from an empty range, low above high, so that the min and max below settle on the real
  // bounds.
  a.low.assign(source, out_size);
  a.high.assign(source, 0);
  for (int i = 0; i < out_size; ++i) {
    for (int s = a.first[i]; s < a.first[i] + a.offset[i + 1] - a.offset[i]; ++s) {
      a.low[s] = std::min(a.low[s], i);
      a.high[s] = std::max(a.high[s], i + 1);
    }
  }
  return a;
}

VideoPicture::VideoPicture(VideoSize size)
    : size_(size),
      area_(PictureArea(size)),
      frame_bytes_(size_t{1} * size.width * size.height * 3 / 2) {
  for (const ScreenMode m :
       {ScreenMode::kText80x25, ScreenMode::kEga640x350x16, ScreenMode::kVga640x480x16}) {
    plans_.push_back(MakePlan(InfoFor(m).width, InfoFor(m).height));
  }
}

VideoPicture::Plan VideoPicture::MakePlan(int width, int height) const {
  // Both axes share the larger factor. For 640x350 into 1440x1080 the width needs 3 and the height
  // 4, so both use 4.
  const int factor = std::max({1, CeilDiv(area_.width, width), CeilDiv(area_.height, height)});
  Plan p;
  p.width = width;
  p.height = height;
  p.luma_x = MakeAxis(width, factor, area_.width);
  p.luma_y = MakeAxis(height, factor, area_.height);
  // Same factor, half the samples: each chroma sample averages twice the length directly from the
  // source, with no full-size chroma made in between.
  p.chroma_x = MakeAxis(width, factor, area_.width / 2);
  p.chroma_y = MakeAxis(height, factor, area_.height / 2);
  return p;
}

const VideoPicture::Plan& VideoPicture::PlanFor(int width, int height) const {
  for (const Plan& p : plans_) {
    if (p.width == width && p.height == height) return p;
  }
  // A size the show never has (a test's): made for this frame alone.
  thread_local Plan made;
  // Rebuilt on each call, because the thread's one copy serves every VideoPicture and may have
  // been made for another area. The reference returned holds until this thread next asks for an
  // unplanned size.
  made = MakePlan(width, height);
  return made;
}

// A frame's planes and the values of the palette's colours in each.
struct VideoPicture::Planes {
  float value[3][256];
  // These point into the output buffer, so it must have its final size before Planes is built.
  uint8_t* plane[3];
  int stride[3];
  int x0[3], y0[3];

  Planes(std::span<const uint32_t> palette, std::vector<uint8_t>& out, VideoSize size,
         VideoArea area) {
    for (size_t i = 0; i < 256; ++i) {
      // Entries past the palette's end become black, so the whole table is defined.
      const Yuv c = ToYuv(i < palette.size() ? palette[i] : 0);
      value[0][i] = c.y;
      value[1][i] = c.u;
      value[2][i] = c.v;
    }
    // At 1920x1080 luma takes 2,073,600 bytes and each chroma plane 518,400.
    const size_t luma = size_t{1} * size.width * size.height;
    plane[0] = out.data();
    plane[1] = plane[0] + luma;
    plane[2] = plane[1] + luma / 4;
    stride[0] = size.width;
    stride[1] = stride[2] = size.width / 2;
    x0[0] = area.x;
    y0[0] = area.y;
    x0[1] = x0[2] = area.x / 2;
    y0[1] = y0[2] = area.y / 2;
  }
};

void VideoPicture::Convert(int width, int height, std::span<const uint32_t> palette,
                           const uint8_t* indices, std::vector<uint8_t>& out) const {
  out.resize(frame_bytes_);
  const Plan& plan = PlanFor(width, height);
  const Planes p(palette, out, size_, area_);
  // The bars, when the video is not 4:3.
  if (area_.width != size_.width || area_.height != size_.height) {
    std::memset(p.plane[0], kBlackY, p.plane[1] - p.plane[0]);
    // The chroma planes are adjacent, so one fill running to the buffer's end covers both.
    std::memset(p.plane[1], kBlackChroma, out.data() + out.size() - p.plane[1]);
  }
  // One plane: each source row resampled across (`row` holds its values), then the rows down.
  // Update() does the same sums in the same order, so both give the same bytes.
  std::vector<float> row(width);
  std::vector<float> across;
  std::vector<float> sum;
  for (int c = 0; c < 3; ++c) {
    const Axis& ax = c == 0 ? plan.luma_x : plan.chroma_x;
    const Axis& ay = c == 0 ? plan.luma_y : plan.chroma_y;
    const float* value_of = p.value[c];
    const int out_w = static_cast<int>(ax.first.size()), out_h = static_cast<int>(ay.first.size());
    across.assign(size_t{1} * out_w * height, 0.0f);
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = indices + size_t{1} * y * width;
      // Indices become colour values before any averaging, since a mean of two palette indices
      // means nothing.
      for (int x = 0; x < width; ++x) row[x] = value_of[src[x]];
      float* dst = across.data() + size_t{1} * y * out_w;
      for (int i = 0; i < out_w; ++i) {
        const float* w = ax.weights.data() + ax.offset[i];
        const int taps = ax.offset[i + 1] - ax.offset[i];
        const float* s = row.data() + ax.first[i];
        float acc = 0;
        for (int k = 0; k < taps; ++k) acc += w[k] * s[k];
        dst[i] = acc;
      }
    }
    sum.resize(out_w);
    for (int j = 0; j < out_h; ++j) {
      const float* w = ay.weights.data() + ay.offset[j];
      const int taps = ay.offset[j + 1] - ay.offset[j];
      // Whole rows are added in turn, but each sample still gathers its terms from zero in order
      // of k. Float addition depends on order, so Update() must keep it too.
      std::fill(sum.begin(), sum.end(), 0.0f);
      for (int k = 0; k < taps; ++k) {
        const float* src = across.data() + size_t{1} * (ay.first[j] + k) * out_w;
        for (int i = 0; i < out_w; ++i) sum[i] += w[k] * src[i];
      }
      uint8_t* dst = p.plane[c] + size_t{1} * (p.y0[c] + j) * p.stride[c] + p.x0[c];
      for (int i = 0; i < out_w; ++i) dst[i] = Round(sum[i]);
    }
  }
}

void VideoPicture::Update(int width, int height, std::span<const uint32_t> palette,
                          const uint8_t* indices, const Damage& changed,
                          std::vector<uint8_t>& out) const {
  // Cells that do not tile the picture exactly cannot be mapped to source pixels, and a buffer of
  // another size holds no earlier frame to build on.
  if (changed.all || out.size() != frame_bytes_ || changed.cell_width * changed.columns != width ||
      changed.cell_height * changed.rows != height) {
    return Convert(width, height, palette, indices, out);
  }
  if (!changed.any) return;
  const Plan& plan = PlanFor(width, height);
  const Planes p(palette, out, size_, area_);
  // The samples that a run of changed cells reaches, each made as Convert() makes it: the
  // source rows they take resampled across, then down, the same sums in the same order.
  std::vector<float> across;
  // Takes a half-open source rectangle: columns [sx0, sx1), rows [sy0, sy1).
  const auto redo = [&](int sx0, int sx1, int sy0, int sy1) {
    for (int c = 0; c < 3; ++c) {
      const Axis& ax = c == 0 ? plan.luma_x : plan.chroma_x;
      const Axis& ay = c == 0 ? plan.luma_y : plan.chroma_y;
      const float* value_of = p.value[c];
      // Low and high never decrease along the axis, so the run's first and last pixels bound all
      // the samples it reaches.
      const int i0 = ax.low[sx0], i1 = ax.high[sx1 - 1];
      const int j0 = ay.low[sy0], j1 = ay.high[sy1 - 1];
      int r0 = height, r1 = 0;  // the source rows those output rows take
      for (int j = j0; j < j1; ++j) {
        // Edge samples also draw on unchanged neighbours. With 350 rows onto 1080 at factor 4,
        // changed rows 14 to 27 reach samples 43 to 86, and those need source rows 13 to 28.
        r0 = std::min(r0, ay.first[j]);
        r1 = std::max(r1, ay.first[j] + ay.offset[j + 1] - ay.offset[j]);
      }
      const int n = i1 - i0;
      // Reused from run to run without clearing, as every entry is written before it is read.
      across.resize(static_cast<size_t>(r1 - r0) * n);
      for (int y = r0; y < r1; ++y) {
        const uint8_t* src = indices + size_t{1} * y * width;
        float* dst = across.data() + static_cast<size_t>(y - r0) * n - i0;
        for (int i = i0; i < i1; ++i) {
          const float* w = ax.weights.data() + ax.offset[i];
          const int taps = ax.offset[i + 1] - ax.offset[i];
          const uint8_t* s = src + ax.first[i];
          float acc = 0;
          for (int k = 0; k < taps; ++k) acc += w[k] * value_of[s[k]];
          dst[i] = acc;
        }
      }
      for (int j = j0; j < j1; ++j) {
        const float* w = ay.weights.data() + ay.offset[j];
        const int taps = ay.offset[j + 1] - ay.offset[j];
        uint8_t* dst = p.plane[c] + size_t{1} * (p.y0[c] + j) * p.stride[c] + p.x0[c];
        for (int i = i0; i < i1; ++i) {
          float sum = 0;
          for (int k = 0; k < taps; ++k) {
            sum += w[k] * across[static_cast<size_t>(ay.first[j] + k - r0) * n + (i - i0)];
          }
          dst[i] = Round(sum);
        }
      }
    }
  };
  for (int r = 0; r < changed.rows; ++r) {
    if (!changed.row_any[r]) continue;
    for (int c = 0; c < changed.columns;) {
      if (!changed.cells[static_cast<size_t>(r) * changed.columns + c]) {
        ++c;
        continue;
      }
      // Adjacent changed cells go as one run, so samples straddling their borders are made once:
      // with 8-pixel cells, 3 to 5 become columns [24, 48).
      const int from = c;
      while (c < changed.columns && changed.cells[static_cast<size_t>(r) * changed.columns + c])
        ++c;
      // Runs in neighbouring rows may remake the same edge samples. That does no harm, since each
      // is computed from the source picture and not from what `out` holds.
      redo(from * changed.cell_width, c * changed.cell_width, r * changed.cell_height,
           (r + 1) * changed.cell_height);
    }
  }
}

}  // namespace osb
