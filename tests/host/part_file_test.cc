#include "host/capture/part_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace osb {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PartFileTest : public ::testing::Test {
 protected:
  PartFileTest()
      : dir_(fs::temp_directory_path() / ("part_file_test." + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~PartFileTest() override { fs::remove_all(dir_); }

  // Writes "new" through a PartFile for `name` while a file "old" took that name meanwhile.
  bool CommitOverAnExistingFile(const std::string& name, bool may_replace, std::string& error) {
    const fs::path path = dir_ / name;
    PartFile file(path.string(), PartFile::PartName(path.string()), may_replace);
    if (!file.Create(error) || !file.Write({'n', 'e', 'w'}, error)) return false;
    std::ofstream(path) << "old";
    return file.Commit(error);
  }

  fs::path dir_;
};

TEST_F(PartFileTest, ReplacesAFileThatTookItsNameOnlyWhenAllowed) {
  struct Case {
    bool may_replace;
    bool committed;
    const char* left;
  };
  for (const Case c : {Case{true, true, "new"}, Case{false, false, "old"}}) {
    SCOPED_TRACE(c.may_replace ? "may replace" : "must not replace");
    const std::string name = c.may_replace ? "a.mp4" : "b.mp4";
    std::string error;
    EXPECT_EQ(CommitOverAnExistingFile(name, c.may_replace, error), c.committed) << error;
    EXPECT_EQ(Read(dir_ / name), c.left);
    EXPECT_FALSE(fs::exists(dir_ / (name + ".part")));  // no stray temporary either way
    if (!c.committed) {
      EXPECT_NE(error.find("File exists"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace osb
