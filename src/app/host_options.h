// Each host's options on the command line, one function a host: each option bound straight
// into the field of the host's options struct that it sets (the struct's initial value is the
// default --help shows), and each limit read from the host's own header, where the host checks
// it too.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "host/capture/ansi_screens.h"
#include "host/capture/capture.h"
#include "host/door/door.h"
#include "host/terminal/terminal.h"

namespace osb {

// --opl: the emulator every host that plays the chip uses.
void AddSoundOptions(CLI::App& app, std::string& opl);
// --terminal (into `forced`), --charset, --colours, --size.
void AddTerminalOptions(CLI::App& app, TerminalOptions& terminal, bool& forced);
// --door, --telnet, --baud, --minutes and --log (which need one of the two); the two refuse
// the terminal's and the sound's options, which must be added first. Returns --door.
CLI::Option* AddDoorOptions(CLI::App& app, DoorOptions& door);
// --render and the options that need it; returns --render.
CLI::Option* AddCaptureOptions(CLI::App& app, CaptureOptions& capture);
// --ansi; returns it.
CLI::Option* AddAnsiScreensOptions(CLI::App& app, AnsiScreensOptions& ansi);

}  // namespace osb
