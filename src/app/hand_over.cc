/*
 * Finds the package's private files through /proc/self/exe and replaces this process with
 * osb-advert-all on the argument vector kept earlier; without a kept one, osb-advert-all starts
 * with no options.
 */
#include "app/hand_over.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

namespace osb {

namespace {

char** kept_argv = nullptr;

}  // namespace

void KeepCommandLine(char** argv) { kept_argv = argv; }

std::string PackageFile(std::string_view name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "";
  const std::filesystem::path folder = self.parent_path();
  const std::filesystem::path installed = folder / OSB_PACKAGE_FROM_BINDIR / name;
  // The test only picks the folder: when the installed path is absent, the path beside the program
  // is returned unchecked, so a missing file shows up in the caller's execv or dlopen.
  return access(installed.c_str(), F_OK) == 0 ? installed : folder / name;
}

int HandOver() {
  const std::string all = PackageFile("osb-advert-all");
  if (all.empty()) {
    std::cerr << "osb-advert: cannot find osb-advert-all: /proc/self/exe cannot be read\n";
    return 1;
  }
  char* fallback[] = {const_cast<char*>("osb-advert"), nullptr};
  execv(all.c_str(), kept_argv ? kept_argv : fallback);
  std::cerr << "osb-advert: cannot run " << all << ": " << std::strerror(errno) << "\n";
  return 1;
}

}  // namespace osb
