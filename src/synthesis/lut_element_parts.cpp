#include "synthesis/lut_element_parts.h"

#include <cstring>

#include "core/globals.h"
#include "core/memory.h"
#include "core/stream.h"
#include "profile/profile.h"
#include "profile/tag_curves.h"
#include "profile/tag_encode.h"
#include "profile/writer.h"
#include "zol/fourcc.h"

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

ZOLProfileHeader MakeScannerRGBHeader(const uint16_t date[6]) {
  // D50 as the header carries it.
  constexpr int32_t kHeaderIlluminant[3] = {0xF6D6, 0x10000, 0xD32D};
  ZOLProfileHeader h;
  std::memset(&h, 0, sizeof h);
  h.cmm = kWriterCMM;
  h.version = 0x04200000;
  h.deviceClass = FourCC("scnr");
  h.colorSpace = FourCC("RGB ");
  h.pcs = FourCC("XYZ ");
  std::memcpy(h.dateTime, date, sizeof(uint16_t) * 6);
  h.magic = FourCC("acsp");
  h.intent = 1;
  for (int i = 0; i < 3; ++i) h.illuminant[i] = kHeaderIlluminant[i];
  h.creator = kWriterCMM;
  return h;
}

void MakeLutMatrixWords(const double m[3][3], const double row[3], const double column[3],
                        const uint32_t offsets[3], uint32_t out[12]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * i + j] = EncodeLutMatrixWord(m[i][j] * row[i] * column[j]);
  for (int i = 0; i < 3; ++i) out[9 + i] = offsets[i];
}

}  // namespace zol
