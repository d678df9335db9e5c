// Lines, boxes, circles, arcs, ellipses and flood fills on the in-memory
// screen. Float coordinates round to the nearest pixel (halves to even);
// everything outside the 640 x 480 screen is simply not drawn. A line or
// outline that reaches farther than 2^20 pixels (an ellipse: a radius
// above 16384) is not drawn at all.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/outline.h"
#include "platform/screen_state.h"

namespace vonar {
namespace outline {

void quadrant(int rx, int ry, std::vector<Offset>& points) {
  points.clear();
  if (rx == ry) {
    // Midpoint circle: one octant, mirrored about the diagonal.
    thread_local std::vector<Offset> octant;  // from (r, 0) upwards to the diagonal
    octant.clear();
    int x = rx, y = 0, error = 1 - rx;
    while (x >= y) {
      octant.push_back({x, y});
      ++y;
      if (error < 0) {
        error += 2 * y + 1;
      } else {
        --x;
        error += 2 * (y - x) + 1;
      }
    }
    // From the top to the diagonal, then on to the right: in the order of
    // the angle, as for the ellipse below.
    for (const Offset& p : octant) points.push_back({p.dy, -p.dx});
    for (auto it = octant.rbegin(); it != octant.rend(); ++it) points.push_back({it->dx, -it->dy});
    return;
  }
  if (rx == 0 || ry == 0) {
    // A flattened ellipse is a straight stroke.
    for (int y = ry; y >= 0; --y) points.push_back({0, -y});
    for (int x = 1; x <= rx; ++x) points.push_back({x, 0});
    return;
  }
  // Midpoint ellipse, the decision variables scaled by 4 to stay integral.
  const std::int64_t a2 = static_cast<std::int64_t>(rx) * rx;
  const std::int64_t b2 = static_cast<std::int64_t>(ry) * ry;
  std::int64_t x = 0, y = ry;
  // Region 1: the slope is shallower than -1; x steps every time.
  std::int64_t decision = 4 * b2 - 4 * a2 * ry + a2;
  while (b2 * x < a2 * y) {
    points.push_back({static_cast<int>(x), -static_cast<int>(y)});
    ++x;
    if (decision < 0) {
      decision += 4 * b2 * (2 * x + 1);
    } else {
      --y;
      decision += 4 * b2 * (2 * x + 1) - 8 * a2 * y;
    }
  }
  // Region 2: steeper; y steps every time.
  decision = b2 * (2 * x + 1) * (2 * x + 1) + 4 * a2 * (y - 1) * (y - 1) - 4 * a2 * b2;
  while (y >= 0) {
    points.push_back({static_cast<int>(x), -static_cast<int>(y)});
    --y;
    if (decision > 0) {
      decision += 4 * a2 * (1 - 2 * y);
    } else {
      ++x;
      decision += 4 * a2 * (1 - 2 * y) + 8 * b2 * x;
    }
  }
  // The last row always reaches the horizontal radius.
  for (std::int64_t end_x = points.back().dx + 1; end_x <= rx; ++end_x)
    points.push_back({static_cast<int>(end_x), 0});
}

float screen_angle(double dx, double dy) {
  constexpr float kTwoPi = 6.28318531f;
  float angle = std::atan2(static_cast<float>(-dy), static_cast<float>(dx));
  if (angle < 0.0f) angle += kTwoPi;
  if (angle >= kTwoPi) angle -= kTwoPi;
  return angle;
}

}  // namespace outline

namespace {

// How far from the screen's corner (either way, in x and in y) a line's
// ends and a circle's centre may lie, and how large its radius may be; a
// line or outline reaching farther is not drawn. Within it every pixel is
// walked in integers, in bounded time. Boxes and the start of a fill are
// clamped to it instead: an axis-parallel box keeps its visible part.
constexpr float kReach = 1 << 20;

bool within_reach(float whole) { return std::fabs(whole) <= kReach; }  // false for NaN

// Nearest pixel, halves to the even neighbour (the default rounding mode).
int to_pixel(float value) {
  float r = std::nearbyint(value);
  if (!(r > -kReach)) r = -kReach;  // also catches NaN
  if (r > kReach) r = kReach;
  return static_cast<int>(r);
}

std::uint8_t colour_index(int colour) { return static_cast<std::uint8_t>(colour & 0x0F); }

bool on_screen(int x, int y) { return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight; }

// The screen's pixels, looked up once: lines and outlines plot their pixels
// one by one.
std::uint8_t* const screen_pixels = screen_state().pixels.data();

void plot(int x, int y, std::uint8_t colour) {
  if (on_screen(x, y)) screen_pixels[y * kScreenWidth + x] = colour;
}

void line_pixels(int x1, int y1, int x2, int y2, std::uint8_t colour) {
  // Always walked in the same direction, so that a line drawn from A to B
  // and one from B to A cover the same pixels: a needle is erased exactly,
  // whichever end its erasing starts from.
  if (x1 > x2 || (x1 == x2 && y1 > y2)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Both ends beyond the same edge: nothing of the line can show.
  if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 >= kScreenWidth && x2 >= kScreenWidth) ||
      (y1 >= kScreenHeight && y2 >= kScreenHeight))
    return;
  const std::int64_t dx = std::llabs(static_cast<std::int64_t>(x2) - x1);
  const std::int64_t dy = -std::llabs(static_cast<std::int64_t>(y2) - y1);
  const int step_x = x1 < x2 ? 1 : -1;
  const int step_y = y1 < y2 ? 1 : -1;
  std::int64_t error = dx + dy;
  int x = x1, y = y1;
  for (;;) {
    plot(x, y, colour);
    if (x == x2 && y == y2) break;
    const std::int64_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += step_x;
    }
    if (twice <= dx) {
      error += dx;
      y += step_y;
    }
  }
}

