// The emulators' names apart from the emulators: the command line checks --opl with them in a
// program that does not link AdPlug (the sound module does).
#include "host/synth/opl_synth.h"

namespace osb {

std::vector<std::string_view> OplSynth::EmulatorNames() {
  return {kDefaultEmulator, "mame", "ken", "woody"};
}

}  // namespace osb
