/*
 * Holds curve, matrix and lookup-table records and turns tone curves into 'para' and 'curv' tags.
 * The records own buffers that go back to their context on destruction, while the tags only point
 * at tables, parameters and colour spaces that must live until Write. A 'curv' tag has one of
 * three forms: a table, a single gamma, or samples taken from a decode procedure, a colour space
 * or a gamma with an offset. GetSize and Write choose the form by the same tests in the same
 * order, so a change to one must be made in the other.
 */
#include "profile/tag_curves.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "core/exception.h"
#include "core/globals.h"
#include "profile/tag_encode.h"

namespace zol {
namespace {

// Parameters of the 'para' function types 0 to 4.
constexpr uint32_t kParametricCounts[5] = {1, 3, 4, 5, 7};

constexpr double kOffsetQuantum = 65535.0;
constexpr double kGammaQuantum = 256.0;

double Clamp01OrZero(double v) {
  if (!(v >= 0.0)) return 0.0;  // NaN too
  return v > 1.0 ? 1.0 : v;
}

// As in Entry, any width other than 1 means two bytes.
uint64_t EntryBytes(const ProfileCurveTable& t) { return uint64_t(t.count) * (t.bytesPerEntry == 1 ? 1 : 2); }

}  // namespace

// ---- records ------------------------------------------------------------------------------

double ProfileCurveTable::Entry(uint32_t k) const {
  if (bytesPerEntry == 1) return static_cast<const uint8_t*>(entries)[k] / 255.0;
  return static_cast<const uint16_t*>(entries)[k] / 65535.0;
}

// Tables without entries are equal to each other whatever their counts. Width is compared first,
// so 8-bit and 16-bit tables of the same curve differ.
bool ProfileCurveTable::operator==(const ProfileCurveTable& other) const {
  if (!entries || !other.entries) return !entries && !other.entries;
  if (bytesPerEntry != other.bytesPerEntry || count != other.count) return false;
  return std::memcmp(entries, other.entries, EntryBytes(*this)) == 0;
}

// With 5 entries and x = 0.6, t is 2.4 and the result lies 0.4 of the way from entry 2 to entry 3.
// At x = 1 the segment is held at 3 with fraction 1, which gives entry 4 without reading past the
// end. Fewer than two entries mean identity.
double InterpolateCurveTable(const ProfileCurveTable* table, double x) {
  if (!table || table->count < 2 || !table->entries) return x;
  const double t = x * double(table->count - 1);
  double segment = std::trunc(t);
  const double last = double(table->count - 2);
  if (!(segment >= 0.0)) segment = 0.0;
  if (segment > last) segment = last;
  const uint32_t i = uint32_t(segment);
  const double a = table->Entry(i), b = table->Entry(i + 1);
  return a + (b - a) * (t - segment);
}

// L* is 116 f - 16, so the 16 cancels in each difference and dividing by 116 leaves the f terms
// that a* and b* scale by 500 and 200. The white components are divisors and must not be 0.
void XYZToLab(const double xyz[3], const double white[3], double lab[3]) {
  const double lx = ConvertYToLStar(xyz[0] / white[0]);
  const double ly = ConvertYToLStar(xyz[1] / white[1]);
  const double lz = ConvertYToLStar(xyz[2] / white[2]);
  lab[0] = ly;
  lab[1] = (lx - ly) * 500.0 / 116.0;
  lab[2] = (ly - lz) * 200.0 / 116.0;
}

ProfileMatrixTRC::ProfileMatrixTRC(ZOLGlobals* c) : context(c) {}

ProfileMatrixTRC::~ProfileMatrixTRC() {
  for (ProfileCurveTable& t : trc) context->FreeBuffer(t.entries);
}

ProfileGrayTRC::ProfileGrayTRC(ZOLGlobals* c) : context(c) { trc.count = 1; }

ProfileGrayTRC::~ProfileGrayTRC() { context->FreeBuffer(trc.entries); }

ProfileLutDescription::ProfileLutDescription(ZOLGlobals* c)
    : context(c), inputSpace(FourCC("RGB ")), outputSpace(FourCC("RGB ")) {}

ProfileLutDescription::~ProfileLutDescription() {
  for (ProfileCurveTable& t : inputCurves) context->FreeBuffer(t.entries);
  for (ProfileCurveTable& t : outputCurves) context->FreeBuffer(t.entries);
  context->FreeBuffer(clut);
}

bool ProfileLutDescription::operator==(const ProfileLutDescription& other) const {
  // Written as a negated equality, so a NaN element makes the records unequal.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!(matrix[r][c] == other.matrix[r][c])) return false;
  for (uint32_t i = 0; i < kMaxChannels; ++i)
    if (!(inputCurves[i] == other.inputCurves[i]) || !(outputCurves[i] == other.outputCurves[i]))
      return false;
  if (gridPoints != other.gridPoints || precision != other.precision) return false;
  if (!clut) return true;
  if (!other.clut) return false;
  // The table has outputChannels * gridPoints ^ inputChannels entries: 3 in, 3 out and 17 points
  // give 14739, or 29478 bytes at two bytes each. A product that overflows counts as unequal.
  uint64_t entries = outputChannels;
  for (uint32_t i = 0; i < inputChannels; ++i)
    if (!MultiplyChecked(entries, gridPoints, &entries)) return false;
  uint64_t bytes = 0;
  if (!MultiplyChecked(entries, precision == 1 ? 1 : 2, &bytes)) return false;
  return std::memcmp(clut, other.clut, bytes) == 0;
}

// ---- 'para' -------------------------------------------------------------------------------

CParametricCurveTag::CParametricCurveTag(uint32_t s1, uint32_t s2, uint32_t s3) {
  SetSignatures(s1, s2, s3);
}

void CParametricCurveTag::SetFunction(uint16_t type, const double* p) {
  functionType = type;
  parameters = p;
}

uint32_t CParametricCurveTag::ParameterCount() const {
  if (!parameters || functionType >= std::size(kParametricCounts)) return 0;
  return kParametricCounts[functionType];
}

// Returns 0 when no parameters are set or the type is above 4. Otherwise each value is encoded
// once to have it refused here; type 3 adds 5 values, 20 bytes.
uint32_t CParametricCurveTag::GetSize() {
  const uint32_t n = ParameterCount();
  if (n == 0) return 0;
  for (uint32_t i = 0; i < n; ++i) EncodeS15Fixed16Floor(parameters[i]);
  return kHeaderSize + 4 * n;
}

void CParametricCurveTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("para"));
  stream.WriteU16(functionType);
  stream.WriteU16(0);
  const uint32_t n = ParameterCount();
  for (uint32_t i = 0; i < n; ++i) stream.WriteU32(EncodeS15Fixed16Floor(parameters[i]));
}

