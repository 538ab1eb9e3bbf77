// The ANSI display files as a real reader shows them: Debian's ansilove draws each file, and
// what it drew is compared cell by cell (glyph and colour) with the display at the moment the
// file was taken. The SAUCE record is read field by field by its own layout.
#include "host/capture/ansi_screens.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace osb {
namespace {

// The run watched through `out` and `err` alone.
RunObserver Looks(std::ostream* out, std::ostream* err) {
  RunObserver observer;
  observer.out = out;
  observer.err = err;
  return observer;
}

// Holds copied cells rather than a reference to the display, so the comparison can run after the
// display has moved on to other screens.
struct Taken {
  ScreenMode mode;
  int rows;
  std::vector<Cell> cells;  // rows x 80
};

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
  // Packs the pixel as 0xRRGGBB, so black is 0. Rows follow each other without padding, three
  // bytes a pixel. Nothing is bounds-checked: callers keep x and y inside the image.
  uint32_t at(int x, int y) const {
    const uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};

// Setting the format between the two libpng calls has any kind of PNG converted to three bytes a
// pixel. The row stride of 0 means tightly packed rows, which Rgb::at() relies on.
bool ReadPng(const std::string& path, Rgb& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.bytes.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr) != 0;
}

// Returns the command's standard output only. The exit status is lost when the deleter calls
// pclose, so callers that need it end the command with "echo $?" and compare the text.
std::string Shell(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  return output;
}

// Reads a little-endian number of up to 4 bytes: 50 00 (hex) gives 80. Each char goes through
// uint8_t first, or a byte of 0x80 and above would be sign-extended and set the higher bits.
uint32_t Little(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t{static_cast<uint8_t>(s[at + i])} << (8 * i);
  return v;
}

using Glyph = std::array<uint8_t, 16>;

// Bytes that ANSI readers act on instead of drawing: tab, line feed, carriage return, the
// end-of-file byte and escape.
bool IsControlForReaders(uint8_t code) {
  return code == 9 || code == 10 || code == 13 || code == 26 || code == 27;
}

// The display counts rows and columns from 1. The copy is row by row, so cell (r, c) lands at
// index (r - 1) * 80 + c - 1, the index ExpectDrawnAsShown uses.
Taken TakenOf(const Display& d) {
  Taken t{d.mode(), d.info().rows, {}};
  for (int r = 1; r <= t.rows; ++r) {
    for (int c = 1; c <= 80; ++c) t.cells.push_back(d.cell(r, c));
  }
  return t;
}

// ansilove's own glyphs, from a chart of every code it draws as a character.
struct AnsiloveFont {
  // One byte for each pixel row, with 0x80 the leftmost pixel.
  std::array<Glyph, 256> glyphs{};
  // False for the control codes, whose glyphs stay blank because they are never drawn.
  std::array<bool, 256> charted{};
};

// Draws the codes as a 16 by 16 grid in bright white and reads each glyph back from its place. It
// returns void because gtest's ASSERT macros need that; a failed one leaves the glyphs blank.
void ChartAnsiloveFont(const std::filesystem::path& dir, AnsiloveFont& font) {
  std::string chart = "\x1b[0m\x1b[1;37m";
  for (int code = 0; code < 256; ++code) {
    font.charted[code] = !IsControlForReaders(static_cast<uint8_t>(code));
    // A space stands in for a control code, so the codes after it keep their places in the grid.
    chart.push_back(font.charted[code] ? static_cast<char>(code) : ' ');
    if (code % 16 == 15) chart += "\r\n";
  }
  // The stream is a temporary in a block of its own, so the chart is flushed and closed before
  // ansilove opens it.
  const auto chart_file = dir / "chart.ans";
  { std::ofstream(chart_file, std::ios::binary) << chart; }
  const std::string png = (dir / "chart.png").string();
  ASSERT_EQ(Shell("ansilove -q -b 8 -f 80x25 -o " + png + " " + chart_file.string() +
                  " >/dev/null 2>&1; echo $?"),
            "0\n");
  Rgb image;
  ASSERT_TRUE(ReadPng(png, image));
  // Sixteen rows of 16 pixels must be there, or the reads below would run past the end of the
  // image.
  ASSERT_GE(image.height, 16 * 16);
  for (int code = 0; code < 256; ++code) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Code 65 ('A') sits at column 1, row 4 of the grid, so its pixels start at x 8, y 64.
        // Anything not black counts as lit.
        if (image.at((code % 16) * 8 + x, (code / 16) * 16 + y) != 0) {
          font.glyphs[code][y] |= static_cast<uint8_t>(0x80 >> x);
        }
      }
    }
  }
  // A chart of blank or identical glyphs would let later comparisons pass without proving
  // anything.
  EXPECT_NE(font.glyphs['A'], font.glyphs['B']);
}

