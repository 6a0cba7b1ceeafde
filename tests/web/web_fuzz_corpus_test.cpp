// The web fuzzer's corpus replayed through the same harness (no sanitizer
// needed to run it; under ASan + UBSan in CI), and the request reader's
// limits the harness and the server share.
#include <gtest/gtest.h>

#include "fuzz_inputs.h"
#include "web_fuzz_input.h"

namespace quillo {
namespace {

TEST(WebFuzzCorpus, EveryInputRunsThroughTheRoutesAndTheMessageReader) {
  int http = 0;
  const int inputs = testing::ForEachFuzzInput({QUILLO_FUZZ_DIR "/web_corpus", QUILLO_FUZZ_DIR "/web_regressions"},
                                               [&](const auto&, const std::string& bytes) {
                                                 boost::beast::error_code error;
                                                 if (ReadWebRequest(bytes, error)) ++http;
                                                 FeedWebInput(bytes);
                                               });
  EXPECT_GE(inputs, 9);
  EXPECT_GE(http, 5);  // the page's own requests read as requests
}

TEST(WebRequestReader, TheServersLimits) {
  namespace http = boost::beast::http;
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Read;
    boost::beast::error_code Error;
  };
  const TCase cases[] = {
      {"a request", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", true, {}},
      {"half a request", "GET / HTTP/1.1\r\nHost: a\r\n", false, http::error::need_more},
      {"a header above 8 KiB", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", false,
       http::error::header_limit},
      {"a body", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", false, http::error::body_limit},
      {"not HTTP", "GARBAGE\r\n\r\n", false, http::error::bad_method},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    boost::beast::error_code error;
    EXPECT_EQ(ReadWebRequest(c.Bytes, error).has_value(), c.Read);
    EXPECT_EQ(error, c.Error);
  }
}

}  // namespace
}  // namespace quillo
