#include "host/capture/ansi_screens.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <vector>

#include "host/run/ansi_colour.h"
#include "host/run/show_outcome.h"
#include "platform/machine.h"
#include "show/closing_credits.h"

namespace osb {
namespace {

constexpr uint8_t kEndOfFile = 0x1A;
constexpr const char* kAuthor = "Regent Of Glass";
constexpr const char* kGroup = "GLINT";

// SAUCE flags bits 1-2 (letter spacing) and 3-4 (aspect ratio).
constexpr uint8_t kEightDots = 1 << 1, kNineDots = 2 << 1;
constexpr uint8_t kStretched = 1 << 3, kSquare = 2 << 3;

struct Screen {
  const char* name;
  const char* title;
};
constexpr Screen kShaded{"1-advert-shaded.ans", "Orbital Starforge Beacon: advert"};
constexpr Screen kShort{"2-advert-short.ans", "Orbital Starforge Beacon: advert 2"};
constexpr Screen kLogo{"3-advert-logo.ans", "Orbital Starforge Beacon: logo"};
constexpr Screen kCredits{"4-credits.ans", "Orbital Starforge Beacon: credits"};
// The order matters: RunAnsiScreens() picks entries by index, 0 and 1 at the EGA clears, 2 at the
// first star and 3 after the show.
constexpr Screen kScreens[] = {kShaded, kShort, kLogo, kCredits};

// Appends exactly `size` bytes: longer text is cut, shorter text is filled up with `pad`. The
// fixed offsets of the record depend on it.
void Field(std::string& out, std::string_view text, size_t size, char pad) {
  std::string field(text.substr(0, size));
  field.resize(size, pad);
  out += field;
}

// Low byte first: 80 in two bytes becomes 50h 00h.
void Little(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// The colour a cell's glyph shows in, as a 16-colour index.
int GlyphColour(const Display& display, const Cell& cell) {
  // In a two-colour mode any non-zero colour is the lit one, mapped to bright white.
  if (display.info().colours == 2) return cell.colour != 0 ? 15 : 0;
  return cell.colour & 15;
}

// Codes 0 and FFh show nothing in CP437, so they count as spaces.
bool Blank(const Cell& cell) { return cell.code == ' ' || cell.code == 0 || cell.code == 0xFF; }

// The last second whose day SAUCE's CCYYMMDD can hold: 9999-12-31 23:59:59 UTC.
constexpr int64_t kLastSauceSecond = 253'402'300'799;

// Today's date, or SOURCE_DATE_EPOCH's, so that a reproducible build's files match; false with
// `error` for a value that is not a whole number of seconds SAUCE can date.
bool DateToday(std::string& date, std::string& error) {
  int64_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    const std::string_view text(epoch);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), now);
    if (text.front() == '-' || ec != std::errc() || end != text.data() + text.size() ||
        now > kLastSauceSecond) {
      error = "SOURCE_DATE_EPOCH is \"" + std::string(text) +
              "\", not a whole number of seconds from 0 to " + std::to_string(kLastSauceSecond);
      return false;
    }
  }
  const std::time_t at = static_cast<std::time_t>(std::min(now, kLastSauceSecond));
  std::tm day{};
  gmtime_r(&at, &day);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &day);
  date = text;
  return true;
}

// The folders that making `dir` would make, deepest first.
std::vector<std::filesystem::path> MissingFolders(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = std::filesystem::absolute(dir, ec).lexically_normal();
       !p.empty() && !std::filesystem::exists(std::filesystem::symlink_status(p, ec));
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  return missing;
}

// Creates `path` (never over an existing file) and writes all of `bytes`; false with errno.
bool WriteNewFile(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes the existence test and the creation one step, so a file that appeared during the
  // show is not overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so a full disk is reported for it. The value is saved
      // because close() and unlink() may change errno.
      const int saved = n < 0 ? errno : ENOSPC;
      close(fd);
      unlink(path.c_str());
      errno = saved;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only at close, so the file counts as written only
  // after this.
  if (close(fd) != 0) {
    const int saved = errno;
    unlink(path.c_str());
    errno = saved;
    return false;
  }
  return true;
}

}  // namespace

std::string EncodeSauce(const SauceRecord& s) {
  std::string out = "SAUCE00";
  Field(out, s.title, 35, ' ');
  Field(out, s.author, 20, ' ');
  Field(out, s.group, 20, ' ');
  Field(out, s.date, 8, ' ');
  Little(out, s.file_size, 4);
  out.push_back(1);  // character
  out.push_back(1);  // ANSi
  Little(out, s.columns, 2);
  Little(out, s.rows, 2);
  Little(out, 0, 4);  // TInfo3, TInfo4
  out.push_back(0);   // no comment lines
  out.push_back(static_cast<char>(s.flags));
  Field(out, s.font, 22, '\0');
  return out;
}

std::string AnsiFromCells(const Display& display) {
  const int rows = display.info().rows;
  const int columns = display.info().columns;
  // ANSI.SYS homes the cursor on a clear; most terminals do not, so `cat` would draw from
  // wherever the cursor was.
  std::string out = "\x1b[0m\x1b[2J\x1b[H";
  int colour = 7;      // after the reset: light grey on black
  int cursor_row = 1;  // where the home leaves the cursor
  for (int row = 1; row <= rows; ++row) {
    int last = 0;
    for (int column = 1; column <= columns; ++column) {
      if (!Blank(display.cell(row, column))) last = column;
    }
    if (last == 0) continue;
    // No row reaches the last column, so CR LF is one row down on every reader.
    for (; cursor_row < row; ++cursor_row) out += "\r\n";
    for (int column = 1; column <= last; ++column) {
      const Cell cell = display.cell(row, column);
      if (!Blank(cell)) {
        const int want = GlyphColour(display, cell);
        if (want != colour) {
          const bool bright = want & 8, was_bright = colour & 8;
          std::string sgr = "\x1b[";
          if (was_bright && !bright) sgr += "0;";
          if (bright && !was_bright) sgr += "1;";
          sgr += std::to_string(30 + kAnsiHue[want & 7]) + "m";  // ANSI's hue order
          out += sgr;
          colour = want;
        }
        out.push_back(static_cast<char>(cell.code));
      } else {
        out.push_back(' ');
      }
    }
  }
  out += "\x1b[0m";
  return out;
}

