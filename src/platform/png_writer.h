// Writes RGBA pictures as PNG files (libpng), for captures, tests and debugging.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osb {

// Writes `rgba` (width * height * 4 bytes) to `path`. The file is written under a temporary
// name and renamed when complete, so a failure never leaves a half-written file at `path`.
// `compression` is zlib's level, 0 (none) to 9 (smallest). Returns false on any failure.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              int compression = 1);

}  // namespace osb
