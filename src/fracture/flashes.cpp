// flashes.cpp - aperture splitting and the choice between the three cuts.
#include "fracture/flashes.h"

#include <algorithm>

#include "fracture/partition.h"
#include "fracture/sweep.h"

namespace fracture {

namespace {

// Cut positions along one side: `pieces` parts of near-equal length, in
// units of 2 when the length is even.
template <typename Emit>
void Cuts(std::int64_t from, std::int64_t length, std::int64_t pieces, Emit emit) {
  const std::int64_t unit = length % 2 == 0 ? 2 : 1;
  const std::int64_t units = length / unit;
  const std::int64_t base = units / pieces, extra = units % pieces;
  std::int64_t at = from;
  for (std::int64_t i = 0; i < pieces; ++i) {
    const std::int64_t size = (base + (i < extra ? 1 : 0)) * unit;
    emit(at, at + size);
    at += size;
  }
}

}  // namespace

void SplitBox(const Rect& r, std::int64_t max_size, std::vector<Rect>& out) {
  const std::int64_t nx = PiecesFor(r.Width(), max_size), ny = PiecesFor(r.Height(), max_size);
  if (nx == 1 && ny == 1) {
    out.push_back(r);
    return;
  }
  Cuts(r.y0, r.Height(), ny, [&](std::int64_t y0, std::int64_t y1) {
    Cuts(r.x0, r.Width(), nx, [&](std::int64_t x0, std::int64_t x1) { out.push_back({x0, y0, x1, y1}); });
  });
}

FigureFlashes FlashFigure(const Figure& figure, std::int64_t max_size, std::vector<Rect>& out,
                          std::int64_t min_flash) {
  FigureFlashes f;
  const __int128 cell = static_cast<__int128>(max_size) * max_size;
  if (figure.holes.empty() && figure.outer.size() == 4 && IsManhattan(figure.outer)) {
    // A plain box, the commonest figure: nothing to choose.
    const Rect r = BoundingBox(figure.outer);
    f.partition = 1;
    f.after_split[0] = SplitCount(r, max_size);
    f.after_split[1] = f.after_split[2] = -1;
    f.area_bound = static_cast<std::int64_t>((r.Area() + cell - 1) / cell);
    const std::size_t first = out.size();
    SplitBox(r, max_size, out);
    f.written = static_cast<std::int64_t>(out.size() - first);
    return f;
  }
  std::vector<Rect> boxes[3];
  MinimumPartition(figure, boxes[0]);
  f.partition = static_cast<std::int64_t>(boxes[0].size());
  auto split_total = [&](const std::vector<Rect>& v) {
    std::int64_t n = 0;
    for (const Rect& r : v) n += SplitCount(r, max_size);
    return n;
  };
  f.after_split[0] = split_total(boxes[0]);
  // The narrowest side after splitting (splitting never makes a side
  // narrower than the box's own unless the box is longer than the aperture).
  auto narrowest = [&](const std::vector<Rect>& v) {
    std::int64_t n = INT64_MAX;
    for (const Rect& r : v) {
      const std::int64_t w = r.Width() / PiecesFor(r.Width(), max_size), h = r.Height() / PiecesFor(r.Height(), max_size);
      n = std::min({n, w, h});
    }
    return n;
  };
  // The slicings can only win on count when splitting has added pieces,
  // and on the narrowest flash when the partition has a sliver.
  const bool split_needed = f.after_split[0] > f.partition;
  const bool sliver = min_flash > 0 && narrowest(boxes[0]) < min_flash;
  int best = 0;
  if (split_needed || sliver) {
    SliceFigure(figure, SliceAxis::X, boxes[1]);
    SliceFigure(figure, SliceAxis::Y, boxes[2]);
    std::int64_t best_narrow = narrowest(boxes[0]);
    for (int m = 1; m < 3; ++m) {
      f.after_split[m] = split_total(boxes[m]);
      const std::int64_t nm = narrowest(boxes[m]);
      if (f.after_split[m] < f.after_split[best] || (f.after_split[m] == f.after_split[best] && nm > best_narrow)) {
        best = m;
        best_narrow = nm;
      }
    }
  } else {
    f.after_split[1] = f.after_split[2] = -1;  // not needed: the partition is already the minimum
  }
  f.method = static_cast<FlashMethod>(best);
  const __int128 area = FigureArea(figure);
  f.area_bound = static_cast<std::int64_t>((area + cell - 1) / cell);
  const std::size_t first = out.size();
  for (const Rect& r : boxes[best]) SplitBox(r, max_size, out);
  f.written = static_cast<std::int64_t>(out.size() - first);
  return f;
}

}  // namespace fracture
