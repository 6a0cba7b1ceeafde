// A glTF 2.0 document (.gltf text or .glb binary) parsed by tinygltf, and its
// accessors read with every range checked: what the glTF reader stands on
// (internal to the formats layer).
//
// Hostile input: every index, offset, stride and count is checked before a
// byte is read; a file that fails a check raises Exception naming the part
// ("accessor 3 (POSITION of mesh 0 primitive 1): ..."). Buffers and pictures
// named by URI are files beside the model (in the folder the read is given): a relative path without ".." only; data:
// URIs are decoded. Pictures are not decoded here (the material library decodes them with its limits).
#pragma once

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::gltf {

// Parses `bytes` (a .glb when they start with "glTF", else .gltf text);
// buffers named by URI are read from `folder` (empty: the current directory).
// Raises Exception with tinygltf's message, or with ours for what it leaves
// unchecked (a picture's buffer view beyond its buffer).
tinygltf::Model LoadDocument(std::string_view bytes, const std::filesystem::path& folder);

// Reads accessor `index` as `components` numbers per element: floats, or
// normalised integers turned into floats (when `normalizedOk`). Raises for a
// wrong index, type or component type, a range beyond its buffer, a sparse
// accessor, or a number that is not finite. `what` names the use in errors.
std::vector<float> ReadFloats(const tinygltf::Model& model, int index, int components, bool normalizedOk,
                              const std::string& what);
// Reads accessor `index` as unsigned integers (unsigned byte, short or int
// components), `components` per element, on the same terms.
std::vector<std::uint32_t> ReadUnsigned(const tinygltf::Model& model, int index, int components,
                                        const std::string& what);

// Whether `uri` may be opened as a file beside the model: relative, without
// "..", a scheme, a backslash or a NUL.
bool IsSafeRelativeUri(std::string_view uri);
// The file a URI names (its %XX escapes decoded), when it may be opened
// beside the model; nothing for a data: URI or any other.
std::optional<std::string> FileOfUri(std::string_view uri);

}  // namespace quillo::gltf
