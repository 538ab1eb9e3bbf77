// The door as a board runs it, on a drop file that names its end of a loopback socket pair,
// while the test is the caller at the other end: a telnet client (one that agrees to what the
// door asks, one that refuses it all, one that never reads) and a terminal, libvterm, on which
// the door's CP437 bytes are shown as a BBS caller's terminal shows them. The screens it must
// show come from the emulated PC itself.
//
// The cases run the door in this process in emulated time: the caller acts at emulated times,
// from the show's own thread, and the show waits there until the caller has seen what it must.
// One end-to-end case runs the built program in real time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/door/door.h"
#include "host/run/final_screen.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "program.h"
#include "scenes/layouts.h"
#include "scenes/logo_panel.h"
#include "show/closing_credits.h"
#include "telnet_bytes.h"
#include "test_files.h"

namespace osb {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// The telnet options only the door's run asks for (telnet_bytes.h has the rest).
constexpr uint8_t ECHO = 1, SGA = 3;
constexpr auto kPatience = std::chrono::seconds(30);  // for a failing test only

// ------------------------------------------------------------------ the screens to expect

struct Print {
  int row, column;
  std::string text;  // CP437
};

// What `draw` prints on a fresh machine in `mode`.
std::vector<Print> PrintsOf(ScreenMode mode, const std::function<void(Machine&)>& draw) {
  Machine m;
  std::vector<Print> prints;
  m.SetMode(mode);
  m.ClearScreen();
  m.OnPrint([&](int row, int column, int, std::string_view text) {
    prints.push_back({row, column, std::string(text)});
  });
  draw(m);
  return prints;
}

// ------------------------------------------------------------------ the caller

enum class Client { kAgreeing, kRefusing };

class Caller {
 public:
  // A terminal of `rows` x `columns`, which the agreeing client reports.
  Caller(int fd, Client client, int rows = 25, int columns = 80)
      : fd_(fd), client_(client), rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Caller() {
    vterm_free(vt_);
    if (fd_ >= 0) close(fd_);
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // Reads and shows what comes until `done` holds (true) or the connection closes or the
  // patience runs out (false, unless `done` holds by then).
  bool WaitFor(const std::function<bool()>& done) {
    const auto give_up = SteadyClock::now() + kPatience;
    while (!done()) {
      if (closed_ || SteadyClock::now() > give_up) return false;
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 100);
      Read();
    }
    return true;
  }
  // Reads whatever is there now.
  void Read() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        Take(std::string_view(buffer, static_cast<size_t>(n)));
        continue;
      }
      if (n == 0) {
        // The door's end of file: a telnet client closes its own end then.
        shutdown(fd_, SHUT_WR);
        closed_ = true;
      } else if (errno != EAGAIN && errno != EINTR) {
        error_ = errno;
        closed_ = true;
      }
      return;
    }
  }
  void Send(std::string_view bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void SetOption(int name, const void* value, socklen_t size) {
    ASSERT_EQ(setsockopt(fd_, SOL_SOCKET, name, value, size), 0);
  }
  void HangUp() {
    close(fd_);
    fd_ = -1;
  }

  int fd() const { return fd_; }
  bool closed() const { return closed_; }
  // Why the line closed: 0 for the door's end of file, else the error (ECONNRESET: a reset).
  int error() const { return error_; }
  // The data bytes the door sent (telnet commands taken out), as sent.
  const std::string& received() const { return received_; }
  // The commands the door sent: verb and option.
  bool Got(uint8_t verb, uint8_t option) const { return commands_.count({verb, option}) > 0; }

  // The character shown at a cell (1-based), as Unicode.
  char32_t At(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  }
  // The share of the printed characters of `prints` that the screen shows where they were
  // printed (blanks not counted), the emulated screen's top left cell at `origin`.
  double Shows(const std::vector<Print>& prints, std::pair<int, int> origin = {1, 1}) const {
    int printed = 0, shown = 0;
    for (const Print& p : prints) {
      for (size_t i = 0; i < p.text.size(); ++i) {
        const auto code = static_cast<uint8_t>(p.text[i]);
        if (code == ' ') continue;
        ++printed;
        shown += At(origin.first + p.row - 1, origin.second + p.column - 1 + static_cast<int>(i)) ==
                 Cp437ToUnicode(code);
      }
    }
    return printed == 0 ? 0 : static_cast<double>(shown) / printed;
  }
  bool RowHas(int row, std::string_view ascii) const {
    std::string text;
    for (int c = 1; c <= columns_; ++c) {
      const char32_t ch = At(row, c);
      text.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    }
    return text.find(ascii) != std::string::npos;
  }
  std::string Screen() const {
    std::string all;
    for (int r = 1; r <= rows_; ++r) {
      for (int c = 1; c <= columns_; ++c) {
        const char32_t ch = At(r, c);
        all.push_back(ch < 0x80 ? static_cast<char>(ch) : '#');
      }
      all.push_back('\n');
    }
    return all;
  }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };

  // A client's answer; the door may have gone by then (a show in emulated time is over fast).
  void Reply(std::string_view bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  void Answer(uint8_t verb, uint8_t option) {
    const bool agree = client_ == Client::kAgreeing;
    if (verb == WILL) Reply(Bytes({IAC, agree ? DO : DONT, option}));
    if (verb == DO && option == NAWS && agree) {
      Reply(Bytes({IAC, WILL, NAWS, IAC, SB, NAWS, 0, columns_, 0, rows_, IAC, SE}));
    } else if (verb == DO) {
      Reply(Bytes({IAC, WONT, option}));
    }
  }

  // Telnet as a client reads it, then the data, CP437, shown as Unicode.
  void Take(std::string_view bytes) {
    std::string shown;
    for (const char ch : bytes) {
      const auto b = static_cast<uint8_t>(ch);
      switch (state_) {
        case State::kData:
          if (b == IAC) {
            state_ = State::kIac;
          } else {
            received_.push_back(ch);
            shown += b < 0x80 ? std::string(1, ch) : Cp437ToUtf8(std::string_view(&ch, 1));
          }
          break;
        case State::kIac:
          if (b == IAC) {
            received_.push_back(ch);
            shown += Cp437ToUtf8("\xFF");
            state_ = State::kData;
          } else if (b >= WILL) {
            verb_ = b;
            state_ = State::kOption;
          } else {
            state_ = b == SB ? State::kSub : State::kData;
          }
          break;
        case State::kOption:
          if (commands_.insert({verb_, b}).second) Answer(verb_, b);
          state_ = State::kData;
          break;
        case State::kSub:
          if (b == IAC) state_ = State::kSubIac;
          break;
        case State::kSubIac:
          state_ = b == SE ? State::kData : State::kSub;
          break;
      }
    }
    vterm_input_write(vt_, shown.data(), shown.size());
  }

  int fd_;
  Client client_;
  int rows_, columns_;
  VTerm* vt_;
  VTermScreen* screen_;
  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::set<std::pair<uint8_t, uint8_t>> commands_;
  std::string received_;
  bool closed_ = false;
  int error_ = 0;
};

