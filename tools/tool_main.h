// The shared main() of the command-line tools: --help anywhere prints the
// usage (status 0); a TUsageError prints its message and the usage (status 2);
// any other error prints its message as the last line on stderr (status 1).
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

struct TUsageError {
  std::string Message;
};

template <class Run>
int RunTool(const char* name, const char* usage, int argc, char** argv, Run&& run) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::string_view arg : args)
    if (arg == "-h" || arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    }
  try {
    return run(args);
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "%s: %s\n\n%s", name, e.Message.c_str(), usage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace quillo
