// The doll's model files, built into the library: its skinned mesh with the
// 27-bone skeleton (kelmar.smd) and its walk (walkhm.smd), both SMD text.
// The views stay valid for the whole program (read-only data); each is
// followed by one 0 byte that is not part of it. The texture bitmaps the
// mesh names are not built in: they are files beside the program.
#pragma once

#include <span>

namespace quillo {

std::span<const unsigned char> DollModelSmd();
std::span<const unsigned char> DollWalkSmd();

}  // namespace quillo
