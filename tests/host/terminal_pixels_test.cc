// The terminal's pixel pictures read back as a terminal would draw them: the kitty graphics
// protocol's images and sixel's, decoded onto a canvas of the terminal's pixels from the byte
// stream of a show run in emulated time, and compared at moments of the show with the display's
// own pixels, scaled as the window scales them.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/run/picture_scale.h"
#include "host/run/show_outcome.h"
#include "host/terminal/layout.h"
#include "host/terminal/pixel_picture.h"
#include "host/terminal/pixel_probe.h"
#include "host/terminal/terminal.h"
#include "platform/machine.h"
#include "platform/picture_tracker.h"

namespace osb {
namespace {

constexpr int64_t kSecond = 1'000'000;

int Number(std::string_view text) {
  int v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

std::vector<uint8_t> Base64(std::string_view text) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = c ? std::strchr(digits, c) : nullptr;
    if (!at) continue;  // '=' and anything else
    bits = bits << 6 | static_cast<uint32_t>(at - digits);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

// A terminal of `rows` x `columns` cells of `cell` pixels, as far as the pictures go: the
// cursor's moves, clears, kitty's images and their deletion, and sixel's paint.
class PixelTerminal {
 public:
  PixelTerminal(int rows, int columns, CellPixels cell)
      : rows_(rows),
        columns_(columns),
        cell_(cell),
        width_(columns * cell.width),
        height_(rows * cell.height),
        sixels_(static_cast<size_t>(width_) * height_, 0) {}

  void Feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const std::string_view rest = bytes.substr(i);
      if (rest.starts_with("\x1b[")) {
        size_t end = 2;
        while (end < rest.size() && !(rest[end] >= 0x40 && rest[end] <= 0x7E)) ++end;
        ASSERT_LT(end, rest.size()) << "a control sequence cut short";
        Csi(rest.substr(2, end - 2), rest[end]);
        i += end + 1;
      } else if (rest.starts_with("\x1b_G") || rest.starts_with("\x1bP")) {
        const size_t end = rest.find("\x1b\\");
        ASSERT_NE(end, std::string_view::npos) << "a picture cut short";
        if (rest[1] == '_') {
          Kitty(rest.substr(3, end - 3));
        } else {
          Sixel(rest.substr(2, end - 2));
        }
        i += end + 2;
      } else {
        ADD_FAILURE() << "a byte no picture needs: " << static_cast<int>(rest[0]);
        return;
      }
    }
  }

  // A resize: what the terminal showed is cut to the new size (the host draws all afresh).
  void Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    width_ = columns * cell_.width;
    height_ = rows * cell_.height;
    sixels_.assign(static_cast<size_t>(width_) * height_, 0);
  }

