#include "formats/gltf_document.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/exceptions.h"

namespace quillo::gltf {

namespace {

using nlohmann::json;

// The file system as tinygltf sees it: files beside the model only, in the
// folder its user data points to.
std::filesystem::path Beside(const std::string& path, void* folder) {
  const auto& base = *static_cast<const std::filesystem::path*>(folder);
  return base.empty() ? std::filesystem::path(path) : base / path;
}
bool FileExists(const std::string& path, void* folder) {
  if (!IsSafeRelativeUri(path)) return false;
  std::ifstream in(Beside(path, folder), std::ios::binary);
  return static_cast<bool>(in);
}
std::string ExpandFilePath(const std::string& path, void*) { return path; }
bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* folder) {
  if (!IsSafeRelativeUri(path)) {
    if (err != nullptr) *err += "\"" + path + "\" is not a file beside the model (a relative path without \"..\")\n";
    return false;
  }
  std::ifstream in(Beside(path, folder), std::ios::binary | std::ios::ate);
  if (!in) {
    if (err != nullptr) *err += "cannot open \"" + path + "\"\n";
    return false;
  }
  const std::streamoff size = in.tellg();
  constexpr std::streamoff kMaxBytes = std::streamoff{1} << 31;
  if (size < 0 || size > kMaxBytes) {
    if (err != nullptr) *err += "\"" + path + "\" is larger than 2 GiB\n";
    return false;
  }
  out->resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out->data()), size);
  return static_cast<bool>(in);
}
bool WriteWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err != nullptr) *err += "the reader writes no files\n";
  return false;
}

// Pictures are decoded later, by the material library: keep their bytes.
bool KeepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                    int size, void*) {
  image->image.assign(bytes, bytes + size);
  image->as_is = true;
  return true;
}

// The JSON of a .glb, or the text itself.
std::string_view JsonPart(std::string_view bytes) {
  if (bytes.size() < 20 || bytes.substr(0, 4) != "glTF") return bytes;
  std::uint32_t length, type;
  std::memcpy(&length, bytes.data() + 12, 4);
  std::memcpy(&type, bytes.data() + 16, 4);
  if (type != 0x4E4F534Au || length > bytes.size() - 20) return {};
  return bytes.substr(20, length);
}

std::uint64_t Unsigned(const json& object, const char* key, std::uint64_t otherwise) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : otherwise;
}

// What tinygltf leaves unchecked or reports vaguely, checked first: a
// picture's buffer view must lie in its buffer (whose data tinygltf sizes by
// the declared byteLength), and files named by URI must lie beside the model.
void PreCheck(std::string_view bytes) {
  const json root = json::parse(JsonPart(bytes), nullptr, false);
  if (!root.is_object()) return;
  for (const char* list : {"buffers", "images"}) {
    if (!root.contains(list) || !root[list].is_array()) continue;
    for (std::size_t i = 0; i < root[list].size(); ++i) {
      const json& item = root[list][i];
      if (!item.is_object() || !item.contains("uri") || !item["uri"].is_string()) continue;
      const std::string& uri = item["uri"].get_ref<const std::string&>();
      if (!uri.starts_with("data:") && !IsSafeRelativeUri(uri))
        throw Exception(std::string(list).substr(0, std::strlen(list) - 1) + " " + std::to_string(i) + ": \"" + uri +
                        "\" is not a file beside the model (a relative path without \"..\")");
    }
  }
  if (!root.contains("images") || !root["images"].is_array()) return;
  const json empty = json::array();
  const json& views = root.contains("bufferViews") && root["bufferViews"].is_array() ? root["bufferViews"] : empty;
  const json& buffers = root.contains("buffers") && root["buffers"].is_array() ? root["buffers"] : empty;
  const json& images = root["images"];
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (!images[i].is_object() || !images[i].contains("bufferView")) continue;
    const std::string what = "image " + std::to_string(i) + ": ";
    const json& viewIndex = images[i]["bufferView"];
    if (!viewIndex.is_number_unsigned() || viewIndex.get<std::uint64_t>() >= views.size())
      throw Exception(what + "no buffer view " + viewIndex.dump());
    const json& view = views[viewIndex.get<std::size_t>()];
    if (!view.is_object()) throw Exception(what + "its buffer view is not an object");
    const std::uint64_t buffer = Unsigned(view, "buffer", buffers.size());
    if (buffer >= buffers.size() || !buffers[buffer].is_object())
      throw Exception(what + "its buffer view names no buffer");
    const std::uint64_t offset = Unsigned(view, "byteOffset", 0), length = Unsigned(view, "byteLength", 0);
    const std::uint64_t size = Unsigned(buffers[buffer], "byteLength", 0);
    if (offset > size || length > size - offset)
      throw Exception(what + "its buffer view (" + std::to_string(offset) + " + " + std::to_string(length) +
                      " bytes) goes beyond its buffer (" + std::to_string(size) + " bytes)");
  }
}

