// What the terminal is shown of the emulated screen, and in which bytes: the seam between the
// session and a kind of picture. Character cells (cell_picture.h) are the kind there is; a
// terminal that draws pixels would be another.
//
// Attach, and the `ready` it is given, belong to the show thread; the rest to whichever thread
// holds the session's lock.
#pragma once

#include <functional>
#include <string>

#include "host/terminal/layout.h"
#include "platform/machine.h"

namespace osb {

class TerminalPicture {
 public:
  virtual ~TerminalPicture() = default;

  // Watches `machine`'s display, before its show starts; `ready` runs on the show thread when
  // a new picture is there to take.
  virtual void Attach(Machine& machine, std::function<void()> ready) = 0;
  // Takes the newest picture; false when there is none since the last.
  virtual bool Take() = 0;
  // A picture has been taken: there is something to draw.
  virtual bool has_picture() const = 0;

  // The bytes that take the terminal over, and that give it back as it was.
  virtual std::string Enter() const = 0;
  virtual std::string Leave() const = 0;
  // Appends the bytes that bring the terminal from what it shows to the picture taken last,
  // where `layout` places it; nothing when they are the same.
  virtual void Frame(const TerminalLayout& layout, std::string& out) = 0;
  // What the terminal shows is unknown (a resize, a stop): the next frame draws all.
  virtual void Invalidate() = 0;
  // The show can be seen at the size `layout` knows: while not (the picture asks for a larger
  // terminal instead), the session holds it. Cells need every screen of the show to fit.
  virtual bool Shows(const TerminalLayout& layout) const { return layout.ShowFits(); }
};

}  // namespace osb
