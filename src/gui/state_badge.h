// The mark the notification icon wears for the organism's state: a small
// coloured disc with a light rim in the picture's lower right corner,
// drawn over the product's own picture at whatever size the system asks
// for, so that every size and both systems show the same thing.
#ifndef ZOREL_GUI_STATE_BADGE_H_
#define ZOREL_GUI_STATE_BADGE_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "gui/toolkit.h"

namespace zorel::gui {

struct BadgeColour {
  std::uint8_t r, g, b;
};

/// Amber while it starts, green while it runs, orange while it stops, grey
/// once stopped, red when it ended by itself.
inline BadgeColour badge_colour(IconState state) {
  switch (state) {
    case IconState::starting:
      return {0xF2, 0xB1, 0x00};
    case IconState::running:
      return {0x2E, 0xA0, 0x43};
    case IconState::stopping:
      return {0xE8, 0x6A, 0x0A};
    case IconState::stopped:
      return {0x80, 0x80, 0x80};
    case IconState::failed:
      return {0xD9, 0x30, 0x25};
  }
  return {0x80, 0x80, 0x80};
}

/// Draws the mark over a square picture of `size` pixels, 4 bytes a pixel
/// with straight (not premultiplied) alpha, `stride` bytes a row; `bgra`
/// for Windows' order of the channels, else RGBA.
inline void draw_state_badge(std::uint8_t* pixels, int size, std::ptrdiff_t stride, bool bgra, IconState state) {
  if (!pixels || size < 8) return;
  const BadgeColour colour = badge_colour(state);
  // Nearly half the picture wide, so that it still reads at 16 px.
  const double radius = size * 0.23;
  const double rim = std::max(1.0, size / 16.0);
  const double cx = size - radius - rim * 0.5;
  const double cy = cx;
  const int first = std::max(0, static_cast<int>(cx - radius - rim - 1));
  for (int y = first; y < size; ++y) {
    std::uint8_t* row = pixels + y * stride;
    for (int x = first; x < size; ++x) {
      // Coverage by distance from the centre, one pixel of smoothing.
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const double outer = std::clamp(radius + rim - d + 0.5, 0.0, 1.0);
      if (outer <= 0) continue;
      const double inner = std::clamp(radius - d + 0.5, 0.0, 1.0);
      // The disc over a white rim, the rim over the picture.
      const double r = 255 * (1 - inner) + colour.r * inner;
      const double g = 255 * (1 - inner) + colour.g * inner;
      const double b = 255 * (1 - inner) + colour.b * inner;
      std::uint8_t* p = row + x * 4;
      const double below_a = p[3] / 255.0;
      const double out_a = outer + below_a * (1 - outer);
      const auto mix = [&](std::uint8_t below, double over) {
        if (out_a <= 0) return std::uint8_t{0};
        return static_cast<std::uint8_t>(std::lround((over * outer + below * below_a * (1 - outer)) / out_a));
      };
      const int ri = bgra ? 2 : 0, bi = bgra ? 0 : 2;
      p[ri] = mix(p[ri], r);
      p[1] = mix(p[1], g);
      p[bi] = mix(p[bi], b);
      p[3] = static_cast<std::uint8_t>(std::lround(out_a * 255));
    }
  }
}

}  // namespace zorel::gui

#endif  // ZOREL_GUI_STATE_BADGE_H_
