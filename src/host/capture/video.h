// Encoding a capture into a video file with ffmpeg, run as a child process with an argument
// vector (no shell), so no file name can change the command.
//
// The picture: the modes differ in size (640x350, 640x480, 720x400) but all fill a 4:3 screen,
// which fills the largest 4:3 area of the video (PictureArea), the rest black.
// Each frame is first enlarged by the smallest whole factor that reaches that area's size
// (nearest neighbour, so every source pixel becomes an equal square block), then reduced to the
// target by area averaging: every source pixel then covers the same width and height in the
// video, to within a pixel, and edges stay sharp. Colour is converted with the BT.709 matrix to
// limited range and tagged so (primaries, transfer and matrix BT.709, "tv" range).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace osb {

struct VideoSize {
  int width = 1440;
  int height = 1080;
};

// The limits of a video size: even (for 4:2:0 chroma) and within these bounds.
inline constexpr VideoSize kMinVideoSize{64, 64};
inline constexpr VideoSize kMaxVideoSize{7680, 4320};

bool VideoSizeFits(VideoSize size);
// "WxH" to a size within the limits; false for anything else.
bool ParseVideoSize(std::string_view text, VideoSize& size);
std::string VideoSizeText(VideoSize size);

// The file name extensions (lower case, without the dot) of the containers the video is written
// in: each holds H.264 and AAC, and ffmpeg picks the container from the extension.
const std::vector<std::string>& VideoExtensions();
// Them as the user writes them: ".mp4, .mkv, ...".
std::string VideoExtensionList();

// Why `video` cannot be the video of a render into `render_dir`, or "" when it can. Leaves
// nothing behind: the name needs one of VideoExtensions() (any case), must not be the render
// folder, a folder the render is in, or one of the render's own files (IsRenderName: frames/,
// audio.wav, opl.vgm, their temporaries), must not exist yet (nor its temporary), each of its names
// must fit NAME_MAX with the temporary's ".part", and the nearest folder that exists on the way
// to it must be one this process can create a file in (tried with an unnamed file). Missing folders
// are the caller's to create, as for the render folder.
std::string CheckVideoFile(const std::string& video, const std::string& render_dir);

// The name ffmpeg writes to before the video is complete: "show.mp4" -> "show.part.mp4" (the
// container is picked from the extension, so it stays last).
std::string VideoPartName(const std::string& video);

// The full path of an executable `name` found on PATH, or "" when there is none.
std::string FindOnPath(const std::string& name);

// Where the picture lies in a video of `size`: the largest 4:3 area in it, centred (black
// bars fill the rest of a size of another shape), in even numbers.
struct VideoArea {
  int x = 0, y = 0, width = 0, height = 0;
};
VideoArea PictureArea(VideoSize size);

// The ffmpeg filter chain that makes `size` from a frame of any size (see above).
std::string VideoFilter(VideoSize size);

// The ffmpeg command for a capture folder (frames/ and audio.wav inside it) to `output`: 60
// frames a second at `size`, H.264 yuv420p, AAC. Input paths are relative to the capture folder,
// where the command runs.
std::vector<std::string> FfmpegCommand(const std::string& ffmpeg, const std::string& output,
                                       VideoSize size = {});

// Runs `argv` (argv[0] a path) in folder `cwd`, with no signal blocked, and waits. Returns true
// on exit status 0; sets `error` otherwise.
// `child`, when given, holds the program's process id while it runs (0 otherwise), for whoever
// must stop it.
bool RunProgram(const std::vector<std::string>& argv, const std::string& cwd, std::string& error,
                std::atomic<pid_t>* child = nullptr);

}  // namespace osb
