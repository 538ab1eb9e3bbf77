/*
 * Keeps one set of texts for the tune and fills both the VGM tags and the audio tags from it, so
 * the two agree.
 */
#include "host/capture/tune_tags.h"

namespace osb {

namespace {

constexpr const char* kTitle = "OSB Advert";
constexpr const char* kGame = "Orbital Starforge Beacon";
constexpr const char* kArtist = "Regent Of Glass [GLINT]";
constexpr const char* kDate = "1995";
constexpr const char* kComment =
    "The music of the Orbital Starforge Beacon BBS advertisement, played on an OPL2 (AdLib) "
    "FM chip";

}  // namespace

VgmTags TuneVgmTags() {
  VgmTags t;
  t.track = kTitle;
  t.game = kGame;
  t.system = "IBM PC";
  t.author = kArtist;
  t.date = kDate;
  t.converter = "osb-advert";
  t.notes = kComment;
  return t;
}

// Filled by position, so the order here must follow the fields of AudioTags.
AudioTags TuneAudioTags() { return {kTitle, kArtist, kDate, kComment}; }

}  // namespace osb
