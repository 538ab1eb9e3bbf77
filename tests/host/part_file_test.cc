#include "host/capture/part_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_files.h"

namespace osb {
namespace {

namespace fs = std::filesystem;

class PartFileTest : public ::testing::Test {
 protected:
  // Writes "new" through a PartFile for `name` while a file "old" took that name meanwhile.
  bool CommitOverAnExistingFile(const std::string& name, bool may_replace, std::string& error) {
    const fs::path path = dir_ / name;
    PartFile file(path.string(), PartFile::PartName(path.string()), may_replace);
    if (!file.Create(error) || !file.Write({'n', 'e', 'w'}, error)) return false;
    std::ofstream(path) << "old";
    return file.Commit(error);
  }

  TempDir temp_{"osb_part_file_test"};
  fs::path dir_ = temp_.path();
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
    EXPECT_EQ(ReadText(dir_ / name), c.left);
    EXPECT_FALSE(fs::exists(dir_ / (name + ".part")));  // no stray temporary either way
    if (!c.committed) {
      EXPECT_NE(error.find("File exists"), std::string::npos) << error;
    }
  }
}

// A PartFile for no file (a render without a video) has no temporary, whatever name its caller
// made up for it from the empty one: a second signal removes every temporary by its name.
TEST_F(PartFileTest, OneForNoFileHasNoTemporaryToRemove) {
  const fs::path bystander = dir_ / ".part";
  std::ofstream(bystander) << "mine";
  {
    PartFile none("", bystander.string());
    EXPECT_EQ(none.part(), "");
    ::unlink(none.part().c_str());
  }
  EXPECT_EQ(ReadText(bystander), "mine");
}

}  // namespace
}  // namespace osb
