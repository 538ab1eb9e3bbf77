#include "host/capture/render_folder.h"

#include <algorithm>
#include <iostream>
#include <system_error>

#include "host/capture/part_file.h"

namespace osb {

namespace fs = std::filesystem;

bool IsRenderName(const fs::path& name) {
  static const char* const kNames[] = {"frames",         "audio.wav",   "opl.vgm",
                                       "audio.wav.part", kLevelledPart, "opl.vgm.part",
                                       kIncompleteNote};
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  return false;
}

namespace {

// A name the frame writer gives a frame in frames/: "000042.png" (more digits past a million).
bool IsFrameName(const fs::path& name) {
  const std::string n = name.string();
  if (n.size() < 10 || n.substr(n.size() - 4) != ".png") return false;
  return std::all_of(n.begin(), n.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// True when `entry` of a render folder is something a render writes: one of its files, or its
// frames/ folder holding nothing but frames.
bool IsRenderEntry(const fs::directory_entry& entry) {
  const fs::path name = entry.path().filename();
  if (!IsRenderName(name)) return false;
  std::error_code ec;
  if (name != "frames") return !entry.is_directory(ec);
  if (!entry.is_directory(ec) || entry.is_symlink(ec)) return false;
  for (fs::directory_iterator it(entry.path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsFrameName(it->path().filename()) || !it->is_regular_file(ec)) return false;
  }
  return !ec;
}

// Creates `dir` and its missing parents, noting each one made, innermost first.
bool MakeFolders(const fs::path& dir, std::vector<fs::path>& made, std::string& error) {
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path p = fs::absolute(dir, ec); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // Outermost first, so that each one noted was made by this process.
  for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
    if (!fs::create_directory(*p, ec) && ec) {
      error = "cannot create " + dir.string() + ": " + ec.message();
      return false;
    }
    made.insert(made.begin(), *p);
  }
  return true;
}

void RemoveFolders(std::vector<fs::path>& made) {
  std::error_code ec;
  for (const fs::path& p : made) {
    if (!fs::remove(p, ec)) break;  // not empty: something else is in it
  }
  made.clear();
}

}  // namespace

bool CheckFolder(const fs::path& dir, bool& incomplete, std::string& error) {
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  incomplete = false;
  if (!fs::exists(st)) return true;
  if (!fs::is_directory(st)) {
    error = dir.string() + " exists and is not a folder";
    return false;
  }
  bool any = false, only_ours = true;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    any = true;
    const fs::path name = it->path().filename();
    if (name == kIncompleteNote) incomplete = true;
    only_ours = only_ours && IsRenderEntry(*it);
  }
  if (ec) {
    error = dir.string() + " cannot be read: " + ec.message();
    return false;
  }
  if (any && !(incomplete && only_ours)) {
    error = dir.string() + " is not empty";
    return false;
  }
  return true;
}

bool RenderFolder::Prepare(std::string& error) {
  if (!MakeFolders(dir_, created_, error)) return false;
  if (clear_incomplete_) {
    std::cerr << "osb-advert: clearing the unfinished render in " << dir_.string() << "\n";
    RemoveWritten();
  }
  // Under its own name at once (a part of it says as much), so that it needs no longer name.
  const std::string path = (dir_ / kIncompleteNote).string();
  PartFile note(path, path);
  if (!note.Create(error)) return false;
  const std::string text =
      "This folder holds a render of osb-advert that did not finish. The next render into\n"
      "this folder removes it; you may remove it yourself.\n";
  if (!note.Write({text.begin(), text.end()}, error) || !note.Commit(error)) return false;
  return true;
}

void RenderFolder::Complete() {
  std::error_code ec;
  fs::remove(dir_ / kIncompleteNote, ec);
}

bool RenderFolder::PrepareVideoFolder(const fs::path& dir, std::string& error) {
  return MakeFolders(dir, video_created_, error);
}

void RenderFolder::Undo() {
  RemoveWritten();
  RemoveFolders(created_);
  UndoVideo();
}

void RenderFolder::UndoVideo() { RemoveFolders(video_created_); }

// Only what a render writes: its files, and frames/ with the frames in it (anything else there
// keeps it).
void RenderFolder::RemoveWritten() {
  std::error_code ec;
  std::vector<fs::path> gone;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsRenderName(it->path().filename())) continue;
    if (it->path().filename() == "frames" && it->is_directory(ec) && !it->is_symlink(ec)) {
      for (fs::directory_iterator f(it->path(), ec); !ec && f != end; f.increment(ec)) {
        if (IsFrameName(f->path().filename())) gone.push_back(f->path());
      }
    }
    gone.push_back(it->path());
  }
  for (const fs::path& p : gone) fs::remove(p, ec);
}

}  // namespace osb