// Every pixel of the rectangle with corners (x1, y1), (x2, y2), clipped.
void fill_pixels(int x1, int y1, int x2, int y2, std::uint8_t colour) {
  int left = std::max(std::min(x1, x2), 0);
  int right = std::min(std::max(x1, x2), kScreenWidth - 1);
  int top = std::max(std::min(y1, y2), 0);
  int bottom = std::min(std::max(y1, y2), kScreenHeight - 1);
  if (left > right || top > bottom) return;
  std::uint8_t* row = screen_state().pixels.data() + top * kScreenWidth + left;
  const std::size_t width = static_cast<std::size_t>(right - left + 1);
  if (width == kScreenWidth) {
    // Whole rows lie end to end: one memset for all of them instead of a
    // start-up cost per row.
    std::memset(row, colour, width * static_cast<std::size_t>(bottom - top + 1));
    return;
  }
  for (int y = top; y <= bottom; ++y, row += kScreenWidth) std::memset(row, colour, width);
}

// ---- Circles and ellipses -------------------------------------------------

using outline::Offset;

struct ArcRange {
  bool whole;
  float start, end, tolerance;

  bool contains(float angle) const {
    if (whole) return true;
    if (start <= end) return angle >= start - tolerance && angle <= end + tolerance;
    return angle >= start - tolerance || angle <= end + tolerance;  // through 3 o'clock
  }
};

float normalised_angle(float angle) {
  constexpr float kTwoPi = 6.28318531f;
  if (angle >= 0.0f && angle <= kTwoPi) return angle;
  float wrapped = std::fmod(angle, kTwoPi);
  if (wrapped < 0.0f) wrapped += kTwoPi;
  return wrapped;
}

// Up to this radius the angles of neighbouring outline pixels lie many
// float steps apart, so along each mirrored quadrant the angle never goes
// back: whether a pixel lies on the arc changes at most twice there and
// can be found by bisection, with the angle of a dozen pixels instead of
// every one.
constexpr int kLargestBisectedRadius = 1 << 16;

// Indices [first, last) of the points of one mirrored quadrant.
struct Interval {
  std::size_t first, last;
};

