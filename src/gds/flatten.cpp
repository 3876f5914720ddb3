// flatten.cpp - placing a cell's hierarchy into one frame, and paths to polygons.
#include "gds/flatten.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gds/records.h"

namespace gds {

// Expands a cell's reference tree depth first, carries one accumulated transform down to each
// shape, and hands every resulting polygon to a callback. Flattener does the walk: Walk composes
// placements, PathRings breaks paths into quadrilaterals and discs, and Emit rounds to whole units
// and calls the sink. These steps share scratch buffers and a status that stops the walk after a
// failure. Flatten collects the callback's rings into flat arrays, while FlattenEach passes them
// straight on. The per-cell layer counts must already be filled in, because they decide which
// subtrees are entered.
bool LayerFilter::Has(LayerKey k) const {
  return all || std::find(keys.begin(), keys.end(), k) != keys.end();
}

// `starts` keeps its leading 0, so it holds one entry more than there are rings and ring(i) can
// read starts[i + 1].
void Polygons::clear() {
  points.clear();
  starts.assign(1, 0);
  layers.clear();
  cells.clear();
  rounded_rings = 0;
  round_path_rings = 0;
}

FlatSize MostFlattenedOf(const Shape& s) {
  switch (s.kind) {
    case ShapeKind::Boundary:
      return {1, 1, s.count};
    case ShapeKind::Box:
      return {1, 1, 4};
    case ShapeKind::Path:
      break;
  }
  const std::uint64_t n = s.count, segments = n > 0 ? n - 1 : 0, joins = n > 1 ? n - 2 : 0;
  if (s.pathtype == 1) return {1, segments + n, 4 * segments + std::uint64_t{RoundPathVertices} * n};
  return {1, segments + 2 * joins, 4 * (segments + 2 * joins)};
}

FlatSize MostFlattened(const Library& lib, std::uint32_t cell, const LayerFilter& layers) {
  FlatSize size;
  for (const LayerCount& lc : lib.cells[cell].layers) {
    if (!layers.Has(lc.key)) continue;
    size.figures += lc.figures;
    size.rings += lc.rings;
    size.vertices += lc.vertices;
  }
  return size;
}

namespace {

// Beyond this a double no longer holds every whole number.
constexpr double CoordLimit = 4503599627370496.0;  // 2^52

struct DPoint {
  double x, y;
};

// q = (a x + b y + tx, c x + d y + ty); `mag` is the scale in it.
struct Xform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0, mag = 1;
  DPoint Apply(const Point& p) const {
    double x = static_cast<double>(p.x), y = static_cast<double>(p.y);
    return {a * x + b * y + tx, c * x + d * y + ty};
  }
  DPoint ApplyVec(double x, double y) const { return {a * x + b * y, c * x + d * y}; }
};

// cos and sin of a GDSII angle, exact at multiples of 90 degrees.
void CosSin(double degrees, double& co, double& si) {
  double q = degrees / 90.0;
  if (std::fmod(degrees, 90.0) == 0.0 && std::fabs(q) < 1e15) {
    long long k = static_cast<long long>(q) % 4;
    if (k < 0) k += 4;
    static const double Cos[4] = {1, 0, -1, 0}, Sin[4] = {0, 1, 0, -1};
    co = Cos[k];
    si = Sin[k];
    return;
  }
  double r = degrees * std::numbers::pi / 180.0;
  co = std::cos(r);
  si = std::sin(r);
}

// parent * (reflect, mag, rotate, move to `at`)
Xform Compose(const Xform& p, const Ref& ref, DPoint at) {
  double co, si;
  CosSin(ref.angle, co, si);
  const double m = ref.mag;
  // rotate(angle) * mag * reflect-about-X
  double la = m * co, lb = -m * si, lc = m * si, ld = m * co;
  // Reflection comes before the turn, so it negates the second column. With angle 90 and mag 1 the
  // point (2, 1) becomes (2, -1) and then (1, 2).
  if (ref.reflect) {
    lb = -lb;
    ld = -ld;
  }
  Xform x;
  x.a = p.a * la + p.b * lc;
  x.b = p.a * lb + p.b * ld;
  x.c = p.c * la + p.d * lc;
  x.d = p.c * lb + p.d * ld;
  // `at` is in the parent's coordinates, so it goes through the parent's whole transform,
  // including its shift.
  x.tx = p.a * at.x + p.b * at.y + p.tx;
  x.ty = p.c * at.x + p.d * at.y + p.ty;
  // Carried separately because PathRings scales widths and extensions by it.
  x.mag = p.mag * m;
  return x;
}

class Flattener {
 public:
  Flattener(const Library& lib, const LayerFilter& layers, const std::function<void(const Ring&)>& sink)
      : lib_(lib), layers_(layers), sink_(sink), wanted_(lib.cells.size(), 0) {
    for (std::size_t i = 0; i < lib.cells.size(); ++i) {
      for (const LayerCount& lc : lib.cells[i].layers) {
        if (layers.Has(lc.key)) {
          wanted_[i] = 1;
          break;
        }
      }
    }
    ring_.reserve(RoundPathVertices);
  }

