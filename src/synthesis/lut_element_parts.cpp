#include "synthesis/lut_element_parts.h"

#include "core/globals.h"
#include "core/memory.h"
#include "core/stream.h"
#include "profile/profile.h"
#include "profile/tag_curves.h"
#include "profile/tag_encode.h"
#include "profile/writer.h"

namespace zol {

const uint8_t kIdentityCurve[kIdentityCurveSize] = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 0};

SerializedElement::SerializedElement(ZOLGlobals* context, CProfileTag& tag) : context_(context) {
  const uint32_t size = tag.GetSize();
  bytes_ = static_cast<uint8_t*>(context_->AllocBuffer(size));
  size_ = size;
  ZOLPtrStream stream(bytes_, size_, true);
  tag.Write(stream);
}

SerializedElement::~SerializedElement() { context_->FreeBuffer(bytes_); }

namespace {

CParametricCurveTag& WithFunction(CParametricCurveTag&& tag, uint16_t type, const double* p) {
  tag.SetFunction(type, p);
  return tag;
}

}  // namespace

SerializedParametricCurve::SerializedParametricCurve(ZOLGlobals* context, uint16_t type,
                                                     const double* parameters)
    : SerializedElement(context,
                        WithFunction(CParametricCurveTag(FourCC("para")), type, parameters)) {}

uint32_t EncodeLutMatrixWord(double v) { return EncodeS15Fixed16Floor(v); }

ZOLProfile* FinishWithProfileID(CProfileWriter& writer) {
  ZOLGlobals* context = writer.Context();
  const uint32_t size = writer.ProfileSize();
  ZOLTempBuffer buffer(context, size);
  ZOLPtrStream stream(buffer.data(), size, true);
  writer.Write(stream);
  // The ID goes into the bytes before any profile is made of them, so no profile without it
  // ever exists.
  WriteProfileID(buffer.data(), size);
  return MakeMemoryProfileCopy(context, buffer.data(), size);
}

}  // namespace zol
