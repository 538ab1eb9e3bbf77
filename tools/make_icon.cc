// make_icon: the program's icons, cut from its own rendering of the logo panel.
//
//   make_icon OUT_DIR SIZE[,SIZE...] FRAME.png...
//
// FRAMEs are frames of the third screen from --render (640x480, the logo panel at column 2 of
// rows 3 to 10). A pixel counts as lit only when it is lit in every frame: the panel stays put
// while the stars move, so the stars drop out. Writes OUT_DIR/SIZExSIZE/apps/osb-advert.png for
// each SIZE and OUT_DIR/scalable/apps/osb-advert.svg: the panel centred on a black tile with
// rounded corners, lit pixels white as the 2-colour screen shows them. Up to 32 pixels the rule
// and the banner would only blur the letters, so those sizes show the block letters alone.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMarginPart = 0.06;
constexpr double kCornerPart = 0.16;
constexpr int kSmallIcon = 32;

struct Box {
  int x0, y0, x1, y1;  // inclusive
};

// 8x16 cells: columns 2 to 34; the rule on row 3, the block letters on rows 4 to 9, the banner
// on row 10.
constexpr Box kPanel = {8, 32, 271, 159};
constexpr Box kLetters = {8, 48, 271, 143};

// Lit pixels of the frames' panel, 640 by 480.
struct Lit {
  std::vector<bool> pixels = std::vector<bool>(640 * 480, true);
  bool At(const Box& box, int x, int y) const {
    return x >= box.x0 && y >= box.y0 && x <= box.x1 && y <= box.y1 && pixels[y * 640 + x];
  }
};

// Keeps in `lit` only what is lit in the frame at `path` too.
bool AndFrame(const char* path, Lit& lit) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_GRAY;
  if (image.width != 640 || image.height != 480) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return false;
  for (size_t i = 0; i < grey.size(); ++i) lit.pixels[i] = lit.pixels[i] && grey[i] > 127;
  return true;
}

// The square of frame pixels an icon shows: `box` centred with a margin.
struct Square {
  int left, top, side;
};

Square SquareAround(const Box& box) {
  const int w = box.x1 - box.x0 + 1, h = box.y1 - box.y0 + 1;
  const int side = static_cast<int>(std::lround(std::max(w, h) * (1 + 2 * kMarginPart)));
  return {box.x0 - (side - w) / 2, box.y0 - (side - h) / 2, side};
}

// The tile's shape at a point of the unit square: 1 inside, 0 outside the rounded corners,
// with a one-pixel soft edge.
double TileCoverage(double u, double v, double edge) {
  const double r = kCornerPart;
  const double dx = std::max({r - u, u - (1 - r), 0.0});
  const double dy = std::max({r - v, v - (1 - r), 0.0});
  const double outside = std::hypot(dx, dy) - r;
  return std::clamp(0.5 - outside / edge, 0.0, 1.0);
}

