// The embedded tune and its expansion into step grids.
//
// SongTable is one fixed sequence of 124 numbers read front to back by a single cursor: the
// melody and accompaniment instrument records (12 each), FnumTable entries 1-12, then four
// tracks of packed notes, each ended by -1. A packed note is
// octave * 10000 + note * 100 + duration (steps). Track k feeds channel k.
//
// Set-up order: OplReset, ReadSongHeader, LoadInstrument for channels 0-3, PreRenderSong.
#pragma once

#include "music/opl_driver.h"

namespace osb {

inline constexpr int kSongTableSize = 124;
inline constexpr int kSongChannels = 4;
inline constexpr int kLastStep = 200;  // the grids hold steps 0 to 200

struct SongState {
  InstrumentRecord melody;         // channel 0
  InstrumentRecord accompaniment;  // channels 1 to 3
  float FnumTable[13];             // entries 1 to 12; entry 0 stays 0
  float StepFnum[kLastStep + 1][kSongChannels];
  float StepOctave[kLastStep + 1][kSongChannels];
  int cursor;  // next number of SongTable to be taken
};

// Takes the first 36 numbers: the melody record, the accompaniment record, FnumTable 1-12.
// Leaves the cursor at the first number of track 0.
void ReadSongHeader(SongState& song);

// Expands the four tracks into StepFnum and StepOctave (steps from 1; step 0 stays 0) and
// returns SongLength: the step count of the last track, 87. Once the table is used up the
// cursor yields only end markers, so a repeated call adds nothing and returns 0.
int PreRenderSong(SongState& song);

}  // namespace osb
