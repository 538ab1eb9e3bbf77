// The terminal host read by a real terminal emulator (libvterm): the byte stream of a show run
// in emulated time builds, cell by cell, the screen the emulated display shows.
#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/run/ansi_colour.h"
#include "host/run/final_screen.h"
#include "host/run/show_outcome.h"
#include "host/terminal/cell_feed.h"
#include "host/terminal/cell_picture.h"
#include "host/terminal/layout.h"
#include "host/terminal/screen_encoder.h"
#include "manual_clock.h"
#include "platform/cp437.h"
#include "platform/machine.h"

namespace osb {
namespace {

constexpr int64_t kSecond = 1'000'000;

// A terminal emulator whose 16 ANSI colours are the PC's palette, bold as bright (as ANSI.SYS
// terminals show it), and an alternate screen.
class Vterm {
 public:
  Vterm(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    VTermState* state = vterm_obtain_state(vt_);
    for (int pc = 0; pc < 16; ++pc) {
      VTermColor c;
      const uint32_t rgb = kPalette[pc];
      vterm_color_rgb(&c, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
      vterm_state_set_palette_color(state, kAnsiHue[pc & 7] + (pc & 8), &c);
    }
    vterm_state_set_bold_highbright(state, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Vterm() { vterm_free(vt_); }
  Vterm(const Vterm&) = delete;
  Vterm& operator=(const Vterm&) = delete;

  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

  // 1-based.
  char32_t Char(int row, int column) const {
    const VTermScreenCell c = Cell(row, column);
    return c.chars[0] == 0 ? U' ' : c.chars[0];
  }
  uint32_t Foreground(int row, int column) const {
    VTermScreenCell c = Cell(row, column);
    vterm_screen_convert_color_to_rgb(screen_, &c.fg);
    return c.fg.rgb.red << 16 | c.fg.rgb.green << 8 | c.fg.rgb.blue;
  }
  std::string RowText(int row, int columns) const {
    std::string text;
    for (int column = 1; column <= columns; ++column) {
      const char32_t c = Char(row, column);
      text += c < 0x80 ? std::string(1, static_cast<char>(c)) : "?";
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

 private:
  VTermScreenCell Cell(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }

  VTerm* vt_;
  VTermScreen* screen_;
};

// CP437 bytes as UTF-8 for the emulator; escapes are ASCII, so only the bytes above 127 move.
std::string Cp437StreamToUtf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (static_cast<uint8_t>(c) < 0x80) {
      out += c;
    } else {
      out += Cp437ToUtf8(std::string_view(&c, 1));
    }
  }
  return out;
}

char32_t Braille(uint8_t dots) { return 0x2800 + dots; }

// The braille dot of pixel (x, y) of a w x h cell, in Unicode's bit order.
uint8_t DotOf(int x, int y, int w, int h) {
  constexpr uint8_t kBits[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
  return kBits[x * 2 / w][y * 4 / h];
}

// Compares the emulator's screen, with the grid's top-left cell at (top, left), to the
// display's first `rows` rows (all of them when 0): text in its character and colour; in graphics a
// cell that shows exactly its printed glyph shows that character, a cell with lit pixels and no
// glyph shows braille with a dot over every lit pixel (a star seen as a dot), a cell with nothing
// lit is blank. Returns the number of cells checked as stars.
int ExpectScreenIs(const Vterm& term, const Display& d, bool braille, int top = 1, int left = 1,
                   int rows = 0) {
  const ModeInfo& m = d.info();
  const auto palette = d.palette();
  int stars = 0;
  for (int row = 1; row <= (rows > 0 ? rows : m.rows); ++row) {
    for (int column = 1; column <= m.columns; ++column) {
      const Cell cell = d.cell(row, column);
      const uint8_t code = cell.code == 0 ? ' ' : cell.code;
      const char32_t shown = term.Char(top + row - 1, left + column - 1);
      const uint32_t fg = term.Foreground(top + row - 1, left + column - 1);
      const std::string where = "row " + std::to_string(row) + " column " + std::to_string(column) +
                                " mode " + std::to_string(m.bios_mode);
      if (!m.graphics) {
        EXPECT_EQ(shown, code == ' ' ? U' ' : Cp437ToUnicode(code)) << where;
        if (code != ' ') {
          EXPECT_EQ(fg, palette[cell.colour & 15]) << where;
        }
        continue;
      }
      const int w = d.cell_width(), h = d.cell_height();
      bool exact_glyph = true;
      bool any_lit = false;
      bool glyph_has_pixels = false;
      uint8_t dots = 0;
      for (int y = 0; y < h; ++y) {
        const uint16_t bits = GlyphRow(m.glyphs, code, y);
        for (int x = 0; x < w; ++x) {
          const bool in_glyph = (bits >> (w - 1 - x)) & 1;
          const uint8_t p = d.pixel((column - 1) * w + x, (row - 1) * h + y);
          glyph_has_pixels |= in_glyph;
          if (p) {
            any_lit = true;
            dots |= DotOf(x, y, w, h);
          }
          exact_glyph &= in_glyph ? p == (cell.colour & (m.colours - 1)) : p == 0;
        }
      }
      if (!any_lit) {
        EXPECT_EQ(shown, U' ') << where;
      } else if (glyph_has_pixels && exact_glyph) {
        EXPECT_EQ(shown, Cp437ToUnicode(code)) << where;
        EXPECT_EQ(fg, palette[cell.colour & (m.colours - 1)]) << where;
      } else if (!glyph_has_pixels) {
        ++stars;
        if (braille) {
          EXPECT_EQ(shown, Braille(dots)) << where;
        } else {
          EXPECT_NE(shown, U' ') << where;
        }
      }
    }
  }
  return stars;
}

// Every escape in `stream` is one ANSI.SYS knows: cursor position, erase, colours; no other
// escape of any form, and at least `at_least` of them, so that the stream was looked at.
void ExpectAnsiSysEscapesOnly(const std::string& stream, size_t at_least = 100) {
  const std::regex escape("\x1b\\[([0-9;]*)([A-Za-z])");
  size_t escapes = 0;
  for (auto it = std::sregex_iterator(stream.begin(), stream.end(), escape);
       it != std::sregex_iterator(); ++it, ++escapes) {
    const std::string final = (*it)[2];
    EXPECT_NE(std::string("HfJKm").find(final), std::string::npos) << (*it)[0];
    if (final == "m") {
      EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("(0|1|3[0-7]|4[0-7])(;(0|1|3[0-7]|"
                                                              "4[0-7]))*")))
          << (*it)[0];
    }
  }
  size_t esc_bytes = 0;
  for (const char c : stream) esc_bytes += c == '\x1b';
  EXPECT_EQ(esc_bytes, escapes);  // no escape of any other form
  EXPECT_GE(escapes, at_least);
}

// Every SGR escape in `stream` sets only what `params` (a pattern of its parameters) allows.
void ExpectColoursOnly(const std::string& stream, const std::string& params) {
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  const std::regex allowed(params);
  size_t count = 0;
  for (auto it = std::sregex_iterator(stream.begin(), stream.end(), sgr);
       it != std::sregex_iterator(); ++it, ++count) {
    EXPECT_TRUE(std::regex_match((*it)[1].str(), allowed)) << (*it)[0];
  }
  EXPECT_GT(count, 0u);
}

struct Moment {
  int64_t at_us;
  const char* what;
};

// The show, in emulated time, with Esc at 25 s: each retrace's frame goes to the emulator,
// and at each moment the emulator's screen is compared with the display, as far as the
// layout shows it.
void CheckRun(Charset charset, ColourDepth colours, int term_rows, int term_columns) {
  Machine machine;
  CellPicture picture(charset, colours, /*braille=*/true, Escapes::kToday);
  TerminalLayout layout;
  layout.Asked(TerminalSize{term_rows, term_columns});
  Vterm term(term_rows, term_columns);
  std::string stream = picture.Enter();
  picture.Attach(machine, [&] {
    if (picture.Take()) picture.Frame(layout, stream);
    term.Feed(charset == Charset::kCp437 ? Cp437StreamToUtf8(stream) : stream);
    stream.clear();
  });
  const std::vector<Moment> moments = {{3 * kSecond, "layout 1, the song playing"},
                                       {8 * kSecond, "layout 1, shaded"},
                                       {20 * kSecond, "logo and stars"},
                                       {20 * kSecond + 300'000, "logo and stars, later"},
                                       {26 * kSecond, "the credits typed"}};
  size_t next = 0;
  int star_cells = 0;
  machine.OnRetrace([&] {
    if (next == moments.size() || machine.Now() < moments[next].at_us) return;
    SCOPED_TRACE(moments[next].what);
    const ModeInfo& m = machine.display().info();
    const Placement at = layout.Place(m.rows, m.columns);
    EXPECT_TRUE(at.fits());
    star_cells += ExpectScreenIs(term, machine.display(), charset == Charset::kUtf8, at.top,
                                 at.left, at.rows);
    ++next;
  });
  machine.ScheduleKey(25 * kSecond, EscKey());
  const ShowOutcome outcome = RunShowFlow(machine);
  ASSERT_EQ(outcome.kind, ShowOutcome::Kind::kEnded) << outcome.message;
  EXPECT_EQ(next, moments.size());
  EXPECT_GT(star_cells, 20);  // the star field's dots were there to be seen

  // The final text screen, drawn afresh once the show is over.
  const Display& d = machine.display();
  CellGrid grid;
  grid.Reset(d.info().rows, d.info().columns);
  for (int row = 1; row <= grid.rows; ++row) {
    for (int column = 1; column <= grid.columns; ++column)
      grid.at(row, column) = LookOf(d, row, column);
  }
  ScreenEncoder encoder(charset, colours);
  const Placement at = layout.Place(grid.rows, grid.columns);
  encoder.Frame(grid, at, stream);
  term.Feed(charset == Charset::kCp437 ? Cp437StreamToUtf8(stream) : stream);
  ExpectScreenIs(term, machine.display(), true, at.top, at.left);
}

TEST(TerminalScreenTest, TrueColourStreamBuildsTheDisplayCellByCell) {
  CheckRun(Charset::kUtf8, ColourDepth::kTrueColour, 30, 80);
}

TEST(TerminalScreenTest, SixteenColoursInALargerTerminalCentred) {
  CheckRun(Charset::kUtf8, ColourDepth::k16, 40, 100);
}

// 80x25, most terminals' own size, shows the VGA screens too: their 30 rows cut to the 25 the
// show draws on.
TEST(TerminalScreenTest, TheVgaScreensShowInATerminalOfTwentyFiveRows) {
  CheckRun(Charset::kUtf8, ColourDepth::kTrueColour, 25, 80);
}

TEST(TerminalScreenTest, Cp437StreamBuildsTheDisplayWithAnsiSysEscapesOnly) {
  CheckRun(Charset::kCp437, ColourDepth::kTrueColour, 30, 80);

  // Whatever it writes, every escape is one ANSI.SYS knows: cursor position, erase, colours.
  // So it is for a dumb terminal in UTF-8: no alternate screen, synchronized update or keyboard
  // protocol, whose escapes it would show as text.
  for (const Charset charset : {Charset::kCp437, Charset::kUtf8}) {
    SCOPED_TRACE(charset == Charset::kCp437 ? "CP437" : "UTF-8, a dumb terminal");
    Machine machine;
    CellPicture picture(charset, ColourDepth::kTrueColour, true, Escapes::kAnsiSys);
    TerminalLayout layout;
    layout.Given(TerminalSize{25, 80});
    std::string stream = picture.Enter();
    picture.Attach(machine, [&] {
      if (picture.Take()) picture.Frame(layout, stream);
    });
    machine.ScheduleKey(2 * kSecond, KeyPress(PcKey::kX));
    machine.ScheduleKey(6 * kSecond, EscKey());
    RunShowFlow(machine);
    stream += picture.Leave();
    ExpectAnsiSysEscapesOnly(stream);
  }
}

// A pane too narrow for the request's line gets it in whole words, centred; a size given on
// the command line, which no resize changes, is named as the thing to change.
TEST(TerminalScreenTest, TheRequestForALargerTerminalKeepsItsWordsWhole) {
  CellGrid grid;
  grid.Reset(25, 80);
  struct Case {
    int rows, columns;
    bool fixed;
    std::string text;
  };
  const Case cases[] = {
      {23, 80, false, "Please make the terminal at least 80x24 (it is 80x23)"},
      {12, 20, false, "Please make the terminal at least 80x24 (it is 20x12)"},
      {12, 20, true, "Please give --size 80x24 or larger (it is 20x12)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScreenEncoder encoder(Charset::kUtf8, ColourDepth::k16);
    TerminalLayout layout;
    if (c.fixed) {
      layout.Given(TerminalSize{c.rows, c.columns});
    } else {
      layout.Asked(TerminalSize{c.rows, c.columns});
    }
    Vterm term(c.rows, c.columns);
    std::string stream = encoder.Enter();
    encoder.Frame(grid, layout.Place(grid.rows, grid.columns), stream);
    term.Feed(stream);
    std::string said;
    int first = 0, last = 0;
    for (int row = 1; row <= c.rows; ++row) {
      const std::string text = term.RowText(row, c.columns);
      if (text.empty()) continue;
      if (first == 0) first = row;
      last = row;
      const size_t lead = text.find_first_not_of(' ');
      EXPECT_NEAR(static_cast<double>(lead), (c.columns - (text.size() - lead)) / 2.0, 1.0);
      said += (said.empty() ? "" : " ") + text.substr(lead);
    }
    // Lines joined by a blank give the words back: none was cut.
    EXPECT_EQ(said, c.text);
    EXPECT_NEAR((first + last) / 2.0, (c.rows + 1) / 2.0, 1.0);
  }
}

// A terminal too small for the grid asks for a larger one, on one centred line; made larger,
// it gets the whole screen again, centred.
TEST(TerminalScreenTest, ASmallTerminalAsksForMoreAndAResizeRedrawsAll) {
  Machine machine;
  CellFeed feed;
  ScreenEncoder encoder(Charset::kUtf8, ColourDepth::kTrueColour);
  TerminalLayout layout;
  layout.Asked(TerminalSize{20, 70});
  Vterm term(20, 70);
  std::string stream = encoder.Enter();
  CellGrid grid;
  bool checked = false;
  feed.Attach(machine, [&] { feed.Take(grid); });
  machine.At(8 * kSecond, [&] {
    EXPECT_FALSE(layout.Place(grid.rows, grid.columns).fits());
    encoder.Frame(grid, layout.Place(grid.rows, grid.columns), stream);
    term.Feed(stream);
    stream.clear();
    int lines = 0;
    for (int row = 1; row <= 20; ++row) {
      const std::string text = term.RowText(row, 70);
      if (text.empty()) continue;
      ++lines;
      EXPECT_EQ(row, 10);
      EXPECT_NE(text.find("at least 80x24"), std::string::npos) << text;
      const size_t lead = text.find_first_not_of(' ');
      EXPECT_NEAR(static_cast<double>(lead), (70.0 - (text.size() - lead)) / 2, 1.0) << text;
    }
    EXPECT_EQ(lines, 1);

    EXPECT_TRUE(layout.Asked(TerminalSize{31, 90}));
    term.Resize(31, 90);
    const Placement at = layout.Place(grid.rows, grid.columns);
    encoder.Frame(grid, at, stream);
    term.Feed(stream);
    stream.clear();
    EXPECT_EQ(at.top, 4);
    EXPECT_EQ(at.left, 6);
    ExpectScreenIs(term, machine.display(), true, 4, 6);
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(term.RowText(row, 90), "") << row;
    checked = true;
    machine.RequestQuit();
  });
  RunShowFlow(machine);
  EXPECT_TRUE(checked);
}

// Only what changed is written: a frame with nothing new writes nothing, and a frame is
// framed by the synchronized-update mode so no terminal shows it half drawn.
TEST(TerminalScreenTest, FramesWriteOnlyChangesInsideSynchronizedUpdates) {
  Machine machine;
  CellFeed feed;
  ScreenEncoder encoder(Charset::kUtf8, ColourDepth::kTrueColour);
  TerminalLayout layout;
  layout.Asked(TerminalSize{30, 80});
  std::vector<std::string> frames;
  CellGrid grid;
  feed.Attach(machine, [&] {
    std::string bytes;
    if (feed.Take(grid)) encoder.Frame(grid, layout.Place(grid.rows, grid.columns), bytes);
    frames.push_back(bytes);
  });
  machine.At(20 * kSecond, [&] {
    std::string again;
    encoder.Frame(grid, layout.Place(grid.rows, grid.columns), again);
    EXPECT_EQ(again, "");  // the same grid again: nothing to write
    machine.RequestQuit();
  });
  RunShowFlow(machine);
  ASSERT_GT(frames.size(), 100u);
  size_t scene4_bytes = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string& f = frames[i];
    if (f.empty()) continue;
    EXPECT_EQ(f.rfind("\x1b[?2026h", 0), 0u) << i;
    EXPECT_EQ(f.substr(f.size() - 8), "\x1b[?2026l") << i;
    if (i + 60 >= frames.size()) scene4_bytes += f.size();
  }
  // The last second of stars (60 retraces) costs far less than a screen a frame.
  EXPECT_LT(scene4_bytes, 60u * 80 * 30);
}

// The whole host on a pipe pair, as a bulletin board's door runs it: keys written into its
// input reach the show (Esc is trapped), and when the show ends the last text screen is left
// on the main screen.
class TerminalRunTest : public ::testing::TestWithParam<Charset> {};

TEST_P(TerminalRunTest, KeysEndTheShowAndTheFinalScreenIsLeft) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::string written;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  });

