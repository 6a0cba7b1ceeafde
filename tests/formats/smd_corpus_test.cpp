// Every input of the fuzzer's seed corpus and every input that once broke the
// reader, loaded and added as the fuzzer does (exactly and compatibly): each ends normally or in an
// error with a message (the sanitizer build catches anything worse).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/memory_stream.h"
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
      const std::string text = all.str();
      // Loaded in place from bytes of exactly the file's size (so that the
      // sanitizer build sees any read past them), then added from a copy.
      const std::unique_ptr<char[]> exact(new char[text.size()]);
      std::memcpy(exact.get(), text.data(), text.size());
      for (const bool compatible : {false, true}) {
        TGLActor actor;
        actor.CompatibleReading = compatible;
        try {
          TMemoryStream inPlace(exact.get(), text.size());
          actor.LoadModelStream("fuzz.smd", inPlace);
        } catch (const std::exception& e) {
          EXPECT_NE(std::string(e.what()), "") << entry.path();
        }
        try {
          std::istringstream copied(text);
          actor.AddModelStream("fuzz.smd", copied);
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
