// call_replay: the telnet caller's floor, the bytes one call received written again at the same
// times by a process that does nothing else.
//
//   call_replay FILE
//
// FILE holds the reads of one call as term_replay keeps them (each read: microseconds from the
// connection, 8 bytes; its length, 4 bytes; the bytes; native byte order). Run as a telnet
// service is (standard input and output the caller's socket), it writes each read in one write
// at its time from its own start, read from the file as it goes, then shuts the socket for
// writing and ends, as the program ends a call. scripts/bench-telnet serves it beside the
// program: what a caller costs above its bytes.
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

bool WriteAll(const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: call_replay FILE\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  static char bytes[1 << 16];
  for (;;) {
    int64_t at;
    uint32_t length;
    if (std::fread(&at, sizeof at, 1, in) != 1 || std::fread(&length, sizeof length, 1, in) != 1)
      break;
    if (length > sizeof bytes || std::fread(bytes, 1, length, in) != length) break;
    timespec when = start;
    when.tv_sec += at / 1'000'000;
    when.tv_nsec += (at % 1'000'000) * 1000;
    if (when.tv_nsec >= 1'000'000'000) {
      when.tv_sec += 1;
      when.tv_nsec -= 1'000'000'000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
    if (!WriteAll(bytes, length)) return 0;  // the caller hung up
  }
  std::fclose(in);
  shutdown(STDOUT_FILENO, SHUT_WR);
  return 0;
}
