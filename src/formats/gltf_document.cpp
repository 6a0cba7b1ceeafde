/*
 * Turns the bytes of a .gltf or .glb into a TDocument whose lists refer to one another by pointer,
 * and reads the numbers behind its accessors. Parse runs a TParser once over the JSON, in an order
 * where each list finds ready what it refers to. An accessor's layout is checked at its first use,
 * by Use and CheckLayout, and ReadFloats and ReadUnsigned rely on that check. Bytes are referred
 * to by spans, into FData or into the caller's own bytes, not copied for each accessor. Make and
 * the Add methods build a document without any JSON. What cannot be read is thrown as an Exception
 * naming the part.
 */
#include "formats/gltf_document.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/exceptions.h"
#include "base/vector_geometry.h"

namespace quillo::gltf {

namespace {

using nlohmann::json;

// Held in 64 bits so that sizes from the JSON are compared before they are narrowed to
// std::size_t.
constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 31;  // a file or buffer: 2 GiB
// An accessor without a view costs the file nothing, yet ReadFloats fills a list for it. At this
// limit a MAT4 accessor takes 2^24 x 16 x 4 bytes = 1 GiB.
constexpr std::size_t kMaxZeros = std::size_t{1} << 24;      // elements of an accessor without a view

// The extensions whose use this reader reads; any other required one refuses the file.
constexpr std::string_view kSupported[] = {"KHR_mesh_quantization", "KHR_texture_transform"};

bool Supported(std::string_view extension) {
  return std::find(std::begin(kSupported), std::end(kSupported), extension) != std::end(kSupported);
}

// The 0 for an unknown type is what Use turns into its error, so no layout is worked out with an
// element size of 0.
int ComponentSize(int type) {
  switch (type) {
    case ctByte:
    case ctUnsignedByte: return 1;
    case ctShort:
    case ctUnsignedShort: return 2;
    case ctUnsignedInt:
    case ctFloat: return 4;
    default: return 0;
  }
}

// Only the number of components is kept, so a use that asks for 4 takes VEC4 and MAT2 alike. The 0
// marks an unknown type name, which ReadAccessors refuses.
int ComponentsOf(std::string_view type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4" || type == "MAT2") return 4;
  if (type == "MAT3") return 9;
  if (type == "MAT4") return 16;
  return 0;
}

// Which component types a use accepts.
enum TKinds : unsigned {
  // Each kind is a bit of its own, so a use joins those it takes with | and Accepts tests them one
  // by one.
  kFloat = 1,            // 32-bit floats
  kNormalizedU8U16 = 2,  // unsigned byte or short, normalised
  kNormalizedS8S16 = 4,  // byte or short, normalised
  kIntegerU8U16 = 8,     // unsigned byte or short, not normalised
  kIntegerS8S16 = 16,    // byte or short, not normalised
  kIndex = 32            // unsigned byte, short or int, not normalised
};

// One matching kind is enough. An unsigned byte accessor passes kFloat | kNormalizedU8U16 when it
// is normalised, by the second test, and fails when it is not. Unsigned int passes under kIndex
// alone, because "small" and "isUnsigned" both leave it out.
bool Accepts(unsigned kinds, const TAccessor& a) {
  const int t = a.ComponentType;
  const bool small = t == ctByte || t == ctUnsignedByte || t == ctShort || t == ctUnsignedShort;
  const bool isUnsigned = t == ctUnsignedByte || t == ctUnsignedShort;
  if ((kinds & kFloat) && t == ctFloat) return true;
  if ((kinds & kNormalizedU8U16) && isUnsigned && a.Normalized) return true;
  if ((kinds & kNormalizedS8S16) && small && !isUnsigned && a.Normalized) return true;
  if ((kinds & kIntegerU8U16) && isUnsigned && !a.Normalized) return true;
  if ((kinds & kIntegerS8S16) && small && !isUnsigned && !a.Normalized) return true;
  if ((kinds & kIndex) && (isUnsigned || t == ctUnsignedInt) && !a.Normalized) return true;
  return false;
}

std::string KindsText(unsigned kinds) {
  if (kinds == kIndex) return "unsigned integers";
  if (kinds == kFloat) return "floats";
  if (kinds == (kFloat | kNormalizedU8U16)) return "floats or normalised integers";
  return "floats or integers";
}

// A number of type T stored at p (unaligned).
template <typename T>
T Stored(const std::uint8_t* p) {
  // Copied byte by byte rather than read through a cast pointer, because offsets and strides come
  // from the file and need not suit the alignment of T.
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Component k of element i of a checked accessor, as a double (integers as stored).
double Component(const TAccessor& a, std::size_t i, std::size_t k) {
  // Nothing is checked against the end of the bytes here: CheckLayout or AddAccessor must have
  // done so and set Stride and ComponentSize. With floats at a stride of 16, component 1 of
  // element 2 lies at 2 x 16 + 1 x 4 = 36.
  const std::uint8_t* p = a.Bytes.data() + i * a.Stride + k * a.ComponentSize;
  switch (a.ComponentType) {
    case ctFloat: return Stored<float>(p);
    case ctByte: return Stored<std::int8_t>(p);
    case ctUnsignedByte: return Stored<std::uint8_t>(p);
    case ctShort: return Stored<std::int16_t>(p);
    case ctUnsignedShort: return Stored<std::uint16_t>(p);
    case ctUnsignedInt: return Stored<std::uint32_t>(p);
    default: return 0;
  }
}

// Takes both base64 alphabets, the usual one with + and / and the one for URLs with - and _. Any
// other character, a space or line break too, gives -1, and DecodeDataUri then refuses the whole
// URI.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// The bytes of a data: URI in base64; nothing when it is not one.
std::optional<std::vector<std::uint8_t>> DecodeDataUri(std::string_view uri) {
  // Everything up to the first comma is the header, so a media type may stand between "data:" and
  // ";base64".
  const std::size_t comma = uri.find(',');
  if (!uri.starts_with("data:") || comma == std::string_view::npos) return std::nullopt;
  if (!uri.substr(0, comma).ends_with(";base64")) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve((uri.size() - comma) / 4 * 3);
  // "bits" holds the bits not yet written and "held" their number. For "TWFu" the values are 19,
  // 22, 5 and 46: after W, 19 x 64 + 22 = 1238 with 12 bits held, so 1238 >> 4 = 77 ('M') goes out
  // and 6 stays in 4 bits. F then completes 97 ('a') and u completes 110 ('n').
  unsigned bits = 0;
  int held = 0;
  for (std::size_t i = comma + 1; i < uri.size(); ++i) {
    const char c = uri[i];
    // Padding ends the data. Fewer than 8 bits are held at that point, and they are dropped.
    if (c == '=') break;
    const int v = Base64Value(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
      // Clears the bits already written, so "bits" stays below 2^held and the next shift by 6
      // cannot overflow.
      bits &= (1u << held) - 1;
    }
  }
  return out;
}

std::string ListItem(const char* noun, std::size_t index) { return std::string(noun) + " " + std::to_string(index); }

}  // namespace

// After ReadPrimitive only the attributes it reads are in the list, so a name it passes over, such
// as TANGENT, gives nullptr even when the JSON has it.
const TAccessor* TPrimitive::Find(std::string_view name) const {
  for (const TAttribute& attribute : Attributes)
    if (attribute.Name == name) return attribute.Accessor;
  return nullptr;
}

// A node's matrix takes the place of its three parts. ReadAnimations refuses channels that would
// move such a node, since changing the parts would have no effect here.
TMatrix TNode::Local() const { return HasMatrix ? Matrix : ComposeMatrix(Translation, Rotation, Scale); }

// ---- The parser: one pass over the JSON, list by list, references resolved.

class TDocument::TParser {
 public:
  TParser(TDocument& document, const std::filesystem::path& folder) : D(document), Folder(folder) {}