  TerminalOptions options;
  options.opl = "off";
  options.charset = GetParam();
  options.colours = ColourDepth::kTrueColour;
  Connection pipes(in[0], out[1]);
  options.connection = &pipes;
  options.pacing = Pacing::kEmulated;
  std::string final_text;
  EscTrapState trap = EscTrapState::kOff;
  const int key_fd = in[1];
  options.observer.on_machine = [&](Machine& machine) {
    // Keys typed by the caller, written at emulated times from the show's side.
    machine.At(2 * kSecond, [key_fd] { ASSERT_EQ(write(key_fd, "x", 1), 1); });
    machine.At(20 * kSecond, [key_fd] { ASSERT_EQ(write(key_fd, "\x1b", 1), 1); });
  };
  options.on_show_end = [&](const Machine& machine) {
    trap = machine.keyboard().trap_state();
    for (int row = 1; row <= kFinalScreenRows; ++row) {
      std::string text = machine.display().RowText(row);
      for (char& c : text) c = c == 0 ? ' ' : c;
      final_text += text.substr(0, text.find_last_not_of(' ') + 1) + "\n";
    }
  };
  EXPECT_EQ(RunTerminal(options), 0);
  close(out[1]);
  reader.join();
  close(in[0]);
  close(in[1]);
  close(out[0]);

