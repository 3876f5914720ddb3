// scale.h - the one scaling step from layout database units to counts of
// 0.00025 inch, kept exact: a rational number of counts per database unit,
// and the snap of a scaled coordinate to the even-count flash grid.
#pragma once

#include <cstdint>
#include <climits>
#include <string_view>

namespace fracture {

// 1 count = 0.00025 inch = 6.35e-6 m.
inline constexpr double MetersPerCount = 6.35e-6;
inline constexpr std::int64_t CountsPerInch = 4000;

// num / den with den > 0, in lowest terms.
struct Rational {
  std::int64_t num = 0;
  std::int64_t den = 1;
  friend bool operator==(const Rational&, const Rational&) = default;
};

// The largest denominator of counts per database unit the converter takes:
// coordinates are handled on a grid of 1/den count, which must stay well
// inside 64 bits over the whole stage.
inline constexpr std::int64_t MaxScaleDenominator = std::int64_t{1} << 36;

// Reads a plain decimal ("2540", "12.5", "+0.25") exactly. False for
// anything else, for more than 18 significant digits, and for values that do
// not fit.
bool ParseDecimal(std::string_view text, Rational& out);

// The UNITS record's metres per database unit is a double; the value meant
// is almost always a short decimal (1e-9, 1e-6, 2.54e-8). Finds the decimal
// n / 10^e nearest to it within a relative 1e-9, falling back to the nearest
// fraction with a denominator up to 10^12 within a relative 1e-12.
bool RationalFromMeters(double meters, Rational& out);

// Counts per database unit at a magnification: meters / 6.35e-6 * mag,
// exactly. False when the scale is not positive or its denominator would be
// larger than MaxScaleDenominator.
bool CountsPerDbUnit(double meters_per_db, Rational magnification, Rational& out);

// Floor and ceiling of a / b for b > 0.
inline __int128 FloorDiv(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}
inline __int128 CeilDiv(__int128 a, __int128 b) { return -FloorDiv(-a, b); }

// The map of one axis from database units to counts: a coordinate c becomes
// c * num / den + offset counts, which on the fine grid of 1/den count is
// c * num + offset * den.
struct AxisMap {
  Rational scale;           // counts per database unit
  std::int64_t offset = 0;  // counts: where the layout's 0 lands on the stage

  __int128 Fine(std::int64_t c) const {
    return static_cast<__int128>(c) * scale.num + static_cast<__int128>(offset) * scale.den;
  }
  double Counts(std::int64_t c) const {
    return static_cast<double>(Fine(c)) / static_cast<double>(scale.den);
  }
  // Snapped to the nearest even count; a coordinate exactly on an odd count
  // (halfway between two even ones) goes up to the even count above. The
  // map is monotone, so snapping never turns a figure inside out, and it
  // moves no coordinate by more than one count.
  __int128 SnapWide(std::int64_t c) const {
    const __int128 q = scale.den;
    return 2 * FloorDiv(Fine(c) + q, 2 * q);
  }
  // For coordinates already known to land on the stage (64-bit arithmetic
  // when it cannot overflow: the common case, and much faster).
  std::int64_t Snap(std::int64_t c) const {
    std::int64_t a, b, fine;
    if (!__builtin_mul_overflow(c, scale.num, &a) && !__builtin_mul_overflow(offset, scale.den, &b) &&
        !__builtin_add_overflow(a, b, &fine) && !__builtin_add_overflow(fine, scale.den, &fine) &&
        scale.den <= (INT64_MAX >> 2)) {
      const std::int64_t d = 2 * scale.den;
      std::int64_t q = fine / d;
      if (fine % d != 0 && fine < 0) --q;
      return 2 * q;
    }
    return static_cast<std::int64_t>(SnapWide(c));
  }
  // True when every coordinate lands on an even count as it is.
  bool OnGrid() const { return scale.den == 1 && scale.num % 2 == 0 && offset % 2 == 0; }
};

}  // namespace fracture