// ---- 'curv' -------------------------------------------------------------------------------

CTRCTag::CTRCTag(uint32_t s1, uint32_t s2, uint32_t s3) { SetSignatures(s1, s2, s3); }

void CTRCTag::SetGamma(double g, double o) {
  gamma = g;
  offset = QuantizeTo(o, kOffsetQuantum);
}

// A single entry is not a sample but a gamma in 1/256 steps: a 16-bit 563 means 2.19921875. A null
// table leaves the current gamma in force with the new offset.
void CTRCTag::SetCurve(const ProfileCurveTable* t, double o) {
  if (t && t->count > 0 && !t->entries) Throw(kErrParm);
  if (t && t->count == 1) {
    const double raw = t->bytesPerEntry == 1 ? static_cast<const uint8_t*>(t->entries)[0]
                                             : static_cast<const uint16_t*>(t->entries)[0];
    SetGamma(raw / kGammaQuantum, o);
    table = nullptr;
    return;
  }
  table = t;
  offset = o;
}

// A decode procedure comes before a colour space, and both before the gamma. The offset affects
// only the gamma form, which runs from offset at x = 0 to 1 at x = 1.
uint16_t CTRCTag::SampledEntry(uint32_t i) const {
  const double x = i / 255.0;
  if (decode) {
    const double v = Clamp01OrZero(decode->ApplyCSADecode(0.0, 1.0, x) / decodeDivisor);
    return EncodeU16Truncated(v * 65535.0);
  }
  if (colorSpace) {
    double xyz[3] = {0, 0, 0}, white[3] = {0, 0, 0};
    colorSpace->EvaluateCSA(xyz, true, x, 0, 0, 0);
    colorSpace->WhitePoint(white);
    double y = xyz[1];
    // Makes Y relative to the white point, so white maps to 1; a white Y that is not positive
    // would make the division meaningless and is skipped.
    if (white[1] > 0.0) y /= white[1];
    return EncodeU16Truncated(Clamp01OrZero(y) * 65535.0);
  }
  return EncodeU16Truncated((std::pow(x, gamma) * (1.0 - offset) + offset) * 65535.0);
}

uint32_t CTRCTag::GetSize() {
  if (table) {
    if (table->count > 0 && !table->entries) Throw(kErrParm);
    const uint64_t size = kHeaderSize + uint64_t(table->count) * 2;
    if (size > 0xFFFFFFFFu) Throw(kErrParm);
    // The entries lie in [0, 1] and the mapping is linear from offset to 1, so the offset
    // bounds every entry.
    EncodeU16Truncated(offset * 65535.0);
    return uint32_t(size);
  }
  // Only a plain gamma fits the one-value form, since that has no room for an offset.
  if (!decode && !colorSpace && offset == 0.0) {
    EncodeU8Fixed8(gamma);
    return kHeaderSize + 2;
  }
  if (!decode && !colorSpace) {
    // A gamma with an offset: every entry must fit its u16 before the tag is placed.
    for (uint32_t i = 0; i < kSampledCount; ++i) SampledEntry(i);
  }
  return kHeaderSize + 2 * kSampledCount;
}

void CTRCTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("curv"));
  if (table) {
    stream.WriteU32(table->count);
    // Maps 0 to the offset and 1 to 1: with offset 0.25 an entry of 0.5 becomes 0.625. An empty
    // table writes only a count of 0, which 'curv' defines as identity.
    for (uint32_t k = 0; k < table->count; ++k)
      stream.WriteU16(EncodeU16Truncated(((1.0 - offset) * table->Entry(k) + offset) * 65535.0));
    return;
  }
  if (!decode && !colorSpace && offset == 0.0) {
    stream.WriteU32(1);
    stream.WriteU16(EncodeU8Fixed8(gamma));
    return;
  }
  stream.WriteU32(kSampledCount);
  for (uint32_t i = 0; i < kSampledCount; ++i) stream.WriteU16(SampledEntry(i));
}

}  // namespace zol