  // The order matters. Views need Buffers, and skins need the nodes in place, while a node's own
  // skin needs the skins, which is why LinkNodes is a step of its own after both. Animations look
  // at the targets of meshes, and ReadScene uses the order of nodes that LinkNodes makes.
  void Run(std::string_view bytes) {
    const json root = ParseJson(bytes);
    if (!root.is_object()) throw Exception("not a glTF file: its JSON is not an object");
    CheckExtensions(root);
    CheckAsset(root);
    ReadBuffers(root);
    ReadViews(root);
    ReadAccessors(root);
    ReadImages(root);
    ReadTextures(root);
    ReadMaterials(root);
    ReadMeshes(root);
    ReadNodes(root);
    ReadSkins(root);
    LinkNodes(root);
    ReadAnimations(root);
    ReadScene(root);
  }

 private:
  // ---- JSON access with errors that name the part

  static const json* Member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  }
  static const json& List(const json& object, const char* key, const std::string& what) {
    // One shared empty list, static so that a reference to it can be returned. Callers therefore
    // treat a key that is not there as a list of no items.
    static const json empty = json::array();
    const json* list = Member(object, key);
    if (list == nullptr) return empty;
    if (!list->is_array()) throw Exception(what + ": \"" + key + "\" is not a list");
    return *list;
  }
  // The caller keeps i below the size of the list; only the kind of the item is tested.
  static const json& Item(const json& list, std::size_t i, const std::string& what) {
    if (!list[i].is_object()) throw Exception(what + " is not an object");
    return list[i];
  }
  // A number written with a fraction or exponent, such as 3.0, is a floating-point number to the
  // JSON library and is refused. The value is cut to 40 characters in the message, since it may be
  // a whole object or list.
  static std::uint64_t Unsigned(const json& value, const std::string& what) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(value.get<std::int64_t>());
    throw Exception(what + ": " + value.dump().substr(0, 40) + " is not a whole number of 0 or more");
  }
  // Without a value in "otherwise" the key is required; with one, that value stands in only when
  // the key is absent. A key that is there with a bad value is refused either way.
  static std::uint64_t Unsigned(const json& object, const char* key, const std::string& what,
                                std::optional<std::uint64_t> otherwise) {
    const json* value = Member(object, key);
    if (value == nullptr) {
      if (!otherwise) throw Exception(what + ": no \"" + key + "\"");
      return *otherwise;
    }
    return Unsigned(*value, what + " " + key);
  }
  // An index into a list of `count` items.
  static std::size_t Index(const json& value, std::size_t count, const std::string& what, const char* noun) {
    // Compared in 64 bits before the cast, so a huge index cannot wrap into the range. With a
    // count of 0 every index is refused.
    const std::uint64_t i = Unsigned(value, what);
    if (i >= count) throw Exception(what + ": no " + noun + " " + std::to_string(i));
    return static_cast<std::size_t>(i);
  }
  static double Number(const json& value, const std::string& what) {
    if (!value.is_number()) throw Exception(what + ": " + value.dump().substr(0, 40) + " is not a number");
    const double v = value.get<double>();
    // The bound lies just under the largest float, about 3.403e38, so callers can cast the result
    // to float and still have a finite number.
    if (!std::isfinite(v) || std::fabs(v) > 3.4e38) throw Exception(what + ": a number that is not finite");
    return v;
  }
  // An absent key and an empty text give the same result, so a caller that needs the text has to
  // test for empty itself.
  static std::string String(const json& object, const char* key, const std::string& what) {
    const json* value = Member(object, key);
    if (value == nullptr) return {};
    if (!value->is_string()) throw Exception(what + ": \"" + key + "\" is not a text");
    return value->get<std::string>();
  }
  // `n` numbers under `key`, when there.
  static bool Numbers(const json& object, const char* key, std::size_t n, float* out, const std::string& what) {
    // When the key is absent "out" is left as it was. Callers use this to keep the defaults of the
    // fields they pass, or test the result before they read a local array.
    const json* value = Member(object, key);
    if (value == nullptr) return false;
    if (!value->is_array() || value->size() != n)
      throw Exception(what + ": \"" + key + "\" is not a list of " + std::to_string(n) + " numbers");
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(Number((*value)[i], what + " " + key));
    return true;
  }

  // ---- The container and the JSON