  EXPECT_EQ(trap, EscTrapState::kHeld);  // the lone Esc was the trapped one
  Vterm term(30, 80);
  term.Feed(GetParam() == Charset::kCp437 ? Cp437StreamToUtf8(written) : written);
  std::string shown;
  for (int row = 1; row <= kFinalScreenRows; ++row) shown += term.RowText(row, 80) + "\n";
  // The logo's shading characters are not ASCII: compare the rows as the emulator's "?".
  std::string expected;
  for (const char c : final_text) expected += static_cast<uint8_t>(c) < 0x80 ? c : '?';
  EXPECT_EQ(shown, expected);
  EXPECT_NE(expected.find("GLINT"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Charsets, TerminalRunTest,
                         ::testing::Values(Charset::kUtf8, Charset::kCp437), [](const auto& info) {
                           return info.param == Charset::kUtf8 ? "Utf8" : "Cp437";
                         });

// The host on a terminal device of its own (a pseudo-terminal): every way out gives the
// terminal back as it was (termios, main screen, cursor) and ends with its code.
class TerminalPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    SetSize(32, 100);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  void SetSize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(ioctl(slave_, TIOCSWINSZ, &size), 0);
  }

  // Runs the host on the pseudo-terminal; `at_two_seconds` runs on the show's side at 2 s of
  // emulated time. The terminal's side is read until `hang_up_after` bytes came (then the
  // master is closed: the line dropped) or the host is done.
  int Run(std::function<void()> at_two_seconds, size_t hang_up_after = SIZE_MAX) {
    TerminalOptions options;
    options.charset = Charset::kUtf8;
    options.escapes = Escapes::kToday;
    options.observer.on_machine = [&](Machine& machine) {
      machine.At(2 * kSecond, at_two_seconds);
    };
    return Run(options, hang_up_after);
  }

