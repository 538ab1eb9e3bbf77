#include "host/capture/video.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "host/capture/render_folder.h"

namespace osb {

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The extension of a file name, lower case and without the dot; "" when it has none.
std::string ExtensionOf(const fs::path& name) {
  const std::string ext = name.extension().string();
  return ext.size() > 1 ? Lower(ext.substr(1)) : "";
}

bool ParseDimension(std::string_view text, int& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// True when `inner` is `outer` or lies inside it (both absolute and normal).
bool Within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  for (auto i = inner.begin(); o != outer.end(); ++i, ++o) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// `p` with symbolic links and ".." resolved as far as it exists, for comparing places.
fs::path Place(const fs::path& p) {
  std::error_code ec;
  fs::path place = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec) place = fs::absolute(p, ec).lexically_normal();
  // A trailing separator leaves an empty last name; drop it so that comparisons hold.
  if (!place.empty() && place.filename().empty()) place = place.parent_path();
  return place;
}

// Why this process cannot make a file in `dir`, or 0. Tried, not guessed from the mode bits (root
// passes access() for folders nobody can write, such as /proc), and no name is left behind.
int CreateError(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  // File systems without unnamed files get a named one, removed at once.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  for (int i = 0; i < 100; ++i) {
    const fs::path probe =
        dir / (".osb-advert-probe-" + std::to_string(::getpid()) + "-" + std::to_string(i));
    fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

bool VideoSizeFits(VideoSize size) {
  const auto fits = [](int v, int lo, int hi) { return v >= lo && v <= hi && v % 2 == 0; };
  return fits(size.width, kMinVideoSize.width, kMaxVideoSize.width) &&
         fits(size.height, kMinVideoSize.height, kMaxVideoSize.height);
}

bool ParseVideoSize(std::string_view text, VideoSize& size) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  VideoSize s;
  if (!ParseDimension(text.substr(0, x), s.width) ||
      !ParseDimension(text.substr(x + 1), s.height) || !VideoSizeFits(s)) {
    return false;
  }
  size = s;
  return true;
}

std::string VideoSizeText(VideoSize size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

const std::vector<std::string>& VideoExtensions() {
  static const std::vector<std::string> kExtensions = {"mp4", "mkv", "mov", "m4v", "avi"};
  return kExtensions;
}

std::string VideoExtensionList() {
  std::string list;
  for (const std::string& e : VideoExtensions()) list += (list.empty() ? "." : ", .") + e;
  return list;
}

bool CreateVideoPart(const std::string& video, const std::string& ext, std::string& part,
                     std::string& error) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  const fs::path p = video;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tag = ".part-";
    for (int i = 0; i < 6; ++i) tag += kLetters[random() % (sizeof kLetters - 1)];
    fs::path name = p;
    name.replace_filename(p.stem().string() + tag + ext);
    static_assert(sizeof ".part-XXXXXX" - 1 == kVideoPartLonger);
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      part = name.string();
      return true;
    }
    if (errno != EEXIST) {
      error = "cannot create " + name.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  error = "cannot create a temporary beside " + video + ": every name tried exists";
  return false;
}

std::string CheckVideoFile(const std::string& video, const std::string& render_dir) {
  const std::string quoted = "--video \"" + video + "\"";
  const fs::path name = fs::path(video).filename();
  if (video.empty() || name.empty() || name == "." || name == "..") {
    return quoted + " needs a file name, such as show.mp4";
  }
  const fs::path target = Place(video);
  const fs::path dir = Place(render_dir);
  if (Within(dir, target)) {
    return quoted + " is the render folder or a folder it is in";
  }
  if (Within(target, dir)) {
    if (IsRenderName(*target.lexically_relative(dir).begin())) {
      return quoted + " is one of the render's own files in " + render_dir;
    }
  }
  const std::string list = VideoExtensionList();
  const std::string ext = ExtensionOf(name);
  if (ext.empty()) return quoted + " has no extension to name its container: use " + list;
  if (std::find(VideoExtensions().begin(), VideoExtensions().end(), ext) ==
      VideoExtensions().end()) {
    return quoted + ": ." + ext + " is not a container for H.264 and AAC here; use " + list;
  }
  for (const fs::path& part : fs::absolute(video)) {
    if (part.string().size() > NAME_MAX) {
      return quoted + ": the name \"" + part.string() + "\" is longer than " +
             std::to_string(NAME_MAX) + " bytes";
    }
  }
  // The video is first written under a longer name.
  const size_t longest = NAME_MAX - kVideoPartLonger;
  if (name.string().size() > longest) {
    return quoted + ": the file name is longer than " + std::to_string(longest) + " bytes";
  }
  if (fs::absolute(video).string().size() + kVideoPartLonger >= PATH_MAX) {
    return quoted + " is longer than a path can be";
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(video, ec))) return quoted + " already exists";
  // The nearest folder that exists on the way: the rest is made when the render starts.
  fs::path existing = fs::absolute(video).parent_path();
  while (!fs::exists(fs::status(existing, ec)) && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  if (!fs::is_directory(existing, ec)) {
    return quoted + ": " + existing.string() + " is not a folder";
  }
  return {};
}

std::string CheckVideoFolderWritable(const std::string& video) {
  std::error_code ec;
  fs::path existing = fs::absolute(video).parent_path();
  while (!fs::exists(fs::status(existing, ec)) && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  if (const int reason = CreateError(existing); reason != 0) {
    return "--video \"" + video + "\": cannot write in " + existing.string() + ": " +
           std::strerror(reason);
  }
  return {};
}

VideoArea PictureArea(VideoSize size) {
  // Even sizes and places keep the 4:2:0 chroma on whole samples.
  const int width = std::min(size.width, size.height * 4 / 3) / 2 * 2;
  const int height = std::min(size.height, size.width * 3 / 4) / 2 * 2;
  return {(size.width - width) / 4 * 2, (size.height - height) / 4 * 2, width, height};
}

}  // namespace osb