  json ParseJson(std::string_view bytes) {
    // Tested before anything else, so that the sizes and offsets taken from these bytes stay
    // within 2 GiB.
    if (bytes.size() > kMaxBytes) throw Exception("a glTF file larger than 2 GiB is not read");
    std::string_view text = bytes;
    // The first four bytes tell the two containers apart; plain JSON goes to the parser as it is.
    if (bytes.size() >= 4 && bytes.substr(0, 4) == "glTF") text = SplitBinary(bytes);
    try {
      return json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
      // "[json.exception.parse_error.101] parse error at line 3, column 5: what" -> line 3: "what"
      const std::size_t end = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
      std::string message = e.what();
      const std::size_t colon = message.find(": ");
      if (colon != std::string::npos) message = message.substr(colon + 2);
      Exception error("not a glTF file: its JSON is broken: " + message);
      // A line is given only when the text is the whole file. The JSON of a .glb starts inside the
      // file, where a line number would mean nothing to the user.
      if (bytes.data() == text.data())
        error.SetTextLine(
            1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n')));
      throw error;
    }
  }

  // The JSON chunk of a .glb; the BIN chunk, when there is one, is kept.
  std::string_view SplitBinary(std::string_view bytes) {
    // Reads 4 bytes at "at" without a bounds test; each call below comes after a check that those
    // bytes exist. The lambda refers to "bytes" itself, so it also sees the shortened view set
    // further down.
    const auto word = [&bytes](std::size_t at) {
      return Stored<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
    };
    // 20 bytes are the 12 of the file header and the 8 of the first chunk's header, enough for the
    // words read at 4 and 8.
    if (bytes.size() < 20)
      throw Exception("glTF binary: " + std::to_string(bytes.size()) + " bytes is shorter than its header");
    if (word(4) != 2) throw Exception("glTF binary: version " + std::to_string(word(4)) + " is not 2");
    const std::uint32_t length = word(8);
    if (length > bytes.size())
      throw Exception("glTF binary: the header says " + std::to_string(length) + " bytes, the file has " +
                      std::to_string(bytes.size()));
    // Bytes after the length in the header are left out, so they are not taken for another chunk.
    bytes = bytes.substr(0, length);
    std::string_view json;
    std::size_t at = 12;
    for (int chunk = 0; at < bytes.size(); ++chunk) {
      // The loop keeps "at" below the size, so this subtraction cannot wrap, and once 8 bytes are
      // known to be there the "- 8" below cannot either.
      if (bytes.size() - at < 8) throw Exception("glTF binary: chunk " + std::to_string(chunk) + " has no header");
      const std::uint32_t size = word(at), type = word(at + 4);
      if (size > bytes.size() - at - 8)
        throw Exception("glTF binary: chunk " + std::to_string(chunk) + " (" + std::to_string(size) +
                        " bytes) goes beyond the file");
      const std::string_view data = bytes.substr(at + 8, size);
      if (chunk == 0) {
        if (type != 0x4E4F534Au) throw Exception("glTF binary: the first chunk is not JSON");
        json = data;
      } else if (chunk == 1 && type == 0x004E4942u) {
        // Not copied: this points into the bytes given to Parse, and so do the views and accessors
        // made from it.
        Bin = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        HasBin = true;
      }  // other chunks: not read
      // Moves past the 8 bytes of header and the data: a first chunk of 100 bytes puts the second
      // at 12 + 8 + 100 = 120.
      at += 8 + static_cast<std::size_t>(size);
    }
    // The pointer is tested, not the size: it is null only when the loop saw no chunk, as with a
    // header length of 12. An empty JSON chunk goes on to the parser, which reports it.
    if (json.data() == nullptr) throw Exception("glTF binary: no JSON chunk");
    return json;
  }

  void CheckAsset(const json& root) {
    const json* asset = Member(root, "asset");
    if (asset == nullptr || !asset->is_object()) throw Exception("not a glTF 2.0 file: no \"asset\"");
    const std::string version = String(*asset, "version", "asset");
    if (!version.starts_with("2.")) throw Exception("asset: version \"" + version + "\" is not glTF 2.0");
  }

  // Required extensions are gone through in full before the throw, so the message names all the
  // unsupported ones. A used one that is not required costs only a warning.
  void CheckExtensions(const json& root) {
    std::string missing;
    for (const json& name : List(root, "extensionsRequired", "extensionsRequired")) {
      if (!name.is_string()) throw Exception("extensionsRequired: " + name.dump().substr(0, 40) + " is not a name");
      if (!Supported(name.get_ref<const std::string&>()))
        missing += (missing.empty() ? "" : ", ") + name.get<std::string>();
    }
    if (!missing.empty()) throw Exception("needs " + missing + ", which this reader does not support");
    for (const json& name : List(root, "extensionsUsed", "extensionsUsed")) {
      if (!name.is_string()) continue;
      D.ExtensionsUsed.push_back(name.get<std::string>());
      if (!Supported(D.ExtensionsUsed.back()))
        D.Warnings.push_back("extension " + D.ExtensionsUsed.back() + " is not read");
    }
    // ReadPrimitive widens the component types it accepts by this flag, so it must be set before
    // the meshes are read.
    Quantized =
        std::find(D.ExtensionsUsed.begin(), D.ExtensionsUsed.end(), "KHR_mesh_quantization") != D.ExtensionsUsed.end();
  }

  // ---- Buffers, views, accessors

  void ReadBuffers(const json& root) {
    const json& buffers = List(root, "buffers", "buffers");
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      const std::string what = ListItem("buffer", i);
      const json& buffer = Item(buffers, i, what);
      const std::uint64_t length = Unsigned(buffer, "byteLength", what, std::nullopt);
      if (length > kMaxBytes) throw Exception(what + ": " + std::to_string(length) + " bytes is more than is read");
      const std::string uri = String(buffer, "uri", what);
      std::span<const std::uint8_t> bytes;
      if (uri.empty()) {
        // Only buffer 0 may stand for the binary chunk; any other buffer has to bring a "uri".
        if (i != 0 || !HasBin) throw Exception(what + ": no \"uri\" and no binary chunk");
        bytes = Bin;
      } else if (uri.starts_with("data:")) {
        std::optional<std::vector<std::uint8_t>> data = DecodeDataUri(uri);
        if (!data) throw Exception(what + ": a data URI that is not base64");
        // The span points at the vector's own storage. Later additions to FData may move the
        // vector objects but not the storage they own, so spans taken earlier stay good.
        D.FData.push_back(std::move(*data));
        bytes = D.FData.back();
      } else {
        const std::optional<std::string> file = FileOfUri(uri);
        if (!file)
          throw Exception(what + ": \"" + uri + "\" is not a file beside the model (a relative path without \"..\")");
        D.FData.push_back(ReadFile(*file, length, what));
        bytes = D.FData.back();
      }
      // The declared length is the one that counts. Fewer bytes are refused, while surplus ones,
      // such as the padding of a binary chunk, are cut: 104 bytes with a byteLength of 102 give a
      // span of 102.
      if (bytes.size() < length)
        throw Exception(what + ": " + std::to_string(bytes.size()) + " bytes where its byteLength says " +
                        std::to_string(length));
      Buffers.push_back(bytes.first(static_cast<std::size_t>(length)));
    }
  }

  // Reads no more than "length" bytes, even of a longer file, and shrinks the result to what
  // arrived. A short file is not reported here but by the length test in ReadBuffers.
  std::vector<std::uint8_t> ReadFile(const std::string& name, std::uint64_t length, const std::string& what) {
    const std::filesystem::path path = Folder.empty() ? std::filesystem::path(name) : Folder / name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception(what + ": cannot open \"" + name + "\"");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  }

  void ReadViews(const json& root) {
    const json& views = List(root, "bufferViews", "bufferViews");
    // Sized once and not grown again, because accessors keep pointers to these views.
    D.FViews.resize(views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
      const std::string what = ListItem("buffer view", i);
      const json& view = Item(views, i, what);
      TBufferView& v = D.FViews[i];
      v.Index = i;
      const json* buffer = Member(view, "buffer");
      if (buffer == nullptr) throw Exception(what + ": no \"buffer\"");
      const std::span<const std::uint8_t> data = Buffers[Index(*buffer, Buffers.size(), what, "buffer")];
      const std::uint64_t offset = Unsigned(view, "byteOffset", what, 0);
      const std::uint64_t length = Unsigned(view, "byteLength", what, std::nullopt);
      // Written with a subtraction, since offset + length could wrap past 64 bits. The first test
      // makes sure the subtraction itself does not: at offset 90 of 100 bytes, a length of 10
      // passes and 11 does not.
      if (offset > data.size() || length > data.size() - offset)
        throw Exception(what + " (" + std::to_string(offset) + " + " + std::to_string(length) +
                        " bytes) goes beyond its buffer (" + std::to_string(data.size()) + " bytes)");
      v.Bytes = data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
      // 0 is kept as the sign that no stride was given; CheckLayout then packs the elements
      // closely.
      v.ByteStride = static_cast<std::size_t>(Unsigned(view, "byteStride", what, 0));
      if (v.ByteStride != 0 && (v.ByteStride < 4 || v.ByteStride > 252))
        throw Exception(what + ": a byteStride of " + std::to_string(v.ByteStride) + " (4 to 252)");
    }
  }

  // Only notes what the JSON says. Component type, sparse storage and fit in the view are left to
  // Use, so an accessor that nothing reads cannot make the file fail on those.
  void ReadAccessors(const json& root) {
    const json& accessors = List(root, "accessors", "accessors");
    D.FAccessors.resize(accessors.size());
    for (std::size_t i = 0; i < accessors.size(); ++i) {
      const std::string what = ListItem("accessor", i);
      const json& accessor = Item(accessors, i, what);
      TAccessor& a = D.FAccessors[i];
      a.Index = i;
      a.ComponentType = static_cast<int>(Unsigned(accessor, "componentType", what, std::nullopt) & 0x7FFFFFFF);
      const std::string type = String(accessor, "type", what);
      a.Components = ComponentsOf(type);
      if (a.Components == 0) throw Exception(what + ": type \"" + type + "\" is not one of glTF's");
      // The clamp is made in 64 bits, so the cast to std::size_t loses nothing even where that
      // type has 32 bits.
      a.Count =
          static_cast<std::size_t>(std::min<std::uint64_t>(Unsigned(accessor, "count", what, std::nullopt), kMaxBytes));
      if (const json* normalized = Member(accessor, "normalized"); normalized != nullptr && normalized->is_boolean())
        a.Normalized = normalized->get<bool>();
      a.Sparse = Member(accessor, "sparse") != nullptr;
      a.ByteOffset =
          static_cast<std::size_t>(std::min<std::uint64_t>(Unsigned(accessor, "byteOffset", what, 0), kMaxBytes));
      if (const json* view = Member(accessor, "bufferView"))
        a.View = &D.FViews[Index(*view, D.FViews.size(), what, "buffer view")];
    }
  }

