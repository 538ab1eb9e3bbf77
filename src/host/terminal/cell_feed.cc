/*
 * Keeps a grid of cell looks in step with the display and hands over the newest. Each retrace,
 * Update() refreshes damaged cells in building_ and, if any differ, copies it to latest_ under the
 * mutex for Take(); a slow reader skips intermediate grids.
 */
#include "host/terminal/cell_feed.h"

#include <utility>

namespace osb {

void CellFeed::Attach(Machine& machine, std::function<void()> ready) {
  ready_ = std::move(ready);
  machine.OnRetrace([this, &machine] { Update(machine); });
}

void CellFeed::Update(const Machine& machine) {
  const Display& display = machine.display();
  // Zero rows means nothing is built yet, so the first call proceeds even without reported
  // changes.
  if (!tracker_.Look(display, machine.Now()) && building_.rows != 0) return;
  const Damage& damage = tracker_.changes();
  const ModeInfo& m = display.info();
  const bool all = damage.all || building_.rows != m.rows || building_.columns != m.columns;
  if (all) building_.Reset(m.rows, m.columns);
  bool changed = all;
  for (int row = 1; row <= m.rows; ++row) {
    if (!all && !damage.RowChanged(row)) continue;
    for (int column = 1; column <= m.columns; ++column) {
      if (!all && !damage.Changed(row, column)) continue;
      const CellLook look = LookOf(display, row, column);
      CellLook& cell = building_.at(row, column);
      if (cell == look) continue;
      cell = look;
      changed = true;
    }
  }
  if (!changed) return;
  {
    std::lock_guard lock(mutex_);
    latest_ = building_;
    fresh_ = true;
  }
  // Called with the mutex released, so the callback may call Take() without deadlock.
  if (ready_) ready_();
}

bool CellFeed::Take(CellGrid& out) {
  std::lock_guard lock(mutex_);
  if (!fresh_) return false;
  std::swap(out, latest_);  // the next Update writes latest_ whole again
  fresh_ = false;
  return true;
}

}  // namespace osb