// Has ansilove draw `file` and compares what it drew with the display's cells `t`, cell by
// cell: each cell's lit pixels all in the cell's colour on black, and the glyph ansilove draws
// for the cell's code. Counts the cells that show something in `lit_cells`.
void ExpectDrawnAsShown(const std::string& file, const Taken& t, const AnsiloveFont& font,
                        int& lit_cells) {
  const std::string png = file + ".png";
  // 8-dot cells, no aspect stretch: every cell 8x16 pixels of one glyph of the VGA font.
  ASSERT_EQ(Shell("ansilove -q -b 8 -f 80x25 -o " + png + " " + file + " >/dev/null 2>&1; echo $?"),
            "0\n");
  Rgb image;
  ASSERT_TRUE(ReadPng(png, image));
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height % 16, 0);
  // The image may be shorter than the display. The rows it lacks are read as black below, so they
  // match only where the display shows nothing.
  ASSERT_LE(image.height / 16, t.rows);
  int mismatches = 0;
  for (int row = 1; row <= t.rows; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell cell = t.cells[static_cast<size_t>(row - 1) * 80 + column - 1];
      // In the two-colour mode any colour but 0 is drawn as bright white, 15. In the other modes
      // the low four bits pick the palette entry.
      const int colour =
          t.mode == ScreenMode::kVga640x480x2 ? (cell.colour ? 15 : 0) : cell.colour & 15;
      Glyph drawn{};
      bool one_colour = true;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
          const int py = (row - 1) * 16 + y, px = (column - 1) * 8 + x;
          const uint32_t rgb = py < image.height ? image.at(px, py) : 0;
          if (rgb == 0) continue;
          drawn[y] |= static_cast<uint8_t>(0x80 >> x);
          // The shape alone is not enough: one lit pixel in another colour makes the cell a
          // mismatch.
          one_colour &= rgb == kPalette[colour];
        }
      }
      // An uncharted code has a blank glyph, so comparing it would say nothing about what the
      // display showed.
      ASSERT_TRUE(font.charted[cell.code])
          << "code " << int{cell.code} << " is a control to readers";
      // Colour 0 is black on black: such a cell must come out empty whatever its code, and it does
      // not count as lit. Nor does a space in any colour.
      const bool any_lit = colour != 0 && font.glyphs[cell.code] != Glyph{};
      const bool same = one_colour && drawn == (colour != 0 ? font.glyphs[cell.code] : Glyph{});
      lit_cells += any_lit;
      // Only the first five mismatches are described, so a wholly wrong screen does not flood the
      // output; the total is checked at the end.
      if (!same && ++mismatches <= 5) {
        ADD_FAILURE() << "row " << row << " column " << column << ": code " << int{cell.code}
                      << " colour " << colour << " drawn otherwise";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class AnsiScreensTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SOURCE_DATE_EPOCH", "820540800", 1);  // 2 January 1996
    dir_ = new TempDir("osb_ansi");
    AnsiScreensOptions options;
    options.dir = (dir_->path() / "screens").string();
    std::ostringstream out, err;
    options.observer.out = &out;
    options.observer.err = &err;
    taken_ = new std::map<std::string, Taken>;
    options.on_screen = [](const std::string& name, const Display& d) {
      (*taken_)[name] = TakenOf(d);
    };
    exit_code_ = RunAnsiScreens(options);
    err_ = new std::string(err.str());
    font_ = new AnsiloveFont;
    ChartAnsiloveFont(dir_->path(), *font_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete taken_;
    delete err_;
    delete font_;
  }
  static std::filesystem::path File(const std::string& name) {
    return dir_->path() / "screens" / name;
  }

  static TempDir* dir_;
  static std::map<std::string, Taken>* taken_;
  static int exit_code_;
  static std::string* err_;
  static AnsiloveFont* font_;
};
TempDir* AnsiScreensTest::dir_ = nullptr;
std::map<std::string, Taken>* AnsiScreensTest::taken_ = nullptr;
// Not 0 until a run has finished, so no test can take a run that never happened for a success.
int AnsiScreensTest::exit_code_ = -1;
std::string* AnsiScreensTest::err_ = nullptr;
AnsiloveFont* AnsiScreensTest::font_ = nullptr;

