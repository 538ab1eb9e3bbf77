// Renders the IBM EGA/VGA ROM fonts of fonts-pc into the glyph tables behind platform/glyphs.h.
//
//   make_glyphs FONT_DIR OUTPUT.cc         write the tables as C++ source
//   make_glyphs FONT_DIR --show CODE...    print those glyphs of every set as ASCII art
//
// The fonts are outline copies of the ROM bitmaps, drawn on a grid of 100 font units per pixel;
// FreeType's monochrome renderer at 16 pixels per em gives back the ROM pixels exactly.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr int kPixelsPerEm = 16;
constexpr int kUnitsPerPixel = 100;

struct FontFile {
  const char* file;
  const char* name;  // the GlyphSet enumerator, and the generated array
  int width;
  int height;
  int ascent;  // pixels from the top of the cell to the baseline
};

constexpr FontFile kEga8x14{"Px_IBM_EGA8.ttf", "kEga8x14", 8, 14, 11};
constexpr FontFile kVga8x16{"Px_IBM_VGA8.ttf", "kVga8x16", 8, 16, 12};
constexpr FontFile kVga9x16{"Px_IBM_VGA9.ttf", "kVga9x16", 9, 16, 12};

using Glyph = std::vector<uint16_t>;  // one row per scan line, bit (width - 1 - x) for pixel x
using GlyphTable = std::array<Glyph, 256>;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

class FreeType {
 public:
  FreeType() {
    if (FT_Init_FreeType(&library_) != 0) Fail("cannot initialise FreeType");
  }
  ~FreeType() { FT_Done_FreeType(library_); }
  FreeType(const FreeType&) = delete;
  FreeType& operator=(const FreeType&) = delete;
  FT_Library get() const { return library_; }

 private:
  FT_Library library_ = nullptr;
};

class Face {
 public:
  Face(FT_Library library, const std::filesystem::path& path) : path_(path.string()) {
    if (!std::filesystem::exists(path)) Fail(path_ + ": font not found (is fonts-pc installed?)");
    if (FT_New_Face(library, path_.c_str(), 0, &face_) != 0) Fail(path_ + ": cannot open font");
  }
  ~Face() { FT_Done_Face(face_); }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  FT_Face get() const { return face_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  FT_Face face_ = nullptr;
};

// The renderer is only pixel-exact on the grid the font was drawn on, and the cell placement
// relies on the ROM's baseline: refuse a font whose metrics differ rather than emit shifted glyphs.
void CheckMetrics(const Face& face, const FontFile& font) {
  const FT_Face f = face.get();
  const int ascender = f->ascender / kUnitsPerPixel;
  const int descender = -f->descender / kUnitsPerPixel;
  if (f->units_per_EM != kPixelsPerEm * kUnitsPerPixel || f->ascender % kUnitsPerPixel != 0 ||
      f->descender % kUnitsPerPixel != 0 || ascender != font.ascent ||
      ascender + descender != font.height) {
    Fail(face.path() + ": unexpected metrics (units_per_EM " + std::to_string(f->units_per_EM) +
         ", ascender " + std::to_string(f->ascender) + ", descender " +
         std::to_string(f->descender) + ")");
  }
  if (FT_Set_Pixel_Sizes(f, 0, kPixelsPerEm) != 0) Fail(face.path() + ": cannot set size");
}

Glyph Render(const Face& face, const FontFile& font, uint8_t code) {
  Glyph glyph(font.height, 0);
  if (code == 0x00 || code == 0x20) return glyph;  // blank in the ROM; the font's may not be
  const FT_Face f = face.get();
  const char32_t cp = osb::Cp437ToUnicode(code);
  const FT_UInt index = FT_Get_Char_Index(f, cp);
  char name[64];
  std::snprintf(name, sizeof name, "code 0x%02X (U+%04X)", code, static_cast<unsigned>(cp));
  if (index == 0) Fail(face.path() + ": no glyph for " + name);
  if (FT_Load_Glyph(f, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    Fail(face.path() + ": cannot render " + name);
  }
  const FT_GlyphSlot slot = f->glyph;
  if (slot->advance.x != font.width * 64) Fail(face.path() + ": odd advance for " + name);
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) Fail(face.path() + ": not monochrome: " + name);
  for (unsigned r = 0; r < bitmap.rows; ++r) {
    const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
    for (unsigned c = 0; c < bitmap.width; ++c) {
      if (((line[c / 8] >> (7 - c % 8)) & 1) == 0) continue;
      const int y = font.ascent - slot->bitmap_top + static_cast<int>(r);
      const int x = slot->bitmap_left + static_cast<int>(c);
      if (y < 0 || y >= font.height || x < 0 || x >= font.width) {
        Fail(face.path() + ": " + name + " reaches outside its cell");
      }
      glyph[y] |= static_cast<uint16_t>(1u << (font.width - 1 - x));
    }
  }
  return glyph;
}

GlyphTable RenderAll(FT_Library library, const std::filesystem::path& dir, const FontFile& font) {
  const Face face(library, dir / font.file);
  CheckMetrics(face, font);
  GlyphTable table;
  for (int code = 0; code < 256; ++code)
    table[code] = Render(face, font, static_cast<uint8_t>(code));
  return table;
}

bool RepeatsEighthDot(uint8_t code) { return code >= 0xC0 && code <= 0xDF; }

// The VGA's ninth dot: a copy of the eighth for the line-drawing codes 0xC0-0xDF, blank otherwise.
Glyph WidenToNine(const Glyph& eight, uint8_t code) {
  Glyph nine(eight.size());
  for (size_t y = 0; y < eight.size(); ++y) {
    nine[y] = static_cast<uint16_t>(eight[y] << 1 | (RepeatsEighthDot(code) ? eight[y] & 1 : 0));
  }
  return nine;
}

bool HasNinthDotRule(const Glyph& nine, uint8_t code) {
  for (uint16_t row : nine) {
    const unsigned eighth = row >> 1 & 1;
    if ((row & 1u) != (RepeatsEighthDot(code) ? eighth : 0)) return false;
  }
  return true;
}

// The 9-wide font is the VGA's 720x400 text font: the 8x16 glyphs with the ninth dot drawn, and
// the VGA's own 9-dot redrawings of some twenty glyphs (M, W, 0, m, ...). It is taken as it is
// when every glyph follows the ninth-dot rule; otherwise the rule is applied to the 8x16 glyphs.
GlyphTable NinthColumn(const GlyphTable& font9, const GlyphTable& font8) {
  std::string breaking;
  for (int code = 0; code < 256; ++code) {
    if (HasNinthDotRule(font9[code], static_cast<uint8_t>(code))) continue;
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02X", code);
    breaking += hex;
  }
  if (breaking.empty()) return font9;
  std::cerr << "make_glyphs: " << kVga9x16.file << " breaks the VGA's ninth dot in" << breaking
            << "; widening " << kVga8x16.file << " instead\n";
  GlyphTable widened;
  for (int code = 0; code < 256; ++code) {
    widened[code] = WidenToNine(font8[code], static_cast<uint8_t>(code));
  }
  return widened;
}

struct Sets {
  GlyphTable ega8x14;
  GlyphTable vga8x16;
  GlyphTable vga9x16;
};

Sets RenderSets(const std::filesystem::path& dir) {
  const FreeType freetype;
  Sets sets;
  sets.ega8x14 = RenderAll(freetype.get(), dir, kEga8x14);
  sets.vga8x16 = RenderAll(freetype.get(), dir, kVga8x16);
  sets.vga9x16 = NinthColumn(RenderAll(freetype.get(), dir, kVga9x16), sets.vga8x16);
  return sets;
}

void WriteTable(std::ostream& out, const FontFile& font, const GlyphTable& table) {
  out << "constexpr uint16_t " << font.name << "[256][" << font.height << "] = {\n";
  for (int code = 0; code < 256; ++code) {
    out << "    {";
    for (int y = 0; y < font.height; ++y) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%03X", table[code][y]);
      out << (y ? ", " : "") << hex;
    }
    char comment[16];
    std::snprintf(comment, sizeof comment, "},  // 0x%02X\n", code);
    out << comment;
  }
  out << "};\n\n";
}