// The first i in [0, count) for which holds(i) == want, where holds goes
// from !want to want once along [0, count); count if it never does.
template <typename Test>
std::size_t first_where(std::size_t count, bool want, Test holds) {
  std::size_t low = 0, high = count;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (holds(middle) == want)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

// The points [0, count) of one mirrored quadrant that lie on the arc, each
// drawn at the centre plus its mirrored offset. Along the points the angle
// is monotonic, so "angle >= lower bound" and "angle <= upper bound" each
// hold on one end of the points; their ends are found by bisection.
template <typename Mirror>
void arc_quadrant(const std::vector<Offset>& points, std::size_t from, std::size_t count,
                  Mirror mirror, const ArcRange& arc, std::vector<Offset>& on_arc) {
  if (from >= count) return;
  const float low_bound = arc.start - arc.tolerance;
  const float high_bound = arc.end + arc.tolerance;
  auto angle_at = [&](std::size_t i) {
    const Offset p = mirror(points[i]);
    return outline::screen_angle(p.dx, p.dy);
  };
  const std::size_t n = count - from;
  // [begin, end) where one bound holds, as an interval of the points.
  auto interval = [&](auto holds) {
    const bool at_first = holds(from), at_last = holds(count - 1);
    if (at_first == at_last) return at_first ? Interval{from, count} : Interval{from, from};
    const std::size_t change =
        from + first_where(n, at_last, [&](std::size_t i) { return holds(from + i); });
    return at_first ? Interval{from, change} : Interval{change, count};
  };
  const Interval above = interval([&](std::size_t i) { return angle_at(i) >= low_bound; });
  const Interval below = interval([&](std::size_t i) { return angle_at(i) <= high_bound; });
  auto draw = [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) on_arc.push_back(mirror(points[i]));
  };
  if (arc.start <= arc.end) {
    draw(std::max(above.first, below.first), std::min(above.last, below.last));
    return;
  }
  // Through 3 o'clock: either bound will do. Each interval reaches one end
  // of the points, so together they are one run or two.
  if (above.first >= above.last) {
    draw(below.first, below.last);
  } else if (below.first >= below.last) {
    draw(above.first, above.last);
  } else if (std::max(above.first, below.first) <= std::min(above.last, below.last)) {
    draw(std::min(above.first, below.first), std::max(above.last, below.last));
  } else {
    draw(above.first, above.last);
    draw(below.first, below.last);
  }
}

// The outlines drawn last, kept by their radii: the panel draws the same
// few circles and arcs (the synchroscope's pivot and scale, the lamps)
// every pass of the main loop. Outlines larger than the screen are made
// afresh each time, so that what is kept stays small.
const std::vector<Offset>& quadrant_of(int rx, int ry) {
  struct Kept {
    int rx = -1, ry = -1;
    std::vector<Offset> points;
  };
  constexpr std::size_t kKept = 8;
  constexpr int kLargestKept = kScreenWidth;
  if (std::max(rx, ry) > kLargestKept) {
    thread_local std::vector<Offset> large;
    outline::quadrant(rx, ry, large);
    return large;
  }
  thread_local std::array<Kept, kKept> kept;
  thread_local std::size_t next = 0;
  for (const Kept& k : kept)
    if (k.rx == rx && k.ry == ry) return k.points;
  Kept& replaced = kept[next];
  next = (next + 1) % kKept;
  replaced.rx = rx;
  replaced.ry = ry;
  outline::quadrant(rx, ry, replaced.points);
  return replaced.points;
}

// The outline's pixels on the arc, as offsets from the centre.
void arc_pixels(const std::vector<Offset>& points, const ArcRange& arc,
                std::vector<Offset>& on_arc) {
  on_arc.clear();
  // The quadrant runs from the top (0, -ry) to the right (rx, 0). Mirrored
  // to the left and downwards, its points on the axes coincide with those
  // of its neighbours, with the same angle: each such point is taken by
  // one mirror only, which keeps the angle strictly monotonic along every
  // mirror (below 3 o'clock the angle would jump from nearly 2 pi to 0).
  const std::size_t count = points.size();
  std::size_t on_horizontal = count;  // first point with dy == 0
  while (on_horizontal > 0 && points[on_horizontal - 1].dy == 0) --on_horizontal;
  // Upper right (angle falls from pi/2 to 0) and upper left (rises to pi).
  arc_quadrant(points, 0, count, [](Offset q) { return q; }, arc, on_arc);
  arc_quadrant(points, 1, count, [](Offset q) { return Offset{-q.dx, q.dy}; }, arc, on_arc);
  // Lower left (falls from 3 pi/2 towards pi) and lower right (rises
  // towards 2 pi), without the points on the horizontal axis.
  arc_quadrant(points, 0, on_horizontal, [](Offset q) { return Offset{-q.dx, -q.dy}; }, arc,
               on_arc);
  arc_quadrant(points, 1, on_horizontal, [](Offset q) { return Offset{q.dx, -q.dy}; }, arc,
               on_arc);
}

