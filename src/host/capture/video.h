// The video of a capture: its name and size checked before the render starts, the place of the
// picture in it, and its temporary beside it (the encoding itself: video_encoder.h).
//
// The picture: the modes differ in size (640x350, 640x480, 720x400) but all fill a 4:3 screen,
// which fills the largest 4:3 area of the video (PictureArea), the rest black.
// Each frame is first enlarged by the smallest whole factor that reaches that area's size
// (nearest neighbour, so every source pixel becomes an equal square block), then reduced to the
// target by area averaging: every source pixel then covers the same width and height in the
// video, to within a pixel, and edges stay sharp. Colour is converted with the BT.709 matrix to
// limited range and tagged so (primaries, transfer and matrix BT.709, "tv" range). The frames
// are made in the program (video_picture.h) and handed to the encoder (video_encoder.h).
#pragma once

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
// in: each holds H.264 and AAC, and libavformat picks the container from the extension.
const std::vector<std::string>& VideoExtensions();
// Them as the user writes them: ".mp4, .mkv, ...".
std::string VideoExtensionList();

// Why `video` cannot be the video of a render into `render_dir`, or "" when it can. Leaves
// nothing behind: the name needs one of VideoExtensions() (any case), must not be the render
// folder, a folder the render is in, or one of the render's own files (IsRenderName: frames/,
// audio.wav, opl.vgm, their temporaries), must not exist yet, each of its names must fit NAME_MAX
// with its temporaries' kVideoPartLonger more, and the nearest folder that exists on the way
// to it must be a folder. Missing folders are the caller's to create, as for the render folder.
std::string CheckVideoFile(const std::string& video, const std::string& render_dir);
// Why this process cannot write the video `video` (a name CheckVideoFile() takes): the nearest
// folder on the way to it that exists must be one it can create a file in (tried with an unnamed
// file, leaving nothing behind). "" when it can.
std::string CheckVideoFolderWritable(const std::string& video);

// A temporary beside `video` that no other process has, created empty (O_EXCL) with a name
// ending in `ext` (with its dot): "show.mp4", ".mp4" -> "show.part-Xk3q9Z.mp4" (the container is
// picked from the extension, so it stays last). Its name in `part`; false with `error`.
bool CreateVideoPart(const std::string& video, const std::string& ext, std::string& part,
                     std::string& error);
// How much longer than the video's own name its temporaries' names are.
inline constexpr size_t kVideoPartLonger = 12;

// Where the picture lies in a video of `size`: the largest 4:3 area in it, centred (black
// bars fill the rest of a size of another shape), in even numbers.
struct VideoArea {
  int x = 0, y = 0, width = 0, height = 0;
};
VideoArea PictureArea(VideoSize size);

}  // namespace osb
