/*
 * Turns a block of 32-bit pixels into kitty graphics escape sequences appended to a caller's
 * string. The pixels are packed to RGB bytes, compressed, base64-encoded and cut into chunks, the
 * first of which carries the size and placement. Nothing is kept between calls: the image id alone
 * ties a later delete to what was drawn.
 */
#include "host/terminal/kitty_image.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace osb {

namespace {

// The protocol's limit on one chunk of base64.
constexpr size_t kChunk = 4096;

void AppendBase64(const uint8_t* data, size_t size, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One or two bytes remain: a missing one counts as zero and '=' fills the group, so the single
  // byte 0x4D becomes "TQ==".
  if (i < size) {
    const uint32_t v = data[i] << 16 | (i + 1 < size ? data[i + 1] << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace

void AppendKittyImage(const uint32_t* pixels, int pitch, int width, int height,
                      const KittyPlace& at, std::string& out) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  uint8_t* to = rgb.data();
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      *to++ = static_cast<uint8_t>(row[x] >> 16);
      *to++ = static_cast<uint8_t>(row[x] >> 8);
      *to++ = static_cast<uint8_t>(row[x]);
    }
  }
  // Goes in as the buffer's capacity and comes back from compress2 as the bytes written, which are
  // all that gets encoded.
  uLongf packed_size = compressBound(rgb.size());
  std::vector<uint8_t> packed(packed_size);
  // The show's flat colours pack well at the fastest level.
  if (compress2(packed.data(), &packed_size, rgb.data(), rgb.size(), 6) != Z_OK) return;
  std::string data;
  data.reserve((packed_size + 2) / 3 * 4);
  AppendBase64(packed.data(), packed_size, data);

  // Nothing is appended before this point, so a failed compression leaves `out` as it was.
  out += "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.column) + "H";
  for (size_t sent = 0; sent < data.size() || sent == 0;) {
    // 4096 is a multiple of 4, so no chunk splits a base64 group: 5000 characters go as 4096 with
    // m=1, then 904 with m=0.
    const size_t n = std::min(kChunk, data.size() - sent);
    const bool more = sent + n < data.size();
    out += "\x1b_G";
    if (sent == 0) {
      out += "a=T,q=2,C=1,f=24,o=z,s=" + std::to_string(width) + ",v=" + std::to_string(height) +
             ",i=" + std::to_string(at.id) + ",X=" + std::to_string(at.x) +
             ",Y=" + std::to_string(at.y) + ",";
    }
    out += more ? "m=1;" : "m=0;";
    out.append(data, sent, n);
    out += "\x1b\\";
    sent += n;
    if (n == 0) break;
  }
}

void AppendKittyDelete(uint32_t id, std::string& out) {
  out += "\x1b_Ga=d,d=I,q=2,i=" + std::to_string(id) + "\x1b\\";
}

void AppendKittyDeleteAll(std::string& out) { out += "\x1b_Ga=d,d=A,q=2\x1b\\"; }

}  // namespace osb
