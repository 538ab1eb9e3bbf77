// The tags of the tune, the same in the WAV and the VGM.
#pragma once

#include "host/capture/audio_track.h"
#include "host/capture/vgm_writer.h"

namespace osb {

VgmTags TuneVgmTags();
AudioTags TuneAudioTags();

}  // namespace osb