// The caller reading on a thread of its own (with every signal blocked, so that the door in
// this process takes them), while the show's thread waits for what it must have seen.
class LiveCaller {
 public:
  LiveCaller(int fd, Client client, int rows = 25, int columns = 80)
      : caller_(fd, client, rows, columns), stop_(eventfd(0, EFD_CLOEXEC)) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pump_ = std::thread([this] { Pump(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~LiveCaller() {
    StopReading();
    close(stop_);
  }
  // The caller stops reading: its line is its own again (a line closed while the reader waits
  // on it would stay open until the wait ends).
  void StopReading() {
    if (!pump_.joinable()) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stop_, &one, sizeof one);
    pump_.join();
  }

  // Until `done` holds of what the caller has (true), or the line closes or the patience runs
  // out (false, unless `done` holds by then).
  bool WaitFor(const std::function<bool(const Caller&)>& done) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return done(caller_) || caller_.closed(); });
    return done(caller_);
  }
  // Until the door has closed the line: what the caller has, then.
  const Caller& AtTheEnd() {
    EXPECT_TRUE(WaitFor([](const Caller& c) { return c.closed(); }));
    return caller_;
  }
  void Act(const std::function<void(Caller&)>& act) {
    std::lock_guard lock(mutex_);
    act(caller_);
  }

 private:
  void Pump() {
    for (;;) {
      pollfd fds[2] = {{caller_.fd(), POLLIN, 0}, {stop_, POLLIN, 0}};
      poll(fds, 2, -1);
      if (fds[1].revents & POLLIN) return;
      std::lock_guard lock(mutex_);
      caller_.Read();
      changed_.notify_all();
      if (caller_.closed()) return;
    }
  }

  Caller caller_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const int stop_;
  std::thread pump_;
};

// ------------------------------------------------------------------ the door

