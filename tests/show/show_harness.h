// A show run on the real machine in emulated time, with everything a test wants to look at.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "char_key.h"
#include "platform/machine.h"
#include "show/show_flow.h"

namespace osb {

struct PrintRecord {
  int64_t time;
  ScreenMode mode;
  int row;
  int column;
  int colour;
  std::string text;
};

struct ShowRun {
  std::unique_ptr<Machine> machine;
  std::vector<OplRegisterWrite> opl;
  std::vector<PrintRecord> prints;
  std::vector<int64_t> read_keys;      // times of every ReadKey
  std::vector<ScreenMode> read_modes;  // and the screen mode each was made in
  std::vector<Service> read_follows;   // and the service called just before it
  std::vector<int64_t> retrace_waits;  // times of every WaitRetrace
  std::optional<int> exit_code;        // when the show ended by itself
  int64_t end_time = 0;

  // Prints made in `mode` starting at a row and column (text compared when given).
  int CountPrints(ScreenMode mode, int row, int column, const char* text = nullptr) const {
    int n = 0;
    for (const PrintRecord& p : prints)
      n += p.mode == mode && p.row == row && p.column == column && (!text || p.text == text);
    return n;
  }
  // Key-on writes to channel 3's 0xB3: one per song step.
  int StepsPlayed() const {
    int n = 0;
    for (const OplRegisterWrite& w : opl) n += w.reg == 0xB3 && (w.value & 0x20);
    return n;
  }
};

using KeyScript = std::vector<std::pair<int64_t, KeyEvent>>;

inline ShowRun RunShow(const KeyScript& keys, int64_t limit_us) {
  ShowRun run;
  run.machine = std::make_unique<Machine>();
  Machine& m = *run.machine;
  m.SubscribeOpl([&run](const OplRegisterWrite& w) { run.opl.push_back(w); });
  m.OnPrint([&run, &m](int row, int column, int colour, std::string_view text) {
    run.prints.push_back({m.Now(), m.display().mode(), row, column, colour, std::string(text)});
  });
  m.OnService([&run, &m, last = Service::kReadKey](Service s) mutable {
    if (s == Service::kReadKey) {
      run.read_keys.push_back(m.Now());
      run.read_modes.push_back(m.display().mode());
      run.read_follows.push_back(last);
    }
    last = s;
    if (s == Service::kWaitRetrace) run.retrace_waits.push_back(m.Now());
  });
  for (const auto& [t, e] : keys) m.ScheduleKey(t, e);
  m.At(limit_us, [&m] { m.RequestQuit(); });
  try {
    run.exit_code = ShowFlow(m);
  } catch (const QuitRequested&) {
  }
  run.end_time = m.Now();
  return run;
}

inline KeyEvent Key(char c = 'x') { return CharKey(0x2D, static_cast<uint8_t>(c)); }

}  // namespace osb
