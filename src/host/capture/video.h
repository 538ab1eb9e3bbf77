// Encoding a capture into a video file with ffmpeg, run as a child process with an argument
// vector (no shell), so no file name can change the command.
#pragma once

#include <string>
#include <vector>

namespace osb {

// The full path of an executable `name` found on PATH, or "" when there is none.
std::string FindOnPath(const std::string& name);

// The ffmpeg command for a capture folder `dir` (frames/ and audio.wav inside it) to `output`:
// 60 frames a second scaled to 960x720 with nearest-neighbour (4:3 for every mode), H.264
// yuv420p, AAC. Input paths are relative to `dir`, where the command runs.
std::vector<std::string> FfmpegCommand(const std::string& ffmpeg, const std::string& output);

// Runs `argv` (argv[0] a path) in folder `cwd` and waits. Returns true on exit status 0; sets
// `error` otherwise.
bool RunProgram(const std::vector<std::string>& argv, const std::string& cwd, std::string& error);

}  // namespace osb
