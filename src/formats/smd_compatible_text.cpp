#include "formats/smd_compatible_text.h"

#include <array>
#include <cstring>

#include "base/ascii_text.h"

namespace quillo {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The line without a "//" comment that starts outside double quotes.
std::string_view WithoutComment(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (!quoted && line[i] == '/' && line[i + 1] == '/') return line.substr(0, i);
  }
  return line;
}

constexpr std::array<std::string_view, 7> kKeywords = {"version", "nodes",  "skeleton",       "time",
                                                       "triangles", "end", "vertexanimation"};

// The keyword a trimmed line starts with (as a whole word), or empty.
std::string_view KeywordOf(std::string_view line) {
  std::size_t word = 0;
  while (word < line.size() && !IsSpace(line[word])) ++word;
  for (const std::string_view keyword : kKeywords)
    if (SameTextIgnoringAsciiCase(line.substr(0, word), keyword)) return keyword;
  return {};
}

}  // namespace

int TSMDCleanText::SourceLine(int cleanLine) const {
  if (cleanLine >= 1 && static_cast<std::size_t>(cleanLine) <= SourceLines.size())
    return SourceLines[static_cast<std::size_t>(cleanLine - 1)];
  return SourceLines.empty() ? 1 : SourceLines.back() + 1;
}

TSMDCleanText CleanSMDText(std::string_view text) {
  if (const void* nul = std::memchr(text.data(), '\0', text.size()))
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
  TSMDCleanText clean;
  clean.Text.reserve(text.size());
  bool inVertexAnimation = false;
  int number = 0;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* start = begin; start < end;) {
    // The line's end: the first CR or LF (memchr is the fast part of the pass).
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
    const char* stop = lf != nullptr ? lf : end;
    if (const void* cr = std::memchr(start, '\r', static_cast<std::size_t>(stop - start))) stop = static_cast<const char*>(cr);
    std::string_view line(start, static_cast<std::size_t>(stop - start));
    start = stop == end ? end : stop + 1 + (*stop == '\r' && stop + 1 < end && stop[1] == '\n');
    ++number;

    if (std::memchr(line.data(), '/', line.size()) != nullptr) line = WithoutComment(line);
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    std::size_t first = 0;
    while (first < line.size() && IsSpace(line[first])) ++first;
    if (first == line.size()) continue;  // blank
    // Lines of numbers (vertices, bones, frames) are the bulk: no keyword starts so.
    const char lead = line[first];
    const bool numeric = (lead >= '0' && lead <= '9') || lead == '-' || lead == '+' || lead == '.';
    const std::string_view keyword = numeric ? std::string_view() : KeywordOf(line.substr(first));
    if (inVertexAnimation) {
      inVertexAnimation = keyword != "end";
      continue;
    }
    if (keyword == "vertexanimation") {
      inVertexAnimation = true;
      continue;
    }
    if (!keyword.empty()) {
      // The keyword as the format spells it, then its argument after one blank.
      const std::string_view trimmed = line.substr(first);
      clean.Text += keyword;
      const std::string_view argument = Trimmed(trimmed.substr(std::min(trimmed.size(), keyword.size())));
      if (!argument.empty()) {
        clean.Text += ' ';
        clean.Text += argument;
      }
    } else {
      clean.Text += line;
    }
    clean.Text += '\n';
    clean.SourceLines.push_back(number);
  }
  return clean;
}

}  // namespace quillo
