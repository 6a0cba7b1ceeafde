#include "doll_mesh.h"

#include <cmath>
#include <functional>
#include <numbers>

#include "doll/doll_skeleton.h"
#include "model/skeleton.h"

namespace quillo::dollgen {

namespace {

using Profile = std::function<double(double t)>;

struct TVec {
  double x, y, z;
};
TVec operator+(TVec a, TVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TVec operator-(TVec a, TVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVec operator*(TVec a, double f) { return {a.x * f, a.y * f, a.z * f}; }
double Dot(TVec a, TVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TVec Cross(TVec a, TVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
TVec Unit(TVec a) { return a * (1.0 / std::sqrt(Dot(a, a))); }
TAffineVector ToFloat(TVec a) { return {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z)}; }

// A right-handed frame: U and V across the part, W along it.
struct TFrame {
  TVec Origin, U, V, W;
};

// A frame along `w` (normalized), with U as close to `hint` as it can be.
TFrame FrameAlong(TVec origin, TVec w, TVec hint) {
  const TVec W = Unit(w);
  const TVec U = Unit(hint - W * Dot(hint, W));
  return {origin, U, Cross(W, U), W};
}

// A surface of revolution, possibly with an elliptic cross-section:
// P(theta, t) = O + W z(t) + U ru(t) cos(theta) + V rv(t) sin(theta),
// n segments around and m rings along; a ring of radius 0 is a pole.
struct TLathe {
  TFrame Frame;
  Profile Z, RU, RV;
  int Segments, Rings;
};

class TBuilder {
 public:
  std::vector<TDollTriangle> Triangles;
  std::int32_t Part = -1;  // the part being added

  void Add(std::int32_t bone, TDollMaterial material, const TLathe& lathe) {
    ++Part;
    const int n = lathe.Segments, m = lathe.Rings;
    std::vector<TDollCorner> grid(static_cast<std::size_t>((n + 1) * (m + 1)));
    std::vector<bool> pole(static_cast<std::size_t>(m + 1));
    for (int j = 0; j <= m; ++j) {
      const double t = static_cast<double>(j) / m;
      pole[static_cast<std::size_t>(j)] = lathe.RU(t) == 0 && lathe.RV(t) == 0;
      for (int i = 0; i <= n; ++i) {
        // The seam column repeats column 0 exactly, so that the reader merges it.
        const int k = i % n;
        const double theta = 2 * std::numbers::pi * k / n;
        TDollCorner& c = grid[static_cast<std::size_t>(j * (n + 1) + i)];
        c.Bone = bone;
        c.Position = ToFloat(Point(lathe, theta, t));
        c.Normal = ToFloat(Normal(lathe, theta, t, j == 0, j == m));
        c.U = static_cast<float>(i) / n;
        c.V = static_cast<float>(t);
      }
    }
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < n; ++i) {
        const auto at = [&](int ii, int jj) { return grid[static_cast<std::size_t>(jj * (n + 1) + ii)]; };
        const TDollCorner a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        // Next to a pole one triangle of the quad has two corners on the pole
        // (no area): the other one closes the part.
        if (!pole[static_cast<std::size_t>(j)]) Triangles.push_back({material, Part, {a, b, c}});
        if (!pole[static_cast<std::size_t>(j + 1)]) Triangles.push_back({material, Part, {a, c, d}});
      }
  }

 private:
  static TVec Point(const TLathe& l, double theta, double t) {
    return l.Frame.Origin + l.Frame.W * l.Z(t) + l.Frame.U * (l.RU(t) * std::cos(theta)) +
           l.Frame.V * (l.RV(t) * std::sin(theta));
  }
  // d/dtheta x d/dt, outward; the axis at the poles.
  static TVec Normal(const TLathe& l, double theta, double t, bool first, bool last) {
    if (l.RU(t) == 0 && l.RV(t) == 0) return first ? l.Frame.W * -1.0 : l.Frame.W;
    (void)last;
    const double h = 1e-5;
    const double t0 = std::max(0.0, t - h), t1 = std::min(1.0, t + h);
    const TVec dt = (Point(l, theta, t1) - Point(l, theta, t0)) * (1.0 / (t1 - t0));
    const TVec dtheta = l.Frame.U * (-l.RU(t) * std::sin(theta)) + l.Frame.V * (l.RV(t) * std::cos(theta));
    return Unit(Cross(dtheta, dt));
  }
};

// Profiles of the usual shapes, t from 0 to 1.
// An ellipsoid of half-length `half` (z from -half to +half) and radius r.
Profile EllipsoidZ(double half) {
  return [half](double t) { return -half * std::cos(std::numbers::pi * t); };
}
Profile EllipsoidR(double r) {
  return [r](double t) { return t <= 0 || t >= 1 ? 0.0 : r * std::sin(std::numbers::pi * t); };
}
// A capsule from 0 to `length` with end radii r0 and r1: rounded caps take the
// first and last fifth of the rings.
Profile CapsuleZ(double length, double r0, double r1) {
  return [=](double t) {
    if (t < 0.2) return r0 * (1 - std::cos(std::numbers::pi / 2 * t / 0.2)) - r0;
    if (t > 0.8) return length + r1 * std::sin(std::numbers::pi / 2 * (t - 0.8) / 0.2);
    return (t - 0.2) / 0.6 * length;
  };
}
Profile CapsuleR(double r0, double r1) {
  return [=](double t) {
    if (t <= 0 || t >= 1) return 0.0;
    if (t < 0.2) return r0 * std::sin(std::numbers::pi / 2 * t / 0.2);
    if (t > 0.8) return r1 * std::cos(std::numbers::pi / 2 * (t - 0.8) / 0.2);
    return r0 + (r1 - r0) * (t - 0.2) / 0.6;
  };
}

TVec Origin(TSkeleton& skeleton, int bone) {
  const TMatrix& m = skeleton.FindBone(bone)->AbsoluteMatrix;
  return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

const TVec kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// A sphere (as a lathe along `axis`).
TLathe Sphere(TVec centre, double r, TVec axis, TVec hint, int n, int m) {
  return {FrameAlong(centre, axis, hint), EllipsoidZ(r), EllipsoidR(r), EllipsoidR(r), n, m};
}

// The chest's cross-section radii by height (model z), smoothly interpolated.
double Smooth(double x, const std::vector<std::array<double, 2>>& table) {
  if (x <= table.front()[0]) return table.front()[1];
  for (std::size_t k = 1; k < table.size(); ++k)
    if (x <= table[k][0]) {
      const double s = (x - table[k - 1][0]) / (table[k][0] - table[k - 1][0]);
      const double e = s * s * (3 - 2 * s);
      return table[k - 1][1] + (table[k][1] - table[k - 1][1]) * e;
    }
  return table.back()[1];
}

}  // namespace

std::vector<TDollTriangle> BuildDollTriangles() {
  TSkeleton skeleton;
  BuildDollSkeleton(skeleton);
  skeleton.RootBoneList.UpdateAbsoluteMatrices();
  TBuilder b;

  // Torso: chest on the upper body, pelvis on the lower body.
  const double chestBottom = -85, chestTop = 178;
  const std::vector<std::array<double, 2>> chestX = {{-85, 70}, {-40, 78}, {60, 92}, {135, 96}, {160, 80}, {178, 0}};
  const std::vector<std::array<double, 2>> chestY = {{-85, 48}, {-40, 52}, {60, 60}, {135, 54}, {160, 46}, {178, 0}};
  const auto chestZ = [=](double t) { return chestBottom + (chestTop - chestBottom) * t; };
  b.Add(14, kBody,
        {FrameAlong({0, 0, 0}, kZ, kX), chestZ,
         [=](double t) { return t <= 0 || t >= 1 ? 0.0 : Smooth(chestZ(t), chestX); },
         [=](double t) { return t <= 0 || t >= 1 ? 0.0 : Smooth(chestZ(t), chestY); }, 32, 24});
  b.Add(2, kBody, {FrameAlong({0, 0, -122}, kZ, kX), EllipsoidZ(64), EllipsoidR(86), EllipsoidR(58), 28, 14});
  // A collar round the neck.
  b.Add(14, kBody, {FrameAlong({0, 0, 150}, kZ, kX), CapsuleZ(48, 25, 23), CapsuleR(25, 23), CapsuleR(25, 23), 14, 5});

  // Head, nose and ears on the head bone; eyes as small details.
  const TVec head{0, -2, 254};
  b.Add(25, kHead, {FrameAlong(head, kZ, kX), EllipsoidZ(54), EllipsoidR(46), EllipsoidR(50), 20, 12});
  b.Add(25, kHead, Sphere(head + TVec{0, -50, -6}, 8, kY * -1.0, kX, 6, 4));
  for (double side : {-1.0, 1.0})
    b.Add(
        25, kHead,
        {FrameAlong(head + TVec{46 * side, 0, 0}, kX * side, kZ), EllipsoidZ(6), EllipsoidR(16), EllipsoidR(12), 6, 4});

  // Arms: shoulder ball and connector on the root bone, upper arm, elbow ball,
  // forearm and hand.
  const int shoulders[2] = {15, 19}, upperArms[2] = {16, 20}, forearms[2] = {17, 21}, tips[2] = {18, 22};
  for (int s = 0; s < 2; ++s) {
    const TVec shoulder = Origin(skeleton, upperArms[s]), elbow = Origin(skeleton, forearms[s]);
    const TVec tip = Origin(skeleton, tips[s]);
    const TVec along = Unit(elbow - shoulder), forearmAlong = Unit(tip - elbow);
    const TVec inner = TVec{shoulder.x * 0.6, 0, 150};
    b.Add(
        shoulders[s], kBody,
        {FrameAlong(inner, shoulder - inner, kZ), CapsuleZ(std::sqrt(Dot(shoulder - inner, shoulder - inner)), 22, 22),
         CapsuleR(22, 22), CapsuleR(22, 22), 10, 5});
    b.Add(shoulders[s], kBody, Sphere(shoulder, 27, along, kZ, 12, 8));
    b.Add(upperArms[s], kBody,
          {FrameAlong(shoulder + along * 20, along, kZ), CapsuleZ(136 - 20 - 14, 21, 18), CapsuleR(21, 18),
           CapsuleR(21, 18), 14, 12});
    b.Add(forearms[s], kBody, Sphere(elbow, 19, forearmAlong, kZ, 10, 7));
    b.Add(forearms[s], kBody,
          {FrameAlong(elbow + forearmAlong * 12, forearmAlong, kZ), CapsuleZ(66, 17, 14), CapsuleR(17, 14),
           CapsuleR(17, 14), 12, 11});
    b.Add(
        forearms[s], kHands,
        {FrameAlong(elbow + forearmAlong * 98, forearmAlong, kY), EllipsoidZ(20), EllipsoidR(15), EllipsoidR(8), 7, 5});
  }

  // Legs: hip ball and thigh on the upper leg, knee ball, shin and shoe on the lower leg.
  const int thighs[2] = {5, 10}, shins[2] = {6, 11};
  for (int s = 0; s < 2; ++s) {
    const TVec knee = Origin(skeleton, shins[s]);
    const TVec hip{knee.x, knee.y, -190};
    b.Add(thighs[s], kBody, Sphere(hip, 30, kZ * -1.0, kX, 12, 8));
    b.Add(thighs[s], kBody,
          {FrameAlong(hip + TVec{0, 0, -16}, kZ * -1.0, kX), CapsuleZ(124, 27, 23), CapsuleR(27, 23), CapsuleR(27, 23),
           14, 12});
    b.Add(shins[s], kBody, Sphere(knee, 24, kZ * -1.0, kX, 10, 7));
    b.Add(shins[s], kBody,
          {FrameAlong(knee + TVec{0, 0, -12}, kZ * -1.0, kX), CapsuleZ(112, 21, 17), CapsuleR(21, 17), CapsuleR(21, 17),
           12, 12});
    b.Add(shins[s], kShoes,
          {FrameAlong(knee + TVec{0, -24, -142}, kY * -1.0, kZ), EllipsoidZ(48), EllipsoidR(16), EllipsoidR(22), 8, 5});
  }

  // Eyes look forward (-y): the front pole carries the pupil.
  for (double side : {-1.0, 1.0}) b.Add(25, kDetails, Sphere(head + TVec{17 * side, -44, 10}, 8, kY * -1.0, kZ, 6, 4));
  return b.Triangles;
}

}  // namespace quillo::dollgen