std::string DropFileText(int type, int handle, int baud, int minutes, int emulation) {
  std::string s;
  for (const std::string& line :
       {std::to_string(type), std::to_string(handle), std::to_string(baud),
        std::string("Orbital Starforge Beacon 1.0"), std::string("7"), std::string("Ada Lovelace"),
        std::string("ada"), std::string("100"), std::to_string(minutes), std::to_string(emulation),
        std::string("1")}) {
    s += line + "\r\n";
  }
  return s;
}

constexpr int64_t kSecond = kMicrosPerSecond;
constexpr const char* kAda = "node=1 user=\"Ada Lovelace\" alias=\"ada\"";

// `err` holds `said` lines, then the call's log line: ended `how`, from `who`.
void ExpectLogged(const std::string& err, const std::string& who, const std::string& how,
                  int said = 0) {
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), said + 1) << err;
  const size_t last = err.rfind('\n', err.size() - 2);
  const std::string line = err.substr(last == std::string::npos ? 0 : last + 1);
  EXPECT_TRUE(line.starts_with("osb-advert: end=2")) << line;
  EXPECT_NE(line.find(" bytes="), std::string::npos) << line;
  // A call whose show started says the caller's character set after how it ended: CP437 here.
  std::string fields = line;
  const std::string charset = " charset=cp437";
  if (const size_t at = fields.find(charset); at != std::string::npos)
    fields.erase(at, charset.size());
  if (how == "credits") {
    EXPECT_LT(fields.size(), line.size()) << line;
  }
  EXPECT_NE(fields.find(" ended=" + how + " " + who + "\n"), std::string::npos) << line;
}

// The line between the door and its caller: a socket pair, or a TCP connection on the loopback
// interface; the door's end without CLOEXEC, so that a door program inherits it.
class DoorLine : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    caller_fd_ = pair[0];
    door_fd_ = pair[1];
    fcntl(caller_fd_, F_SETFD, FD_CLOEXEC);
  }
  void TearDown() override {
    if (door_fd_ >= 0) close(door_fd_);
    if (caller_fd_ >= 0) close(caller_fd_);
    door_fd_ = caller_fd_ = -1;
  }
  // `caller_receive_buffer`: SO_RCVBUF for the caller's end, set before it connects (0: the
  // system's).
  void UseTcp(int caller_receive_buffer = 0) {
    TearDown();
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    caller_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (caller_receive_buffer > 0) {
      setsockopt(caller_fd_, SOL_SOCKET, SO_RCVBUF, &caller_receive_buffer,
                 sizeof caller_receive_buffer);
    }
    ASSERT_EQ(connect(caller_fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    door_fd_ = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(door_fd_, 0);
  }
  // The caller's side of a TCP line, as the door names it.
  std::string CallerPeer() const {
    sockaddr_in mine{};
    socklen_t size = sizeof mine;
    getsockname(caller_fd_, reinterpret_cast<sockaddr*>(&mine), &size);
    return "peer=127.0.0.1 port=" + std::to_string(ntohs(mine.sin_port));
  }
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  // Hands the caller's end to a caller.
  int TakeCallerFd() {
    const int fd = caller_fd_;
    caller_fd_ = -1;
    return fd;
  }

  TempDir temp_{"osb_door_test"};
  const fs::path root_ = temp_.path();
  int caller_fd_ = -1;
  int door_fd_ = -1;
};

// The door in this process, in emulated time.
class DoorRun : public DoorLine {
 protected:
  // Runs the door on `drop_text` (nullopt: no drop file there); `on_machine` books what the
  // caller does on emulated time, `adjust` sets more options. Its exit code.
  int RunDoorOn(const std::optional<std::string>& drop_text,
                std::function<void(Machine&)> on_machine = nullptr,
                const std::function<void(DoorOptions&)>& adjust = nullptr) {
    std::error_code ignored;
    fs::remove(Path("door32.sys"), ignored);
    if (drop_text) std::ofstream(Path("door32.sys"), std::ios::binary) << *drop_text;
    DoorOptions options;
    options.drop_file = Path("door32.sys");
    options.observer.err = &err_;
    options.pacing = Pacing::kEmulated;
    options.observer.on_machine = std::move(on_machine);
    if (adjust) adjust(options);
    const int code = RunDoor(options);
    // The door is done with the line: the caller reads its end of file after the last bytes.
    // The board's end stays open until the test ends, as a board's does: a TCP socket closed
    // on bytes it did not read (a client's late answers, in a show this fast) would reset the
    // line, and the caller would lose what it had not read yet.
    shutdown(door_fd_, SHUT_WR);
    return code;
  }

  // Holds the show, after the caller has done something that ends the door, until the door
  // has asked it to quit.
  static void UntilTheDoorQuits(const Machine& m) {
    const auto give_up = SteadyClock::now() + kPatience;
    while (!m.quit_requested() && SteadyClock::now() < give_up) poll(nullptr, 0, 1);
    EXPECT_TRUE(m.quit_requested());
  }

  std::ostringstream err_;
};

// The built program as a board starts it, in real time.
class DoorProgram : public DoorLine {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) close(pidfd_);
    pid_ = pidfd_ = -1;
    DoorLine::TearDown();
  }

  // Writes the drop file and starts the door on it. `on_std`: the door's end of the pair is
  // also its standard input and output (a local connection).
  void Start(const std::optional<std::string>& drop_text, std::vector<std::string> extra = {},
             bool on_std = false) {
    std::error_code ignored;
    fs::remove(Path("door32.sys"), ignored);
    if (drop_text) std::ofstream(Path("door32.sys"), std::ios::binary) << *drop_text;
    std::vector<std::string> args = {"--door", Path("door32.sys")};
    args.insert(args.end(), extra.begin(), extra.end());
    Launch(args, on_std);
  }

  // Starts the program with `args`; standard error goes to a file.
  void Launch(const std::vector<std::string>& args, bool on_std) {
    ChildStreams streams;
    if (on_std) {
      streams.Copy(door_fd_, 0).Copy(door_fd_, 1);
    } else {
      streams.Open(0, "/dev/null", O_RDONLY).Open(1, Path("stdout"));
    }
    streams.Open(2, Path("stderr"));
    pid_ = SpawnProgram(args, streams);
    ASSERT_GT(pid_, 0);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    ASSERT_GE(pidfd_, 0);
    close(door_fd_);  // the caller's end alone is ours: the door's is the program's alone
    door_fd_ = -1;
  }

  // The door's exit code once it has ended within `patience`; nullopt if it has not.
  std::optional<int> Exit(SteadyClock::duration patience = kPatience) {
    pollfd p{pidfd_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(patience).count()));
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Stderr() const { return ReadText(Path("stderr")); }
  void ExpectLogged(const std::string& who, const std::string& how, int said = 0) const {
    osb::ExpectLogged(Stderr(), who, how, said);
  }

  pid_t pid_ = -1;
  int pidfd_ = -1;
};