void WriteSource(const std::filesystem::path& path, const Sets& sets) {
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp);
    if (!out) Fail(temp.string() + ": cannot write");
    out << "// Generated by tools/make_glyphs from the fonts-pc ROM fonts (CC BY-SA 4.0). Do not "
           "edit.\n\n"
           "#include \"platform/glyphs.h\"\n\n"
           "namespace osb {\n"
           "namespace {\n\n";
    WriteTable(out, kEga8x14, sets.ega8x14);
    WriteTable(out, kVga8x16, sets.vga8x16);
    WriteTable(out, kVga9x16, sets.vga9x16);
    out << "struct Table {\n"
           "  int width;\n"
           "  int height;\n"
           "  const uint16_t* rows;\n"
           "};\n\n"
           "Table TableFor(GlyphSet set) {\n"
           "  switch (set) {\n"
           "    case GlyphSet::kEga8x14:\n"
           "      return {8, 14, &kEga8x14[0][0]};\n"
           "    case GlyphSet::kVga9x16:\n"
           "      return {9, 16, &kVga9x16[0][0]};\n"
           "    case GlyphSet::kVga8x16:\n"
           "      break;\n"
           "  }\n"
           "  return {8, 16, &kVga8x16[0][0]};\n"
           "}\n\n"
           "}  // namespace\n\n"
           "int GlyphWidth(GlyphSet set) { return TableFor(set).width; }\n\n"
           "int GlyphHeight(GlyphSet set) { return TableFor(set).height; }\n\n"
           "uint16_t GlyphRow(GlyphSet set, uint8_t code, int row) {\n"
           "  const Table table = TableFor(set);\n"
           "  if (row < 0 || row >= table.height) return 0;\n"
           "  return table.rows[code * table.height + row];\n"
           "}\n\n"
           "}  // namespace osb\n";
    if (!out.flush()) Fail(temp.string() + ": write failed");
  }
  std::filesystem::rename(temp, path);
}

void Show(const FontFile& font, const GlyphTable& table, uint8_t code) {
  std::printf("%s code 0x%02X (%s)\n", font.name, code,
              osb::Cp437ToUtf8(std::string(1, static_cast<char>(code))).c_str());
  for (int y = 0; y < font.height; ++y) {
    std::string line;
    for (int x = 0; x < font.width; ++x)
      line += (table[code][y] >> (font.width - 1 - x)) & 1 ? '#' : '.';
    std::printf("  %s\n", line.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 3) {
      std::cerr << "usage: make_glyphs FONT_DIR OUTPUT.cc\n"
                   "       make_glyphs FONT_DIR --show CODE...\n";
      return 2;
    }
    const Sets sets = RenderSets(argv[1]);
    if (std::string(argv[2]) != "--show") {
      WriteSource(argv[2], sets);
      return 0;
    }
    for (int i = 3; i < argc; ++i) {
      const auto code = static_cast<uint8_t>(std::stoul(argv[i], nullptr, 0));
      Show(kEga8x14, sets.ega8x14, code);
      Show(kVga8x16, sets.vga8x16, code);
      Show(kVga9x16, sets.vga9x16, code);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make_glyphs: " << e.what() << "\n";
    return 1;
  }
}
