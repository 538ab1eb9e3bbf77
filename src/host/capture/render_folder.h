// The folder a render writes into: the names of what it writes there, whether a folder may
// take a render, and the folder's life during one (made, marked unfinished until the render
// is whole, cleared again when it fails).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace osb {

// The note in a folder holding a render that did not finish.
inline constexpr const char* kIncompleteNote = "render-incomplete.txt";
// The temporary of the WAV at its final level, beside the one at the chip's.
inline constexpr const char* kLevelledPart = "audio.wav.level.part";

// True for a name the render writes into its folder, its temporaries among them.
bool IsRenderName(const std::filesystem::path& name);

// An existing folder a render may go into: empty, or holding nothing but an unfinished render
// (its note is there: `incomplete`; its files, and frames/ with nothing but numbered frames).
// False with `error` otherwise; a folder not there yet may.
bool CheckFolder(const std::filesystem::path& dir, bool& incomplete, std::string& error);

// What a render writes and what it made: the folder and its files, and, when the run fails,
// the clean-up that leaves the folder as it was (or, stopped by force, marked incomplete).
class RenderFolder {
 public:
  // `clear_incomplete`: the folder holds an unfinished render, cleared by Prepare().
  RenderFolder(std::filesystem::path dir, bool clear_incomplete)
      : dir_(std::move(dir)), clear_incomplete_(clear_incomplete) {}

  // Creates the folder (and missing parents), clears an unfinished render, and leaves the note
  // that says the render is not finished yet. False with `error`.
  bool Prepare(std::string& error);
  // The folder the video goes into, with its missing parents: taken away again by Undo() and
  // UndoVideo() (those the render made). False with `error`.
  bool PrepareVideoFolder(const std::filesystem::path& dir, std::string& error);
  // The render succeeded: only the note goes.
  void Complete();
  // The render failed: takes away everything it wrote (only that: a file of the user's in
  // frames/ stays), the folders it made too, the video's among them.
  void Undo();
  // Only the video failed: the folders made for it go.
  void UndoVideo();

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path frames() const { return dir_ / "frames"; }
  std::filesystem::path wav() const { return dir_ / "audio.wav"; }
  std::filesystem::path vgm() const { return dir_ / "opl.vgm"; }

 private:
  void RemoveWritten();

  const std::filesystem::path dir_;
  const bool clear_incomplete_;
  // The folder and the parents the render made, and those of the video, innermost first.
  std::vector<std::filesystem::path> created_;
  std::vector<std::filesystem::path> video_created_;
};

}  // namespace osb
