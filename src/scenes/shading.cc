#include "scenes/shading.h"

namespace osb {

namespace {
constexpr int kDark = 8;
constexpr int kLight = 7;
constexpr int kWhite = 15;
constexpr int kKeep = kNoColour;
}  // namespace

// Rows 6 to 17 start at count b = 4 * row - 20 up to row 10, row 11 shares row 10's counts,
// and rows 12 to 17 follow at b = 4 * row - 24. The first character of a row keeps the colour
// of the row before's last one (8) except on rows 6 and 10, and the last but one keeps the
// second's (7).
const std::array<ShadeEntry, 51> ShadeSchedule = {{
    {1, 5, 35, "O.", kDark},  {2, 5, 37, "S.", kLight},  {3, 5, 39, "B.", kWhite},

    {4, 6, 26, "O", kDark},   {5, 6, 27, "r", kLight},   {6, 6, 48, "o", kKeep},
    {7, 6, 49, "n", kDark},

    {8, 7, 32, "7", kKeep},   {9, 7, 33, "o", kLight},   {10, 7, 42, "R", kKeep},
    {11, 7, 43, "E", kDark},

    {12, 8, 30, "V", kKeep},  {13, 8, 31, "O", kLight},  {14, 8, 44, "B", kKeep},
    {15, 8, 45, "S", kDark},

    {16, 9, 30, "z", kKeep},  {17, 9, 31, "O", kLight},  {18, 9, 44, "r", kKeep},
    {19, 9, 45, "d", kDark},

    {20, 10, 29, "T", kDark}, {21, 10, 30, "O", kLight}, {22, 10, 45, "r", kKeep},
    {23, 10, 46, "d", kDark},

    {20, 11, 30, "0", kKeep}, {21, 11, 31, "-", kLight}, {22, 11, 44, "E", kKeep},
    {23, 11, 45, "D", kDark},

    {24, 12, 27, "N", kKeep}, {25, 12, 28, "e", kLight}, {26, 12, 47, "2", kKeep},
    {27, 12, 48, ">", kDark},

    {28, 13, 27, "B", kKeep}, {29, 13, 28, "l", kLight}, {30, 13, 47, "I", kKeep},
    {31, 13, 48, "G", kDark},

    {32, 14, 26, "S", kKeep}, {33, 14, 27, "y", kLight}, {34, 14, 47, "T", kKeep},
    {35, 14, 48, "]", kDark},

    {36, 15, 23, "R", kKeep}, {37, 15, 24, "e", kLight}, {38, 15, 50, "S", kKeep},
    {39, 15, 51, ")", kDark},

    {40, 16, 28, "C", kKeep}, {41, 16, 29, "o", kLight}, {42, 16, 44, "n", kKeep},
    {43, 16, 45, "e", kDark},

    {44, 17, 26, "A", kKeep}, {45, 17, 27, "c", kLight}, {46, 17, 46, "e", kKeep},
    {47, 17, 47, "l", kDark},
}};

void ShadeLetters(ShowFace& machine, int count) {
  for (const ShadeEntry& entry : ShadeSchedule) {
    if (entry.count != count) continue;
    machine.SetCursor(entry.row, entry.column);
    if (entry.colour != kNoColour) machine.SetColour(entry.colour);
    machine.PrintLine(entry.text);
  }
}

}  // namespace osb