struct Expected {
  const char* name;
  ScreenMode mode;
  const char* title;
  const char* font;
  // From the lowest bit up: one bit for iCE colours, two for letter spacing, two for aspect.
  // 0b01010 is spacing 01, aspect 01; the logo's 0b10010 has aspect 10, and the credits' 0b01100
  // has spacing 10.
  uint8_t flags;
};
constexpr Expected kFiles[] = {
    {"1-advert-shaded.ans", ScreenMode::kEga640x350x16, "Orbital Starforge Beacon: advert",
     "IBM EGA", 0b01010},
    {"2-advert-short.ans", ScreenMode::kEga640x350x16, "Orbital Starforge Beacon: advert 2",
     "IBM EGA", 0b01010},
    {"3-advert-logo.ans", ScreenMode::kVga640x480x2, "Orbital Starforge Beacon: logo", "IBM VGA",
     0b10010},
    {"4-credits.ans", ScreenMode::kText80x25, "Orbital Starforge Beacon: credits", "IBM VGA",
     0b01100},
};

TEST_F(AnsiScreensTest, SauceRecordsFieldByField) {
  ASSERT_EQ(exit_code_, 0) << *err_;
  for (const Expected& e : kFiles) {
    SCOPED_TRACE(e.name);
    const std::string file = ReadText(File(e.name));
    ASSERT_GT(file.size(), kSauceBytes + 1);
    const size_t at = file.size() - kSauceBytes;
    const std::string s = file.substr(at);
    EXPECT_EQ(file[at - 1], '\x1a') << "the end-of-file byte before the record";
    EXPECT_EQ(file.find('\x1a'), at - 1) << "no end-of-file byte inside the screen";
    // A terminal that does not home the cursor on a clear (most of them) draws it in place.
    EXPECT_TRUE(file.starts_with("\x1b[0m\x1b[2J\x1b[H")) << "a reset, a clear, the home";
    EXPECT_EQ(s.substr(0, 5), "SAUCE");
    EXPECT_EQ(s.substr(5, 2), "00");
    std::string title = e.title;
    title.resize(35, ' ');
    EXPECT_EQ(s.substr(7, 35), title);
    EXPECT_EQ(s.substr(42, 20), "Regent Of Glass     ");
    EXPECT_EQ(s.substr(62, 20), "GLINT               ");
    EXPECT_EQ(s.substr(82, 8), "19960102");
    EXPECT_EQ(Little(s, 90, 4), at - 1) << "file size: the bytes before the end-of-file byte";
    EXPECT_EQ(s[94], 1) << "data type: character";
    EXPECT_EQ(s[95], 1) << "file type: ANSi";
    EXPECT_EQ(Little(s, 96, 2), 80u) << "columns";
    EXPECT_EQ(Little(s, 98, 2),
              e.mode == ScreenMode::kText80x25 || e.mode == ScreenMode::kEga640x350x16 ? 25u : 30u)
        << "rows";
    EXPECT_EQ(Little(s, 100, 4), 0u) << "TInfo3 and TInfo4";
    EXPECT_EQ(s[104], 0) << "comment lines";
    EXPECT_EQ(static_cast<uint8_t>(s[105]), e.flags) << "no iCE colours; spacing; aspect";
    std::string font = e.font;
    font.resize(22, '\0');
    EXPECT_EQ(s.substr(106, 22), font);
    // ansilove reads the same record.
    const std::string said = Shell("ansilove -S -o " + (dir_->path() / "sauce.png").string() + " " +
                                   File(e.name).string() + " 2>&1");
    EXPECT_NE(said.find("Tinfos: " + std::string(e.font)), std::string::npos) << said;
    EXPECT_NE(said.find("Tinfo1: 80"), std::string::npos) << said;
  }
}

TEST_F(AnsiScreensTest, AnsiloveDrawsWhatTheDisplayShowed) {
  ASSERT_EQ(exit_code_, 0) << *err_;
  int lit_cells = 0;
  for (const Expected& e : kFiles) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(taken_->count(e.name), 1u);
    const Taken& t = taken_->at(e.name);
    EXPECT_EQ(t.mode, e.mode);
    ExpectDrawnAsShown(File(e.name).string(), t, *font_, lit_cells);
  }
  // The count runs over all four files. Without it, blank screens drawn as blank images would
  // pass.
  EXPECT_GT(lit_cells, 600) << "the screens hold the advert";
}

