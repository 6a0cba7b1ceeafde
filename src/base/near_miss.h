// The known word a mistyped one was most likely meant to be ("componnet" ->
// "component", "--modle" -> "--model"), for messages that say what to do.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

// The number of single-character insertions, deletions, replacements and
// swaps of neighbours that turn a into b (the optimal string alignment
// distance). Allocates two rows of b's length.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The word of `known` nearest to `word`, when it is near enough to have been
// meant (at most 1 edit for words of up to 4 characters, 2 up to 8, 3
// beyond) and `word` is not itself known; the first of equally near ones.
std::optional<std::string> NearMiss(std::string_view word, const std::vector<std::string>& known);

}  // namespace quillo
