#include "base/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/exceptions.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder of the test's own, empty at the start.
fs::path Folder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("quillo_whole_file_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::size_t Entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(WholeFile, ReplacesTheFileOnlyWhenCommittedKeepingItsPermissions) {
  const fs::path folder = Folder("replace");
  const fs::path file = folder / "model.glb";
  std::ofstream(file) << "old";
  ::chmod(file.c_str(), 0640);
  {
    TWholeFile out(file);
    out.Stream() << "new and longer";
    EXPECT_EQ(Contents(file), "old");  // not yet
    EXPECT_EQ(out.Temporary().parent_path(), folder);
    out.Commit();
  }
  EXPECT_EQ(Contents(file), "new and longer");
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(folder), 1u);  // no temporary file left
  fs::remove_all(folder);
}

TEST(WholeFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const fs::path folder = Folder("refused");
  const fs::path file = folder / "x.glb";
  std::ofstream(file) << "the old bytes";
  EXPECT_THROW(WriteWholeFile(file,
                              [](std::ostream& out) {
                                out << "half";
                                throw Exception("nothing to write");
                              }),
               Exception);
  EXPECT_EQ(Contents(file), "the old bytes");
  EXPECT_EQ(Entries(folder), 1u);
  // A new file gets the permissions the process's mask gives (not the
  // temporary file's 0600), whatever the mask.
  const mode_t before = ::umask(027);
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{002}}) {
    ::umask(mask);
    const fs::path made = folder / ("new-" + std::to_string(mask) + ".txt");
    WriteWholeFile(made, [](std::ostream& out) { out << "x"; });
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
  ::umask(before);
  fs::remove_all(folder);
}

TEST(WholeFile, KeepingAnExistingFileAndRefusals) {
  const fs::path folder = Folder("keep");
  const fs::path file = folder / "rec.txt";
  std::ofstream(file) << "first";
  {
    TWholeFile out(file);
    out.Stream() << "second";
    try {
      out.Commit(false);
      FAIL() << "an existing file was replaced";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), file.string() + ": exists");
    }
  }
  EXPECT_EQ(Contents(file), "first");
  EXPECT_EQ(Entries(folder), 1u);
  try {
    TWholeFile nowhere(folder / "no" / "folder.txt");
    FAIL() << "a file in a missing folder was made";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), (folder / "no" / "folder.txt").string() + ": No such file or directory");
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quillo
