// An OpenGL context without a display (OSMesa), rendering into memory.
#pragma once

#include <cstdint>
#include <vector>

namespace quillo {

class TOffscreenContext {
 public:
  // Raises Exception when no context can be made.
  TOffscreenContext(int width, int height);
  ~TOffscreenContext();
  TOffscreenContext(const TOffscreenContext&) = delete;
  TOffscreenContext& operator=(const TOffscreenContext&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // RGBA pixels, rows from the top (after glFinish).
  const std::vector<std::uint8_t>& Pixels();

 private:
  void* FContext;
  int FWidth, FHeight;
  std::vector<std::uint8_t> FBuffer;
};

}  // namespace quillo
