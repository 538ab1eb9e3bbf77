/*
 * Builds a file under a temporary name and gives it its final name only once it is complete. The
 * order is Create, any number of Write calls, then Commit; an object destroyed without a Commit
 * discards the temporary file.
 */
#include "host/capture/part_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace osb {

std::string PartFile::PartName(const std::string& path) { return path + ".part"; }

// The path is copied, not moved, because the second argument reads it too and the evaluation order
// is not fixed.
PartFile::PartFile(std::string path) : PartFile(path, PartName(path)) {}

// A PartFile for no path has no temporary either, so nothing ever removes a name made up from
// an empty one (".part").
PartFile::PartFile(std::string path, std::string part, bool may_replace)
    : path_(std::move(path)),
      part_(path_.empty() ? "" : std::move(part)),
      may_replace_(may_replace) {}

PartFile::~PartFile() {
  if (!done_) Discard();
}

bool PartFile::Create(std::string& error) {
  fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error = "cannot create " + part_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Loops because one write may take only part of the bytes. A failure leaves the descriptor open
// for Discard to close.
bool PartFile::Write(const std::vector<uint8_t>& bytes, std::string& error) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot write " + part_ + ": " + std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool PartFile::Commit(std::string& error) {
  if (fd_ >= 0) {
    const int rc = ::close(fd_);
    // Cleared before the result is checked, so that Discard does not close the descriptor twice.
    fd_ = -1;
    if (rc != 0) {
      error = "cannot write " + part_ + ": " + std::strerror(errno);
      Discard();
      return false;
    }
  }
  if (!Rename()) {
    error = "cannot rename " + part_ + " to " + path_ + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  done_ = true;
  return true;
}

bool PartFile::Rename() const {
  if (may_replace_) return std::rename(part_.c_str(), path_.c_str()) == 0;
  if (::renameat2(AT_FDCWD, part_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // A file system without the flag: a hard link also refuses an existing name.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // Both names exist until the unlink, whose result is ignored because the final name already
  // holds the whole file.
  if (::link(part_.c_str(), path_.c_str()) != 0) return false;
  ::unlink(part_.c_str());
  return true;
}

void PartFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!part_.empty()) ::unlink(part_.c_str());
  done_ = true;
}

}  // namespace osb
