#include "offscreen.h"

#include <GL/osmesa.h>

#include "base/exceptions.h"

namespace quillo {

TOffscreenContext::TOffscreenContext(int width, int height)
    : FContext(OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr)),
      FWidth(width),
      FHeight(height),
      FBuffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
  if (FContext == nullptr) throw Exception("Could not create an OSMesa context");
  if (!OSMesaMakeCurrent(static_cast<OSMesaContext>(FContext), FBuffer.data(), GL_UNSIGNED_BYTE, width, height)) {
    OSMesaDestroyContext(static_cast<OSMesaContext>(FContext));
    throw Exception("Could not make the OSMesa context current");
  }
  OSMesaPixelStore(OSMESA_Y_UP, 0);  // rows from the top
}

TOffscreenContext::~TOffscreenContext() { OSMesaDestroyContext(static_cast<OSMesaContext>(FContext)); }

const std::vector<std::uint8_t>& TOffscreenContext::Pixels() {
  glFinish();
  return FBuffer;
}

}  // namespace quillo
