/*
 * Rounds by adding half the divisor to the magnitudes: MulDiv(5, 3, 2) gives (15 + 1) / 2 = 8 and
 * MulDiv(-5, 3, 2) gives -8. A magnitude above INT_MAX returns -1.
 */
#include "platform/base/MulDiv.h"

#include <cstdint>
#include <limits>

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  std::int64_t den = denominator;
  const bool negative = (product < 0) != (den < 0);
  std::uint64_t p = product < 0 ? static_cast<std::uint64_t>(-product) : static_cast<std::uint64_t>(product);
  std::uint64_t d = den < 0 ? static_cast<std::uint64_t>(-den) : static_cast<std::uint64_t>(den);
  std::uint64_t q = (p + d / 2) / d;
  if (q > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return -1;
  return negative ? -static_cast<int>(q) : static_cast<int>(q);
}
