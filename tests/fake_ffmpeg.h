// The capture's tests' ffmpeg and ffprobe (fixtures/fake-ffmpeg): a folder holding both, first
// on PATH while the FakeFfmpeg lives, acting as FAKE_FFMPEG says (see the script).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "test_files.h"

namespace osb {

class FakeFfmpeg {
 public:
  explicit FakeFfmpeg(const std::string& mode = "") {
    for (const char* name : {"ffmpeg", "ffprobe"}) {
      std::filesystem::create_symlink(OSB_FIXTURES "/fake-ffmpeg", bin_.path() / name);
    }
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", (bin().string() + ":" + old_path_).c_str(), 1);
    setenv("FAKE_FFMPEG", mode.c_str(), 1);
  }
  ~FakeFfmpeg() {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("FAKE_FFMPEG");
  }
  FakeFfmpeg(const FakeFfmpeg&) = delete;
  FakeFfmpeg& operator=(const FakeFfmpeg&) = delete;

  // The folder, for a program started with a PATH of its own.
  const std::filesystem::path& bin() const { return bin_.path(); }

 private:
  TempDir bin_{"osb_fake_ffmpeg"};
  std::string old_path_;
};

}  // namespace osb