  // The same with the caller's options, whose `on_machine` watches the run.
  int Run(TerminalOptions options, size_t hang_up_after = SIZE_MAX) {
    std::atomic<bool> done{false};
    // The signals are the host's to take: the reader starts with them blocked (blocking them
    // in the reader itself leaves a moment, long on a busy machine, in which a signal the
    // show sends kills the process).
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread reader([&] {
      char buffer[65536];
      for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) {
          if (done.load()) break;  // the host is done and everything is read
          continue;
        }
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        {
          std::lock_guard lock(output_mutex_);
          output_.append(buffer, static_cast<size_t>(n));
        }
        more_output_.notify_all();
        if (output_.size() >= hang_up_after) {
          close(master_);
          master_ = -1;
          break;
        }
      }
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    options.opl = "off";
    CountedLine terminal(slave_, slave_);
    line_ = &terminal;
    options.connection = &terminal;
    // In real time on the test's own clock when it gives one.
    options.pacing = options.host_clock ? Pacing::kRealTime : Pacing::kEmulated;
    const int code = RunTerminal(options);
    done.store(true);
    reader.join();
    line_ = nullptr;
    return code;
  }

  void ExpectTerminalGivenBack() {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.c_cc), NCCS),
              std::string(reinterpret_cast<const char*>(before_.c_cc), NCCS));
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  // From the show's side: until the terminal has been sent something `pattern` matches, so
  // that what the show does next comes after it (a hang guard of half a minute, then false).
  // For what the host does on its own time (a resize's redraw), not at a point of the show's.
  bool WaitForOutput(const std::string& pattern) {
    const std::regex wanted(pattern);
    std::unique_lock lock(output_mutex_);
    return more_output_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return std::regex_search(output_, wanted); });
  }

  // The line, counting the bytes the host hands it.
  class CountedLine : public Connection {
   public:
    using Connection::Connection;
    void Sending(std::string& bytes) override { sent_ += bytes.size(); }
    size_t sent() const { return sent_.load(); }

   private:
    std::atomic<size_t> sent_{0};
  };

  // From the show's side: until the terminal has read every byte the host has handed the line,
  // or the show is asked to quit (the host is done with the line then). False only when the
  // host stopped writing what it has, after a hang guard of half a minute.
  bool AllSentRead(const Machine& machine) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::unique_lock lock(output_mutex_);
    while (output_.size() < line_->sent() && !machine.quit_requested()) {
      if (std::chrono::steady_clock::now() >= give_up) return false;
      more_output_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
  }

  // Books, on the show's side, a look at the terminal when the show reaches `at`: from `from`
  // on, the show goes past each retrace only once the terminal has read what the host sent, so
  // at `at` it has had the frames of all but the last retrace or two; `look` is then given
  // everything the terminal read, at once (a wrong screen fails there, not after a wait), and
  // SIGTERM ends the run.
  void LookAt(Machine& machine, int64_t from, int64_t at,
              std::function<void(const std::string&)> look) {
    auto in_step = std::make_shared<bool>(false);
    machine.At(from, [in_step] { *in_step = true; });
    machine.OnRetrace([this, in_step, &machine] {
      if (*in_step) {
        EXPECT_TRUE(AllSentRead(machine));
      }
    });
    machine.At(at, [this, in_step, &machine, look = std::move(look)] {
      *in_step = false;
      EXPECT_TRUE(AllSentRead(machine));
      {
        std::lock_guard lock(output_mutex_);
        look(output_);
      }
      kill(getpid(), SIGTERM);
    });
  }

  // What the show printed on the screen it shows now, as it printed it, blanks left out: what
  // the terminal must show, whatever the layout tables say.
  struct Printed {
    int row, column;
    char32_t character;
  };
  static std::shared_ptr<std::vector<Printed>> RecordPrints(Machine& machine, int64_t before) {
    auto printed = std::make_shared<std::vector<Printed>>();
    machine.OnService([printed](Service s) {
      if (s == Service::kSetMode || s == Service::kClearScreen) printed->clear();
    });
    machine.OnPrint([printed, &machine, before](int row, int column, int, std::string_view text) {
      if (machine.Now() >= before) return;
      for (size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<uint8_t>(text[i]);
        // Letters, digits and signs: the same in every rendition.
        if (code > ' ' && code < 0x80) {
          printed->push_back({row, column + static_cast<int>(i), Cp437ToUnicode(code)});
        }
      }
    });
    return printed;
  }

  // The printed characters a terminal of `size` does not show where the layout places them.
  static int NotShown(const Vterm& term, const std::vector<Printed>& printed, const Display& d,
                      TerminalSize size) {
    TerminalLayout layout;
    layout.Asked(size);
    const Placement at = layout.Place(d.info().rows, d.info().columns);
    int missing = 0;
    for (const Printed& p : printed) {
      if (p.row > at.rows) continue;
      missing += term.Char(at.top + p.row - 1, at.left + p.column - 1) != p.character;
    }
    return missing;
  }

  CountedLine* line_ = nullptr;  // while Run runs
  std::mutex output_mutex_;
  std::condition_variable more_output_;
  std::string output_;  // written by the reader under output_mutex_ while the host runs
};

