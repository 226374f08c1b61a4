#include "profile/tag_mpet.h"

#include "core/exception.h"
#include "profile/tag_encode.h"

namespace zol {
namespace {

constexpr uint32_t kMaxU32 = 0xFFFFFFFFu;

uint32_t CheckedSize(uint64_t size) {
  if (size > kMaxU32) Throw(kErrParm);
  return uint32_t(size);
}

}  // namespace

// ---- 'mpet' -------------------------------------------------------------------------------

CMpetTag::CMpetTag(ZOLGlobals* c, uint32_t t, uint32_t s1, uint32_t s2, uint32_t s3)
    : context(c), type(t) {
  SetSignatures(s1, s2, s3);
}

void CMpetTag::AddElement(CMpetElement* element) {
  std::unique_ptr<CMpetElement> owned(element);
  if (elements.size() >= kMaxElements) Throw(kErrParm);
  elements.push_back(std::move(owned));
}

uint32_t CMpetTag::GetSize() {
  uint64_t size = kHeaderSize + uint64_t(kPositionSize) * elements.size();
  for (auto& e : elements) size += e->GetSize();
  return CheckedSize(size);
}

void CMpetTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, type);
  stream.WriteU16(inputs);
  stream.WriteU16(outputs);
  stream.WriteU32(uint32_t(elements.size()));
  uint32_t offset = kHeaderSize + kPositionSize * uint32_t(elements.size());
  for (auto& e : elements) {
    const uint32_t size = e->GetSize();
    stream.WriteU32(offset);
    stream.WriteU32(size);
    offset += size;
  }
  for (auto& e : elements) e->Write(stream);
}

// ---- 'clut' -------------------------------------------------------------------------------

CCLUTMpetElement::CCLUTMpetElement(ZOLGlobals* c, uint16_t in, uint16_t out)
    : inputs(in), outputs(out), context(c) {
  if (in > kMaxInputs) Throw(kErrParm);
}

void CCLUTMpetElement::SetTable(const uint8_t* gridCounts, const uint16_t* samples, float scale,
                                float offset) {
  uint64_t count = outputs;
  for (uint16_t i = 0; i < inputs; ++i)
    if (!MultiplyChecked(count, gridCounts[i], &count)) Throw(kErrParm);
  // 28 + 4 x count must fit the element's 32-bit size.
  if (count > (kMaxU32 - kHeaderSize) / 4) Throw(kErrParm);
  grid = gridCounts;
  values.resize(count);
  for (uint64_t k = 0; k < count; ++k) values[k] = float(samples[k]) / 65535.0f * scale + offset;
  tableSet_ = true;
}

uint32_t CCLUTMpetElement::GetSize() {
  if (!tableSet_) Throw(kErrParm);
  return CheckedSize(kHeaderSize + 4 * uint64_t(values.size()));
}

void CCLUTMpetElement::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("clut"));
  stream.WriteU16(inputs);
  stream.WriteU16(outputs);
  stream.Write(inputs, grid);
  stream.WriteZeros(kMaxInputs - inputs);
  for (float v : values) stream.WriteF32(v);
}

// ---- 'cvst' -------------------------------------------------------------------------------

CCvstMpetElement::CCvstMpetElement(ZOLGlobals* c, uint16_t in, uint16_t out)
    : inputs(in), outputs(out), context(c) {
  if (in > kMaxCurves) Throw(kErrParm);
}

CCvstMpetElement::~CCvstMpetElement() {
  for (CCurfSubElement* curve : curves) delete curve;
}

void CCvstMpetElement::SetCurve(CCurfSubElement* curve, uint32_t index) {
  std::unique_ptr<CCurfSubElement> owned(curve);
  if (index >= inputs) Throw(kErrParm);
  delete curves[index];
  curves[index] = owned.release();
}

uint32_t CCvstMpetElement::GetSize() {
  uint64_t size = kHeaderSize + 8 * uint64_t(inputs);
  for (uint16_t i = 0; i < inputs; ++i) {
    if (!curves[i]) Throw(kErrParm);
    size += curves[i]->GetSize();
  }
  return CheckedSize(size);
}

void CCvstMpetElement::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("cvst"));
  stream.WriteU16(inputs);
  stream.WriteU16(outputs);
  uint32_t offset = kHeaderSize + 8 * uint32_t(inputs);
  for (uint16_t i = 0; i < inputs; ++i) {
    const uint32_t size = curves[i]->GetSize();
    stream.WriteU32(offset);
    stream.WriteU32(size);
    offset += size;
  }
  for (uint16_t i = 0; i < inputs; ++i) curves[i]->Write(stream);
}

// ---- 'curf' -------------------------------------------------------------------------------

CCurfSubElement::CCurfSubElement(ZOLGlobals* c, uint16_t n, const float* points)
    : context(c), segmentCount(n) {
  if (n > kMaxSegments) Throw(kErrParm);
  if (n > 1) breakpoints.assign(points, points + (n - 1));
}

CCurfSubElement::~CCurfSubElement() {
  for (CCurfSegment* segment : segments) delete segment;
}

void CCurfSubElement::AddSegment(CCurfSegment* segment) {
  std::unique_ptr<CCurfSegment> owned(segment);
  if (added >= segmentCount) Throw(kErrParm);
  segments[added++] = owned.release();
}

uint32_t CCurfSubElement::GetSize() {
  // The breakpoints were sized by the announced count; fewer segments would not match them.
  if (added != segmentCount) Throw(kErrParm);
  uint64_t size = kHeaderSize + 4 * uint64_t(breakpoints.size());
  for (uint16_t i = 0; i < added; ++i) size += segments[i]->GetSize();
  return CheckedSize(size);
}

void CCurfSubElement::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("curf"));
  stream.WriteU16(segmentCount);
  stream.WriteU16(0);
  for (float b : breakpoints) stream.WriteF32(b);
  for (uint16_t i = 0; i < added; ++i) segments[i]->Write(stream);
}

// ---- 'parf' and 'samf' --------------------------------------------------------------------

CParfSegment::CParfSegment(ZOLGlobals* c, uint16_t type, const float* p)
    : context(c), functionType(type) {
  parameters.assign(p, p + ParameterCount());
}

uint32_t CParfSegment::ParameterCount() const {
  if (functionType == 0) return 4;
  if (functionType == 1 || functionType == 2) return 5;
  return 0;
}

uint32_t CParfSegment::GetSize() {
  if (parameters.empty()) return 0;
  return 12 + 4 * uint32_t(parameters.size());
}

void CParfSegment::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("parf"));
  stream.WriteU16(functionType);
  stream.WriteU16(0);
  for (float v : parameters) stream.WriteF32(v);
}

CSamfSegment::CSamfSegment(ZOLGlobals* c, uint32_t count, const float* s) : context(c) {
  if (count > (kMaxU32 - 12) / 4) Throw(kErrParm);
  samples.assign(s, s + count);
}

uint32_t CSamfSegment::GetSize() { return 12 + 4 * uint32_t(samples.size()); }

void CSamfSegment::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("samf"));
  stream.WriteU32(uint32_t(samples.size()));
  for (float v : samples) stream.WriteF32(v);
}

}  // namespace zol
