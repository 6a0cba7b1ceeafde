/*
 * Writes small bad model files to a scratch folder, reads them through ReadModelFile and compares
 * the whole error text: path, line number where text was read, and the reader's own message. After
 * each read the working directory must be the one the test started in, even though the read
 * failed.
 */
#include "model/model_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/exceptions.h"
#include "model/actor.h"

namespace quillo {
namespace {

// A scratch folder with a few bad model files.
struct ModelFiles : ::testing::Test {
  // The process id keeps test processes that run at the same time out of each other's folder.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quillo-model-files-" + std::to_string(getpid()));
  std::filesystem::path start = std::filesystem::current_path();
  ModelFiles() {
    // A directory with a model's extension, so the name alone does not give it away.
    std::filesystem::create_directories(folder / "sub.smd");
    std::ofstream(folder / "empty.smd").flush();
    std::ofstream(folder / "old.smd") << "version 2\nnodes\nend\n";
    std::ofstream(folder / "parent.smd") << "version 1\nnodes\n  0 \"a\" 7\nend\ntriangles\nend\n";
    std::ofstream(folder / "corner.smd") << "version 1\nnodes\n  0 \"root\" -1\nend\nskeleton\ntime 0\n"
                                            "  0 0 0 0 0 0 0\nend\ntriangles\nnull.bmp\n  0 0 0 0 0 0 1 0 0\n"
                                            "  x 1 0 0 0 0 1 1 0\n  0 0 1 0 0 0 1 0 1\nend\n";
  }
  ~ModelFiles() override { std::filesystem::remove_all(folder); }
};

TEST_F(ModelFiles, ErrorsNameTheFileAndLineAndKeepTheReadersMessage) {
  struct Case {
    std::string File;
    std::string Message;
  };
  const std::string f = folder.string();
  // The first two cases expect no line number, because no text is read from a directory or a
  // missing file.
  for (const Case& c : {Case{f + "/sub.smd", f + "/sub.smd: is a directory"},
                        Case{f + "/missing.smd", f + "/missing.smd: File not found: \"missing.smd\""},
                        Case{f + "/empty.smd", f + "/empty.smd:1: List index out of bounds (0)"},
                        Case{f + "/old.smd", f + "/old.smd:1: SMD version 1 required"},
                        Case{f + "/parent.smd", f + "/parent.smd:3: parent bone 7 not found"},
                        Case{f + "/corner.smd", f + "/corner.smd:12: 'x' is not a valid integer value"}}) {
    TGLActor actor;
    try {
      ReadModelFile(actor, c.File, TModelRead::Load);
      FAIL() << c.File << " was read";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
    EXPECT_EQ(std::filesystem::current_path(), start) << "the folder of " << c.File << " stayed current";
  }
}

}  // namespace
}  // namespace quillo
