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

constexpr std::array<std::string_view, 7> kKeywords = {"version",   "nodes", "skeleton",       "time",
                                                       "triangles", "end",   "vertexanimation"};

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
  if (AsWritten) return cleanLine;
  if (cleanLine >= 1 && static_cast<std::size_t>(cleanLine) <= SourceLines.size())
    return SourceLines[static_cast<std::size_t>(cleanLine - 1)];
  return SourceLines.empty() ? 1 : SourceLines.back() + 1;
}

namespace {

// One line as the compatible reading sees it.
struct TCleanLine {
  int Number;                 // 1-based, in the file
  std::string_view Raw;       // as written, without its break
  std::string_view Content;   // without comment and trailing blanks (a keyword line: its keyword)
  std::string_view Argument;  // a keyword line's argument, trimmed
  bool Keyword;
  // The line is read as it stands.
  bool AsWritten() const {
    if (!Keyword) return Content.size() == Raw.size();
    const std::size_t size = Content.size() + (Argument.empty() ? 0 : 1 + Argument.size());
    return Raw.size() == size && Raw.substr(0, Content.size()) == Content &&
           (Argument.empty() || (Raw[Content.size()] == ' ' && Raw.substr(Content.size() + 1) == Argument));
  }
};

// Calls keep(line) for each line the compatible reading keeps, and dropped()
// for each it leaves out, until either returns false.
template <class Keep, class Dropped>
void WalkLines(std::string_view text, Keep&& keep, Dropped&& dropped) {
  bool inVertexAnimation = false;
  int number = 0;
  const char* const end = text.data() + text.size();
  for (const char* start = text.data(); start < end;) {
    // The line's end: the first CR or LF (memchr is the fast part of the pass).
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
    const char* stop = lf != nullptr ? lf : end;
    if (const void* cr = std::memchr(start, '\r', static_cast<std::size_t>(stop - start)))
      stop = static_cast<const char*>(cr);
    const std::string_view raw(start, static_cast<std::size_t>(stop - start));
    start = stop == end ? end : stop + 1 + (*stop == '\r' && stop + 1 < end && stop[1] == '\n');
    ++number;

    std::string_view line = raw;
    if (std::memchr(line.data(), '/', line.size()) != nullptr) line = WithoutComment(line);
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    std::size_t first = 0;
    while (first < line.size() && IsSpace(line[first])) ++first;
    if (first == line.size()) {  // blank
      if (!dropped()) return;
      continue;
    }
    // Lines of numbers (vertices, bones, frames) are the bulk: no keyword starts so.
    const char lead = line[first];
    const bool numeric = (lead >= '0' && lead <= '9') || lead == '-' || lead == '+' || lead == '.';
    const std::string_view keyword = numeric ? std::string_view() : KeywordOf(line.substr(first));
    if (inVertexAnimation || keyword == "vertexanimation") {
      inVertexAnimation = inVertexAnimation ? keyword != "end" : true;
      if (!dropped()) return;
      continue;
    }
    TCleanLine clean{number, raw, line, {}, !keyword.empty()};
    if (clean.Keyword) {
      const std::string_view trimmed = line.substr(first);
      clean.Content = keyword;
      clean.Argument = Trimmed(trimmed.substr(std::min(trimmed.size(), keyword.size())));
    }
    if (!keep(clean)) return;
  }
}

}  // namespace

TSMDCleanText CleanSMDText(std::string_view text) {
  if (const void* nul = std::memchr(text.data(), '\0', text.size()))
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
  TSMDCleanText clean;
  // Most files need no change: then they are read where they are.
  bool asWritten = true;
  WalkLines(
      text, [&](const TCleanLine& line) { return asWritten = line.AsWritten(); }, [&] { return asWritten = false; });
  if (asWritten) {
    clean.AsWritten = true;
    return clean;
  }
  clean.Text.reserve(text.size());
  WalkLines(
      text,
      [&](const TCleanLine& line) {
        clean.Text += line.Content;
        if (!line.Argument.empty()) {
          clean.Text += ' ';
          clean.Text += line.Argument;
        }
        clean.Text += '\n';
        clean.SourceLines.push_back(line.Number);
        return true;
      },
      [] { return true; });
  return clean;
}

}  // namespace quillo
