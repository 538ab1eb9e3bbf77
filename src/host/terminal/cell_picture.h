// The picture as character cells: the display's cells looked at each retrace (cell_feed.h),
// cut and placed by the layout, and written as the cells that changed (screen_encoder.h).
#pragma once

#include <functional>
#include <string>

#include "host/run/charset.h"
#include "host/terminal/cell_feed.h"
#include "host/terminal/screen_encoder.h"
#include "host/terminal/terminal_picture.h"

namespace osb {

class CellPicture final : public TerminalPicture {
 public:
  CellPicture(Charset charset, ColourDepth colours, bool braille, Escapes escapes)
      : encoder_(charset, colours, braille, escapes) {}

  void Attach(Machine& machine, std::function<void()> ready) override;
  bool Take() override;
  bool has_picture() const override { return taken_; }
  std::string Enter() const override { return encoder_.Enter(); }
  std::string Leave() const override { return encoder_.Leave(); }
  void Frame(const TerminalLayout& layout, std::string& out) override;
  void Invalidate() override { encoder_.Invalidate(); }

 private:
  CellFeed feed_;
  ScreenEncoder encoder_;
  CellGrid grid_;  // the newest grid taken
  CellGrid cut_;   // its part the layout shows, when that is not all of it
  bool taken_ = false;
};

}  // namespace osb