TEST_F(TerminalPtyTest, SignalsEndWithTheTerminalGivenBack) {
  for (const auto& [signal, code] :
       std::vector<std::pair<int, int>>{{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}}) {
    SCOPED_TRACE(signal);
    output_.clear();
    const int s = signal;
    EXPECT_EQ(Run([s] { kill(getpid(), s); }), code);
    ExpectTerminalGivenBack();
    // Taken over (alternate screen, no cursor), then given back last.
    EXPECT_EQ(output_.rfind("\x1b[?1049h\x1b[?25l\x1b[>1u", 0), 0u);
    const std::string leave = "\x1b[<u\x1b[0m\x1b[?25h\x1b[?1049l";
    ASSERT_GE(output_.size(), leave.size());
    EXPECT_EQ(output_.substr(output_.size() - leave.size()), leave);
  }
}

// A terminal speaking the kitty keyboard protocol sends Ctrl+C as a key sequence: it still
// interrupts, as the terminal's driver makes SIGINT of it otherwise.
TEST_F(TerminalPtyTest, CtrlCAsAProtocolKeyStillInterrupts) {
  const int master = master_;
  EXPECT_EQ(Run([master] { ASSERT_EQ(write(master, "\x1b[99;5u", 8), 8); }), 128 + SIGINT);
  ExpectTerminalGivenBack();
}

