// dollgen: writes the doll's model, pose, texture bitmaps and logo.
//
//   dollgen [FOLDER]     (default: assets)
//
// The output is the same, byte for byte, on every run.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doll/doll_skeleton.h"
#include "doll_mesh.h"
#include "doll_textures.h"

namespace {

using namespace quillo;
using namespace quillo::dollgen;

class TLines {
 public:
  void Line(const std::string& text) { FText += text + "\r\n"; }
  void Append(const std::string& text) { FText += text; }
  const std::string& Text() const { return FText; }

 private:
  std::string FText;
};

std::string Fixed(double value, int decimals) {
  char digits[64];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
  return std::string(digits, end);
}

// "%3d"
std::string Int3(int value) {
  std::string s = std::to_string(value);
  return s.size() < 3 ? std::string(3 - s.size(), ' ') + s : s;
}

// "%10.4f": right-aligned in ten columns, so that a blank always separates
// the fields (a nine-wide value such as -495.0000 would otherwise run into the
// one before it); no negative zero, so that equal corners are written alike.
std::string Real10(float value) {
  std::string s = Fixed(value, 4);
  if (s == "-0.0000") s = "0.0000";
  return s.size() < 10 ? std::string(10 - s.size(), ' ') + s : s;
}

std::string ModelText() {
  TLines out;
  out.Line("version 1");
  out.Line("nodes");
  for (const TDollBone& bone : DollBones) out.Line(Int3(bone.Number) + " \"" + bone.Name + "\" " + Int3(bone.Parent));
  out.Line("end");
  out.Line("skeleton");
  out.Line("time 0");
  for (const TDollBone& bone : DollBones) {
    std::string line = Int3(bone.Number);
    for (float v : {bone.Translation.x, bone.Translation.y, bone.Translation.z, bone.Rotation.x, bone.Rotation.y,
                    bone.Rotation.z})
      line += " " + Fixed(v, 6);
    out.Line(line);
  }
  out.Line("end");
  out.Line("triangles");
  const std::vector<TDollTriangle> triangles = BuildDollTriangles();
  for (int material = 0; material < 5; ++material)
    for (const TDollTriangle& triangle : triangles) {
      if (triangle.Material != material) continue;
      out.Line(kMaterialFiles[material]);
      for (const TDollCorner& c : triangle.Corners) {
        std::string line = Int3(c.Bone);
        for (float v : {c.Position.x, c.Position.y, c.Position.z, c.Normal.x, c.Normal.y, c.Normal.z, c.U, c.V})
          line += Real10(v);
        out.Line(line);
      }
    }
  out.Line("end");
  return out.Text();
}

// The pose: the model's first 59 lines, then "end" with no line break.
std::string PoseText(const std::string& model) {
  std::size_t at = 0;
  for (int line = 0; line < 59; ++line) at = model.find("\r\n", at) + 2;
  return model.substr(0, at) + "end";
}

bool WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::printf(
        "usage: dollgen [FOLDER]\n\nWrites kelmar.smd, walkhm.smd, kelmar1-4.bmp, kelmar6.bmp and logo.bmp\n"
        "into FOLDER (default: assets), the same bytes on every run.\n");
    return argc > 2 ? 2 : 0;
  }
  const std::filesystem::path folder = argc == 2 ? argv[1] : "assets";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string model = ModelText();
  bool ok = WriteText(folder / "kelmar.smd", model) && WriteText(folder / "walkhm.smd", PoseText(model));
  for (int material = 0; material < 5 && ok; ++material)
    ok = WriteBmp((folder / kMaterialFiles[material]).string(), DrawTexture(material));
  ok = ok && WriteBmp((folder / "logo.bmp").string(), DrawLogo());
  if (!ok) {
    std::fprintf(stderr, "dollgen: cannot write into %s\n", folder.string().c_str());
    return 1;
  }
  return 0;
}
