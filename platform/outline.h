// The outline of a circle or ellipse as drawn by draw_circle, shared with
// the tests that check an arc's pixels against the angle of every pixel.
#pragma once

#include <vector>

namespace vonar::outline {

struct Offset {
  int dx, dy;
};

// The outline pixels of one quadrant (dx >= 0, dy <= 0 in screen terms, i.e.
// the upper right), 8-connected, from the top (0, -ry) to the right (rx, 0).
// The other quadrants are mirror images. Replaces the contents of points.
void quadrant(int rx, int ry, std::vector<Offset>& points);

// Angle of an outline offset, counter-clockwise from 3 o'clock as seen on
// the screen, in [0, 2 pi).
float screen_angle(double dx, double dy);

}  // namespace vonar::outline
