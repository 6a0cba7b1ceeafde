#include "base/near_miss.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(NearMiss, TheNearestKnownWordWhenNearEnough) {
  const std::vector<std::string> keys = {"motor", "bone", "component", "centre", "step", "sign", "factor", "offset"};
  struct Case {
    const char* Word;
    const char* Meant;  // nullptr: none
  };
  for (const Case& c : {Case{"componnet", "component"},  // a swap
                        Case{"compnent", "component"},   // a letter missing
                        Case{"center", "centre"},        // two edits in six letters
                        Case{"bones", "bone"}, Case{"stpe", "step"}, Case{"colour", nullptr}, Case{"x", nullptr},
                        Case{"motor", nullptr}}) {  // known words are no miss
    const std::optional<std::string> meant = NearMiss(c.Word, keys);
    if (c.Meant == nullptr) {
      EXPECT_FALSE(meant) << c.Word << " -> " << meant.value_or("");
    } else {
      EXPECT_EQ(meant.value_or("(none)"), c.Meant) << c.Word;
    }
  }
  EXPECT_EQ(EditDistance("", "abc"), 3u);
  EXPECT_EQ(EditDistance("ab", "ba"), 1u);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
}

}  // namespace
}  // namespace quillo
