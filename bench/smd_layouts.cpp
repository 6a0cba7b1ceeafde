#include "smd_layouts.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>

namespace quillo::bench {

namespace {

enum TKind { kDoll, kTenFields, kLinks, kSixDecimals, kTabs, kLineFeeds, kAnimation };

constexpr int kBones = 30;
constexpr int kAnimationBones = 64;  // so that 500 frames make about 2 MB

struct TWriter {
  std::string Out;
  const char* Gap = " ";
  const char* Break = "\r\n";
  int Decimals = 6;
  void Line(std::string_view text) {
    Out += text;
    Out += Break;
  }
  void Real(double v) {
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, Decimals).ptr;
    Out += Gap;
    Out.append(digits, end);
  }
  void Int(long v) { Out += std::to_string(v); }
};

void Head(TWriter& w, int frames, int bones = kBones) {
  w.Line("version 1");
  w.Line("nodes");
  for (int b = 0; b < bones; ++b)
    w.Line("  " + std::to_string(b) + " \"bone_" + std::to_string(b) + "\" " + std::to_string(b - 1));
  w.Line("end");
  w.Line("skeleton");
  std::mt19937 random(99);
  std::uniform_real_distribution<double> angle(-1.5, 1.5);
  for (int f = 0; f < frames; ++f) {
    w.Line("time " + std::to_string(f));
    for (int b = 0; b < bones; ++b) {
      w.Out += "  ";
      w.Int(b);
      for (double v : {b == 0 ? 0.0 : 10.0, 0.0, 0.0, angle(random), angle(random), angle(random)}) w.Real(v);
      w.Out += w.Break;
    }
  }
  w.Line("end");
}

}  // namespace

const std::vector<TSMDLayout>& SMDLayouts() {
  static const std::vector<TSMDLayout> layouts = {
      {"doll", "the doll's: 9 fields, 4 decimals, CR LF"},
      {"ten_fields", "10 fields ending in a link count of 0"},
      {"links", "1 to 4 explicit bone links"},
      {"six_decimals", "6 decimals, single spaces"},
      {"tabs", "fields separated by tabs"},
      {"lf", "LF line ends"},
      {"animation", "500 frames, skeleton only"},
  };
  return layouts;
}

std::string MakeSMD(std::size_t index, std::size_t bytes) {
  const auto kind = static_cast<TKind>(index);
  TWriter w;
  if (kind == kAnimation) {
    Head(w, 500, kAnimationBones);
    return w.Out;
  }
  w.Decimals = kind == kDoll ? 4 : 6;
  if (kind == kTabs) w.Gap = "\t";
  if (kind == kLineFeeds) w.Break = "\n";
  Head(w, 1);
  w.Line("triangles");
  // A grid of quads on a bent sheet: each inner corner belongs to six triangles.
  std::mt19937 random(7);
  const int columns = 64;
  const auto corner = [&](int i, int j) {
    const int bone = (i / 3 + j) % kBones;
    const double x = i * 1.5, y = j * 1.25, z = 20 * std::sin(0.1 * i) * std::cos(0.07 * j);
    const double nx = std::sin(0.1 * i), ny = std::cos(0.07 * j), nz = std::sqrt(std::max(0.0, 1 - nx * nx * 0.5));
    if (kind == kDoll) w.Out += "  ";
    if (kind == kLinks) {
      w.Out += "0";
    } else {
      w.Int(bone);
    }
    for (double v : {x, y, z, nx, ny, nz, i / 64.0, j / 64.0}) w.Real(v);
    if (kind == kTenFields) {
      w.Out += w.Gap;
      w.Out += "0";
    } else if (kind == kLinks) {
      const int links = 1 + (i + j) % 4;
      w.Out += w.Gap;
      w.Int(links);
      for (int k = 0; k < links; ++k) {
        w.Out += w.Gap;
        w.Int((bone + k) % kBones);
        w.Real(1.0 / links);
      }
    }
    w.Out += w.Break;
  };
  for (int j = 0; w.Out.size() < bytes; ++j)
    for (int i = 0; i < columns && w.Out.size() < bytes; ++i) {
      const char* material = (i / 16) % 2 == 0 ? "cloth.bmp" : "skin.bmp";
      w.Line(material);
      corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
      w.Line(material);
      corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
    }
  w.Line("end");
  return w.Out;
}

std::string ModelForAnimation(std::size_t index) {
  if (static_cast<TKind>(index) != kAnimation) return {};
  TWriter w;
  Head(w, 1, kAnimationBones);
  w.Line("triangles");
  w.Line("null.bmp");
  for (int k = 0; k < 3; ++k) w.Line("0 " + std::to_string(k) + " 0 0 0 0 1 0 0");
  w.Line("end");
  return w.Out;
}

}  // namespace quillo::bench