  Status Run(std::uint32_t cell) {
    if (cell >= lib_.cells.size()) return Status::Fail("no cell number " + std::to_string(cell));
    if (wanted_[cell]) Walk(cell, Xform{});
    return status_;
  }

 private:
  void Walk(std::uint32_t ci, const Xform& x) {
    const Cell& c = lib_.cells[ci];
    for (const Shape& s : c.shapes) {
      // Emit reports failure through status_ alone, so both loops in Walk test it before going on.
      if (!status_) return;
      if (!layers_.Has(s.layer)) continue;
      cur_ = {s.layer, s.kind, s.pathtype, false, ci, s.offset, {}};
      if (s.kind == ShapeKind::Path) {
        PathRings(s, x);
      } else {
        dring_.clear();
        for (const Point& p : lib_.PointsOf(s)) dring_.push_back(x.Apply(p));
        Emit();
      }
    }
    for (const Ref& ref : c.refs) {
      if (!wanted_[ref.cell]) continue;
      const double ox = static_cast<double>(ref.origin.x), oy = static_cast<double>(ref.origin.y);
      const double cdx = static_cast<double>(ref.col_point.x) - ox, cdy = static_cast<double>(ref.col_point.y) - oy;
      const double rdx = static_cast<double>(ref.row_point.x) - ox, rdy = static_cast<double>(ref.row_point.y) - oy;
      for (std::int32_t r = 0; r < ref.rows; ++r) {
        for (std::int32_t col = 0; col < ref.cols; ++col) {
          if (!status_) return;
          DPoint at{ox, oy};
          if (ref.is_array) {
            // Multiplying before dividing keeps whole pitches exact: a column span of 300 over 3
            // columns puts column 2 at 300 * 2 / 3 = 200.
            at.x += cdx * col / ref.cols + rdx * r / ref.rows;
            at.y += cdy * col / ref.cols + rdy * r / ref.rows;
          }
          Walk(ref.cell, Compose(x, ref, at));
        }
      }
    }
  }

  // Rounds dring_ into ring_ and hands it on.
  void Emit() {
    ring_.clear();
    bool rounded = false;
    for (const DPoint& p : dring_) {
      double rx = std::floor(p.x + 0.5), ry = std::floor(p.y + 0.5);
      if (!(std::fabs(rx) <= CoordLimit && std::fabs(ry) <= CoordLimit)) {
        status_ = Status::Fail("offset " + std::to_string(cur_.offset) + ": " +
                               RecordName(static_cast<std::uint8_t>(cur_.kind == ShapeKind::Boundary ? RecordType::BOUNDARY
                                                                    : cur_.kind == ShapeKind::Box   ? RecordType::BOX
                                                                                                    : RecordType::PATH)) +
                               " record: placed coordinates out of range");
        return;
      }
      rounded = rounded || rx != p.x || ry != p.y;
      ring_.push_back({static_cast<std::int64_t>(rx), static_cast<std::int64_t>(ry)});
    }
    Ring r = cur_;
    r.rounded = rounded || cur_.rounded;
    r.points = ring_;
    sink_(r);
  }

  void Quad(DPoint p0, DPoint p1, DPoint p2, DPoint p3) {
    dring_.assign({p0, p1, p2, p3});
    Emit();
  }

  // The rectangle of a segment from s to e along unit u, half-width h.
  void Segment(DPoint s, DPoint e, DPoint u, double h) {
    // n points to the left of the direction of travel, so the corners run counter-clockwise. A
    // segment from (0,0) to (100,0) with h = 5 starts at (0,-5) and goes on to (100,-5).
    DPoint n{-u.y * h, u.x * h};
    Quad({s.x - n.x, s.y - n.y}, {e.x - n.x, e.y - n.y}, {e.x + n.x, e.y + n.y}, {s.x + n.x, s.y + n.y});
  }

  void Disc(DPoint c, double h) {
    dring_.clear();
    for (int k = 0; k < RoundPathVertices; ++k) {
      double co, si;
      CosSin(360.0 * k / RoundPathVertices, co, si);
      dring_.push_back({c.x + h * co, c.y + h * si});
    }
    bool was = cur_.rounded;
    cur_.rounded = true;  // a circle is never exact
    Emit();
    cur_.rounded = was;
  }