const std::vector<Print>& Layout1() {
  static const auto prints = PrintsOf(ScreenMode::kEga640x350x16, DrawLayout1);
  return prints;
}
const std::vector<Print>& Layout3() {
  static const auto prints =
      PrintsOf(ScreenMode::kVga640x480x2, [](Machine& m) { DrawLayout3(m); });
  return prints;
}
const std::vector<Print>& LogoPanel() {
  static const auto prints =
      PrintsOf(ScreenMode::kVga640x480x2, [](Machine& m) { DrawLogoPanel(m); });
  return prints;
}

bool ShowsFinalScreen(const Caller& caller) {
  for (int row = 1; row <= kFinalScreenRows; ++row) {
    if (caller.RowHas(row, kFinalCreditLine)) return true;
  }
  return false;
}

// A telnet caller: the negotiation, layout 1, a key given as IAC IAC among commands whose bytes
// must not reach the show as keys (if they did, they would cut layout 3 short), the logo and
// stars beside layout 3, Esc, the final screen, exit 0. A client that agrees to character mode
// and tells its window, larger than the PC's screen, gets the screens centred in it, the VGA
// ones whole; one that refuses everything gets them at 80x25, the VGA ones cut to 25 rows.
TEST_F(DoorRun, ATelnetCallerSeesTheShowAndEndsItWithKeys) {
  struct Case {
    Client client;
    int rows, columns;
    std::pair<int, int> ega_origin, vga_origin;  // where the screens' top left cells land
  };
  for (const Case& c : {Case{Client::kAgreeing, 31, 100, {4, 11}, {1, 11}},
                        Case{Client::kRefusing, 25, 80, {1, 1}, {1, 1}}}) {
    SCOPED_TRACE(c.client == Client::kAgreeing ? "agreeing" : "refusing");
    TearDown();
    SetUp();
    err_.str("");
    LiveCaller live(TakeCallerFd(), c.client, c.rows, c.columns);
    const int code = RunDoorOn(DropFileText(2, door_fd_, 0, 60, 1), [&](Machine& m) {
      m.At(2 * kSecond, [&] {
        EXPECT_TRUE(live.WaitFor(
            [&](const Caller& caller) { return caller.Shows(Layout1(), c.ega_origin) == 1.0; }));
        live.Act([](Caller& caller) {
          EXPECT_TRUE(caller.Got(WILL, ECHO));
          EXPECT_TRUE(caller.Got(WILL, SGA));
          EXPECT_TRUE(caller.Got(DO, NAWS));
          caller.Send(Bytes({IAC, DO, TTYPE, IAC, NOP, IAC, SB, TTYPE, 0, 'x', 't', 'e', 'r', 'm',
                             IAC, SE, IAC, IAC}));
        });
      });
      m.At(20 * kSecond, [&] {
        EXPECT_TRUE(live.WaitFor([&](const Caller& caller) {
          return caller.Shows(Layout3(), c.vga_origin) == 1.0 &&
                 caller.Shows(LogoPanel(), c.vga_origin) > 0.5 && caller.Got(WONT, TTYPE);
        }));
        live.Act([](Caller& caller) { caller.Send("\x1b"); });
      });
    });
    EXPECT_EQ(code, 0);
    const Caller& caller = live.AtTheEnd();
    EXPECT_TRUE(ShowsFinalScreen(caller)) << caller.Screen();
    ExpectLogged(err_.str(), kAda, "credits");
  }
}