// Checks buffer view `index` and gives its bytes.
std::string_view ViewBytes(const tinygltf::Model& model, int index, const std::string& what) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.bufferViews.size())
    throw Exception(what + ": no buffer view " + std::to_string(index));
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(index)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size())
    throw Exception(what + ": buffer view " + std::to_string(index) + " names no buffer");
  const std::vector<unsigned char>& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
  if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
    throw Exception(what + ": buffer view " + std::to_string(index) + " (" + std::to_string(view.byteOffset) + " + " +
                    std::to_string(view.byteLength) + " bytes) goes beyond its buffer (" + std::to_string(data.size()) +
                    " bytes)");
  return {reinterpret_cast<const char*>(data.data()) + view.byteOffset, view.byteLength};
}

// The checked layout of an accessor: its elements lie in `bytes` at
// `stride` apart, each `components` numbers of `componentSize` bytes.
struct TLayout {
  const tinygltf::Accessor* Accessor = nullptr;
  std::string_view Bytes;  // empty when the accessor has no buffer view (all zeros)
  std::size_t Stride = 0, ComponentSize = 0;
};

TLayout Layout(const tinygltf::Model& model, int index, int components, const std::string& what) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size())
    throw Exception(what + ": no accessor " + std::to_string(index));
  const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(index)];
  const std::string name = "accessor " + std::to_string(index) + " (" + what + ")";
  if (a.sparse.isSparse) throw Exception(name + ": sparse accessors are not read");
  if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)) != components)
    throw Exception(name + ": has " +
                    std::to_string(tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type))) +
                    " components per element, not " + std::to_string(components));
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  if (size <= 0)
    throw Exception(name + ": component type " + std::to_string(a.componentType) + " is not one of glTF's");
  TLayout layout;
  layout.Accessor = &a;
  layout.ComponentSize = static_cast<std::size_t>(size);
  const std::size_t element = layout.ComponentSize * static_cast<std::size_t>(components);
  if (a.bufferView < 0) {
    // All zeros, which the reader makes itself: no more than a buffer could hold.
    constexpr std::size_t kMaxZeros = std::size_t{1} << 24;
    if (a.count > kMaxZeros) throw Exception(name + ": " + std::to_string(a.count) + " elements without a buffer view");
    return layout;
  }
  layout.Bytes = ViewBytes(model, a.bufferView, name);
  const std::size_t declared = model.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride;
  layout.Stride = declared != 0 ? declared : element;
  if (layout.Stride < element) throw Exception(name + ": its stride is shorter than an element");
  if (a.count > 0) {
    // offset + stride * (count - 1) + element <= length, without overflow.
    const std::size_t length = layout.Bytes.size();
    if (a.byteOffset > length || element > length - a.byteOffset ||
        (a.count - 1) > (length - a.byteOffset - element) / layout.Stride)
      throw Exception(name + ": " + std::to_string(a.count) + " elements go beyond buffer view " +
                      std::to_string(a.bufferView));
    layout.Bytes = layout.Bytes.substr(a.byteOffset);
  }
  return layout;
}

// A number of type T stored at p (unaligned), as a double.
template <typename T>
double Stored(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return static_cast<double>(value);
}

// Component k of element i, as a double (integers as stored).
double Component(const TLayout& l, std::size_t i, std::size_t k) {
  const char* p = l.Bytes.data() + i * l.Stride + k * l.ComponentSize;
  switch (l.Accessor->componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return Stored<float>(p);
    case TINYGLTF_COMPONENT_TYPE_DOUBLE: return Stored<double>(p);
    case TINYGLTF_COMPONENT_TYPE_BYTE: return Stored<std::int8_t>(p);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return Stored<std::uint8_t>(p);
    case TINYGLTF_COMPONENT_TYPE_SHORT: return Stored<std::int16_t>(p);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return Stored<std::uint16_t>(p);
    case TINYGLTF_COMPONENT_TYPE_INT: return Stored<std::int32_t>(p);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return Stored<std::uint32_t>(p);
    default: return 0;
  }
}

}  // namespace

