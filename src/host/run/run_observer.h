// What a test watches of a host's run, the same for every host: the machine once it exists
// (before the show starts), each key the host hands it, and the streams the host's own words
// go to. Each host's options hold one; left as it is (the program's case), nothing is watched
// and the words go to standard output and standard error.
#pragma once

#include <functional>
#include <iostream>

#include "platform/key_event.h"
#include "platform/machine.h"

namespace osb {

struct RunObserver {
  // On the host's calling thread, once the machine exists and before the show starts: lets a
  // test watch, or upset, the run.
  std::function<void(Machine&)> on_machine;
  // On the thread that hands them over, with each key event handed to the machine (a host
  // whose keys come from a script of its own does not call it).
  std::function<void(const KeyEvent&)> on_key;
  std::ostream* out = nullptr;  // nullptr: standard output
  std::ostream* err = nullptr;  // nullptr: standard error

  std::ostream& Out() const { return out ? *out : std::cout; }
  std::ostream& Err() const { return err ? *err : std::cerr; }
};

}  // namespace osb