  // The terminal's pixels, 0xRRGGBB.
  std::vector<uint32_t> Screen() const {
    std::vector<uint32_t> out = sixels_;
    for (const Placement& p : placements_) {
      const Image& image = images_.at(p.id);
      for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
          const int sx = p.x + x, sy = p.y + y;
          EXPECT_TRUE(sx < width_ && sy < height_) << "an image past the terminal's edge";
          if (sx < width_ && sy < height_) {
            out[static_cast<size_t>(sy) * width_ + sx] = image.pixels[y * image.width + x];
          }
        }
      }
    }
    return out;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  size_t images() const { return images_.size(); }

 private:
  struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
  };
  struct Placement {
    uint32_t id;
    int x, y;
  };

  void Csi(std::string_view params, char final) {
    if (final == 'H') {
      const size_t semi = params.find(';');
      row_ = std::max(1, Number(params.substr(0, semi)));
      column_ = semi == std::string_view::npos ? 1 : std::max(1, Number(params.substr(semi + 1)));
      EXPECT_TRUE(row_ >= 1 && row_ <= rows_ && column_ >= 1 && column_ <= columns_);
    } else if (final == 'J' && params == "2") {
      std::fill(sixels_.begin(), sixels_.end(), 0);
    }
  }

  void Kitty(std::string_view body) {
    const size_t semi = body.find(';');
    std::map<std::string, std::string, std::less<>> keys;
    for (std::string_view rest = body.substr(0, semi); !rest.empty();) {
      const size_t comma = std::min(rest.find(','), rest.size());
      const std::string_view pair = rest.substr(0, comma);
      const size_t eq = pair.find('=');
      keys[std::string(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
      rest = rest.substr(std::min(comma + 1, rest.size()));
    }
    const bool first = keys.contains("a");
    if (first && keys["a"] == "d") {
      if (keys["d"] == "A") {
        placements_.clear();
        images_.clear();
      } else {
        ASSERT_EQ(keys["d"], "I");
        const uint32_t id = Number(keys["i"]);
        std::erase_if(placements_, [id](const Placement& p) { return p.id == id; });
        images_.erase(id);
      }
      return;
    }
    if (first) {
      ASSERT_EQ(keys["a"], "T");
      EXPECT_EQ(keys["q"], "2");  // no answers in the way of the keys
      EXPECT_EQ(keys["C"], "1");  // no cursor moves, no scrolling
      ASSERT_EQ(keys["f"], "24");
      ASSERT_EQ(keys["o"], "z");
      pending_ = keys;
      payload_.clear();
    }
    payload_ += body.substr(semi + 1);
    if (keys["m"] == "1") return;
    const int w = Number(pending_["s"]), h = Number(pending_["v"]);
    const int x = Number(pending_["X"]), y = Number(pending_["Y"]);
    EXPECT_TRUE(x < cell_.width && y < cell_.height) << "an offset past its cell";
    const std::vector<uint8_t> packed = Base64(payload_);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    uLongf size = rgb.size();
    ASSERT_EQ(uncompress(rgb.data(), &size, packed.data(), packed.size()), Z_OK);
    ASSERT_EQ(size, rgb.size());
    Image image{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      image.pixels[i] = rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
    }
    const uint32_t id = Number(pending_["i"]);
    // An image sent under a number in use replaces it, placement and all.
    std::erase_if(placements_, [id](const Placement& p) { return p.id == id; });
    images_[id] = std::move(image);
    placements_.push_back({id, (column_ - 1) * cell_.width + x, (row_ - 1) * cell_.height + y});
  }

  void Sixel(std::string_view body) {
    const size_t q = body.find('q');
    ASSERT_NE(q, std::string_view::npos);
    EXPECT_EQ(body.substr(0, q), "0;1;0");  // unset pixels keep what is under them
    uint32_t registers[256] = {};
    int colour = 0, x = 0, band = 0;
    const int left = (column_ - 1) * cell_.width, top = (row_ - 1) * cell_.height;
    for (size_t i = q + 1; i < body.size();) {
      const char c = body[i];
      auto digits = [&] {
        const size_t from = i;
        while (i < body.size() && (std::isdigit(static_cast<uint8_t>(body[i])) || body[i] == ';'))
          ++i;
        return body.substr(from, i - from);
      };
      if (c == '"') {
        ++i;
        digits();
      } else if (c == '#') {
        ++i;
        const std::string_view p = digits();
        std::vector<int> n;
        for (size_t at = 0; at <= p.size();) {
          const size_t end = std::min(p.find(';', at), p.size());
          n.push_back(Number(p.substr(at, end - at)));
          at = end + 1;
        }
        colour = n[0];
        if (n.size() == 5) {
          ASSERT_EQ(n[1], 2);  // RGB, in whole percentages
          auto channel = [](int percent) { return static_cast<uint32_t>(percent * 255 / 100); };
          registers[colour] = channel(n[2]) << 16 | channel(n[3]) << 8 | channel(n[4]);
        }
      } else if (c == '$') {
        ++i;
        x = 0;
      } else if (c == '-') {
        ++i;
        x = 0;
        band += 6;
      } else {
        int count = 1;
        if (c == '!') {
          ++i;
          count = Number(digits());
        }
        const int bits = body[i++] - 63;
        ASSERT_TRUE(bits >= 0 && bits < 64);
        for (int k = 0; k < count; ++k, ++x) {
          for (int r = 0; r < 6; ++r) {
            if (!(bits & 1 << r)) continue;
            const int px = left + x, py = top + band + r;
            ASSERT_TRUE(px < width_ && py < height_) << "sixel past the terminal's edge";
            sixels_[static_cast<size_t>(py) * width_ + px] = registers[colour];
          }
        }
      }
    }
  }

  int rows_, columns_;
  CellPixels cell_;
  int width_, height_;
  int row_ = 1, column_ = 1;
  std::vector<uint32_t> sixels_;
  std::map<uint32_t, Image> images_;
  std::vector<Placement> placements_;
  std::map<std::string, std::string, std::less<>> pending_;
  std::string payload_;
};

// The display's pixels as the terminal must show them: the window's scaling (kitty), or each
// terminal pixel the screen pixel it lies on (sixel), black around.
std::vector<uint32_t> Expected(const PictureCopy& copy, PixelProtocol protocol, ScaledRect rect,
                               int width, int height) {
  std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
  ScaleAxis x, y;
  x.Build(copy.width(), rect.w);
  y.Build(copy.height(), rect.h);
  uint32_t palette[16];
  for (size_t i = 0; i < 16; ++i) palette[i] = copy.palette()[i % copy.palette().size()];
  if (protocol == PixelProtocol::kKitty) {
    PaintScaled({copy.indices().data(), copy.width(), copy.height(), palette, &x, &y},
                out.data() + static_cast<size_t>(rect.y) * width + rect.x, width, 0, rect.w, 0,
                rect.h);
    return out;
  }
  for (int sy = 0; sy < rect.h; ++sy) {
    for (int sx = 0; sx < rect.w; ++sx) {
      out[static_cast<size_t>(rect.y + sy) * width + rect.x + sx] =
          palette[copy.indices()[static_cast<size_t>(y.from[sy]) * copy.width() + x.from[sx]]];
    }
  }
  return out;
}

// Counts the pixels that differ: kitty's exactly, sixel's by more than a step of 255 in a
// channel (its colours are whole percentages).
int Wrong(const std::vector<uint32_t>& seen, const std::vector<uint32_t>& want, int tolerance) {
  int wrong = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>(seen[i] >> shift & 0xFF);
      const int b = static_cast<int>(want[i] >> shift & 0xFF);
      if (std::abs(a - b) > tolerance) {
        ++wrong;
        break;
      }
    }
  }
  return wrong;
}