// The arcs drawn last, kept as their pixels: the panel draws the same scale
// arcs every pass, and finding an arc's ends takes the angles of a few dozen
// pixels. Arcs of outlines larger than the screen are found afresh.
const std::vector<Offset>& arc_of(int rx, int ry, const std::vector<Offset>& points,
                                  const ArcRange& arc) {
  struct Kept {
    int rx = -1, ry = -1;
    float start = 0, end = 0, tolerance = 0;
    std::vector<Offset> on_arc;
  };
  constexpr std::size_t kKept = 8;
  if (std::max(rx, ry) > kScreenWidth) {
    thread_local std::vector<Offset> large;
    arc_pixels(points, arc, large);
    return large;
  }
  thread_local std::array<Kept, kKept> kept;
  thread_local std::size_t next = 0;
  for (const Kept& k : kept)
    if (k.rx == rx && k.ry == ry && k.start == arc.start && k.end == arc.end &&
        k.tolerance == arc.tolerance)
      return k.on_arc;
  Kept& replaced = kept[next];
  next = (next + 1) % kKept;
  replaced = Kept{rx, ry, arc.start, arc.end, arc.tolerance, {}};
  arc_pixels(points, arc, replaced.on_arc);
  return replaced.on_arc;
}

void outline_pixels(int cx, int cy, int rx, int ry, std::uint8_t colour, const ArcRange& arc) {
  const std::vector<Offset>& points = quadrant_of(rx, ry);
  if (arc.whole) {
    for (const Offset& q : points) {
      plot(cx + q.dx, cy + q.dy, colour);
      plot(cx - q.dx, cy + q.dy, colour);
      plot(cx - q.dx, cy - q.dy, colour);
      plot(cx + q.dx, cy - q.dy, colour);
    }
    return;
  }
  if (rx == 0 || ry == 0 || std::max(rx, ry) > kLargestBisectedRadius) {
    // A stroke passes through the centre, whose angle does not fit the
    // order of the others; very large outlines have neighbours too close
    // in angle. Both take the angle of every pixel.
    for (const Offset& q : points) {
      const Offset mirrored[4] = {{q.dx, q.dy}, {-q.dx, q.dy}, {-q.dx, -q.dy}, {q.dx, -q.dy}};
      for (const Offset& p : mirrored) {
        if (arc.contains(outline::screen_angle(p.dx, p.dy))) plot(cx + p.dx, cy + p.dy, colour);
      }
    }
    return;
  }
  for (const Offset& p : arc_of(rx, ry, points, arc)) plot(cx + p.dx, cy + p.dy, colour);
}

// Above this radius the integer decision terms of an ellipse's outline could
// pass 64 bits (they grow with the fourth power of the radius); a circle's
// stay small. A larger ellipse is not drawn.
constexpr float kLargestEllipse = 16384.0f;

// Every form of draw_circle: the radius rounded, squeezed by the aspect
// (vertical / horizontal; 0 for none), optionally cut to an arc.
void figure_pixels(float cx, float cy, float radius, bool has_aspect, float aspect,
                   const float* angles, std::uint8_t colour) {
  if (std::isnan(radius)) return;  // a negative radius counts as 0
  const float r = std::max(0.0f, std::nearbyint(radius));
  float rx = r, ry = r;
  if (has_aspect) {
    if (!(aspect > 0.0f)) aspect = 0.0f;
    if (aspect <= 1.0f)
      ry = std::max(0.0f, std::nearbyint(r * aspect));
    else
      rx = std::max(0.0f, std::nearbyint(r / aspect));
  }
  const float larger = std::max(rx, ry);
  const float centre_x = std::nearbyint(cx), centre_y = std::nearbyint(cy);
  if (!within_reach(centre_x) || !within_reach(centre_y) ||
      !(larger <= (rx == ry ? kReach : kLargestEllipse)))
    return;
  // Half a pixel at either end, so that an arc ends on the pixel its angle
  // points at. A single-pixel circle is drawn whatever the angles.
  const ArcRange arc = angles == nullptr || larger == 0.0f
                           ? ArcRange{true, 0.0f, 0.0f, 0.0f}
                           : ArcRange{false, normalised_angle(angles[0]),
                                      normalised_angle(angles[1]), 0.5f / larger};
  outline_pixels(static_cast<int>(centre_x), static_cast<int>(centre_y), static_cast<int>(rx),
                 static_cast<int>(ry), colour, arc);
}