  // The accessor `value` names, checked for a use: `what` names the use,
  // `components` the numbers per element (0: any of `allowed`), `kinds` the
  // component types it takes.
  const TAccessor* Use(const json& value, const std::string& what, std::initializer_list<int> components,
                       unsigned kinds) {
    // Kinds and components are checked at every use, since one accessor may serve several with
    // different demands. The layout depends on the accessor alone and is checked once. The
    // reference is not const because CheckLayout fills in the stride, size and bytes.
    TAccessor& a = D.FAccessors[Index(value, D.FAccessors.size(), what, "accessor")];
    const std::string name = "accessor " + std::to_string(a.Index) + " (" + what + ")";
    if (a.Sparse) throw Exception(name + ": sparse accessors are not read");
    // COLOR_0 is the use that passes two counts, 4 and 3; the message names just the first.
    if (std::find(components.begin(), components.end(), a.Components) == components.end())
      throw Exception(name + ": has " + std::to_string(a.Components) + " components per element, not " +
                      std::to_string(*components.begin()));
    const int size = ComponentSize(a.ComponentType);
    if (size == 0)
      throw Exception(name + ": component type " + std::to_string(a.ComponentType) + " is not one of glTF's");
    if (!Accepts(kinds, a))
      throw Exception(name + ": component type " + std::to_string(a.ComponentType) +
                      (a.Normalized ? " (normalised)" : "") + " where " + KindsText(kinds) + " are needed");
    if (!a.Checked) CheckLayout(a, name);
    return &a;
  }

  // Fills in what Component needs to find a number. Use has already refused unknown component
  // types, so "element" is at least 1 and the division by the stride below cannot be by 0.
  void CheckLayout(TAccessor& a, const std::string& name) {
    a.ComponentSize = static_cast<std::size_t>(ComponentSize(a.ComponentType));
    const std::size_t element = a.ComponentSize * static_cast<std::size_t>(a.Components);
    // Bytes stays empty in this case, which ReadFloats and ReadUnsigned take as the sign to return
    // zeros.
    if (a.View == nullptr) {
      // All zeros, which the reader makes itself: no more than a buffer could hold.
      if (a.Count > kMaxZeros)
        throw Exception(name + ": " + std::to_string(a.Count) + " elements without a buffer view");
    } else {
      a.Stride = a.View->ByteStride != 0 ? a.View->ByteStride : element;
      // Elements may lie apart, as when positions and normals are interleaved, but may not
      // overlap.
      if (a.Stride < element) throw Exception(name + ": its stride is shorter than an element");
      const std::size_t length = a.View->Bytes.size();
      // offset + stride * (count - 1) + element <= length, without overflow.
      if (a.Count > 0 && (a.ByteOffset > length || element > length - a.ByteOffset ||
                          (a.Count - 1) > (length - a.ByteOffset - element) / a.Stride))
        throw Exception(name + ": " + std::to_string(a.Count) + " elements go beyond buffer view " +
                        std::to_string(a.View->Index));
      // The last element needs no room after it. With a stride of 16, elements of 12 and a view of
      // 44 bytes, (44 - 12) / 16 = 2, so a count of 3 fits and 4 does not. The count of 0 is left
      // out above because count - 1 would wrap.
      if (a.Count > 0) a.Bytes = a.View->Bytes.subspan(a.ByteOffset);
    }
    // The first use gives the accessor its name for later errors, so a bad number found by
    // ReadFloats is reported under that use even when another one reads it.
    a.Use = name;
    a.Checked = true;
  }

  // ---- Pictures and materials

  void ReadImages(const json& root) {
    const json& images = List(root, "images", "images");
    // Sized before filling, since ReadTextures keeps pointers to the images.
    D.Images.resize(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
      const std::string what = ListItem("image", i);
      const json& image = Item(images, i, what);
      TImage& m = D.Images[i];
      m.Index = i;
      m.Name = "picture " + std::to_string(i);
      const std::string uri = String(image, "uri", what);
      // A buffer view goes before a "uri" when both are there. An image with neither is kept
      // without bytes or file, and nothing is thrown for it here.
      if (const json* view = Member(image, "bufferView")) {
        m.Bytes = D.FViews[Index(*view, D.FViews.size(), what, "buffer view")].Bytes;
      } else if (uri.starts_with("data:")) {
        std::optional<std::vector<std::uint8_t>> data = DecodeDataUri(uri);
        if (!data) throw Exception(what + ": a data URI that is not base64");
        D.FData.push_back(std::move(*data));
        m.Bytes = D.FData.back();
      } else if (!uri.empty()) {
        m.Name = uri;
        m.File = FileOfUri(uri);  // none: not a file beside the model, said when the picture is wanted
      }
    }
  }

  void ReadTextures(const json& root) {
    const json& textures = List(root, "textures", "textures");
    for (std::size_t i = 0; i < textures.size(); ++i) {
      const std::string what = ListItem("texture", i);
      const json& texture = Item(textures, i, what);
      const json* source = Member(texture, "source");
      // One entry for each texture, also for one without a source, so that texture indices match
      // this list. TextureRef uses its size as the number of textures.
      TextureImages.push_back(source != nullptr ? &D.Images[Index(*source, D.Images.size(), what, "image")] : nullptr);
    }
  }

  TTextureRef TextureRef(const json& info, const std::string& what) {
    if (!info.is_object()) throw Exception(what + " is not an object");
    TTextureRef ref;
    const json* index = Member(info, "index");
    if (index == nullptr) throw Exception(what + ": no \"index\"");
    ref.Texture = Index(*index, TextureImages.size(), what, "texture");
    ref.Image = TextureImages[ref.Texture];
    // The clamp keeps the cast to int in range: a set of 8 or more becomes 8.
    ref.TexCoord = static_cast<int>(std::min<std::uint64_t>(Unsigned(info, "texCoord", what, 0), 8));
    if (const json* extensions = Member(info, "extensions"); extensions != nullptr && extensions->is_object())
      if (const json* transform = Member(*extensions, "KHR_texture_transform");
          transform != nullptr && transform->is_object()) {
        const std::string where = what + " KHR_texture_transform";
        ref.Transform.Present = true;
        // Written straight into the transform; a key that is absent leaves the value the field
        // already has.
        Numbers(*transform, "offset", 2, ref.Transform.Offset, where);
        Numbers(*transform, "scale", 2, ref.Transform.Scale, where);
        if (const json* rotation = Member(*transform, "rotation"))
          ref.Transform.Rotation = static_cast<float>(Number(*rotation, where + " rotation"));
        // The set named inside the transform replaces the one of the texture itself, so this has
        // to come after the plain texCoord.
        if (const json* texCoord = Member(*transform, "texCoord"))
          ref.TexCoord = static_cast<int>(std::min<std::uint64_t>(Unsigned(*texCoord, where), 8));
      }
    return ref;
  }

