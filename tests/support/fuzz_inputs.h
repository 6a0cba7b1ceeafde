// The inputs a fuzzer keeps (its seed corpus) and those that once broke the
// code (its regressions), for tests that run them all.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace quillo::testing {

// Calls visit(path, bytes) for every file in the folders (a missing folder
// has no files); returns how many there were.
template <typename Visit>
int ForEachFuzzInput(std::initializer_list<const char*> folders, Visit&& visit) {
  int count = 0;
  for (const char* folder : folders) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      visit(entry.path(), bytes);
      ++count;
    }
  }
  return count;
}

}  // namespace quillo::testing
