#include "base/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace quillo {
namespace {

// Written through the JSON library: valid JSON whose string reads back as the
// expected characters (bytes outside well-formed UTF-8 as Latin-1).
TEST(JsonText, WellFormedUtf8StaysAndEverythingElseIsReadAsLatin1) {
  struct Case {
    std::string Text, Json;  // Json: the string as JSON text, as escapes where they are clearest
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
       }) {
    const std::string written = nlohmann::json(JsonSafeText(c.Text)).dump();  // throws on invalid UTF-8
    EXPECT_EQ(nlohmann::json::parse(written), nlohmann::json::parse(c.Json)) << c.Text << " -> " << written;
  }
  // Well-formed text is not touched at all.
  EXPECT_EQ(JsonSafeText("Puppé 模型"), "Puppé 模型");
}

}  // namespace
}  // namespace quillo