  void ReadMaterials(const json& root) {
    const json& materials = List(root, "materials", "materials");
    D.Materials.resize(materials.size());
    for (std::size_t i = 0; i < materials.size(); ++i) {
      const std::string what = ListItem("material", i);
      const json& material = Item(materials, i, what);
      // Primitives point at these entries, so the list is sized first and must not grow
      // afterwards.
      TMaterial& m = D.Materials[i];
      m.Index = i;
      m.Name = String(material, "name", what);
      if (const json* pbr = Member(material, "pbrMetallicRoughness")) {
        if (!pbr->is_object()) throw Exception(what + ": pbrMetallicRoughness is not an object");
        // Not initialised, which is fine because it is read only when Numbers returns true and has
        // filled all four.
        float color[4];
        if (Numbers(*pbr, "baseColorFactor", 4, color, what + " baseColorFactor"))
          m.BaseColorFactor = {color[0], color[1], color[2], color[3]};
        if (const json* texture = Member(*pbr, "baseColorTexture"))
          m.BaseColorTexture = TextureRef(*texture, what + " baseColorTexture");
        // PassedOver gathers the names of what the material has but this reader does not use;
        // nothing is thrown for them. The extensions of the material are added below whatever
        // their name.
        if (Member(*pbr, "metallicRoughnessTexture") != nullptr) m.PassedOver.push_back("metallicRoughnessTexture");
      }
      for (const char* picture : {"normalTexture", "occlusionTexture", "emissiveTexture"})
        if (Member(material, picture) != nullptr) m.PassedOver.push_back(picture);
      if (const json* extensions = Member(material, "extensions"); extensions != nullptr && extensions->is_object())
        for (const auto& [name, value] : extensions->items()) m.PassedOver.push_back(name);
      // An absent mode and OPAQUE both leave AlphaMode at its default; a mode that is not known is
      // refused rather than taken for one of these.
      const std::string mode = String(material, "alphaMode", what);
      if (mode == "MASK")
        m.AlphaMode = TAlphaMode::Mask;
      else if (mode == "BLEND")
        m.AlphaMode = TAlphaMode::Blend;
      else if (!mode.empty() && mode != "OPAQUE")
        throw Exception(what + ": alphaMode \"" + mode + "\" is not OPAQUE, MASK or BLEND");
      if (const json* cutoff = Member(material, "alphaCutoff"))
        m.AlphaCutoff = static_cast<float>(Number(*cutoff, what + " alphaCutoff"));
      if (const json* sided = Member(material, "doubleSided"); sided != nullptr && sided->is_boolean())
        m.DoubleSided = sided->get<bool>();
    }
  }

  // ---- Meshes

  void ReadMeshes(const json& root) {
    const json& meshes = List(root, "meshes", "meshes");
    D.Meshes.resize(meshes.size());
    for (std::size_t i = 0; i < meshes.size(); ++i) {
      const std::string what = ListItem("mesh", i);
      const json& mesh = Item(meshes, i, what);
      D.Meshes[i].Index = i;
      const json& primitives = List(mesh, "primitives", what);
      for (std::size_t p = 0; p < primitives.size(); ++p)
        D.Meshes[i].Primitives.push_back(ReadPrimitive(Item(primitives, p, what + " primitive " + std::to_string(p)),
                                                       what + " primitive " + std::to_string(p)));
    }
  }

