#include "formats/assimp_prescan.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/exceptions.h"
#include "formats/zip_check.h"

namespace quillo {

namespace {

// Levels a document's own structure may take beyond its nodes' nesting.
constexpr std::size_t kDocumentLevels = 64;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// `count` items of at least `bytesEach` bytes each stated, `available` bytes
// there to hold them: refused when they cannot fit.
void CheckStated(std::string_view format, long double count, std::uint64_t bytesEach, std::uint64_t available,
                 const std::string& what) {
  const std::uint64_t each = std::max<std::uint64_t>(bytesEach, 1);
  const std::uint64_t holds = available / each;
  if (count > static_cast<long double>(holds)) {
    const std::string stated = count < 1.8e19L ? GroupedCount(static_cast<std::uint64_t>(count)) : "more than 10^19";
    throw Exception(std::string(format) + ": " + stated + " " + what + " stated; the file holds at most " +
                    GroupedCount(holds));
  }
}

// The count at the start of `text` (digits only); saturates far above any
// file's size. False when `text` does not start with a digit.
bool LeadingCount(std::string_view text, std::uint64_t& count) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return false;
  count = 0;
  for (std::size_t i = 0; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    count = std::min<std::uint64_t>(count * 10 + static_cast<std::uint64_t>(text[i] - '0'), std::uint64_t{1} << 62);
  return true;
}

void RefuseDeep(std::string_view format, std::size_t depth, std::size_t limit, std::size_t line, const char* what) {
  if (depth > limit)
    throw Exception(std::string(format) + ": " + what + " nested deeper than " + GroupedCount(limit) +
                    " levels (line " + GroupedCount(line) + ")");
}

// ---- OBJ

// An integer as Assimp's OBJ reader takes it from the start of `token`
// (sign, digits; what follows is not read); 0 when there is none.
long long LeadingInteger(std::string_view token) {
  std::size_t at = 0;
  const bool negative = at < token.size() && token[at] == '-';
  if (at < token.size() && (token[at] == '-' || token[at] == '+')) ++at;
  long long value = 0;
  for (; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at)
    value = std::min(value * 10 + (token[at] - '0'), 1LL << 40);
  return negative ? -value : value;
}

// Every index of an OBJ file's faces, lines and points (vertex, texture
// coordinate, normal) names one the file has: Assimp's OBJ reader checks
// vertices only, and reads texture coordinates and normals beyond the file's.
void CheckObjIndices(std::string_view bytes) {
  long long counts[3] = {0, 0, 0};  // v, vt, vn
  const auto lines = [&bytes](auto&& visit) {
    std::string line;
    for (std::size_t start = 0; start < bytes.size();) {
      std::size_t end = bytes.find_first_of("\r\n", start);
      if (end == std::string_view::npos) end = bytes.size();
      std::string_view part = bytes.substr(start, end - start);
      start = end + 1;
      if (!part.empty() && part.back() == '\\') {  // continued on the next line
        line.append(part.substr(0, part.size() - 1)).push_back(' ');
        continue;
      }
      line.append(part);
      visit(std::string_view(line));
      line.clear();
    }
  };
  const auto words = [](std::string_view line, auto&& visit) {
    for (std::size_t at = 0;;) {
      at = line.find_first_not_of(" \t", at);
      if (at == std::string_view::npos) return;
      const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
      if (!visit(line.substr(at, end - at))) return;
      at = end;
    }
  };
  lines([&](std::string_view line) {
    words(line, [&](std::string_view word) {
      if (word == "v") ++counts[0];
      else if (word == "vt") ++counts[1];
      else if (word == "vn") ++counts[2];
      return false;  // the first word only
    });
  });
  lines([&](std::string_view line) {
    bool first = true, element = false;
    words(line, [&](std::string_view word) {
      if (first) {
        first = false;
        element = word == "f" || word == "l" || word == "p";
        return element;
      }
      std::size_t kind = 0;
      for (std::size_t at = 0; at <= word.size() && kind < 3; ++kind) {
        const std::size_t end = std::min(word.find('/', at), word.size());
        const std::string_view number = word.substr(at, end - at);
        const long long index = LeadingInteger(number);
        if (!number.empty() && (index == 0 ? number.find_first_of("123456789") != std::string_view::npos
                                           : std::llabs(index) > counts[kind]))
          throw Exception("OBJ: " + std::string(line.substr(0, 80)) + ": index " + std::string(number) +
                          " names none of the file's " + std::to_string(counts[kind]) +
                          (kind == 0 ? " vertices" : kind == 1 ? " texture coordinates" : " normals"));
        if (end == word.size()) break;
        at = end + 1;
      }
      return true;
    });
  });
}

void CheckObj(std::string_view bytes) {
  // Assimp's OBJ reader loses its place at a NUL (and has crashed there).
  if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos)
    throw Exception("OBJ: a NUL byte at offset " + std::to_string(nul) +
                    ": an OBJ file is 8-bit text (UTF-16 is not read)");
  CheckObjIndices(bytes);
}

// ---- PLY

// The size in bytes of a PLY scalar type; 1 for a name Assimp may know and
// we do not (a lower bound either way).
std::uint64_t PlyTypeSize(std::string_view type) {
  if (type == "short" || type == "ushort" || type == "int16" || type == "uint16") return 2;
  if (type == "int" || type == "uint" || type == "float" || type == "int32" || type == "uint32" || type == "float32")
    return 4;
  if (type == "double" || type == "float64" || type == "int64" || type == "uint64") return 8;
  return 1;
}

std::string PlyItems(std::string_view element) {
  if (element == "vertex") return "vertices";
  if (element == "face") return "faces";
  if (element == "edge") return "edges";
  return "'" + std::string(element) + "' elements";
}

// The header's elements, each with the least bytes an item takes, against
// the bytes after end_header. A header that never ends is refused: Assimp's
// header reader looks for its end forever.
void CheckPly(std::string_view bytes) {
  constexpr std::string_view kEnd = "end_header";
  const std::string_view head = bytes.substr(0, std::size_t{1} << 20);
  struct TElement {
    std::string Name;
    std::uint64_t Count = 0, Least = 0;  // items, and the least bytes of one
  };
  std::vector<TElement> elements;
  bool ascii = true;
  std::size_t body = std::string_view::npos;
  for (std::size_t start = 0; start < head.size() && body == std::string_view::npos;) {
    std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    start = end + 1;
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    std::string_view words[5];
    std::size_t n = 0;
    for (std::size_t at = 0; n < 5;) {
      at = line.find_first_not_of(" \t", at);
      if (at == std::string_view::npos) break;
      const std::size_t stop = std::min(line.find_first_of(" \t", at), line.size());
      words[n++] = line.substr(at, stop - at);
      at = stop;
    }
    if (n == 0) continue;
    if (words[0].starts_with(kEnd) && (words[0].size() == kEnd.size())) {
      body = std::min(start, bytes.size());
    } else if (words[0] == "format" && n >= 2) {
      ascii = words[1] == "ascii";
    } else if (words[0] == "element" && n >= 3) {
      std::uint64_t count = 0;
      if (LeadingCount(words[2], count)) elements.push_back({std::string(words[1]), count, 0});
    } else if (words[0] == "property" && !elements.empty()) {
      const bool list = n >= 2 && words[1] == "list";
      elements.back().Least += ascii ? 2 : list ? (n >= 3 ? PlyTypeSize(words[2]) : 1) : PlyTypeSize(words[1]);
    }
  }
  if (body == std::string_view::npos) throw Exception("PLY: the header has no end_header line (within its first MiB)");
  // An ASCII file's last number may go without its separator.
  std::uint64_t available = bytes.size() - body + (ascii ? 1 : 0);
  for (const TElement& element : elements) {
    const std::uint64_t least = std::max<std::uint64_t>(element.Least, 1);
    CheckStated("PLY", static_cast<long double>(element.Count), least, available, PlyItems(element.Name));
    available -= element.Count * least;
  }
}

// ---- BVH

// The joints' nesting, and the frames the motion states against the numbers
// it can hold: a frame is a number per channel, each at least a digit and a
// separator.
void CheckBvh(std::string_view bytes, std::size_t maxDepth) {
  std::size_t depth = 0, line = 1;
  std::uint64_t channels = 0;
  bool nextChannels = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const char c = bytes[at];
    if (c == '\n') ++line;
    if (IsSpace(c)) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < bytes.size() && !IsSpace(bytes[end])) ++end;
    const std::string_view word = bytes.substr(at, end - at);
    at = end;
    if (word == "{") {
      RefuseDeep("BVH", ++depth, maxDepth + kDocumentLevels, line, "joints");
    } else if (word == "}") {
      if (depth > 0) --depth;
    } else if (word == "CHANNELS") {
      nextChannels = true;
      continue;
    } else if (nextChannels) {
      std::uint64_t count = 0;
      if (LeadingCount(word, count)) channels = std::min<std::uint64_t>(channels + count, std::uint64_t{1} << 40);
    } else if (word == "MOTION") {
      // "Frames: N", "Frame Time: T", then the numbers.
      const std::size_t frames = bytes.find("Frames:", at);
      if (frames == std::string_view::npos) return;  // Assimp says what is missing
      std::size_t number = bytes.find_first_not_of(" \t", frames + 7);
      if (number == std::string_view::npos) return;
      const char* first = bytes.data() + number;
      char* stop = nullptr;
      const std::string text(first, std::min<std::size_t>(bytes.size() - number, 40));
      const double stated = std::strtod(text.c_str(), &stop);
      if (!(stated > 0)) return;
      std::size_t values = bytes.find("Time:", number);
      values = values == std::string_view::npos ? number : bytes.find('\n', values);
      const std::uint64_t available = values == std::string_view::npos ? 0 : bytes.size() - values;
      CheckStated("BVH", static_cast<long double>(stated), 2 * std::max<std::uint64_t>(channels, 1), available + 1,
                  "frames");
      return;
    }
    nextChannels = false;
  }
}

