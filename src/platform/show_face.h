// The show face of the emulated PC: exactly the services the show calls, with their given
// names, and nothing else. Show code (the show flow, the scenes, the music) receives this type,
// so the compiler keeps it away from the host face (keys posted, work scheduled, time chosen,
// quit asked), which only the Machine's owner sees.
//
// Every service is a check point: it charges its cost in emulated time before it acts, and it
// may throw EscTrapped (the armed trap took an Esc), IllegalFunctionCall (the display cannot
// do it), or whatever the host uses to end the run. The show catches only EscTrapped.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/display.h"

namespace osb {

// Thrown at a check point when the armed Esc trap has taken an Esc; the show catches it where
// the closing credits start. Deliberately not a std::exception, so that nothing else catches it.
struct EscTrapped {};

// A service the display cannot perform, as the period runtime reported it.
class IllegalFunctionCall : public std::runtime_error {
 public:
  IllegalFunctionCall() : std::runtime_error("Illegal function call") {}
  static constexpr int kExitCode = 5;  // BASIC's error number for it
};

class ShowFace {
 public:
  // Screen: the mode switch clears and sets the mode's own colour; rows and columns from 1.
  virtual void SetMode(ScreenMode mode) = 0;
  virtual void ClearScreen() = 0;
  virtual void SetCursor(int row, int column) = 0;
  virtual void SetColour(int colour) = 0;
  virtual void PrintLine(std::string_view cp437) = 0;
  virtual void PlotPixel(int x, int y, int colour) = 0;
  virtual void WaitRetrace() = 0;  // until the start of the next vertical retrace

  // Keyboard: "" when no key is pending, else one character or character 0 and the scan code.
  virtual std::string ReadKey() = 0;
  virtual void WaitKey() = 0;  // until the next press of any key; a pending key does not count
  virtual void ArmEscTrap() = 0;

  // Clock, random numbers, ports.
  virtual float ClockSeconds() = 0;
  virtual int BiosTickByte() = 0;
  virtual void Randomize(float seed) = 0;
  virtual float Random() = 0;
  virtual void PortWrite(int port, int value) = 0;

 protected:
  ShowFace() = default;
  ShowFace(const ShowFace&) = default;
  ShowFace& operator=(const ShowFace&) = default;
  ~ShowFace() = default;
};

}  // namespace osb
