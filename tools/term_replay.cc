// term_replay: the terminal's floor, the same bytes written at the same times by a program that
// does nothing else.
//
//   term_replay record FILE SECONDS COLUMNS ROWS -- PROGRAM [ARG...]
//   term_replay play FILE
//
// record runs PROGRAM on a pseudo-terminal of COLUMNS x ROWS for SECONDS and keeps every read
// of its output with the time it came, in microseconds from the start, in FILE. play writes
// those reads to its standard output at the same times from its own start, each in one write,
// then sleeps until it is ended. scripts/measure-terminal plays the terminal host's recording
// in a tmux pane beside the host itself: what the host costs above writing its bytes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int64_t NowUs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000 + t.tv_nsec / 1000;
}

int Usage() {
  std::fprintf(stderr,
               "usage: term_replay record FILE SECONDS COLUMNS ROWS -- PROGRAM [ARG...]\n"
               "       term_replay play FILE\n");
  return 2;
}

// Each read as: microseconds (8 bytes), length (4 bytes), the bytes; native byte order.
int Record(const char* path, int seconds, int columns, int rows, char** program) {
  FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return 1;
  }
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (child == 0) {
    execvp(program[0], program);
    std::perror(program[0]);
    _exit(127);
  }
  const int64_t start = NowUs();
  const int64_t end = start + int64_t{seconds} * 1'000'000;
  std::vector<char> buffer(1 << 16);
  for (int64_t now = start; now < end; now = NowUs()) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>((end - now + 999) / 1000)) <= 0) continue;
    const ssize_t n = read(master, buffer.data(), buffer.size());
    if (n <= 0) break;  // the program ended
    const int64_t at = NowUs() - start;
    const uint32_t length = static_cast<uint32_t>(n);
    std::fwrite(&at, sizeof at, 1, out);
    std::fwrite(&length, sizeof length, 1, out);
    std::fwrite(buffer.data(), 1, length, out);
  }
  kill(child, SIGTERM);
  // Its last words (leaving the alternate screen) are not part of the run.
  waitpid(child, nullptr, 0);
  close(master);
  return std::fclose(out) == 0 ? 0 : 1;
}

int Play(const char* path) {
  FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::perror(path);
    return 1;
  }
  struct Chunk {
    int64_t at;
    std::string bytes;
  };
  std::vector<Chunk> chunks;
  for (;;) {
    int64_t at;
    uint32_t length;
    if (std::fread(&at, sizeof at, 1, in) != 1 || std::fread(&length, sizeof length, 1, in) != 1)
      break;
    std::string bytes(length, '\0');
    if (std::fread(bytes.data(), 1, length, in) != length) break;
    chunks.push_back({at, std::move(bytes)});
  }
  std::fclose(in);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (const Chunk& c : chunks) {
    timespec when = start;
    when.tv_sec += c.at / 1'000'000;
    when.tv_nsec += (c.at % 1'000'000) * 1000;
    if (when.tv_nsec >= 1'000'000'000) {
      when.tv_sec += 1;
      when.tv_nsec -= 1'000'000'000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
    for (size_t done = 0; done < c.bytes.size();) {
      const ssize_t n = write(STDOUT_FILENO, c.bytes.data() + done, c.bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 1;
      done += static_cast<size_t>(n);
    }
  }
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "play") == 0) return Play(argv[2]);
  if (argc >= 8 && std::strcmp(argv[1], "record") == 0 && std::strcmp(argv[6], "--") == 0) {
    const int seconds = std::atoi(argv[3]);
    const int columns = std::atoi(argv[4]);
    const int rows = std::atoi(argv[5]);
    if (seconds > 0 && columns > 0 && rows > 0) {
      return Record(argv[2], seconds, columns, rows, argv + 7);
    }
  }
  return Usage();
}