SauceRecord SauceFor(const Display& display, std::string_view title, size_t ansi_bytes,
                     std::string_view date) {
  SauceRecord s;
  s.title = title;
  s.author = kAuthor;
  s.group = kGroup;
  s.date = date;
  s.file_size = static_cast<uint32_t>(ansi_bytes);
  s.columns = static_cast<uint16_t>(display.info().columns);
  s.rows = static_cast<uint16_t>(display.info().rows);
  const ScreenMode mode = display.mode();
  s.font = mode == ScreenMode::kEga640x350x16 ? "IBM EGA" : "IBM VGA";
  // Text mode gives 4 + 8 = 12, the 640x480 modes 2 + 16 = 18, and the EGA screen 2 + 8 = 10.
  s.flags = (mode == ScreenMode::kText80x25 ? kNineDots : kEightDots) |
            (mode == ScreenMode::kVga640x480x2 || mode == ScreenMode::kVga640x480x16 ? kSquare
                                                                                     : kStretched);
  return s;
}

int RunAnsiScreens(const AnsiScreensOptions& options) {
  std::ostream& err = options.observer.Err();
  std::ostream& out = options.observer.Out();
  namespace fs = std::filesystem;
  const fs::path dir(options.dir);
  std::error_code ec;
  std::string date, error;
  if (!DateToday(date, error)) {
    err << "osb-advert: " << error << "\n";
    return 2;
  }
  // What this run makes, so that a run that fails leaves nothing of it.
  std::vector<fs::path> made;
  auto remove_made = [&](size_t files) {
    for (size_t j = 0; j < files; ++j) fs::remove(dir / kScreens[j].name, ec);
    for (const fs::path& folder : made) fs::remove(folder, ec);  // deepest first, if empty
  };
  if (!fs::is_directory(dir, ec)) {
    if (fs::exists(fs::symlink_status(dir, ec))) {
      err << "osb-advert: --ansi " << options.dir << " is not a folder\n";
      return 2;
    }
    made = MissingFolders(dir);
    fs::create_directories(dir, ec);
    if (ec) {
      err << "osb-advert: cannot make the folder " << options.dir << ": " << ec.message() << "\n";
      remove_made(0);
      return 1;
    }
  }
  for (const Screen& screen : kScreens) {
    if (fs::exists(fs::symlink_status(dir / screen.name, ec))) {
      err << "osb-advert: " << (dir / screen.name).string()
          << " exists already; --ansi writes only new files\n";
      return 2;
    }
  }

  // The show in emulated time, no key until the stars: the screens are taken as the show
  // leaves each one, and Esc at the stars goes to the credits.
  Machine machine;
  std::vector<std::string> files(std::size(kScreens));
  int ega_clears = 0;
  bool stars = false;
  auto take = [&](size_t index) {
    const Display& display = machine.display();
    const std::string ansi = AnsiFromCells(display);
    files[index] = ansi + static_cast<char>(kEndOfFile) +
                   EncodeSauce(SauceFor(display, kScreens[index].title, ansi.size(), date));
    if (options.on_screen) options.on_screen(kScreens[index].name, display);
  };
  machine.OnService([&](Service service) {
    const ScreenMode mode = machine.display().mode();
    if (service == Service::kClearScreen && mode == ScreenMode::kEga640x350x16 && ega_clears < 2) {
      take(static_cast<size_t>(ega_clears++));  // scene 2's clear, then scene 3's
    } else if (service == Service::kPlotPixel && mode == ScreenMode::kVga640x480x2 && !stars) {
      stars = true;  // the first star: layout 3 and the logo panel are drawn
      take(2);
      machine.ScheduleKey(machine.Now(), EscKey());
      machine.ScheduleKey(machine.Now(), KeyRelease(PcKey::kEsc));
    }
  });
  // A show that never got there would otherwise run for ever.
  machine.At(3600 * kMicrosPerSecond, [&machine] { machine.RequestQuit(); });
  const ShowOutcome outcome = RunShowFlow(machine);
  if (outcome.kind != ShowOutcome::Kind::kEnded || !stars || ega_clears != 2) {
    const std::string why = OutcomeError(outcome);
    err << "osb-advert: the show did not reach its credits"
        << (why.empty() ? std::string() : ": " + why) << "\n";
    remove_made(0);
    return 1;
  }
  take(3);

  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path path = dir / kScreens[i].name;
    if (!WriteNewFile(path, files[i])) {
      err << "osb-advert: cannot write " << path.string() << ": " << std::strerror(errno) << "\n";
      remove_made(i);
      return 1;
    }
  }
  out << "Wrote the advert's four screens as ANSI files into " << options.dir << ": ";
  for (size_t i = 0; i < std::size(kScreens); ++i) {
    out << (i ? ", " : "") << kScreens[i].name;
  }
  out << "\n";
  return 0;
}

}  // namespace osb