// ---- COLLADA

// The nesting of XML elements (comments, declarations, CDATA and quoted
// attribute values passed over).
void CheckXmlDepth(std::string_view format, std::string_view bytes, std::size_t maxDepth) {
  std::size_t depth = 0, line = 1, counted = 0;  // newlines counted up to `counted`
  const auto lineAt = [&](std::size_t at) {
    line += static_cast<std::size_t>(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(counted),
                                                bytes.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    counted = at;
    return line;
  };
  const auto skipTo = [&bytes](std::size_t from, std::string_view end) {
    const std::size_t found = bytes.find(end, from);
    return found == std::string_view::npos ? bytes.size() : found + end.size();
  };
  for (std::size_t at = bytes.find('<'); at < bytes.size(); at = bytes.find('<', at)) {
    const std::string_view rest = bytes.substr(at);
    if (rest.starts_with("<!--")) {
      at = skipTo(at + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      at = skipTo(at + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      at = skipTo(at + 2, "?>");
    } else if (rest.starts_with("<!")) {
      at = skipTo(at + 2, ">");
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      at = skipTo(at + 2, ">");
    } else {
      std::size_t end = at + 1;
      char quote = 0;
      for (; end < bytes.size(); ++end) {
        const char c = bytes[end];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (end >= bytes.size()) return;  // cut short: Assimp says so
      if (bytes[end - 1] != '/' && ++depth > maxDepth + kDocumentLevels)
        RefuseDeep(format, depth, maxDepth + kDocumentLevels, lineAt(at), "elements");
      at = end + 1;
    }
  }
}

// ---- DirectX .x (text)

// Tokens of a text .x file: numbers, names, strings and braces; separators
// (commas, semicolons, space) and comments (# and //) passed over.
class TXTokens {
 public:
  enum class TKind { End, Number, Name, String, Open, Close, Other };
  explicit TXTokens(std::string_view bytes) : FBytes(bytes) {}

  TKind Next() {
    for (;;) {
      while (FAt < FBytes.size() && (IsSpace(FBytes[FAt]) || FBytes[FAt] == ',' || FBytes[FAt] == ';')) {
        if (FBytes[FAt] == '\n') ++FLine;
        ++FAt;
      }
      if (FAt >= FBytes.size()) return Token(TKind::End, FAt, FAt);
      const char c = FBytes[FAt];
      if (c == '#' || (c == '/' && FAt + 1 < FBytes.size() && FBytes[FAt + 1] == '/')) {
        FAt = std::min(FBytes.find('\n', FAt), FBytes.size());
        continue;
      }
      if (c == '<') {  // a template's GUID
        FAt = std::min(FBytes.find('>', FAt), FBytes.size() - 1) + 1;
        continue;
      }
      const std::size_t start = FAt;
      if (c == '{' || c == '}') {
        ++FAt;
        return Token(c == '{' ? TKind::Open : TKind::Close, start, FAt);
      }
      if (c == '"') {
        FAt = std::min(FBytes.find('"', FAt + 1), FBytes.size() - 1) + 1;
        return Token(TKind::String, start, FAt);
      }
      const bool number = std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
      const bool name = std::isalpha(static_cast<unsigned char>(c)) || c == '_';
      ++FAt;
      if (!number && !name) return Token(TKind::Other, start, FAt);
      while (FAt < FBytes.size() && !IsSpace(FBytes[FAt]) && std::strchr(",;{}\"#", FBytes[FAt]) == nullptr) ++FAt;
      return Token(number ? TKind::Number : TKind::Name, start, FAt);
    }
  }
  std::string_view Text() const { return FText; }
  std::size_t Line() const { return FLine; }
  std::uint64_t Left() const { return FBytes.size() - FAt + 1; }

 private:
  TKind Token(TKind kind, std::size_t start, std::size_t end) {
    FText = FBytes.substr(start, end - start);
    return kind;
  }
  std::string_view FBytes, FText;
  std::size_t FAt = 0, FLine = 1;
};

// Reads a data object's counts and the items they count, each count checked
// against the bytes after it (an item is at least a number and a separator).
class TXCounts {
 public:
  TXCounts(TXTokens& tokens, std::size_t maxDepth) : FTokens(tokens), FMaxDepth(maxDepth) {}

  void Scan() {
    std::string_view previous, beforePrevious;
    for (TXTokens::TKind kind = FTokens.Next(); kind != TXTokens::TKind::End; kind = FTokens.Next()) {
      if (kind == TXTokens::TKind::Open) {
        RefuseDeep("X", ++FDepth, FMaxDepth + kDocumentLevels, FTokens.Line(), "objects");
        // "Template {" or "Template name {": a data object (templates have no data).
        const std::string_view type = Counted(beforePrevious) && beforePrevious != "template" ? beforePrevious : previous;
        if (beforePrevious != "template") Object(type);
      } else if (kind == TXTokens::TKind::Close) {
        if (FDepth > 0) --FDepth;
      }
      beforePrevious = previous;
      previous = kind == TXTokens::TKind::Name ? FTokens.Text() : std::string_view();
    }
  }

 private:
  static bool Counted(std::string_view type) {
    return type == "Mesh" || type == "MeshNormals" || type == "MeshTextureCoords" || type == "MeshVertexColors" ||
           type == "MeshMaterialList" || type == "SkinWeights" || type == "AnimationKey";
  }
  // The next number, or false when the object's data ends before it.
  bool Number(std::uint64_t* value = nullptr) {
    const TXTokens::TKind kind = FTokens.Next();
    if (kind == TXTokens::TKind::Open) RefuseDeep("X", ++FDepth, FMaxDepth + kDocumentLevels, FTokens.Line(), "objects");
    if (kind == TXTokens::TKind::Close && FDepth > 0) --FDepth;
    if (kind != TXTokens::TKind::Number) return false;
    if (value != nullptr) {
      std::uint64_t count = 0;
      if (!LeadingCount(FTokens.Text(), count)) count = 0;
      *value = count;
    }
    return true;
  }
  // A count of items of `numbers` numbers each, checked; false when the data
  // ends before it.
  bool Count(std::uint64_t& count, std::uint64_t numbers, const char* what) {
    if (!Number(&count)) return false;
    CheckStated("X", static_cast<long double>(count), 2 * numbers, FTokens.Left(), what);
    return true;
  }
  bool Skip(std::uint64_t numbers) {
    for (std::uint64_t i = 0; i < numbers; ++i)
      if (!Number()) return false;
    return true;
  }
  // Faces: a count, then for each a count of corners and the corners.
  bool Faces(const char* what) {
    std::uint64_t faces = 0;
    if (!Count(faces, 2, what)) return false;
    for (std::uint64_t f = 0; f < faces; ++f) {
      std::uint64_t corners = 0;
      if (!Count(corners, 1, "face corners") || !Skip(corners)) return false;
    }
    return true;
  }
  void Object(std::string_view type) {
    std::uint64_t n = 0;
    if (type == "Mesh" || type == "MeshNormals") {
      if (Count(n, 3, type == "Mesh" ? "vertices" : "normals") && Skip(3 * n)) Faces("faces");
    } else if (type == "MeshTextureCoords") {
      Count(n, 2, "texture coordinates");
    } else if (type == "MeshVertexColors") {
      Count(n, 5, "vertex colours");
    } else if (type == "MeshMaterialList") {
      if (Count(n, 0, "materials")) Count(n, 1, "face materials");
    } else if (type == "SkinWeights") {
      if (FTokens.Next() == TXTokens::TKind::String) Count(n, 2, "skin weights");
    } else if (type == "AnimationKey") {
      if (!Number()) return;  // the key type
      if (!Count(n, 2, "animation keys")) return;
      for (std::uint64_t k = 0; k < n; ++k) {
        std::uint64_t values = 0;
        if (!Number() || !Count(values, 1, "key values") || !Skip(values)) return;
      }
    }
  }

  TXTokens& FTokens;
  std::size_t FMaxDepth, FDepth = 0;
};

void CheckX(std::string_view bytes, std::size_t maxDepth) {
  // "xof 0303txt 0032": only the text form is scanned (binary and compressed
  // forms go to Assimp as they are).
  if (bytes.size() < 16 || bytes.substr(8, 3) != "txt") return;
  TXTokens tokens(bytes.substr(16));
  TXCounts(tokens, maxDepth).Scan();
}

// ---- 3D Studio

// The key tracks of a 3DS file's keyframer state their keys in 32 bits, and
// Assimp reserves room for them before it reads one: each track's count is
// checked against the track's own length (a key is at least its frame
// number and flags: 6 bytes). The chunk tree is walked without recursion,
// into the main chunk, the keyframer and its nodes (where the tracks are);
// a chunk whose length leaves its parent ends the walk (Assimp says so).
void Check3ds(std::string_view bytes) {
  const auto container = [](std::uint16_t id) { return id == 0x4D4D || (id >= 0xB000 && id <= 0xB007); };
  std::vector<std::uint64_t> ends{bytes.size()};
  for (std::uint64_t at = 0; at + 6 <= bytes.size();) {
    while (ends.size() > 1 && at >= ends.back()) ends.pop_back();
    if (ends.back() - at < 6) {
      at = ends.back();
      continue;
    }
    std::uint16_t id = 0;
    std::uint32_t length = 0;
    std::memcpy(&id, bytes.data() + at, 2);
    std::memcpy(&length, bytes.data() + at + 2, 4);
    if (length < 6 || length > ends.back() - at) return;
    if (id >= 0xB020 && id <= 0xB029 && length >= 20) {  // a track: 6 + 10 bytes, then its key count
      std::uint32_t keys = 0;
      std::memcpy(&keys, bytes.data() + at + 16, 4);
      CheckStated("3DS", keys, 6, length - 20, "keys in a track");
    }
    if (container(id)) {
      ends.push_back(at + length);
      at += 6;
    } else {
      at += length;
    }
  }
}

// ---- STL

// A binary STL states its triangles after an 80-byte header; Assimp takes a
// file as binary only when its size is exactly what they take, so padding
// after the last triangle (some CAD exporters add it) is cut off here. A
// file of text (an ASCII STL) is left as it is.
std::string_view CutStlPadding(std::string_view bytes, std::vector<std::string>& notes) {
  if (bytes.size() < 84) return bytes;
  std::uint32_t triangles = 0;
  std::memcpy(&triangles, bytes.data() + 80, 4);  // little-endian, as the format and this machine are
  const std::uint64_t size = 84 + std::uint64_t{50} * triangles;
  if (size >= bytes.size() || triangles == 0) return bytes;
  const std::string_view body = bytes.substr(84, size - 84), padding = bytes.substr(size);
  const bool binary = std::any_of(body.begin(), body.end(), [](char c) { return c == '\0' || (c & 0x80) != 0; });
  const bool padded =
      std::all_of(padding.begin(), padding.end(), [](char c) { return c == '\0' || IsSpace(c) || c == 0x1a; });
  if (!binary || !padded) return bytes;
  notes.push_back("STL: " + GroupedCount(padding.size()) + " bytes of padding after the last of its " +
                  GroupedCount(triangles) + " triangles passed over");
  return bytes.substr(0, size);
}

}  // namespace

std::string GroupedCount(std::uint64_t n) {
  std::string digits = std::to_string(n), grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

TAssimpPrescan PrescanForAssimp(std::string_view extension, std::string_view bytes, std::uint64_t maxFileBytes,
                                std::size_t maxDepth) {
  TAssimpPrescan scan{bytes, {}};
  // Assimp's zip reader stops the process when an entry's CRC-32 is wrong.
  if (extension == "zae") CheckZipArchive(bytes, maxFileBytes);
  if (extension == "obj") CheckObj(bytes);
  if (extension == "ply") CheckPly(bytes);
  if (extension == "bvh") CheckBvh(bytes, maxDepth);
  if (extension == "dae") CheckXmlDepth("COLLADA", bytes, maxDepth);
  if (extension == "x") CheckX(bytes, maxDepth);
  if (extension == "3ds") Check3ds(bytes);
  if (extension == "stl") scan.Bytes = CutStlPadding(bytes, scan.Notes);
  return scan;
}

}  // namespace quillo