  TPrimitive ReadPrimitive(const json& primitive, const std::string& what) {
    TPrimitive p;
    // Triangles, mode 4, are the default. Everything above 6 is clamped to 7, which the next line
    // refuses; as that cannot come from the default, the key is there and its Member pointer is
    // not null.
    p.Mode = static_cast<int>(std::min<std::uint64_t>(Unsigned(primitive, "mode", what, 4), 7));
    if (p.Mode > 6) throw Exception(what + ": mode " + Member(primitive, "mode")->dump() + " is not one of glTF's");
    if (const json* material = Member(primitive, "material"))
      p.Material = &D.Materials[Index(*material, D.Materials.size(), what, "material")];
    const json& targets = List(primitive, "targets", what);
    // The number of morph targets is kept because ReadAnimations needs it to check the length of
    // weight channels.
    p.Targets = targets.size();
    for (std::size_t t = 0; t < targets.size(); ++t) {  // not read: their references only
      const json& target = Item(targets, t, what + " target " + std::to_string(t));
      for (const auto& [name, index] : target.items()) Index(index, D.FAccessors.size(), what + " target", "accessor");
    }
    const json* attributes = Member(primitive, "attributes");
    if (attributes == nullptr || !attributes->is_object()) throw Exception(what + ": no \"attributes\"");
    const bool triangles = p.Mode == 4;
    for (const auto& [name, index] : attributes->items()) {
      // Modes other than triangles get no attributes or indices, so whoever goes through the
      // primitives has to look at Mode first.
      if (!triangles) {  // passed over by the reader: its references only
        Index(index, D.FAccessors.size(), what, "accessor");
        continue;
      }
      const std::string use = name + " of " + what;
      // With KHR_mesh_quantization positions and texture coordinates may be bytes or shorts,
      // normalised or not, and normals may be normalised signed ones. Colours, joints and weights
      // take the same types with or without it.
      const unsigned quantized = Quantized ? kNormalizedS8S16 | kNormalizedU8U16 | kIntegerS8S16 | kIntegerU8U16 : 0;
      const TAccessor* accessor = nullptr;
      if (name == "POSITION")
        accessor = Use(index, use, {3}, kFloat | quantized);
      else if (name == "NORMAL")
        accessor = Use(index, use, {3}, kFloat | (Quantized ? unsigned{kNormalizedS8S16} : 0u));
      else if (name == "TEXCOORD_0")
        accessor = Use(index, use, {2}, kFloat | kNormalizedU8U16 | quantized);
      else if (name == "COLOR_0")
        accessor = Use(index, use, {4, 3}, kFloat | kNormalizedU8U16);
      else if (name == "JOINTS_0")
        accessor = Use(index, use, {4}, kIntegerU8U16);
      else if (name == "WEIGHTS_0")
        accessor = Use(index, use, {4}, kFloat | kNormalizedU8U16);
      else
        Index(index, D.FAccessors.size(), what, "accessor");  // not read
      if (accessor != nullptr) p.Attributes.push_back({name, accessor});
    }
    // The checks from here on guarantee what users of a triangle primitive need: positions exist,
    // the other attributes have one element per position, and the corners make whole triangles.
    if (!triangles) return p;
    const TAccessor* position = p.Find("POSITION");
    if (position == nullptr) throw Exception(what + ": no POSITION");
    // Attributes are read side by side by vertex number, so a shorter one would be read past its
    // end.
    const std::size_t count = position->Count;
    for (const auto& [name, noun] :
         {std::pair{"NORMAL", "normals"}, std::pair{"TEXCOORD_0", "texture coordinates"},
          std::pair{"COLOR_0", "colours"}, std::pair{"WEIGHTS_0", "weights"}, std::pair{"JOINTS_0", "joint lists"}})
      if (const TAccessor* a = p.Find(name); a != nullptr && a->Count != count)
        throw Exception(what + ": " + std::to_string(a->Count) + " " + noun + " for " + std::to_string(count) +
                        " positions");
    if (const json* indices = Member(primitive, "indices")) {
      p.Indices = Use(*indices, "indices of " + what, {1}, kIndex);
      // The indices are read here only to check them; the primitive keeps the accessor, not this
      // list. With 4 vertices the largest index allowed is 3.
      const std::vector<std::uint32_t> list = ReadUnsigned(*p.Indices);
      if (list.size() % 3 != 0)
        throw Exception(what + ": " + std::to_string(list.size()) + " indices, not whole triangles");
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] >= count)
          throw Exception(what + ": index " + std::to_string(i) + " (" + std::to_string(list[i]) + ") is beyond the " +
                          std::to_string(count) + " vertices");
    } else if (count % 3 != 0) {
      throw Exception(what + ": " + std::to_string(count) + " vertices, not whole triangles");
    }
    return p;
  }

  // ---- Nodes and skins

  void ReadNodes(const json& root) {
    const json& nodes = List(root, "nodes", "nodes");
    // Skins, channels, parents and scene roots all hold pointers into this list, so it gets its
    // final size before any node is read.
    D.Nodes.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      TNode& n = D.Nodes[i];
      n.Index = i;
      const json& node = Item(nodes, i, ListItem("node", i));
      n.Name = String(node, "name", ListItem("node", i));
      // A node without a name gets one from its index, such as "node 4". The text for errors then
      // leaves out the name in brackets, so "node 4 (node 4)" does not appear.
      if (n.Name.empty()) n.Name = ListItem("node", i);
      const std::string what = ListItem("node", i) + (n.Name == ListItem("node", i) ? "" : " (" + n.Name + ")");
      float matrix[16];
      if (Numbers(node, "matrix", 16, matrix, what)) {
        n.HasMatrix = true;
        // A plain copy of 16 floats, so TMatrix must hold exactly its 16 numbers one after
        // another, row by row.
        std::memcpy(&n.Matrix, matrix, sizeof matrix);  // glTF's columns are our rows
      }
      float v[4];
      // The same array serves all three; each result is used at once, and only when Numbers has
      // filled it.
      if (Numbers(node, "translation", 3, v, what)) n.Translation = {v[0], v[1], v[2]};
      if (Numbers(node, "rotation", 4, v, what)) n.Rotation = {v[0], v[1], v[2], v[3]};
      if (Numbers(node, "scale", 3, v, what)) n.Scale = {v[0], v[1], v[2]};
      if (const json* mesh = Member(node, "mesh")) n.Mesh = &D.Meshes[Index(*mesh, D.Meshes.size(), what, "mesh")];
      if (const json* extras = Member(node, "extras"); extras != nullptr && extras->is_object())
        if (const json* joint = Member(*extras, "joint")) {
          // The joint description is an extra, so an error in it costs a warning and leaves the
          // node without a joint, instead of refusing the figure. Only Exception is caught here.
          try {
            n.Joint = ReadJoint(*joint, what + " extras joint");
          } catch (const Exception& e) {
            D.Warnings.push_back(std::string(e.what()) + ": passed over");
          }
        }
    }
  }

  TNodeJoint ReadJoint(const json& joint, const std::string& what) {
    if (!joint.is_object()) throw Exception(what + ": not an object");
    TNodeJoint j;
    j.Name = String(joint, "name", what);
    j.Type = String(joint, "type", what);
    if (j.Name.empty()) throw Exception(what + ": no name");
    // The type is required: an absent one comes as an empty text and fails this test too.
    if (j.Type != "revolute" && j.Type != "continuous" && j.Type != "prismatic" && j.Type != "fixed")
      throw Exception(what + ": type \"" + j.Type + "\" is not revolute, continuous, prismatic or fixed");
    float v[3];
    if (Numbers(joint, "axis", 3, v, what)) j.Axis = {v[0], v[1], v[2]};
    const json* lower = Member(joint, "lower");
    const json* upper = Member(joint, "upper");
    // Limits come as a pair or not at all, so HasLimits means that both Lower and Upper were read.
    if ((lower == nullptr) != (upper == nullptr)) throw Exception(what + ": a lower limit without an upper or back");
    if (lower != nullptr) {
      j.HasLimits = true;
      j.Lower = static_cast<float>(Number(*lower, what + " lower"));
      j.Upper = static_cast<float>(Number(*upper, what + " upper"));
      // Equal limits pass, which leaves the joint a single position.
      if (!(j.Lower <= j.Upper)) throw Exception(what + ": its lower limit is above its upper one");
    }
    // Kept as a text only; whether a joint of that name exists is not looked up here.
    j.Mimic = String(joint, "mimic", what);
    if (const json* index = Member(joint, "index")) j.Order = Number(*index, what + " index");
    if (const json* multiplier = Member(joint, "multiplier")) j.Multiplier = static_cast<float>(Number(*multiplier, what + " multiplier"));
    if (const json* offset = Member(joint, "offset")) j.Offset = static_cast<float>(Number(*offset, what + " offset"));
    return j;
  }

  void ReadSkins(const json& root) {
    const json& skins = List(root, "skins", "skins");
    D.Skins.resize(skins.size());
    for (std::size_t s = 0; s < skins.size(); ++s) {
      const std::string what = ListItem("skin", s);
      const json& skin = Item(skins, s, what);
      TSkin& k = D.Skins[s];
      k.Index = s;
      k.Name = String(skin, "name", what);
      const json& joints = List(skin, "joints", what);
      // JOINTS_0 holds unsigned bytes or shorts, so its largest index is 65,535 and a vertex could
      // not name a joint beyond 65,536 of them.
      if (joints.empty() || joints.size() > 65536)
        throw Exception(what + ": " + std::to_string(joints.size()) + " joints");
      // Marks the nodes already taken as joints, so a repeat is found without searching the list.
      // Each node thus has one place in the skin's Joints.
      std::vector<bool> listed(D.Nodes.size(), false);
      for (std::size_t j = 0; j < joints.size(); ++j) {
        const std::uint64_t node = Unsigned(joints[j], what + " joint " + std::to_string(j));
        if (node >= D.Nodes.size())
          throw Exception(what + ": joint " + std::to_string(j) + " names no node (" + std::to_string(node) + ")");
        if (listed[node]) throw Exception(what + ": node " + std::to_string(node) + " is listed as a joint twice");
        listed[node] = true;
        // The order of the JSON is kept, because vertices name their joints by place in this list
        // and the inverse bind matrices follow the same order.
        k.Joints.push_back(&D.Nodes[node]);
      }
      if (const json* matrices = Member(skin, "inverseBindMatrices")) {
        k.InverseBindMatrices = Use(*matrices, what + " inverse bind matrices", {16}, kFloat);
        // More matrices than joints are accepted; fewer would leave a joint without one. A skin
        // without the key keeps no accessor at all.
        if (k.InverseBindMatrices->Count < k.Joints.size())
          throw Exception(what + ": " + std::to_string(k.InverseBindMatrices->Count) + " inverse bind matrices for " +
                          std::to_string(k.Joints.size()) + " joints");
      }
    }
  }

  void LinkNodes(const json& root) {
    const json& nodes = List(root, "nodes", "nodes");
    const std::size_t n = D.Nodes.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::string what = ListItem("node", i);
      // No test for an object is needed: ReadNodes has gone through the same list and refused
      // anything else.
      const json& node = nodes[i];
      if (const json* skin = Member(node, "skin"))
        D.Nodes[i].Skin = &D.Skins[Index(*skin, D.Skins.size(), what, "skin")];
      for (const json& child : List(node, "children", what)) {
        const std::uint64_t c = Unsigned(child, what + " child");
        if (c >= n) throw Exception(what + ": no child node " + std::to_string(c));
        // A parent already set means a second parent, or the same child listed twice. With at most
        // one parent per node, walking upward from any node follows a single chain.
        if (D.Nodes[c].Parent != nullptr || c == i)
          throw Exception("node " + std::to_string(c) + " has more than one parent");
        D.Nodes[c].Parent = &D.Nodes[i];
        D.Nodes[i].Children.push_back(&D.Nodes[c]);
      }
    }
    // Depths (no cycles), walking each chain of parents once.
    std::vector<int> depth(n, -1);
    // Depth -1 means not visited, -2 on the current chain, 0 or more finished. If node 0 hangs
    // under 1 and 1 under the root 2, the walk from 0 collects 0, 1, 2; going back gives 2 depth
    // 0, 1 depth 1 and 0 depth 2. The later turns for 1 and 2 then find nothing to do.
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < n; ++i) {
      chain.clear();
      std::size_t at = i;
      while (depth[at] == -1) {
        depth[at] = -2;  // on the chain being walked
        chain.push_back(at);
        if (D.Nodes[at].Parent == nullptr) break;
        at = D.Nodes[at].Parent->Index;
      }
      // The walk stops at a root, at a finished node or at one on its own chain. A root also still
      // has -2 here, so the test for a parent is what tells a cycle from a root.
      if (depth[at] == -2 && D.Nodes[at].Parent != nullptr)
        throw Exception("node " + std::to_string(at) + " is its own ancestor");
      // Starts from the depth of the finished node that was reached, or from -1 after a root, so
      // the root itself gets 0.
      int d = depth[at] >= 0 ? depth[at] : -1;
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) depth[*it] = ++d;
    }
    for (std::size_t i = 0; i < n; ++i) {
      D.Nodes[i].Depth = depth[i];
      D.Order.push_back(&D.Nodes[i]);
    }
    // Parents come before their children, so one pass over Order can build world positions from
    // the top down. The stable sort keeps nodes of equal depth in the order of the file.
    std::stable_sort(D.Order.begin(), D.Order.end(),
                     [](const TNode* a, const TNode* b) { return a->Depth < b->Depth; });
  }

  // ---- Animations and the scene

  void ReadAnimations(const json& root) {
    const json& animations = List(root, "animations", "animations");
    D.Animations.resize(animations.size());
    for (std::size_t a = 0; a < animations.size(); ++a) {
      const std::string what = ListItem("animation", a);
      const json& animation = Item(animations, a, what);
      TAnimation& m = D.Animations[a];
      m.Index = a;
      m.Name = String(animation, "name", what);
      if (m.Name.empty()) m.Name = what;
      const json& samplers = List(animation, "samplers", what);
      // Sized before the channels are read, since each channel keeps a pointer to its sampler.
      m.Samplers.resize(samplers.size());
      // The key times of each sampler are kept for this animation, so the channels that share a
      // sampler can check their counts without reading the accessor again.
      std::vector<std::vector<float>> times(samplers.size());
      for (std::size_t s = 0; s < samplers.size(); ++s) {
        const std::string where = what + " sampler " + std::to_string(s);
        const json& sampler = Item(samplers, s, where);
        TAnimationSampler& t = m.Samplers[s];
        const json* input = Member(sampler, "input");
        // Only the presence of the output is tested: its shape depends on what a channel moves, so
        // it is checked with the channels. A sampler that no channel uses keeps no Output.
        if (input == nullptr || Member(sampler, "output") == nullptr) throw Exception(where + ": no input or output");
        t.Input = Use(*input, "times of " + where, {1}, kFloat);
        const std::string interpolation = String(sampler, "interpolation", where);
        // Any text but STEP and CUBICSPLINE, the empty one of an absent key too, gives linear.
        t.Interpolation = interpolation == "STEP"          ? TInterpolation::Step
                          : interpolation == "CUBICSPLINE" ? TInterpolation::CubicSpline
                                                           : TInterpolation::Linear;
        times[s] = ReadFloats(*t.Input);
        if (times[s].empty()) throw Exception(where + ": no key times");
        // Times may repeat but not go back, and start at 0 or later, so a search over the keys can
        // rely on their order.
        for (std::size_t k = 0; k < times[s].size(); ++k)
          if (times[s][k] < 0 || (k > 0 && times[s][k] < times[s][k - 1]))
            throw Exception(where + ": key times out of order at key " + std::to_string(k));
      }
      const json& channels = List(animation, "channels", what);
      for (std::size_t c = 0; c < channels.size(); ++c) {
        const std::string where = what + " channel " + std::to_string(c);
        const json& channel = Item(channels, c, where);
        TChannel ch;
        ch.Index = c;
        const json* sampler = Member(channel, "sampler");
        if (sampler == nullptr) throw Exception(where + ": no sampler");
        const std::size_t s = Index(*sampler, samplers.size(), where, "sampler");
        TAnimationSampler& used = m.Samplers[s];
        ch.Sampler = &used;
        const json* target = Member(channel, "target");
        if (target == nullptr || !target->is_object()) throw Exception(where + ": no target");
        const std::string path = String(*target, "path", where);
        if (path == "translation")
          ch.Path = TPath::Translation;
        else if (path == "rotation")
          ch.Path = TPath::Rotation;
        else if (path == "scale")
          ch.Path = TPath::Scale;
        else if (path == "weights")
          ch.Path = TPath::Weights;
        else
          throw Exception(where + ": path \"" + path + "\" is not one of glTF's");
        if (const json* node = Member(*target, "node")) ch.Node = &D.Nodes[Index(*node, D.Nodes.size(), where, "node")];
        if (ch.Node == nullptr) continue;  // nothing to move
        // Weights belong to the mesh and not to the node's placement, so they may go with a
        // matrix.
        if (ch.Node->HasMatrix && ch.Path != TPath::Weights)
          throw Exception(where + ": it moves node " + std::to_string(ch.Node->Index) + ", which has a matrix");
        // The key must exist, because reading an absent one from a const JSON object is undefined;
        // the loop over the samplers has made sure of it.
        const json& output = samplers[s]["output"];
        const std::string use = "values of " + where;
        // A cubic spline stores three elements for each key: incoming tangent, value and outgoing
        // tangent.
        const std::size_t per = ch.Sampler->Interpolation == TInterpolation::CubicSpline ? 3 : 1;
        if (ch.Path == TPath::Weights) {
          // The count is taken from the first primitive. A node without a mesh has 0 targets, so
          // only an empty output would pass.
          const std::size_t targets =
              ch.Node->Mesh != nullptr && !ch.Node->Mesh->Primitives.empty() ? ch.Node->Mesh->Primitives[0].Targets : 0;
          used.Output = Use(output, use, {1}, kFloat | kNormalizedU8U16 | kNormalizedS8S16);
          // Weights are single numbers, one per target: 5 key times and 2 targets need 10 of them,
          // or 30 as a cubic spline.
          if (used.Output->Count != times[s].size() * per * targets)
            throw Exception(where + ": " + std::to_string(used.Output->Count) + " weights for " +
                            std::to_string(times[s].size()) + " key times of " + std::to_string(targets) + " targets");
        } else {
          const bool rotation = ch.Path == TPath::Rotation;
          used.Output =
              Use(output, use, {rotation ? 4 : 3}, kFloat | (rotation ? kNormalizedS8S16 | kNormalizedU8U16 : 0));
          // Here an element is a whole vector or quaternion, so 5 key times need 5 elements, or 15
          // as a cubic spline.
          if (used.Output->Count != times[s].size() * per)
            throw Exception(where + ": " + std::to_string(used.Output->Count / per) + " values for " +
                            std::to_string(times[s].size()) + " key times");
        }
        m.Channels.push_back(ch);
      }
    }
  }

  void ReadScene(const json& root) {
    const json& scenes = List(root, "scenes", "scenes");
    // Without scenes every node that has no parent is taken as a root. Going through Order gives
    // them in the order of the file, as all have depth 0.
    if (scenes.empty()) {
      for (const TNode* node : D.Order)
        if (node->Parent == nullptr) D.SceneRoots.push_back(node);
      return;
    }
    // The first scene is the one read when the file does not name one.
    std::size_t chosen = 0;
    if (const json* scene = Member(root, "scene")) chosen = Index(*scene, scenes.size(), "scene", "scene");
    const std::string what = ListItem("scene", chosen);
    const json& scene = Item(scenes, chosen, what);
    for (const json& node : List(scene, "nodes", what)) {
      const std::uint64_t i = Unsigned(node, what + " node");
      if (i >= D.Nodes.size()) throw Exception(what + ": no node " + std::to_string(i));
      D.SceneRoots.push_back(&D.Nodes[i]);
    }
  }

  // The parser only borrows the document and the folder, and lives no longer than the call of
  // Parse.
  TDocument& D;
  const std::filesystem::path& Folder;
  std::span<const std::uint8_t> Bin;
  bool HasBin = false;
  bool Quantized = false;
  // Needed only while reading: each view holds its own span into the same bytes.
  std::vector<std::span<const std::uint8_t>> Buffers;
  std::vector<const TImage*> TextureImages;  // by texture
};