// A client that refuses every option is served all the same; when the caller's minutes are
// gone the show goes to its credits by itself: none left in the drop file, none given by
// --minutes over the drop file's hour, or none to a telnet caller. inetd hands the telnet
// service its connection as standard error too: the caller reads nothing but the show there,
// and the call's line goes to the log file alone.
TEST_F(DoorRun, WhenTheCallersTimeIsGoneTheShowEndsWithItsCredits) {
  enum class Run { kDropFile, kCapped, kTelnet, kInetd };
  for (const Run run : {Run::kDropFile, Run::kCapped, Run::kTelnet, Run::kInetd}) {
    SCOPED_TRACE(static_cast<int>(run));
    TearDown();
    SetUp();
    UseTcp();
    err_.str("");
    const std::string peer = CallerPeer();
    const std::string log = Path("calls.log");
    std::filesystem::remove(log);
    const bool telnet = run == Run::kTelnet || run == Run::kInetd;
    // The telnet service's connection is its standard input (and, from inetd, its standard
    // error), here for the door's run only.
    const int saved_in = dup(STDIN_FILENO), saved_err = dup(STDERR_FILENO);
    if (telnet) dup2(door_fd_, STDIN_FILENO);
    if (run == Run::kInetd) dup2(door_fd_, STDERR_FILENO);
    LiveCaller live(TakeCallerFd(), Client::kRefusing);
    const int code = RunDoorOn(DropFileText(2, door_fd_, 0, run == Run::kDropFile ? 0 : 60, 1),
                               nullptr, [&](DoorOptions& o) {
                                 o.log_file = log;
                                 o.telnet = telnet;
                                 if (run != Run::kDropFile) o.minutes = 0;
                                 if (run == Run::kInetd) o.observer.err = nullptr;
                               });
    dup2(saved_in, STDIN_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_in);
    close(saved_err);
    EXPECT_EQ(code, 0);
    const Caller& caller = live.AtTheEnd();
    EXPECT_TRUE(ShowsFinalScreen(caller)) << caller.Screen();
    EXPECT_EQ(caller.received().find("osb-advert"), std::string::npos);
    const std::string who = telnet ? peer : kAda;
    const std::string logged = ReadText(log);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    EXPECT_TRUE(logged.ends_with(" ended=time-limit charset=cp437 " + who + "\n")) << logged;
    EXPECT_EQ(err_.str(), run == Run::kInetd ? "" : "osb-advert: " + logged);
  }
}