struct Case {
  PixelProtocol protocol;
  int rows, columns;
  CellPixels cell;
};

// The show with Esc at 25 s through a pixel picture into the terminal, resized in the star
// field at 19 s: at each moment the terminal shows the display's pixels, and at the end it is
// left with no image.
void CheckRun(const Case& c) {
  Machine machine;
  PixelPicture picture(c.protocol, c.cell);
  TerminalLayout layout;
  layout.Asked(TerminalSize{c.rows, c.columns});
  PixelTerminal term(c.rows, c.columns, c.cell);
  std::string stream = picture.Enter();
  picture.Attach(machine, [&] {
    if (picture.Take()) picture.Frame(layout, stream);
    term.Feed(stream);
    stream.clear();
  });
  const int64_t moments[] = {
      3 * kSecond, 8 * kSecond, 12 * kSecond, 20 * kSecond, 20 * kSecond + 300'000, 26 * kSecond};
  size_t next = 0;
  PictureCopy copy;
  machine.OnRetrace([&] {
    if (next == std::size(moments) || machine.Now() < moments[next]) return;
    SCOPED_TRACE(moments[next]);
    ++next;
    copy.Take(machine.display(), machine.Now(), nullptr);
    if (machine.Now() < 20 * kSecond) {
      EXPECT_EQ(picture.placed().w % 4, 0);  // at 4:3
      EXPECT_EQ(picture.placed().w / 4 * 3, picture.placed().h);
    }
    const int tolerance = c.protocol == PixelProtocol::kKitty ? 0 : 1;
    EXPECT_EQ(
        Wrong(term.Screen(),
              Expected(copy, c.protocol, picture.placed(), term.width(), term.height()), tolerance),
        0);
  });
  const TerminalSize resized{c.rows * 2 / 3, c.columns * 3 / 4};
  machine.At(19 * kSecond, [&] {
    term.Resize(resized.rows, resized.columns);
    layout.Asked(resized);
    picture.Invalidate();
  });
  machine.ScheduleKey(25 * kSecond, EscKey());
  const ShowOutcome outcome = RunShowFlow(machine);
  EXPECT_EQ(outcome.kind, ShowOutcome::Kind::kEnded) << outcome.message;
  EXPECT_EQ(next, std::size(moments));
  // The picture as large as the smaller terminal allows.
  const int usable = resized.rows - (c.protocol == PixelProtocol::kSixel ? 1 : 0);
  EXPECT_EQ(picture.placed(),
            FourThreeRect(resized.columns * c.cell.width, usable * c.cell.height));
  if (c.protocol == PixelProtocol::kKitty) {
    // Each tile's old image went once its new one was there: at most 8 tiles of 30 rows.
    EXPECT_LE(term.images(), 30u * 8);
  }
  term.Feed(picture.Leave());
  EXPECT_EQ(term.images(), 0u);
}

TEST(TerminalPixelsTest, TheTerminalShowsTheDisplaysPixels) {
  const Case cases[] = {
      // 1280x960: the VGA screens doubled, the others blended at their edges.
      {PixelProtocol::kKitty, 60, 160, {8, 16}},
      // Off the cells' grid, so each strip lands inside a cell.
      {PixelProtocol::kKitty, 37, 101, {9, 19}},
      {PixelProtocol::kSixel, 61, 160, {8, 16}},
      {PixelProtocol::kSixel, 37, 101, {9, 19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.protocol == PixelProtocol::kKitty ? "kitty " : "sixel ")
                                    << c.columns << "x" << c.rows);
    CheckRun(c);
  }
}

// The bytes a picture sends in each second of the show, run with Esc at 25 s; `whole`: each
// frame drawn afresh, as a terminal that is sent whole frames would be.
std::vector<size_t> BytesEachSecond(const Case& c, bool whole) {
  Machine machine;
  PixelPicture picture(c.protocol, c.cell);
  TerminalLayout layout;
  layout.Asked(TerminalSize{c.rows, c.columns});
  std::vector<size_t> bytes;
  std::string stream;
  picture.Attach(machine, [&] {
    if (picture.Take()) {
      if (whole) picture.Invalidate();
      picture.Frame(layout, stream);
    }
    const size_t second = static_cast<size_t>(machine.Now() / kSecond);
    if (bytes.size() <= second) bytes.resize(second + 1);
    bytes[second] += stream.size();
    stream.clear();
  });
  machine.ScheduleKey(25 * kSecond, EscKey());
  RunShowFlow(machine);
  return bytes;
}

// Only the strips of the text rows that changed go: while the first advert screen is shaded a
// few letters at a time, a small part of what whole frames cost; in the star field, whose
// stars are in most rows, still well less.
TEST(TerminalPixelsTest, OnlyTheChangedRowsAreSent) {
  for (const PixelProtocol protocol : {PixelProtocol::kKitty, PixelProtocol::kSixel}) {
    const char* name = protocol == PixelProtocol::kKitty ? "kitty" : "sixel";
    SCOPED_TRACE(name);
    const Case c{protocol, 61, 160, {8, 16}};
    const std::vector<size_t> strips = BytesEachSecond(c, false);
    const std::vector<size_t> whole = BytesEachSecond(c, true);
    ASSERT_GE(strips.size(), 23u);
    auto sum = [](const std::vector<size_t>& v, size_t from, size_t to) {
      size_t total = 0;
      for (size_t i = from; i < to; ++i) total += v[i];
      return total / (to - from);
    };
    std::printf("%s, bytes a second in strips (whole frames):", name);
    for (size_t i = 0; i < strips.size(); ++i)
      std::printf(" %zu:%zu (%zu)", i, strips[i], whole[i]);
    std::printf("\n");
    EXPECT_LT(sum(strips, 5, 9) * 4, sum(whole, 5, 9));
    EXPECT_LT(sum(strips, 18, 23) * 4, sum(whole, 18, 23) * 3);
  }
}

// The whole host on a pipe pair with --pixels: the terminal is asked, the show drawn in its
// pixels, and at the end every image deleted and the screen given back before the final text;
// a caller's line on auto is not asked and gets cells.
TEST(TerminalPixelsTest, TheSessionAsksDrawsAndLeavesNoImage) {
  for (const std::optional<PixelChoice> choice :
       {std::optional(PixelChoice::kKitty), std::optional<PixelChoice>()}) {
    SCOPED_TRACE(choice ? "kitty" : "auto");
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    // The terminal's answers, there before it is asked.
    const std::string answers = "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1b[?62;4c";
    ASSERT_EQ(write(in[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    std::string written;
    std::thread reader([&] {
      char buffer[65536];
      for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) written.append(buffer, n);
    });
    TerminalOptions options;
    options.opl = "off";
    options.size = TerminalSize{61, 160};
    options.pixels = choice;
    Connection pipes(in[0], out[1]);
    options.connection = &pipes;
    options.pacing = Pacing::kEmulated;
    options.observer.on_machine = [](Machine& machine) {
      machine.ScheduleKey(20 * kSecond, EscKey());
    };
    EXPECT_EQ(RunTerminal(options), 0);
    close(out[1]);
    reader.join();
    for (const int fd : {in[0], in[1], out[0]}) close(fd);

    const PixelPicture picture(PixelProtocol::kKitty, {8, 16});
    if (!choice) {
      EXPECT_FALSE(written.starts_with(PixelQuery()));
      EXPECT_EQ(written.find("\x1b_G"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(written.starts_with(PixelQuery()));
    const size_t leave = written.rfind(picture.Leave());
    ASSERT_NE(leave, std::string::npos);
    PixelTerminal term(61, 160, {8, 16});
    term.Feed(std::string_view(written).substr(PixelQuery().size(), leave - PixelQuery().size()));
    EXPECT_GT(term.images(), 10u);
    term.Feed(picture.Leave());
    EXPECT_EQ(term.images(), 0u);
    // After it, only the final screen's text.
    EXPECT_EQ(written.find("\x1b_G", leave + picture.Leave().size()), std::string::npos);
  }
}

TEST(TerminalPixelsTest, TheProbeReadsWhatTheTerminalAnswers) {
  struct Answer {
    std::string replies;
    bool kitty, sixel, complete;
    CellPixels cell;
    std::optional<PixelProtocol> best;
  };
  const Answer answers[] = {
      // kitty
      {"\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;22c",
       true,
       false,
       true,
       {10, 20},
       PixelProtocol::kKitty},
      // xterm -ti vt340
      {"\x1b[6;16;8t\x1b[?63;1;2;4;6;9;15;22c", false, true, true, {8, 16}, PixelProtocol::kSixel},
      // a terminal that refuses kitty's query and says nothing of its cells
      {"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;4c", false, true, true, {}, std::nullopt},
      // the Linux console: attributes only
      {"\x1b[?6c", false, false, true, {}, std::nullopt},
      // the attributes not yet come; a sixel count of 4 is not the 4 of the attributes
      {"\x1b[6;16;8t", false, false, false, {8, 16}, std::nullopt},
      {"\x1b[?64;14c", false, false, true, {}, std::nullopt},
  };
  for (const Answer& a : answers) {
    SCOPED_TRACE(testing::PrintToString(a.replies));
    const PixelAnswers got = ReadPixelAnswers(a.replies);
    EXPECT_EQ(got.kitty, a.kitty);
    EXPECT_EQ(got.sixel, a.sixel);
    EXPECT_EQ(got.complete, a.complete);
    EXPECT_EQ(got.cell, a.cell);
    EXPECT_EQ(got.Best(), a.best);
  }
}

}  // namespace
}  // namespace osb
