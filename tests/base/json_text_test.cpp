#include "base/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillo {
namespace {

std::string Json(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

TEST(JsonText, WellFormedUtf8StaysAndEverythingElseIsEscapedOnce) {
  struct Case {
    std::string Text, Json;
  };
  for (const Case& c : {
           Case{"Puppé ñandú 模型.smd", "\"Puppé ñandú 模型.smd\""},
           Case{"emoji \xF0\x9F\x98\x80", "\"emoji \xF0\x9F\x98\x80\""},
           Case{"quote \" and \\", "\"quote \\\" and \\\\\""},
           Case{"tab\tnew\nline\x7F", "\"tab\\u0009new\\u000aline\x7F\""},
           Case{"latin-1 caf\xE9", "\"latin-1 caf\\u00e9\""},             // a lone lead byte
           Case{"\xC3", "\"\\u00c3\""},                                   // cut short
           Case{"\xC0\xAF", "\"\\u00c0\\u00af\""},                        // overlong '/'
           Case{"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},             // a surrogate
           Case{"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // beyond U+10FFFF
           Case{"\x80 stray", "\"\\u0080 stray\""},
           Case{std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
       })
    EXPECT_EQ(Json(c.Text), c.Json) << c.Text;
}

}  // namespace
}  // namespace quillo
