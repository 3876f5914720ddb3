// scale.cpp - exact decimals and the rational scale.
#include "fracture/scale.h"

#include <cmath>
#include <numeric>

namespace fracture {

namespace {

// Builds exact fractions from decimal text and from doubles, and combines them into the scale in
// counts per database unit. Work is done in 128 bits, and each result passes through one reduction
// step that puts it in lowest terms with a positive denominator and refuses what does not fit 64
// bits. Failure is reported by a false return.
__int128 Gcd(__int128 a, __int128 b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    __int128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

bool Reduce(__int128 num, __int128 den, Rational& out) {
  if (den == 0) return false;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const __int128 g = Gcd(num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  constexpr __int128 Max = INT64_MAX;
  if (num > Max || num < -Max || den > Max) return false;
  out = {static_cast<std::int64_t>(num), static_cast<std::int64_t>(den)};
  return true;
}

}  // namespace

bool ParseDecimal(std::string_view text, Rational& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  __int128 num = 0, den = 1;
  int digits = 0;
  bool point = false, any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    any = true;
    // Leading zeros do not count towards the 18 digits but trailing ones do: "0.05" has one digit,
    // "12.50" has four and becomes 1250/100, then 25/2.
    if (num != 0 || c != '0') ++digits;
    if (digits > 18) return false;
    num = num * 10 + (c - '0');
    if (point) den *= 10;
  }
  // Refuses empty text, a lone sign and a lone point; ".5" and "5." both pass.
  if (!any) return false;
  return Reduce(negative ? -num : num, den, out);
}

bool RationalFromMeters(double meters, Rational& out) {
  if (!(meters > 0) || !std::isfinite(meters)) return false;
  // A short decimal first.
  for (int e = 0; e <= 18; ++e) {
    const long double scaled = static_cast<long double>(meters) * std::pow(10.0L, e);
    if (scaled > 1e15L) break;
    const long double n = std::nearbyint(scaled);
    if (n >= 1 && std::fabs(scaled - n) <= 1e-9L * n) {
      __int128 den = 1;
      for (int k = 0; k < e; ++k) den *= 10;
      return Reduce(static_cast<__int128>(n), den, out);
    }
  }
  // Otherwise the continued fraction, stopped at the first close convergent.
  long double x = meters;
  __int128 p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  for (int step = 0; step < 64; ++step) {
    const long double a = std::floor(x);
    // A term this large gives a fraction past what is held (and would not
    // even convert to an integer: a UNITS of 1e70 m). The denominator is
    // checked before the numerator is made, which keeps that within range.
    if (a > 1e18L) break;
    const __int128 ai = static_cast<__int128>(a);
    const __int128 q2 = ai * q1 + q0;
    if (q2 > 1000000000000LL) break;
    const __int128 p2 = ai * p1 + p0;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    const long double approx = static_cast<long double>(p1) / static_cast<long double>(q1);
    if (p1 > 0 && std::fabs(approx - meters) <= 1e-12L * meters) return Reduce(p1, q1, out);
    const long double frac = x - a;
    if (frac <= 0) break;
    x = 1 / frac;
  }
  return false;
}

bool CountsPerDbUnit(double meters_per_db, Rational magnification, Rational& out) {
  Rational m;
  if (!RationalFromMeters(meters_per_db, m)) return false;
  if (magnification.num <= 0 || magnification.den <= 0) return false;
  // meters / 6.35e-6 = meters * 10^8 / 635.
  const __int128 g1 = Gcd(m.num, 635), g2 = Gcd(magnification.num, m.den);
  __int128 num = static_cast<__int128>(m.num / g1) * (magnification.num / g2);
  __int128 den = static_cast<__int128>(m.den / g2) * (635 / g1);
  // Multiply by 10^8 in steps, cancelling against the denominator as we go,
  // so the intermediate values stay small.
  for (int k = 0; k < 8; ++k) {
    if (den % 10 == 0) {
      den /= 10;
    } else {
      num *= 10;
    }
    if (num > (__int128{1} << 100)) return false;
  }
  const __int128 g3 = Gcd(num, magnification.den);
  num /= g3;
  den *= magnification.den / g3;
  if (!Reduce(num, den, out)) return false;
  return out.num > 0 && out.den <= MaxScaleDenominator;
}

}  // namespace fracture
