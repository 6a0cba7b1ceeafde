#include "app/window_layout.h"

#include <algorithm>

namespace quillo {

TWindowLayout TWindowLayout::Of(int width, int height, int sideWidth, int bottomHeight, int motorPanel, int timeline) {
  TWindowLayout layout;
  const int viewWidth = width - sideWidth - motorPanel, viewHeight = height - bottomHeight - timeline;
  layout.View = {0, 0, viewWidth, viewHeight};
  layout.Side = {viewWidth, 0, sideWidth, viewHeight};
  layout.Timeline = {0, viewHeight, width - motorPanel, timeline};
  layout.Bottom = {0, viewHeight + timeline, width - motorPanel, bottomHeight};
  layout.MotorPanel = {width - motorPanel, 0, motorPanel, height};
  return layout;
}

TWindowLayout::TLeast TWindowLayout::Least(bool inspector, int timeline, int motorPanel, int motorHeight) {
  return {kLeastWidth + motorPanel,
          std::max((inspector ? kLeastHeightWithInspector : kLeastHeight) + timeline, motorPanel > 0 ? motorHeight : 0)};
}

}  // namespace quillo