// The show's screens draw in black, grey and white only: every one of the 16 colours, each on
// a row of its own and then side by side in both directions (dim after bright and bright after
// dim), as ansilove reads their escapes back.
TEST_F(AnsiScreensTest, AnsiloveDrawsEveryColourAsTheDisplayShowedIt) {
  Display display;
  display.SetMode(ScreenMode::kText80x25);
  for (int colour = 0; colour < 16; ++colour) {
    display.SetColour(colour);
    display.SetCursor(colour + 1, 1);
    display.PrintLine("\xDB\xDB Orbital Starforge Beacon");
    // Row 17 runs from colour 0 at column 1 up to 15 at column 16; row 18 runs the other way, with
    // 15 at column 1.
    display.SetCursor(17, 1 + colour);
    display.PrintLine("\xDB");
    display.SetCursor(18, 16 - colour);
    display.PrintLine("A");
  }
  const std::string file = (dir_->path() / "colours.ans").string();
  { std::ofstream(file, std::ios::binary) << AnsiFromCells(display); }
  int lit_cells = 0;
  ExpectDrawnAsShown(file, TakenOf(display), *font_, lit_cells);
  // The line has 24 visible characters: two blocks and 22 letters, spaces not counted. Colour 0
  // shows nothing, which leaves 15 colours, each with its line and one cell in each of rows 17 and
  // 18: 390 in all.
  EXPECT_EQ(lit_cells, 15 * 24 + 15 + 15);
}

TEST(AnsiScreens, NeverWritesOverAFile) {
  TempDir dir("osb_ansi_exists");
  const auto kept = dir.path() / "3-advert-logo.ans";
  { std::ofstream(kept) << "mine"; }
  std::ostringstream out, err;
  AnsiScreensOptions options;
  options.dir = dir.path().string();
  options.observer.out = &out;
  options.observer.err = &err;
  EXPECT_EQ(RunAnsiScreens(options), 2);
  EXPECT_NE(err.str().find("3-advert-logo.ans exists already"), std::string::npos) << err.str();
  EXPECT_EQ(ReadText(kept), "mine");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "1-advert-shaded.ans"));
}

// SOURCE_DATE_EPOCH is a whole number of seconds SAUCE's CCYYMMDD can date, or refused before
// anything is made: never a silent 1970, never a ninth digit of year.
TEST(AnsiScreens, ABadSourceDateEpochIsRefused) {
  const char* saved = std::getenv("SOURCE_DATE_EPOCH");
  const std::string kept = saved ? saved : "";
  TempDir dir("osb_ansi_epoch");
  for (const char* epoch :
       {"abc", "1e9", " 5", "5 ", "-1", "253402300800", "99999999999999999999"}) {
    SCOPED_TRACE(epoch);
    setenv("SOURCE_DATE_EPOCH", epoch, 1);
    std::ostringstream out, err;
    AnsiScreensOptions options{(dir.path() / "screens").string(), Looks(&out, &err), nullptr};
    EXPECT_EQ(RunAnsiScreens(options), 2);
    EXPECT_NE(err.str().find("SOURCE_DATE_EPOCH is \"" + std::string(epoch) +
                             "\", not a whole number of seconds from 0 to 253402300799"),
              std::string::npos)
        << err.str();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "screens"));
  }
  if (saved) {
    setenv("SOURCE_DATE_EPOCH", kept.c_str(), 1);
  } else {
    unsetenv("SOURCE_DATE_EPOCH");
  }
}

// A run that cannot write its files fails with 1 and leaves nothing it made, the folders
// neither: a full disk (here, the file-size limit), a folder that cannot be made, a folder
// whose files cannot be made (/proc takes neither, even from root).
TEST(AnsiScreens, AFailedRunFailsWithOneAndLeavesNothingItMade) {
  TempDir dir("osb_ansi_full");
  std::ostringstream out, err;
  AnsiScreensOptions full{(dir.path() / "new" / "screens").string(), Looks(&out, &err), nullptr};
  {
    const FileSizeLimit disk(1000);  // less than the first file
    EXPECT_EQ(RunAnsiScreens(full), 1);
  }
  EXPECT_NE(err.str().find("cannot write"), std::string::npos) << err.str();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new")) << "the folders it made are left";
  EXPECT_TRUE(std::filesystem::exists(dir.path()));

  for (const char* folder : {"/proc/osb-advert-test/screens", "/proc"}) {
    SCOPED_TRACE(folder);
    std::ostringstream o, e;
    AnsiScreensOptions options{folder, Looks(&o, &e), nullptr};
    EXPECT_EQ(RunAnsiScreens(options), 1) << e.str();
    EXPECT_FALSE(std::filesystem::exists("/proc/osb-advert-test"));
  }
}

}  // namespace
}  // namespace osb