// The line drops as soon as the first bytes arrive: the host sees it on both its input and
// its output, and ends (there is no terminal left to give back).
TEST_F(TerminalPtyTest, ADroppedLineIsAHangUpNeverAHang) {
  EXPECT_EQ(Run([] {}, 1), 128 + SIGHUP);
}

// Ctrl+Z stops the host; a signal that comes while it is stopped is acted on once it goes on,
// as at any other time: kill sends SIGTERM and then SIGCONT (here SIGINT and SIGCONT), and the
// run ends with that signal's code, without taking the terminal back first. Were the signal
// lost, the host would take the terminal again and go on; a SIGTERM then ends it (143).
TEST_F(TerminalPtyTest, ASignalSentWhileStoppedIsActedOnAfterTheStop) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The late SIGTERM is still pending when the run ends: left, as the host leaves signals it
    // did not take, to a handler that does nothing, so the exit code is the run's.
    struct sigaction nothing {};
    nothing.sa_handler = [](int) {};
    sigaction(SIGTERM, &nothing, nullptr);
    TerminalOptions options;
    options.opl = "off";
    options.charset = Charset::kUtf8;
    options.escapes = Escapes::kToday;
    Connection terminal(slave_, slave_);
    options.connection = &terminal;
    options.pacing = Pacing::kEmulated;
    options.observer.on_machine = [](Machine& machine) {
      machine.At(2 * kSecond, [] { kill(getpid(), SIGTSTP); });  // Ctrl+Z
    };
    _exit(RunTerminal(options));
  }
  std::mutex mutex;
  std::condition_variable more;
  std::string output;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    char buffer[65536];
    while (!done.load()) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard lock(mutex);
      output.append(buffer, static_cast<size_t>(n));
      more.notify_all();
    }
  });
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  kill(child, SIGINT);
  kill(child, SIGCONT);
  const std::string enter = "\x1b[?1049h";
  const auto entered_again = [&] {
    const size_t first = output.find(enter);
    return first != std::string::npos && output.find(enter, first + 1) != std::string::npos;
  };
  bool retaken = false;
  while (waitpid(child, &status, WNOHANG) != child) {
    std::unique_lock lock(mutex);
    if (more.wait_for(lock, std::chrono::milliseconds(10), entered_again)) {
      retaken = true;
      kill(child, SIGTERM);
      lock.unlock();
      ASSERT_EQ(waitpid(child, &status, 0), child);
      break;
    }
  }
  EXPECT_FALSE(retaken);
  done.store(true);
  reader.join();
  ASSERT_TRUE(WIFEXITED(status)) << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  ExpectTerminalGivenBack();
}

// A terminal that gives no size at first (0x0, as some serial lines and containers start) gets
// the show's own grid; once it has a size, each resize is followed, the screen centred in it.
TEST_F(TerminalPtyTest, ATerminalStartedWithNoSizeFollowsItsLaterResizes) {
  SetSize(0, 0);
  const int slave = slave_;
  TerminalOptions options;
  options.charset = Charset::kUtf8;
  options.escapes = Escapes::kToday;
  options.observer.on_machine = [this, slave](Machine& machine) {
    machine.At(2 * kSecond, [slave] {
      winsize size{};
      size.ws_row = 32;
      size.ws_col = 100;
      ioctl(slave, TIOCSWINSZ, &size);
      kill(getpid(), SIGWINCH);
    });
    // Redrawn from the top-left cell of the screen centred in 100x32: column 11, and row 4 for
    // the 25 rows of the EGA screens (row 2 for the VGA screens' 30).
    machine.At(4 * kSecond, [this] {
      EXPECT_TRUE(WaitForOutput("\x1b\\[2J\x1b\\[[24];11H"));
      kill(getpid(), SIGTERM);
    });
  };
  EXPECT_EQ(Run(options), 128 + SIGTERM);
}

