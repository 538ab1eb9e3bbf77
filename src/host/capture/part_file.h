// A file written under a temporary name beside its final one and given the final name only once
// it is whole: no half-written file ever carries a final name, and a discarded one leaves
// nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osb {

class PartFile {
 public:
  // "audio.wav" -> "audio.wav.part".
  static std::string PartName(const std::string& path);

  // An empty `path` makes a PartFile that stands for nothing and does nothing.
  explicit PartFile(std::string path);
  // With a temporary's name of the caller's choosing (the final name itself for a file that may
  // stand half-written). With `may_replace` false, Commit() fails rather than replace a file
  // that took the final name while this one was written.
  PartFile(std::string path, std::string part, bool may_replace = true);
  ~PartFile();  // discards it unless committed
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Creates the temporary, which must not exist yet. False with `error`.
  bool Create(std::string& error);
  // The open temporary, after Create().
  int fd() const { return fd_; }
  // Appends `bytes`. False with `error`.
  bool Write(const std::vector<uint8_t>& bytes, std::string& error);
  // Closes the temporary (if this opened it; another program may have written it by name) and
  // renames it to the final name. False with `error`, the temporary removed.
  bool Commit(std::string& error);
  // Closes and removes the temporary.
  void Discard();

  const std::string& part() const { return part_; }

 private:
  bool Rename() const;

  std::string path_;
  std::string part_;
  bool may_replace_ = true;
  int fd_ = -1;
  bool done_ = false;
};

}  // namespace osb
