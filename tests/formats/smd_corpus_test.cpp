// Every input of the fuzzer's seed corpus and every input that once broke the
// reader, loaded and added as the fuzzer does (exactly and compatibly): each ends normally or in an
// error with a message (the sanitizer build catches anything worse).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "../support/fuzz_inputs.h"
#include "base/memory_stream.h"
#include "model/actor.h"

namespace quillo {
namespace {

TEST(SmdCorpus, EveryInputEndsInAResultOrAnError) {
  const int inputs = testing::ForEachFuzzInput({QUILLO_FUZZ_DIR "/corpus", QUILLO_FUZZ_DIR "/regressions"},
                                               [](const std::filesystem::path& path, const std::string& text) {
                                                 // Loaded in place from bytes of exactly the file's size (so that the
                                                 // sanitizer build sees any read past them), then added from a copy.
                                                 const std::unique_ptr<char[]> exact(new char[text.size()]);
                                                 std::memcpy(exact.get(), text.data(), text.size());
                                                 for (const bool compatible : {false, true}) {
                                                   TGLActor actor;
                                                   TModelReadOptions options;
                                                   options.Compatible = compatible;
                                                   try {
                                                     TMemoryStream inPlace(exact.get(), text.size());
                                                     actor.LoadModelStream("fuzz.smd", inPlace, options);
                                                   } catch (const std::exception& e) {
                                                     EXPECT_NE(std::string(e.what()), "") << path;
                                                   }
                                                   try {
                                                     std::istringstream copied(text);
                                                     actor.AddModelStream("fuzz.smd", copied, options);
                                                   } catch (const std::exception& e) {
                                                     EXPECT_NE(std::string(e.what()), "") << path;
                                                   }
                                                 }
                                               });
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace quillo