bool WritePng(const std::filesystem::path& path, const Lit& lit, int size) {
  const Box& box = size <= kSmallIcon ? kLetters : kPanel;
  const Square sq = SquareAround(box);
  // Area average of the frame pixels under each icon pixel.
  std::vector<double> light(static_cast<size_t>(size) * size);
  const double scale = static_cast<double>(sq.side) / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double fx0 = x * scale, fx1 = fx0 + scale, fy0 = y * scale, fy1 = fy0 + scale;
      double sum = 0;
      for (int fy = static_cast<int>(fy0); fy < std::ceil(fy1); ++fy) {
        const double hy = std::min<double>(fy + 1, fy1) - std::max<double>(fy, fy0);
        for (int fx = static_cast<int>(fx0); fx < std::ceil(fx1); ++fx) {
          const double wx = std::min<double>(fx + 1, fx1) - std::max<double>(fx, fx0);
          if (lit.At(box, sq.left + fx, sq.top + fy)) sum += wx * hy;
        }
      }
      light[static_cast<size_t>(y) * size + x] = sum / (scale * scale);
    }
  }
  // Thin one-pixel strokes average to grey when shrunk: the strokes' brighter pixels are made
  // white (the 90th percentile of the lit ones, so one bright pixel does not dim the rest).
  std::vector<double> lit_levels;
  for (const double l : light) {
    if (l > 0) lit_levels.push_back(l);
  }
  std::sort(lit_levels.begin(), lit_levels.end());
  const double top = lit_levels.empty() ? 0 : lit_levels[lit_levels.size() * 9 / 10];
  std::vector<uint8_t> rgba(light.size() * 4);
  for (size_t i = 0; i < light.size(); ++i) {
    const double l = top > 0 ? std::min(light[i] / top, 1.0) : 0;
    const int x = static_cast<int>(i % size), y = static_cast<int>(i / size);
    const double alpha = TileCoverage((x + 0.5) / size, (y + 0.5) / size, 1.0 / size);
    uint8_t* p = &rgba[i * 4];
    p[0] = p[1] = p[2] =
        static_cast<uint8_t>(std::lround(255 * std::pow(l, size <= kSmallIcon ? 1.0 : 1 / 2.2)));
    p[3] = static_cast<uint8_t>(std::lround(255 * alpha));
  }
  std::filesystem::create_directories(path.parent_path());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = size;
  image.height = size;
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// The lit pixels as runs of one path on the tile, in frame pixels.
bool WriteSvg(const std::filesystem::path& path, const Lit& lit) {
  const Square sq = SquareAround(kPanel);
  const double r = kCornerPart * sq.side;
  std::ostringstream runs;
  for (int y = 0; y < sq.side; ++y) {
    for (int x = 0; x < sq.side;) {
      if (!lit.At(kPanel, sq.left + x, sq.top + y)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < sq.side && lit.At(kPanel, sq.left + end, sq.top + y)) ++end;
      runs << 'M' << x << ' ' << y << 'h' << end - x << "v1h-" << end - x << 'z';
      x = end;
    }
  }
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path);
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 "
      << sq.side << ' ' << sq.side << "\">\n"
      << "<rect width=\"" << sq.side << "\" height=\"" << sq.side << "\" rx=\"" << r
      << "\" fill=\"#000\"/>\n"
      << "<path fill=\"#fff\" shape-rendering=\"crispEdges\" d=\"" << runs.str() << "\"/>\n"
      << "</svg>\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_icon OUT_DIR SIZE[,SIZE...] FRAME.png...\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::vector<int> sizes;
  std::stringstream list(argv[2]);
  for (std::string item; std::getline(list, item, ',');) {
    const int size = std::atoi(item.c_str());
    if (size <= 0 || size > 1024) {
      std::fprintf(stderr, "make_icon: bad size '%s'\n", item.c_str());
      return 2;
    }
    sizes.push_back(size);
  }
  Lit lit;
  for (int i = 3; i < argc; ++i) {
    if (!AndFrame(argv[i], lit)) {
      std::fprintf(stderr, "make_icon: %s is not a 640x480 frame\n", argv[i]);
      return 1;
    }
  }
  // Frames from before the panel, or of another screen, leave (almost) nothing lit.
  int letters = 0;
  for (int y = kLetters.y0; y <= kLetters.y1; ++y) {
    for (int x = kLetters.x0; x <= kLetters.x1; ++x) letters += lit.At(kLetters, x, y);
  }
  if (letters < 1000) {
    std::fprintf(stderr, "make_icon: the frames do not all show the logo panel\n");
    return 1;
  }
  for (const int size : sizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    if (!WritePng(dir / name / "apps" / "osb-advert.png", lit, size)) {
      std::fprintf(stderr, "make_icon: cannot write the %s icon\n", name.c_str());
      return 1;
    }
  }
  if (!WriteSvg(dir / "scalable" / "apps" / "osb-advert.svg", lit)) {
    std::fprintf(stderr, "make_icon: cannot write the SVG icon\n");
    return 1;
  }
  return 0;
}