// The binary chunk of a .glb is not copied, so the caller must keep "bytes" alive and unchanged as
// long as the document's views and accessors are read. When Run throws, the half-filled document
// is freed with the pointer.
std::unique_ptr<const TDocument> TDocument::Parse(std::string_view bytes, const std::filesystem::path& folder) {
  std::unique_ptr<TDocument> document(new TDocument);
  TParser(*document, folder).Run(bytes);
  return document;
}

// An empty document that can still be changed, unlike the const one from Parse, to be filled with
// the Add methods and Keep.
std::unique_ptr<TDocument> TDocument::Make() { return std::unique_ptr<TDocument>(new TDocument); }

// Does for made accessors what CheckLayout does for read ones, so they go straight to ReadFloats
// and ReadUnsigned. The bytes are not copied: they must live as long as the accessor, for which
// Keep can store them in the document.
const TAccessor& TDocument::AddAccessor(std::span<const std::uint8_t> bytes, int componentType, int components,
                                        std::size_t count, std::size_t stride, std::string use) {
  if (componentType != ctFloat && componentType != ctUnsignedInt)
    throw Exception(use + ": only float and unsigned int accessors are made");
  // Both types allowed here are 4 bytes wide. A negative number of components wraps in this
  // product, but the test of the range comes first in the condition below.
  const std::size_t element = 4 * static_cast<std::size_t>(components);
  if (components < 1 || components > 16 || stride < element ||
      (count > 0 && (bytes.size() < element || (count - 1) > (bytes.size() - element) / stride)))
    throw Exception(use + ": its elements do not fit in its bytes");
  TAccessor& a = FMadeAccessors.emplace_back();
  // Counts among the made accessors only, so the same number may also belong to one read from
  // JSON.
  a.Index = FMadeAccessors.size() - 1;
  a.ComponentType = componentType;
  a.Components = components;
  a.Count = count;
  a.Checked = true;
  a.Use = std::move(use);
  a.Bytes = count > 0 ? bytes : std::span<const std::uint8_t>();
  a.Stride = stride;
  a.ComponentSize = 4;
  return a;
}