bool IsSafeRelativeUri(std::string_view uri) {
  if (uri.empty() || uri[0] == '/' || uri.find('\\') != std::string_view::npos ||
      uri.find('\0') != std::string_view::npos || uri.find(':') != std::string_view::npos)
    return false;
  // No ".." component.
  std::size_t start = 0;
  while (start <= uri.size()) {
    const std::size_t end = std::min(uri.find('/', start), uri.size());
    if (uri.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> FileOfUri(std::string_view uri) {
  std::string file;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
    };
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      file += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      file += uri[i];
    }
  }
  if (uri.starts_with("data:") || !IsSafeRelativeUri(file)) return std::nullopt;
  return file;
}

tinygltf::Model LoadDocument(std::string_view bytes, const std::filesystem::path& folder) {
  PreCheck(bytes);
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks(
      {&FileExists, &ExpandFilePath, &ReadWholeFile, &WriteWholeFile, const_cast<std::filesystem::path*>(&folder)});
  loader.SetImageLoader(&KeepImageBytes, nullptr);
  tinygltf::Model model;
  std::string error, warning;
  if (bytes.size() > 0x7FFFFFFFu) throw Exception("a glTF file larger than 2 GiB is not read");
  bool ok;
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "glTF") {
    ok = loader.LoadBinaryFromMemory(&model, &error, &warning, reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<unsigned>(bytes.size()), "");
  } else {
    ok = loader.LoadASCIIFromString(&model, &error, &warning, bytes.data(), static_cast<unsigned>(bytes.size()), "");
  }
  if (!ok) {
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    std::replace(error.begin(), error.end(), '\n', ' ');
    throw Exception(error.empty() ? "not a glTF 2.0 file" : error);
  }
  return model;
}

std::vector<float> ReadFloats(const tinygltf::Model& model, int index, int components, bool normalizedOk,
                              const std::string& what) {
  const TLayout l = Layout(model, index, components, what);
  const tinygltf::Accessor& a = *l.Accessor;
  const int type = a.componentType;
  double scale = 1;
  if (type != TINYGLTF_COMPONENT_TYPE_FLOAT) {
    const bool normalized =
        normalizedOk && a.normalized &&
        (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE || type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
         type == TINYGLTF_COMPONENT_TYPE_BYTE || type == TINYGLTF_COMPONENT_TYPE_SHORT);
    if (!normalized)
      throw Exception("accessor " + std::to_string(index) + " (" + what + "): component type " + std::to_string(type) +
                      " where floats" + (normalizedOk ? " or normalised integers" : "") + " are needed");
    scale = type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 255.0
            : type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 65535.0
            : type == TINYGLTF_COMPONENT_TYPE_BYTE           ? 127.0
                                                             : 32767.0;
  }
  const auto n = static_cast<std::size_t>(components);
  std::vector<float> out(a.count * n, 0.0f);
  if (l.Bytes.empty()) return out;
  for (std::size_t i = 0; i < a.count; ++i)
    for (std::size_t k = 0; k < n; ++k) {
      const double v = std::max(Component(l, i, k) / scale, scale == 1 ? -HUGE_VAL : -1.0);
      if (!std::isfinite(v) || std::fabs(v) > 3.4e38)
        throw Exception("accessor " + std::to_string(index) + " (" + what + "): element " + std::to_string(i) +
                        " holds a number that is not finite");
      out[i * n + k] = static_cast<float>(v);
    }
  return out;
}

std::vector<std::uint32_t> ReadUnsigned(const tinygltf::Model& model, int index, int components,
                                        const std::string& what) {
  const TLayout l = Layout(model, index, components, what);
  const tinygltf::Accessor& a = *l.Accessor;
  const int type = a.componentType;
  if (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
      type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
    throw Exception("accessor " + std::to_string(index) + " (" + what + "): component type " + std::to_string(type) +
                    " where unsigned integers are needed");
  const auto n = static_cast<std::size_t>(components);
  std::vector<std::uint32_t> out(a.count * n, 0);
  if (l.Bytes.empty()) return out;
  for (std::size_t i = 0; i < a.count; ++i)
    for (std::size_t k = 0; k < n; ++k) out[i * n + k] = static_cast<std::uint32_t>(Component(l, i, k));
  return out;
}

}  // namespace quillo::gltf
