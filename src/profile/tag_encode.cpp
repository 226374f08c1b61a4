#include "profile/tag_encode.h"

#include <cmath>

#include "core/exception.h"

namespace zol {
namespace {

constexpr double kS15Fixed16Scale = 65536.0;
constexpr double kU8Fixed8Scale = 256.0;
constexpr double kMinS32 = -2147483648.0;
constexpr double kMaxS32 = 2147483647.0;

// Written so that NaN fails as well: a comparison with NaN is false.
uint32_t CheckedS32(double rounded) {
  if (!(rounded >= kMinS32 && rounded <= kMaxS32)) Throw(kErrParm);
  return uint32_t(int32_t(rounded));
}

}  // namespace

uint32_t EncodeS15Fixed16(double value) { return CheckedS32(std::round(value * kS15Fixed16Scale)); }

uint32_t EncodeS15Fixed16Floor(double value) {
  return CheckedS32(std::floor(value * kS15Fixed16Scale + 0.5));
}

uint16_t EncodeU8Fixed8(double value) {
  const double r = std::round(value * kU8Fixed8Scale);
  if (!(r >= 0.0 && r <= 65535.0)) Throw(kErrParm);
  return uint16_t(r);
}

uint16_t EncodeU16Truncated(double scaled) {
  const double r = std::trunc(scaled + 0.5);
  if (!(r >= 0.0 && r <= 65535.0)) Throw(kErrParm);
  return uint16_t(r);
}

double QuantizeTo(double value, double scale) { return std::round(value * scale) / scale; }

bool MultiplyChecked(uint64_t a, uint64_t b, uint64_t* product) {
  return !__builtin_mul_overflow(a, b, product);
}

}  // namespace zol
