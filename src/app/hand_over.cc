#include "app/hand_over.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace osb {

namespace {

char** kept_argv = nullptr;

}  // namespace

void KeepCommandLine(char** argv) { kept_argv = argv; }

int HandOver() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    std::cerr << "osb-advert: cannot find osb-advert-all: " << error.message() << "\n";
    return 1;
  }
  const std::filesystem::path folder = self.parent_path();
  const std::filesystem::path installed = folder / OSB_ALL_HOSTS_FROM_BINDIR / "osb-advert-all";
  const std::filesystem::path built = folder / "osb-advert-all";
  const std::filesystem::path& all = access(installed.c_str(), X_OK) == 0 ? installed : built;
  char* fallback[] = {const_cast<char*>("osb-advert"), nullptr};
  execv(all.c_str(), kept_argv ? kept_argv : fallback);
  std::cerr << "osb-advert: cannot run " << all.string() << ": " << std::strerror(errno) << "\n";
  return 1;
}

}  // namespace osb