// ---- Flood fill -----------------------------------------------------------

// A pixel from which to fill, found while looking at the row above or below
// a filled run: the first open pixel of an open run there. The rest of that
// row up to `rest_end` (under or over the filled run) may hold more open
// runs; the seed looks for the next one once its own run is filled, so that
// each run is looked through once, by the pass that fills it.
struct Seed {
  int x, y;
  bool run_starts_here;  // the pixel left of x is closed
  int rest_end;
  // The run it was found from, filled already: no need to look there again.
  int parent_y, parent_left, parent_end;
};

// The region a fill may still enter: every pixel that is not of the border
// colour. Filled pixels take the border colour themselves, so the region
// shrinks as the fill goes.
struct UnfilledByBorder {
  std::uint8_t* pixels;
  std::uint8_t border;

  bool open(int row, int x) const { return pixels[row + x] != border; }
  // Fills from `from` (open) up to the first closed pixel of the row and
  // returns where that is (or the row's end).
  int fill_run(int row, int from) const {
    std::uint8_t* line = pixels + row;
    const void* hit =
        std::memchr(line + from, border, static_cast<std::size_t>(kScreenWidth - from));
    const int end = hit == nullptr ? kScreenWidth
                                   : static_cast<int>(static_cast<const std::uint8_t*>(hit) - line);
    std::memset(line + from, border, static_cast<std::size_t>(end - from));
    return end;
  }
  // First x in [from, to) that is open, or to.
  int next_open(int row, int from, int to) const {
    const std::uint8_t* line = pixels + row;
    int x = from;
    if constexpr (std::endian::native == std::endian::little) {
      const std::uint64_t all_border = 0x0101010101010101ull * border;
      // 32 pixels a step while they all have the border colour (the row a
      // run was just filled from looks like that), then word by word.
      for (; x + 32 <= to; x += 32) {
        std::uint64_t words[4];
        std::memcpy(words, line + x, sizeof words);
        if (((words[0] ^ all_border) | (words[1] ^ all_border) | (words[2] ^ all_border) |
             (words[3] ^ all_border)) != 0)
          break;
      }
      for (; x + 8 <= to; x += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, line + x, sizeof word);
        if (const std::uint64_t differs = word ^ all_border; differs != 0)
          return x + std::countr_zero(differs) / 8;
      }
    }
    for (; x < to; ++x)
      if (line[x] != border) return x;
    return to;
  }
};

// Filling in a colour other than the border's: the pixels filled so far
// are remembered separately.
struct UnfilledAndNotBorder {
  std::uint8_t* pixels;
  std::uint8_t* done;
  std::uint8_t fill_colour, border;

  bool open(int row, int x) const { return pixels[row + x] != border && done[row + x] == 0; }
  int fill_run(int row, int from) const {
    int to = from;
    while (to < kScreenWidth && open(row, to)) ++to;
    std::memset(pixels + row + from, fill_colour, static_cast<std::size_t>(to - from));
    std::memset(done + row + from, 1, static_cast<std::size_t>(to - from));
    return to;
  }
  int next_open(int row, int from, int to) const {
    while (from < to && !open(row, from)) ++from;
    return from;
  }
};

// Scanline fill with an explicit stack of seeds: each seed grows into its
// whole horizontal run, which is filled, and the first open pixel of the
// rows above and below it becomes a seed. Open pixels only ever close, and
// a run is filled whole, so a seed whose pixel has closed meanwhile was
// filled by another way; the runs after it still need a seed.
template <typename Region>
void span_fill(int start_x, int start_y, const Region& region) {
  std::vector<Seed> stack;
  stack.reserve(256);
  stack.push_back({start_x, start_y, false, start_x + 1, -1, 0, 0});
  // The first open run in [from, to) of row ny becomes a seed.
  auto look_at = [&](int ny, int from, int to, const Seed& parent) {
    const int x = region.next_open(ny * kScreenWidth, from, to);
    if (x < to)
      stack.push_back({x, ny, x > from, to, parent.parent_y, parent.parent_left, parent.parent_end});
  };
  while (!stack.empty()) {
    // Field by field: the seed was stored a field at a time moments ago,
    // and a wide load of it could not be served from those stores.
    const Seed& top = stack.back();
    const Seed seed{top.x,         top.y,        top.run_starts_here, top.rest_end,
                    top.parent_y, top.parent_left, top.parent_end};
    stack.pop_back();
    const int row = seed.y * kScreenWidth;
    if (!region.open(row, seed.x)) {
      look_at(seed.y, seed.x + 1, seed.rest_end, seed);
      continue;
    }
    int left = seed.x;
    if (!seed.run_starts_here)
      while (left > 0 && region.open(row, left - 1)) --left;
    const int end = region.fill_run(row, left);
    // The next open run of the row this seed was found in.
    if (end < seed.rest_end) look_at(seed.y, end + 1, seed.rest_end, seed);
    const Seed filled{0, 0, false, 0, seed.y, left, end};
    for (int ny : {seed.y - 1, seed.y + 1}) {
      if (ny < 0 || ny >= kScreenHeight) continue;
      if (ny == seed.parent_y) {
        look_at(ny, left, std::min(end, seed.parent_left), filled);
        look_at(ny, std::max(left, seed.parent_end), end, filled);
      } else {
        look_at(ny, left, end, filled);
      }
    }
  }
}

}  // namespace