  void PathRings(const Shape& s, const Xform& x) {
    // A negative width is absolute: -200 stays 200 at any scale, while 200 at mag 2 becomes 400.
    const double w = s.width < 0 ? -static_cast<double>(s.width) : s.width * x.mag;
    const double h = w / 2;
    if (!(h > 0)) return;
    spine_.clear();
    for (const Point& p : lib_.PointsOf(s)) {
      DPoint q = x.Apply(p);
      // Dropping repeated points keeps the segment length above zero, since the direction is
      // divided by it below.
      if (spine_.empty() || q.x != spine_.back().x || q.y != spine_.back().y) spine_.push_back(q);
    }
    if (spine_.size() < 2) return;
    double bext = 0, eext = 0;
    if (s.pathtype == 2) bext = eext = h;
    if (s.pathtype == 4) {
      // Extensions are signed; a negative one shortens the path's end.
      bext = s.bgnextn * x.mag;
      eext = s.endextn * x.mag;
    }
    const std::size_t n = spine_.size();
    DPoint prev_u{0, 0};
    for (std::size_t i = 0; i + 1 < n; ++i) {
      DPoint p = spine_[i], q = spine_[i + 1];
      double dx = q.x - p.x, dy = q.y - p.y;
      double len = std::hypot(dx, dy);
      DPoint u{dx / len, dy / len};
      // Round paths skip this, as the discs placed at every vertex cover their turns.
      if (i > 0 && s.pathtype != 1) Join(p, prev_u, u, h);
      DPoint st = p, en = q;
      if (i == 0) st = {p.x - u.x * bext, p.y - u.y * bext};
      if (i + 2 == n) en = {q.x + u.x * eext, q.y + u.y * eext};
      // Negative extensions can use up a segment: length 10 with -6 at both ends leaves -2, and
      // nothing is drawn.
      if ((en.x - st.x) * u.x + (en.y - st.y) * u.y > 0) Segment(st, en, u, h);
      prev_u = u;
    }
    if (s.pathtype == 1) {
      for (const DPoint& p : spine_) Disc(p, h);
    }
  }

  // The outside of the turn at v from direction u1 to u2.
  void Join(DPoint v, DPoint u1, DPoint u2, double h) {
    // Both are unit vectors, so these are the cosine and sine of the turn.
    const double dot = u1.x * u2.x + u1.y * u2.y;
    const double cross = u1.x * u2.y - u1.y * u2.x;
    if (cross == 0 && dot > 0) return;  // straight on
    if (dot < 0) {
      // sharper than a right angle: extend both segments by h
      Segment(v, {v.x + u1.x * h, v.y + u1.y * h}, u1, h);
      Segment({v.x - u2.x * h, v.y - u2.y * h}, v, u2, h);
      return;
    }
    const double side = cross > 0 ? -h : h;  // outside is right of a left turn
    DPoint n1{-u1.y, u1.x}, n2{-u2.y, u2.x};
    DPoint a{v.x + side * n1.x, v.y + side * n1.y};
    DPoint b{v.x + side * n2.x, v.y + side * n2.y};
    // The miter tip. Turning from +x to +y gives dot = 0 and the corner (v.x + h, v.y - h).
    // Sharper turns have already returned, so the divisor is at least 1.
    DPoint m{v.x + side * (n1.x + n2.x) / (1 + dot), v.y + side * (n1.y + n2.y) / (1 + dot)};
    if (cross > 0) {
      Quad(v, a, m, b);  // counter-clockwise either way
    } else {
      Quad(v, b, m, a);
    }
  }

  const Library& lib_;
  const LayerFilter& layers_;
  const std::function<void(const Ring&)>& sink_;
  std::vector<std::uint8_t> wanted_;  // per cell: has some chosen layer
  Status status_;
  Ring cur_;
  std::vector<DPoint> spine_, dring_;
  std::vector<Point> ring_;
};

}  // namespace

Status FlattenEach(const Library& lib, std::uint32_t cell, const LayerFilter& layers,
                   const std::function<void(const Ring&)>& sink) {
  return Flattener(lib, layers, sink).Run(cell);
}

Status Flatten(const Library& lib, std::uint32_t cell, const LayerFilter& layers, Polygons& out,
               const Progress& progress) {
  out.clear();
  FlatSize most;
  if (cell < lib.cells.size()) {
    // The most it can make, so the arrays never grow by copying.
    most = MostFlattened(lib, cell, layers);
    out.layers.reserve(most.rings);
    out.cells.reserve(most.rings);
    out.starts.reserve(most.rings + 1);
    out.points.reserve(most.vertices);
  }
  Status st = FlattenEach(lib, cell, layers, [&](const Ring& r) {
    out.points.insert(out.points.end(), r.points.begin(), r.points.end());
    out.starts.push_back(out.points.size());
    out.layers.push_back(r.layer);
    out.cells.push_back(r.cell);
    if (r.rounded) ++out.rounded_rings;
    if (r.kind == ShapeKind::Path && r.pathtype == 1) ++out.round_path_rings;
    if (progress && out.layers.size() % 16384 == 0 && most.rings > 0) {
      progress(static_cast<double>(out.layers.size()) / static_cast<double>(most.rings));
    }
  });
  if (!st) out.clear();
  return st;
}

}  // namespace gds
