// What a page (or anyone who reaches the port) can send the web view's
// server: the bytes as an HTTP request, read with the server's limits and
// answered by its routes, and as a WebSocket message's text, read by the
// same function the server reads them with.
//   build/fuzz/fuzz/web_fuzzer fuzz/web_corpus -max_total_time=1800 -max_len=16384
#include <cstddef>
#include <cstdint>

#include "web_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillo::FeedWebInput({reinterpret_cast<const char*>(data), size});
  return 0;
}