// The terminal's own size reaches the layout: an 80x25 terminal shows the VGA screens cut to
// the 25 rows the show draws on, and an 80x24 one, most terminals' own, every screen cut to 24,
// with no request for a larger terminal.
TEST_F(TerminalPtyTest, TheVgaScreensShowInATerminalOfTwentyFiveRowsOrTwentyFour) {
  for (const int rows : {25, 24}) {
    SCOPED_TRACE(rows);
    SetSize(rows, 80);
    output_.clear();
    ScreenMode mode = ScreenMode::kText80x25;
    size_t printed_count = 0;
    TerminalOptions options;
    options.charset = Charset::kUtf8;
    options.escapes = Escapes::kToday;
    options.observer.on_machine = [&](Machine& machine) {
      machine.ScheduleKey(2 * kSecond, KeyPress(PcKey::kX));  // on to the logo and the stars
      const auto printed = RecordPrints(machine, 6 * kSecond);
      LookAt(machine, 6 * kSecond, 8 * kSecond, [&, printed](const std::string& shown) {
        mode = machine.display().mode();
        printed_count = printed->size();
        Vterm term(rows, 80);
        term.Feed(shown);
        EXPECT_EQ(NotShown(term, *printed, machine.display(), {rows, 80}), 0);
      });
    };
    EXPECT_EQ(Run(options), 128 + SIGTERM);
    EXPECT_EQ(mode, ScreenMode::kVga640x480x2);
    EXPECT_GT(printed_count, 200u);  // the logo's panel and the layout beside it
    EXPECT_EQ(output_.find("Please"), std::string::npos);
  }
}

// A terminal too small for the show holds it from its start, the request for a larger one on
// screen, for as long as it stays small (here 17 s of the host's time); made large enough, it
// gets the show from where it stood, the held time left out of the show's time line (the one
// its sound is laid on), so the tune and the advert screens are not missed.
TEST_F(TerminalPtyTest, ATerminalTooSmallHoldsTheShowUntilItIsLargeEnough) {
  SetSize(20, 70);
  ManualClock clock;
  const HostClock::time_point start = clock.Now();
  constexpr auto kHeld = std::chrono::seconds(17);
  std::optional<HostClock::time_point> first_sleep;
  const int slave = slave_;
  // Started with the signals blocked, as the reader is: the resize's SIGWINCH is the host's.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread host_time([&] {
    first_sleep = clock.AwaitSleep();  // the show's first sleep: held, until woken
    if (!WaitForOutput("at least 80x24 \\(it is 70x20\\)")) {
      ADD_FAILURE() << "no request for a larger terminal";
      kill(getpid(), SIGTERM);
    }
    clock.Advance(kHeld);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &size);
    kill(getpid(), SIGWINCH);
    while (const auto until = clock.AwaitSleep()) clock.AdvanceTo(*until);
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  HostClock::time_point epoch{};
  size_t printed_count = 0;
  TerminalOptions options;
  options.charset = Charset::kUtf8;
  options.escapes = Escapes::kToday;
  options.host_clock = &clock;
  options.observer.on_machine = [&](Machine& machine) {
    const auto printed = RecordPrints(machine, 8 * kSecond);
    LookAt(machine, 7 * kSecond, 8 * kSecond, [&, printed](const std::string& shown) {
      epoch = machine.Epoch();
      printed_count = printed->size();
      Vterm term(24, 80);
      term.Feed(shown);
      EXPECT_EQ(NotShown(term, *printed, machine.display(), {24, 80}), 0);
    });
  };
  options.on_show_end = [&](const Machine&) { clock.Finish(); };
  EXPECT_EQ(Run(options), 128 + SIGTERM);
  host_time.join();
  EXPECT_EQ(first_sleep, HostClock::kNever);
  EXPECT_EQ(epoch - start, kHeld);  // the show's 0 s came 17 s late: it was held, not run
  EXPECT_GT(printed_count, 100u);   // the first layout, shown whole at 80x24
}

// Sets environment variables for its life, then puts them back.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* was = getenv(name);
      saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// With no --charset or --colours, the locale and the terminal choose what is written: only
