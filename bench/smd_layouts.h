// SMD files in the layouts found in the wild, made in code for the loading
// benchmark: each a skinned mesh of about `bytes` bytes (or an animation),
// with corners shared between triangles as exporters write them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillo::bench {

struct TSMDLayout {
  const char* Name;
  const char* What;
};

// (a) the doll's, (b) ten fields ending in a link count of 0, (c) one to four
// explicit links, (d) six decimals and single spaces, (e) tabs, (f) LF line
// ends (the others have CR LF), (g) a 500-frame animation (skeleton only).
const std::vector<TSMDLayout>& SMDLayouts();

// The text of layout `index`, about `bytes` long (the animation's size
// follows from its 500 frames); the same text for the same arguments.
std::string MakeSMD(std::size_t index, std::size_t bytes);

// The model an animation layout is added to (the same skeleton); empty for
// the mesh layouts.
std::string ModelForAnimation(std::size_t index);

}  // namespace quillo::bench