void draw_line(float x1, float y1, float x2, float y2, int colour) {
  dispatch_key_events();
  ++screen_state().generation;
  const float ax = std::nearbyint(x1), ay = std::nearbyint(y1), bx = std::nearbyint(x2),
              by = std::nearbyint(y2);
  if (within_reach(ax) && within_reach(ay) && within_reach(bx) && within_reach(by))
    line_pixels(static_cast<int>(ax), static_cast<int>(ay), static_cast<int>(bx),
                static_cast<int>(by), colour_index(colour));
}

void draw_box(float x1, float y1, float x2, float y2, int colour) {
  dispatch_key_events();
  const int ax = to_pixel(x1), ay = to_pixel(y1), bx = to_pixel(x2), by = to_pixel(y2);
  const std::uint8_t c = colour_index(colour);
  fill_pixels(ax, ay, bx, ay, c);
  fill_pixels(ax, by, bx, by, c);
  fill_pixels(ax, ay, ax, by, c);
  fill_pixels(bx, ay, bx, by, c);
  ++screen_state().generation;
}

void fill_box(float x1, float y1, float x2, float y2, int colour) {
  dispatch_key_events();
  fill_pixels(to_pixel(x1), to_pixel(y1), to_pixel(x2), to_pixel(y2), colour_index(colour));
  ++screen_state().generation;
}

void draw_circle(float cx, float cy, float radius, int colour) {
  dispatch_key_events();
  figure_pixels(cx, cy, radius, false, 0.0f, nullptr, colour_index(colour));
  ++screen_state().generation;
}

void draw_circle(float cx, float cy, float radius, int colour, float start_angle, float end_angle) {
  dispatch_key_events();
  const float angles[2] = {start_angle, end_angle};
  figure_pixels(cx, cy, radius, false, 0.0f, angles, colour_index(colour));
  ++screen_state().generation;
}

void draw_circle(float cx, float cy, float radius, int colour, Aspect aspect) {
  dispatch_key_events();
  figure_pixels(cx, cy, radius, true, aspect.ratio, nullptr, colour_index(colour));
  ++screen_state().generation;
}

void draw_circle(float cx, float cy, float radius, int colour, float start_angle, float end_angle,
                 Aspect aspect) {
  dispatch_key_events();
  const float angles[2] = {start_angle, end_angle};
  figure_pixels(cx, cy, radius, true, aspect.ratio, angles, colour_index(colour));
  ++screen_state().generation;
}

void flood_fill(float x, float y, int fill_colour, int border_colour) {
  dispatch_key_events();
  ScreenState& s = screen_state();
  ++s.generation;
  const int sx = to_pixel(x), sy = to_pixel(y);
  if (!on_screen(sx, sy)) return;
  std::uint8_t* pixels = s.pixels.data();
  const std::uint8_t fill = colour_index(fill_colour);
  const std::uint8_t border = colour_index(border_colour);
  if (pixels[sy * kScreenWidth + sx] == border) return;
  if (fill == border) {
    span_fill(sx, sy, UnfilledByBorder{pixels, border});
    return;
  }
  std::vector<std::uint8_t> done(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
  span_fill(sx, sy, UnfilledAndNotBorder{pixels, done.data(), fill, border});
}

}  // namespace vonar
