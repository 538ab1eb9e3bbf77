// call_work: the work of one telnet call with the waiting left out, to compare builds by.
//
//   call_work [STARS_SECONDS [RUNS]]
//
// Runs the telnet door (host/door) on one end of a socket pair, its machine in emulated time,
// with a watcher's keys booked on it: a space 4.5 s in (the tune ends), Esc STARS_SECONDS
// (default 7.5) later (the credits). A process of its own reads the other end. Every frame,
// byte and write is the real call's; only the sleeps are gone, so the CPU time is what a
// caller costs above waiting. Prints, for each run, the CPU time of the tune, the stars, the
// credits and the whole call (the process's, every thread), and the bytes the caller got; the
// last line is the median of each over the runs (5 by default).
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "host/door/door.h"
#include "platform/key_event.h"
#include "platform/machine.h"

namespace {

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Figures {
  double tune = 0, stars = 0, credits = 0, call = 0;
  double bytes = 0;
};

Figures OneCall(int64_t stars_us) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    std::perror("socketpair");
    std::exit(1);
  }
  // The door serves its standard input, as a telnet service does.
  const int saved_in = dup(STDIN_FILENO);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  // The caller, a process of its own so that its reads are not counted; it hands back the
  // count of bytes it got.
  int counted[2];
  if (pipe(counted) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const pid_t caller = fork();
  if (caller == 0) {
    close(STDIN_FILENO);
    close(counted[0]);
    uint64_t bytes = 0;
    char buffer[65536];
    for (ssize_t n; (n = read(ends[1], buffer, sizeof buffer)) > 0;) {
      bytes += static_cast<uint64_t>(n);
    }
    [[maybe_unused]] const ssize_t n = write(counted[1], &bytes, sizeof bytes);
    _exit(0);
  }
  close(counted[1]);
  close(ends[1]);

  constexpr int64_t kSpaceUs = 4'500'000;
  const int64_t esc_us = kSpaceUs + stars_us;
  Figures f;
  const double start = CpuSeconds();
  double at_space = start, at_esc = start;
  std::ostringstream said;
  osb::DoorOptions options;
  options.telnet = true;
  options.charset = osb::Charset::kCp437;  // what a caller who answers nothing gets
  options.minutes = 60;
  options.pacing = osb::Pacing::kEmulated;
  options.observer.err = &said;
  options.observer.on_machine = [&](osb::Machine& machine) {
    machine.ScheduleKey(kSpaceUs, osb::CharacterKey(' '));
    machine.At(kSpaceUs, [&at_space] { at_space = CpuSeconds(); });
    machine.ScheduleKey(esc_us, osb::EscKey());
    machine.At(esc_us, [&at_esc] { at_esc = CpuSeconds(); });
  };
  const int code = osb::RunDoor(options);
  const double end = CpuSeconds();
  dup2(saved_in, STDIN_FILENO);
  close(saved_in);
  uint64_t bytes = 0;
  if (read(counted[0], &bytes, sizeof bytes) != sizeof bytes) bytes = 0;
  close(counted[0]);
  waitpid(caller, nullptr, 0);
  if (code != 0) {
    std::fprintf(stderr, "call_work: the call ended with %d: %s", code, said.str().c_str());
    std::exit(1);
  }
  f.tune = at_space - start;
  f.stars = at_esc - at_space;
  f.credits = end - at_esc;
  f.call = end - start;
  f.bytes = static_cast<double>(bytes);
  return f;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const double stars_seconds = argc > 1 ? std::atof(argv[1]) : 7.5;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (stars_seconds <= 0 || runs <= 0) {
    std::fprintf(stderr, "usage: call_work [STARS_SECONDS [RUNS]]\n");
    return 2;
  }
  std::vector<Figures> all;
  for (int i = 0; i < runs; ++i) {
    all.push_back(OneCall(static_cast<int64_t>(stars_seconds * 1e6)));
    const Figures& f = all.back();
    std::printf("run %d: tune %.2f ms, stars %.2f ms, credits %.2f ms, call %.2f ms, %.0f bytes\n",
                i + 1, f.tune * 1e3, f.stars * 1e3, f.credits * 1e3, f.call * 1e3, f.bytes);
  }
  auto med = [&](double Figures::*field) {
    std::vector<double> v;
    for (const Figures& f : all) v.push_back(f.*field);
    return Median(v);
  };
  std::printf("median: tune %.2f ms, stars %.2f ms, credits %.2f ms, call %.2f ms, %.0f bytes\n",
              med(&Figures::tune) * 1e3, med(&Figures::stars) * 1e3, med(&Figures::credits) * 1e3,
              med(&Figures::call) * 1e3, med(&Figures::bytes));
  return 0;
}
