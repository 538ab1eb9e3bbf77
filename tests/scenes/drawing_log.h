// A scene's drawing on a fresh machine, as the machine saw it: each print by its row, each key
// check, the time of each print, and the screen at the end. Tests place keys by these times.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "char_key.h"
#include "golden.h"
#include "platform/machine.h"

namespace osb {

struct DrawingLog {
  bool stopped = false;            // what the drawing returned
  std::vector<std::string> steps;  // "r5" for a print at row 5, "k" for a key check
  std::vector<int> rows;           // of each print
  std::vector<int64_t> print_times;
  std::string screen;  // ScreenDump at the end
  size_t keys_left = 0;
};

// Switches to `mode`, then draws; a key is typed at `key_at` (0: already waiting before the
// mode switch; negative: none).
inline DrawingLog LogDrawing(ScreenMode mode, const std::function<bool(Machine&)>& draw,
                             int64_t key_at = -1) {
  Machine m;
  if (key_at == 0) m.ScheduleKey(0, CharKey(0x1E, 'a'));
  m.SetMode(mode);
  if (key_at > 0) m.ScheduleKey(key_at, CharKey(0x1E, 'a'));
  DrawingLog d;
  m.OnPrint([&](int row, int, int, std::string_view) {
    d.steps.push_back("r" + std::to_string(row));
    d.rows.push_back(row);
    d.print_times.push_back(m.Now());
  });
  m.OnService([&](Service s) {
    if (s == Service::kReadKey) d.steps.emplace_back("k");
  });
  d.stopped = draw(m);
  d.screen = ScreenDump(m.display());
  d.keys_left = m.keyboard().pending();
  return d;
}

// The steps of a drawing that prints `rows` in turn with a key check after each row in
// `checks_after`.
inline std::vector<std::string> StepsWithChecks(const std::vector<int>& rows,
                                                const std::vector<int>& checks_after) {
  std::vector<std::string> steps;
  for (int row : rows) {
    steps.push_back("r" + std::to_string(row));
    for (int r : checks_after) {
      if (r == row) steps.emplace_back("k");
    }
  }
  return steps;
}

}  // namespace osb
