#include "host/capture/render_folder.h"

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
    only_ours = only_ours && IsRenderName(name);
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
  std::error_code ec;
  for (fs::path p = fs::absolute(dir_, ec); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    created_.push_back(p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(dir_, ec);
  if (ec) {
    error = "cannot create " + dir_.string() + ": " + ec.message();
    return false;
  }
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

void RenderFolder::Undo() {
  RemoveWritten();
  std::error_code ec;
  for (const fs::path& p : created_) {
    if (!fs::remove(p, ec)) break;  // not empty: something else is in it
  }
}

void RenderFolder::RemoveWritten() {
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsRenderName(it->path().filename())) fs::remove_all(it->path(), ec);
  }
}

}  // namespace osb
