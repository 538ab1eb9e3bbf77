#include "host/capture/video.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace osb {

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos) return {};
  std::string list = path;
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(':', start);
    // An empty entry means the current folder.
    const size_t length = (end == std::string::npos ? list.size() : end) - start;
    const std::string dir = length == 0 ? std::string(".") : list.substr(start, length);
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

std::vector<std::string> FfmpegCommand(const std::string& ffmpeg, const std::string& output) {
  std::vector<std::string> argv = {
      ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
      // Frame k stands at k/60 s: the frames are a constant 60 Hz stream.
      "-framerate", "60", "-start_number", "0", "-i", "frames/%06d.png", "-i", "audio.wav",
      // The modes differ in size (640x350, 640x480, 720x400) but all fill a 4:3 screen.
      "-vf", "scale=960:720:flags=neighbor,setsar=1,format=yuv420p", "-c:v", "libx264", "-preset",
      "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"};
  const size_t dot = output.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : output.substr(dot);
  if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") {
    argv.insert(argv.end(), {"-movflags", "+faststart"});
  }
  // "file:" keeps a name with a colon from being read as a protocol.
  argv.push_back("file:" + output);
  return argv;
}

bool RunProgram(const std::vector<std::string>& argv, const std::string& cwd, std::string& error) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // A pipe that closes on exec tells the parent whether the exec itself failed.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    int err = 0;
    if (::chdir(cwd.c_str()) != 0) {
      err = errno;
    } else {
      ::execv(args[0], args.data());
      err = errno;
    }
    [[maybe_unused]] const ssize_t n = ::write(fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(fds[1]);
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(fds[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = std::string("lost ") + argv[0] + ": " + std::strerror(errno);
      return false;
    }
  }
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    error = std::string("cannot run ") + argv[0] + ": " + std::strerror(child_errno);
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = std::string(argv[0]) +
          (WIFEXITED(status) ? " failed with exit status " + std::to_string(WEXITSTATUS(status))
                             : " was killed by signal " + std::to_string(WTERMSIG(status)));
  return false;
}

}  // namespace osb
