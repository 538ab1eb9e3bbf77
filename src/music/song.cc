#include "music/song.h"

#include <cmath>

namespace osb {

namespace {

// clang-format off
constexpr float SongTable[kSongTableSize] = {
    // Melody instrument record, elements 1-12.
    0xF1, 0x11, 0x8F, 0x00, 0xF1, 0xF2, 0x11, 0xB3, 0x00, 0x00, 0x06, 0x00,
    // Accompaniment instrument record, elements 1-12.
    0x01, 0x33, 0x8A, 0x48, 0xF1, 0xF1, 0x11, 0xB3, 0x00, 0x00, 0x06, 0x00,
    // FnumTable, entries 1-12: twelve semitones within one block.
    0x16B, 0x181, 0x198, 0x1B0, 0x1CA, 0x1E5, 0x202, 0x220, 0x241, 0x263, 0x287, 0x2AE,
    // Track 0, melody.
    30301, 30101, 30201, 30401, 30601, 30303, 30401, 30301,
    30201, 30501, 30301, 30101, 30202, 30502, 30305, 41001,
    40801, 40601, 40401, 31001, 30801, 30601, 30403, 30308,
    51001, 50901, 50801, 50701, 50601, 50401, 50301, 50201,
    50101, 41001, 40901, 40801, 40701, 40601, 40401, 30301,
    40201, 40101, 30801, 30601, 30801, 30601, 30801, 30601,
    30401, 30201, 30101, -1,
    // Track 1, accompaniment.
    10108, 10208, 20108, 20208, 30108, 30208, 40108, 30507,
    40708, 10308, 10308, -1,
    // Track 2, accompaniment: its 80-step second note runs past the end of the song.
    10108, 10280, 20108, 20208, 30108, 30208, 40108, 30507,
    40708, 30308, 30308, -1,
    // Track 3, accompaniment; its length is the song's.
    10108, 10208, 20108, 20208, 30108, 30208, 40108, 30507,
    40708, 50308, 50308, -1,
};
// clang-format on

constexpr int kHeaderSize = 36;

// Walks the stored tracks as PreRenderSong will: true when every track ends with -1 inside
// the table, stays within the grids, indexes FnumTable only, and the table is used up exactly.
constexpr bool TracksFitTheGrids() {
  int i = kHeaderSize;
  for (int t = 0; t < kSongChannels; ++t) {
    int s = 0;
    for (;;) {
      if (i >= kSongTableSize) return false;
      const float v = SongTable[i++];
      if (v == -1) break;
      const int packed = static_cast<int>(v);
      if (v < 0 || packed != v) return false;
      const int note = packed % 10000 / 100;
      if (note > 12) return false;
      s += packed % 100;
      if (s > kLastStep) return false;
    }
  }
  return i == kSongTableSize;
}
static_assert(TracksFitTheGrids(), "a track of SongTable does not fit the step grids");

// The next number of SongTable; past its end the end marker, never a read outside it.
float TakeSongNumber(SongState& song) {
  if (song.cursor >= kSongTableSize) return -1;
  return SongTable[song.cursor++];
}

}  // namespace

void ReadSongHeader(SongState& song) {
  for (int n = 1; n <= 12; ++n) song.melody.Element(n) = TakeSongNumber(song);
  for (int n = 1; n <= 12; ++n) song.accompaniment.Element(n) = TakeSongNumber(song);
  for (int n = 1; n <= 12; ++n) song.FnumTable[n] = TakeSongNumber(song);
}

int PreRenderSong(SongState& song) {
  int s = 0;
  for (int t = 0; t < kSongChannels; ++t) {
    s = 0;
    for (;;) {
      const float v = TakeSongNumber(song);
      if (v == -1) break;
      const float octave = std::floor(v / 10000.0f);
      const float note = std::floor((v - std::floor(v / 10000.0f) * 10000.0f) / 100.0f);
      const float rest = std::floor(v - std::floor(v / 10000.0f) * 10000.0f);
      const float duration = rest - std::floor(rest / 100.0f) * 100.0f;
      const int32_t repeats = RoundToInt32(duration);
      for (int32_t k = 0; k < repeats; ++k) {
        s += 1;
        song.StepFnum[s][t] = song.FnumTable[RoundToInt32(note)];
        song.StepOctave[s][t] = octave;
      }
    }
  }
  return s;
}

}  // namespace osb