// ASCII in a locale that is not UTF-8, CP437 and ANSI.SYS's escapes on the Linux console there,
// and on a dumb terminal no alternate screen, synchronized update or keyboard protocol; no
// colour where terminfo gives the terminal none (a VT100's, a dumb one's), and 8 colours, the
// bright ones bold, where it gives 8.
TEST_F(TerminalPtyTest, TheLocaleAndTheTerminalChooseTheRendition) {
  struct Case {
    const char* what;
    const char* lc_all;
    const char* term;
    bool ascii_only;
    bool ansi_sys_only;
    bool cp437;
    const char* sgr;  // the SGR parameters written, as a pattern
  };
  const char* kAny = "[0-9;]*";
  const char* kNoColour = "0";
  const char* kEight = "(0|1|3[0-7]|4[0-7])(;(0|1|3[0-7]|4[0-7]))*";
  const Case cases[] = {
      {"C locale in xterm", "C", "xterm-256color", true, false, false, kAny},
      {"C locale on the Linux console", "C", "linux", false, true, true, kEight},
      {"UTF-8 on a dumb terminal", "C.UTF-8", "dumb", false, true, false, kNoColour},
      {"UTF-8 on a VT100", "C.UTF-8", "vt100", false, false, false, kNoColour},
      {"UTF-8 in an xterm of 8 colours", "C.UTF-8", "xterm", false, false, false, kEight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnvironment environment({{"LC_ALL", c.lc_all}, {"TERM", c.term}, {"COLORTERM", nullptr}});
    output_.clear();
    TerminalOptions options;
    options.observer.on_machine = [&](Machine& machine) {
      machine.ScheduleKey(2 * kSecond, KeyPress(PcKey::kX));  // on to the logo and the stars
      const auto printed = RecordPrints(machine, 6 * kSecond);
      LookAt(machine, 6 * kSecond, 8 * kSecond, [&, printed](const std::string& shown) {
        EXPECT_GT(printed->size(), 200u);
        Vterm term(32, 100);
        term.Feed(c.cp437 ? Cp437StreamToUtf8(shown) : shown);
        EXPECT_EQ(NotShown(term, *printed, machine.display(), {32, 100}), 0);
      });
    };
    EXPECT_EQ(Run(options), 128 + SIGTERM);
    if (c.ascii_only) {
      EXPECT_EQ(std::count_if(output_.begin(), output_.end(),
                              [](char b) { return static_cast<uint8_t>(b) >= 0x80; }),
                0);
      EXPECT_NE(output_.find("\x1b[?2026h"), std::string::npos);  // today's escapes still
    }
    if (c.ansi_sys_only) ExpectAnsiSysEscapesOnly(output_, 20);
    ExpectColoursOnly(output_, c.sgr);
    ExpectTerminalGivenBack();
  }
}

// The show to its end in a terminal larger than its screen, standard error on that terminal
// too, in a process of its own (its environment and descriptors are the run's): the final
// screen is left where the show was, centred, and nothing said on standard error while the
// show runs lands on its screen: the audio device's line comes after the final screen. Over
// SSH (SSH_CONNECTION or SSH_TTY set) the sound device is not the listener's: none is opened,
// and nothing said, unless --opl asks for it.
TEST_F(TerminalPtyTest, TheFinalScreenStaysWhereTheShowWasAndSoundSaysNothingOnIt) {
  struct Case {
    const char* what;
    const char* ssh_tty;
    std::optional<std::string> opl;
    bool device_line;
  };
  const Case cases[] = {
      {"here, with no audio device", nullptr, std::nullopt, true},
      {"over SSH", "/dev/pts/7", std::nullopt, false},
      {"over SSH with --opl", "/dev/pts/7", std::string(kDefaultOpl), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(slave_, STDERR_FILENO);
      setenv("SDL_AUDIODRIVER", "none-such", 1);  // no device can open: the line is said
      unsetenv("SSH_CONNECTION");
      if (c.ssh_tty) {
        setenv("SSH_TTY", c.ssh_tty, 1);
      } else {
        unsetenv("SSH_TTY");
      }
      TerminalOptions options;
      options.opl = c.opl;
      options.charset = Charset::kUtf8;
      options.escapes = Escapes::kToday;
      Connection terminal(slave_, slave_);
      options.connection = &terminal;
      options.pacing = Pacing::kEmulated;
      options.observer.on_machine = [](Machine& machine) {
        machine.ScheduleKey(2 * kSecond, KeyPress(PcKey::kX));
        machine.ScheduleKey(20 * kSecond, EscKey());
      };
      _exit(RunTerminal(options));
    }
    std::string output;
    int status = 0;
    for (bool done = false; !done;) {
      done = waitpid(child, &status, WNOHANG) == child;
      char buffer[65536];
      pollfd p{master_, POLLIN, 0};
      while (poll(&p, 1, done ? 0 : 10) > 0) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
      }
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string leave = "\x1b[?1049l";
    const size_t given_back = output.rfind(leave);
    ASSERT_NE(given_back, std::string::npos);
    const size_t line = output.find("osb-advert: no audio device");
    if (c.device_line) {
      EXPECT_GT(line, given_back);  // said, once the terminal is given back
      EXPECT_NE(line, std::string::npos);
    } else {
      EXPECT_EQ(line, std::string::npos);
    }

    // What the terminal shows at the end: the main screen, the final screen on it where the
    // show was centred in 100x32 (rows 4 to 13, from column 11), the line (if any) below.
    Vterm term(32, 100);
    term.Feed(output);
    for (int row = 1; row <= 4; ++row) EXPECT_EQ(term.RowText(row, 100), "") << row;
    int glint_row = 0;
    for (int row = 5; row <= 13; ++row) {
      const std::string text = term.RowText(row, 100);
      EXPECT_EQ(text.find_first_not_of(' '), row == 5 ? 10u : text.find_first_not_of(' '));
      EXPECT_GE(text.find_first_not_of(' '), 10u) << row << ": " << text;
      if (text.find("GLINT") != std::string::npos) glint_row = row;
    }
    EXPECT_GT(glint_row, 0);
    ExpectTerminalGivenBack();
  }
}

}  // namespace
}  // namespace osb