const TAccessor& TDocument::AddFloats(std::vector<float> values, int components, std::string use) {
  // The values are moved into the document first, and the accessor then points at their storage
  // there.
  const std::vector<float>& kept = FMadeFloats.emplace_back(std::move(values));
  // Keeps the division below from being by 0; AddAccessor refuses the components themselves when
  // they are under 1. Values that do not fill an element are not covered: 10 values of 3
  // components make 3 elements.
  const auto width = static_cast<std::size_t>(std::max(components, 1));
  return AddAccessor(std::span(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size() * 4), ctFloat,
                     components, kept.size() / width, 4 * width, std::move(use));
}

const TAccessor& TDocument::AddUnsigned(std::vector<std::uint32_t> values, int components, std::string use) {
  // Works like AddFloats, with its own store so that the values keep their type.
  const std::vector<std::uint32_t>& kept = FMadeUnsigned.emplace_back(std::move(values));
  const auto width = static_cast<std::size_t>(std::max(components, 1));
  return AddAccessor(std::span(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size() * 4), ctUnsignedInt,
                     components, kept.size() / width, 4 * width, std::move(use));
}

// The span stays good when more is added later, since the storage of the vector goes along with it
// when it is moved.
std::span<const std::uint8_t> TDocument::Keep(std::vector<std::uint8_t> bytes) {
  FData.push_back(std::move(bytes));
  return FData.back();
}

// Returns Count x Components numbers, element after element without gaps, whatever the stride was.
// The accessor must have gone through Use or AddAccessor.
std::vector<float> ReadFloats(const TAccessor& a) {
  const auto n = static_cast<std::size_t>(a.Components);
  std::vector<float> out(a.Count * n, 0.0f);
  if (a.Bytes.empty()) return out;
  double scale = 1;
  if (a.Normalized)
    scale = a.ComponentType == ctUnsignedByte    ? 255.0
            : a.ComponentType == ctUnsignedShort ? 65535.0
            : a.ComponentType == ctByte          ? 127.0
                                                 : 32767.0;
  for (std::size_t i = 0; i < a.Count; ++i)
    for (std::size_t k = 0; k < n; ++k) {
      // A normalised byte of 127 gives 1 and one of -127 gives -1; -128 would give -1.008, which
      // the maximum brings back to -1. An unsigned byte of 51 gives 51 / 255 = 0.2.
      const double v = a.Normalized ? std::max(Component(a, i, k) / scale, -1.0) : Component(a, i, k);
      // A float accessor can hold infinities and NaN, which would spread through all later sums,
      // so they are refused here with the element that holds them.
      if (!std::isfinite(v) || std::fabs(v) > 3.4e38)
        throw Exception(a.Use + ": element " + std::to_string(i) + " holds a number that is not finite");
      out[i * n + k] = static_cast<float>(v);
    }
  return out;
}

// Meant for accessors taken with an unsigned kind. The way through a double loses nothing, as a
// double holds every 32-bit integer exactly.
std::vector<std::uint32_t> ReadUnsigned(const TAccessor& a) {
  const auto n = static_cast<std::size_t>(a.Components);
  std::vector<std::uint32_t> out(a.Count * n, 0);
  if (a.Bytes.empty()) return out;
  for (std::size_t i = 0; i < a.Count; ++i)
    for (std::size_t k = 0; k < n; ++k) out[i * n + k] = static_cast<std::uint32_t>(Component(a, i, k));
  return out;
}

bool IsSafeRelativeUri(std::string_view uri) {
  // The colon refuses drive letters and schemes, the first slash absolute paths, and the backslash
  // a second separator that the loop below would not see.
  if (uri.empty() || uri[0] == '/' || uri.find('\\') != std::string_view::npos ||
      uri.find('\0') != std::string_view::npos || uri.find(':') != std::string_view::npos)
    return false;
  // No ".." component.
  std::size_t start = 0;
  // Looks at whole parts between slashes, so "a/../b" is refused while "a..b" passes. "<=" lets
  // the loop see the empty part after a trailing slash; after the last part "start" is size + 1
  // and the loop ends.
  while (start <= uri.size()) {
    const std::size_t end = std::min(uri.find('/', start), uri.size());
    if (uri.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Turns the %XX pairs of a URI into their bytes and returns the file name, or nothing when the
// result does not pass IsSafeRelativeUri. ReadBuffers treats nothing as an error, while ReadImages
// just keeps it.
std::optional<std::string> FileOfUri(std::string_view uri) {
  std::string file;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const auto hex = [](char c) {
      // Setting bit 0x20 makes letters lower case, so one range serves both: 'F' becomes 'f' and
      // gives 15.
      return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
    };
    // "my%20tank.bin" becomes "my tank.bin", as 2 x 16 + 0 = 32 is a space. A % without two hex
    // digits after it stays as it is. Decoded text is not decoded again: "%2541" gives "%41".
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      file += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      file += uri[i];
    }
  }
  // The test is made on the decoded name, because that is what gets opened: "%2e%2e/x" has no ".."
  // part until it is decoded.
  if (uri.starts_with("data:") || !IsSafeRelativeUri(file)) return std::nullopt;
  return file;
}

}  // namespace quillo::gltf