// A caller who hangs up mid-show, however the line goes down, ends the door at once, quietly,
// with exit 0; on a slow line too.
TEST_F(DoorRun, ACallerWhoHangsUpEndsTheDoor) {
  enum class HangUp { kClose, kReset, kSighup };
  for (const HangUp how : {HangUp::kClose, HangUp::kReset, HangUp::kSighup}) {
    SCOPED_TRACE(static_cast<int>(how));
    TearDown();
    SetUp();
    err_.str("");
    if (how == HangUp::kReset) UseTcp();
    LiveCaller live(TakeCallerFd(), Client::kRefusing);
    const int code = RunDoorOn(DropFileText(2, door_fd_, 28'800, 60, 1), [&](Machine& m) {
      m.At(2 * kSecond, [&] {
        EXPECT_TRUE(
            live.WaitFor([](const Caller& caller) { return caller.Shows(Layout1()) == 1.0; }));
        live.StopReading();
        live.Act([&](Caller& caller) {
          switch (how) {
            case HangUp::kClose:  // the door reads end of file, and its writes fail with EPIPE
              caller.HangUp();
              break;
            case HangUp::kReset: {  // a TCP reset: ECONNRESET
              const linger abort{1, 0};
              caller.SetOption(SO_LINGER, &abort, sizeof abort);
              caller.Send("x");
              caller.HangUp();
              break;
            }
            case HangUp::kSighup:
              kill(getpid(), SIGHUP);
              break;
          }
        });
        UntilTheDoorQuits(m);
      });
    });
    EXPECT_EQ(code, 0);
    ExpectLogged(err_.str(), kAda, "hang-up");
  }
}

// A door's time is at most five minutes unless --minutes says otherwise, a caller with 42 left
// on the board too, and --minutes may be a fraction: the credits come when it runs out.
TEST_F(DoorRun, ADoorsTimeIsAtMostFiveMinutesOrWhatMinutesSays) {
  struct Case {
    std::optional<double> minutes;
    int64_t limit_us;
  };
  for (const Case& c : {Case{std::nullopt, 300 * kSecond}, Case{0.5, 30 * kSecond}}) {
    SCOPED_TRACE(c.minutes ? std::to_string(*c.minutes) : "unset");
    TearDown();
    SetUp();
    err_.str("");
    LiveCaller live(TakeCallerFd(), Client::kRefusing);
    int64_t credits_at = -1;
    const int code = RunDoorOn(
        DropFileText(2, door_fd_, 0, 42, 1),
        [&](Machine& m) {
          m.OnPrint([&](int, int, int, std::string_view text) {
            if (credits_at < 0 && text.find(kFinalCreditLine) != std::string_view::npos) {
              credits_at = m.Now();
            }
          });
          m.At(c.limit_us + 60 * kSecond, [&m] { m.RequestQuit(); });  // a limit that did nothing
        },
        [&](DoorOptions& o) { o.minutes = c.minutes; });
    EXPECT_EQ(code, 0);
    live.AtTheEnd();
    EXPECT_GT(credits_at, c.limit_us);
    EXPECT_LT(credits_at, c.limit_us + 30 * kSecond);
    ExpectLogged(err_.str(), kAda, "time-limit");
  }
}

// A door stopped by a signal (systemctl stop, RuntimeMaxSec=, a sysop's kill) ends with 128 +
// its number and leaves its line, naming it.
TEST_F(DoorProgram, AStopBySignalIsLoggedByItsName) {
  for (const int sig : {SIGTERM, SIGINT, SIGUSR1}) {
    SCOPED_TRACE(sig);
    TearDown();
    SetUp();
    Start(DropFileText(2, door_fd_, 0, 60, 1));
    Caller caller(TakeCallerFd(), Client::kRefusing);
    ASSERT_TRUE(caller.WaitFor([&] { return caller.Shows(Layout1()) == 1.0; })) << caller.Screen();
    kill(pid_, sig);
    EXPECT_EQ(Exit(), 128 + sig);
    ExpectLogged(kAda, std::string("stopped-by-SIG") + sigabbrev_np(sig));
  }
}

// A telnet caller who connects and closes at once (every port scan) is a hang-up, exit 0, not
// a refusal that the service manager would count as a failed instance.
TEST_F(DoorProgram, ATelnetCallerGoneBeforeTheShowIsAHangUp) {
  UseTcp();
  const std::string peer = CallerPeer();
  close(caller_fd_);
  caller_fd_ = -1;
  Launch({"--telnet"}, /*on_std=*/true);
  EXPECT_EQ(Exit(), 0);
  ExpectLogged(peer, "hang-up");
}

// A door killed outright leaves the board's socket as it was: blocking. The board shares the
// socket's file description with the door, so its flags are never the door's to change.
TEST_F(DoorProgram, AKilledDoorLeavesTheBoardsSocketBlocking) {
  const int board = dup(door_fd_);
  ASSERT_GE(board, 0);
  Start(DropFileText(2, door_fd_, 0, 60, 1));
  Caller caller(TakeCallerFd(), Client::kRefusing);
  ASSERT_TRUE(caller.WaitFor([&] { return caller.Shows(Layout1()) == 1.0; })) << caller.Screen();
  kill(pid_, SIGKILL);
  EXPECT_EQ(Exit(), 128 + SIGKILL);
  EXPECT_EQ(fcntl(board, F_GETFL) & O_NONBLOCK, 0);
  close(board);
}

