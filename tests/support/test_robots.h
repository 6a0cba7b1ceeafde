// Small robots in URDF for the tests: two links joined by a revolute joint
// with limits -1..1 about z.
#pragma once

#include <string>

namespace quillo::testing {

// Each link drawn by the URDF geometry given (`<box size="1 1 1"/>`, say).
inline std::string TwoLinkRobot(const std::string& firstGeometry, const std::string& secondGeometry,
                                const std::string& joint = "elbow") {
  return "<?xml version=\"1.0\"?>\n<robot name=\"r\">\n"
         "<link name=\"a\"><visual><geometry>" + firstGeometry + "</geometry></visual></link>\n"
         "<link name=\"b\"><visual><geometry>" + secondGeometry + "</geometry></visual></link>\n"
         "<joint name=\"" + joint + "\" type=\"revolute\"><parent link=\"a\"/><child link=\"b\"/><axis xyz=\"0 0 1\"/>"
         "<limit lower=\"-1\" upper=\"1\" effort=\"1\" velocity=\"1\"/></joint>\n</robot>\n";
}

inline std::string BoxArm() { return TwoLinkRobot("<box size=\"1 1 1\"/>", "<box size=\"1 1 1\"/>"); }

inline std::string MeshArm(const std::string& first, const std::string& second) {
  return TwoLinkRobot("<mesh filename=\"" + first + "\"/>", "<mesh filename=\"" + second + "\"/>", "j");
}

}  // namespace quillo::testing
