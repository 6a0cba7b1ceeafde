// Every input of the fuzzer's seed corpus and every input that once broke the
// reader, loaded and added as the fuzzer does: each ends normally or in an
// error with a message (the sanitizer build catches anything worse).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/actor.h"

namespace quillo {
namespace {

TEST(SmdCorpus, EveryInputEndsInAResultOrAnError) {
  int inputs = 0;
  for (const char* folder : {QUILLO_FUZZ_DIR "/corpus", QUILLO_FUZZ_DIR "/regressions"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      TGLActor actor;
      for (const bool add : {false, true}) {
        std::istringstream stream(all.str());
        try {
          if (add)
            actor.AddModelStream("fuzz.smd", stream);
          else
            actor.LoadModelStream("fuzz.smd", stream);
        } catch (const std::exception& e) {
          EXPECT_NE(std::string(e.what()), "") << entry.path();
        }
      }
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace quillo