// A caller who never reads fills the connection; the show goes on all the same: its keys
// take it to the end of the credits and the door exits 0.
TEST_F(DoorRun, ACallerWhoNeverReadsDoesNotStallTheShow) {
  const int small = 4096;
  setsockopt(door_fd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(caller_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const int fd = caller_fd_;
  const int code = RunDoorOn(DropFileText(2, door_fd_, 0, 60, 1), [fd](Machine& m) {
    // A key that ends the tune, then Esc, which the trap takes once it is armed.
    m.At(kSecond, [fd] { ASSERT_EQ(send(fd, " ", 1, MSG_NOSIGNAL), 1); });
    m.At(20 * kSecond, [fd] { ASSERT_EQ(send(fd, "\x1b", 1, MSG_NOSIGNAL), 1); });
  });
  EXPECT_EQ(code, 0);
  ExpectLogged(err_.str(), kAda, "credits");
}

// Drop files the door cannot serve: one line on standard error, exit 2, not a byte to the
// caller, and the call's line. A connection that is not what the drop file's type says is one
// of them: type 2 wants a connected stream socket, type 0 a terminal, pipes or a socket. An
// ASCII caller gets one plain line and exit 0.
TEST_F(DoorProgram, DropFilesItCannotServeAreRefusedInOneLine) {
  std::vector<int> opened;  // descriptors the door inherits, closed at the end
  auto keep = [&](int fd) {
    EXPECT_GE(fd, 0);
    opened.push_back(fd);
    return fd;
  };
  auto socket_of = [&](int type, bool listening) {
    const int fd = keep(socket(AF_INET, type, 0));
    if (listening) {
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
      listen(fd, 1);
    }
    return fd;
  };
  auto telnet_on = [](int fd) { return DropFileText(2, fd, 0, 60, 1); };
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(int fd)> drop;  // nullopt: no file there
    int code;
    const char* says;  // in the line on standard error; nullptr: nothing there
    std::string caller_gets;
    bool on_std = false;
    const char* how = "refused";
  };
  const Case cases[] = {
      {"missing", [](int) { return std::nullopt; }, 2, "No such file", ""},
      {"short", [](int fd) { return DropFileText(2, fd, 0, 60, 1).substr(0, 12); }, 2, "lines", ""},
      {"serial", [](int fd) { return DropFileText(1, fd, 0, 60, 1); }, 2, "serial", ""},
      {"descriptor not open", [](int) { return DropFileText(2, 977, 0, 60, 1); }, 2, "977", ""},
      {"a regular file",
       [&](int) {
         std::ofstream(Path("log.txt")) << "the board's own log";
         return telnet_on(keep(open(Path("log.txt").c_str(), O_RDWR)));
       },
       2, "it is a regular file, not a socket", ""},
      {"a folder", [&](int) { return telnet_on(keep(open(root_.c_str(), O_RDONLY))); }, 2,
       "a folder, not a socket", ""},
      {"a pipe's read end",
       [&](int) {
         int p[2];
         EXPECT_EQ(pipe(p), 0);
         keep(p[1]);
         return telnet_on(keep(p[0]));
       },
       2, "a pipe, not a socket", ""},
      {"/dev/null", [&](int) { return telnet_on(keep(open("/dev/null", O_RDWR))); }, 2,
       "a device, not a socket", ""},
      {"an eventfd", [&](int) { return telnet_on(keep(eventfd(0, 0))); }, 2, "not a socket", ""},
      {"a listening socket", [&](int) { return telnet_on(socket_of(SOCK_STREAM, true)); }, 2,
       "a listening socket", ""},
      {"an unconnected socket", [&](int) { return telnet_on(socket_of(SOCK_STREAM, false)); }, 2,
       "not connected", ""},
      {"a UDP socket", [&](int) { return telnet_on(socket_of(SOCK_DGRAM, false)); }, 2,
       "not a stream socket", ""},
      // A port scan: a hang-up like any other, quiet, exit 0.
      {"a socket whose caller is gone",
       [&](int) {
         int pair[2];
         EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
         close(pair[1]);
         return telnet_on(keep(pair[0]));
       },
       0, nullptr, "", false, "hang-up"},
      {"local, on /dev/null and a file", [](int) { return DropFileText(0, 0, 0, 60, 1); }, 2,
       "standard input is a device, not a terminal or a pipe", ""},
      {"ASCII caller", [](int fd) { return DropFileText(2, fd, 0, 60, 0); }, 0, nullptr,
       kNeedsAnsiLine},
      {"ASCII caller on standard output", [](int) { return DropFileText(0, 0, 0, 60, 0); }, 0,
       nullptr, kNeedsAnsiLine, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Start(c.drop(door_fd_), {}, c.on_std);
    EXPECT_EQ(Exit(), c.code);
    const std::string err = Stderr();
    if (c.says) {
      EXPECT_EQ(err.rfind("osb-advert: ", 0), 0u) << err;
      EXPECT_NE(err.substr(0, err.find('\n')).find(c.says), std::string::npos) << err;
    }
    const bool parsed = c.name != std::string("missing") && c.name != std::string("short");
    ExpectLogged(parsed ? kAda : "caller=unknown", c.how, c.says ? 1 : 0);
    Caller caller(TakeCallerFd(), Client::kRefusing);
    EXPECT_FALSE(caller.WaitFor([] { return false; }));  // to the end of the connection
    EXPECT_TRUE(caller.closed());
    EXPECT_EQ(caller.received(), c.caller_gets);
    if (fs::exists(Path("log.txt"))) {
      EXPECT_EQ(ReadText(Path("log.txt")), "the board's own log");
    }
    for (int fd : opened) close(fd);
    opened.clear();
  }
}

// ------------------------------------------------------------------ end to end

// The built program as a board starts it, in real time, on an inherited TCP socket: a client
// that agrees to character mode and tells its window sees layout 1 centred in it; the board
// hanging up the line (SIGHUP) ends the door at once with exit 0, nothing said.
TEST_F(DoorProgram, TheProgramServesATelnetCallerInRealTime) {
  UseTcp();
  Start(DropFileText(2, door_fd_, 0, 60, 1));
  {
    LiveCaller live(TakeCallerFd(), Client::kAgreeing, 31, 100);
    EXPECT_TRUE(live.WaitFor([](const Caller& caller) {
      return caller.Got(WILL, ECHO) && caller.Shows(Layout1(), {4, 11}) == 1.0;
    }));
    kill(pid_, SIGHUP);
    EXPECT_EQ(Exit(), 0);
    live.AtTheEnd();
  }
  ExpectLogged(kAda, "hang-up");
}

// The telnet service as inetd or systemd starts it, the only holder of the caller's connection
// (its standard input and output), in real time, the caller's time none: straight to the
// credits. A caller who types during the credits, more than the service reads by their end,
// still gets the whole final screen and then the end of file, not a reset: one who reads on
// and closes when the service has; one who stops reading, so that the last screen is still on
// its way when the show ends, and reads again only once the service has exited.
class TelnetService : public DoorProgram {
 protected:
  void CallerTypesDuringTheCredits(bool reads_on) {
    // One who stops reading has a small window, and the service's kernel takes the whole last
    // screen at once: it waits there, on its way.
    UseTcp(reads_on ? 0 : 1);
    const int large = 1 << 20;
    setsockopt(door_fd_, SOL_SOCKET, SO_SNDBUF, &large, sizeof large);
    const std::string peer = CallerPeer();
    Launch({"--telnet", "--minutes", "0"}, /*on_std=*/true);
    Caller caller(TakeCallerFd(), Client::kAgreeing);
    ASSERT_TRUE(caller.WaitFor([&] { return caller.RowHas(21, "Coded"); })) << caller.Screen();
    caller.Send(std::string(64 * 1024, 'x'));
    if (reads_on) {
      EXPECT_TRUE(caller.WaitFor([&] { return caller.closed(); }));
      EXPECT_EQ(Exit(), 0);
    } else {
      EXPECT_EQ(Exit(), 0);
      EXPECT_TRUE(caller.WaitFor([&] { return caller.closed(); }));
    }
    EXPECT_TRUE(ShowsFinalScreen(caller)) << caller.Screen();
    EXPECT_EQ(caller.error(), 0) << std::strerror(caller.error());
    ExpectLogged(peer, "time-limit");
  }
};

TEST_F(TelnetService, ACallerWhoTypesDuringTheCreditsGetsTheWholeFinalScreen) {
  CallerTypesDuringTheCredits(/*reads_on=*/true);
}

TEST_F(TelnetService, ACallerWhoStopsReadingAsItTypesGetsTheWholeFinalScreenAfter) {
  CallerTypesDuringTheCredits(/*reads_on=*/false);
}

}  // namespace
}  // namespace osb
