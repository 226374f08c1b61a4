// The ICC profile writer: collects tag objects, each of which knows the size of its data
// element and writes its own bytes, and serializes header, tag table and tag data big-endian
// into one block.
#pragma once
#include <cstdint>

#include "core/memory.h"
#include "core/stream.h"
#include "platform/date_time.h"
#include "profile/profile.h"
#include "zol/zol_profile.h"
#include "zol/fourcc.h"

namespace zol {

class ZOLGlobals;

inline constexpr uint32_t kFirstTagTableSize = kTagTableStart;  // 132: header and tag count

inline constexpr uint32_t kWriterCMM = FourCC("QUNZ");
inline constexpr uint32_t kWriterVersion = 0x02100000;
inline constexpr uint32_t kV2MaxVersion = 0x02400000;
// D50 as s15Fixed16: 0.964202880859375, 1.0 and 0.82489013671875 x 65536.
inline constexpr uint32_t kD50Words[3] = {0x0000F6D6, 0x00010000, 0x0000D32C};

// Base of every tag class. One object is one data element; the tag table lists it once under
// each of its signatures.
class CProfileTag {
 public:
  static constexpr uint32_t kMaxSignatures = 3;

  CProfileTag() = default;
  virtual ~CProfileTag() = default;
  CProfileTag(const CProfileTag&) = delete;
  CProfileTag& operator=(const CProfileTag&) = delete;

  // Size of the data element without padding.
  virtual uint32_t GetSize() = 0;
  // Writes exactly GetSize() bytes through a big-endian stream.
  virtual void Write(ZOLStream& stream) = 0;

  // Appends a further signature; 'parm' when the tag already has three.
  void AddSignature(uint32_t signature);

  uint32_t signatureCount = 1;
  uint32_t signatures[kMaxSignatures] = {FourCC("A2B0"), FourCC("A2B0"), FourCC("A2B0")};

 protected:
  // The first signature, then the optional further ones that are not 0.
  void SetSignatures(uint32_t first, uint32_t second = 0, uint32_t third = 0);
};

// Fills year, month and day, and with time also hour, minute and second, from the local time
// now; 'parm' when the local time cannot be converted.
void FillDateTimeNumber(ZOLDateTime* record, bool withTime);

// A header in host order restricted to version 2: a version above 2.4 becomes 2.4; the
// profile ID and the reserved bytes become zero.
void RestrictHeaderToV2(ZOLProfileHeader* header);

class CProfileWriter {
 public:
  static constexpr uint32_t kMaxTags = 32;

  // A version 2.1 header for the class, spaces and intent; the date is the record given, or
  // the local date and time now when it is null.
  CProfileWriter(ZOLGlobals* context, uint32_t deviceClass, uint32_t colorSpace, uint32_t pcs,
                 uint32_t intent, const ZOLDateTime* date);
  // A copy of a header in host order; only the size field is reset.
  CProfileWriter(ZOLGlobals* context, const ZOLProfileHeader& header);
  CProfileWriter(const CProfileWriter&) = delete;
  CProfileWriter& operator=(const CProfileWriter&) = delete;

  // Stores the PCS when it is 'XYZ ' or 'Lab '; anything else is ignored.
  void SetPCS(uint32_t pcs);
  // Appends a tag whose content is final; the writer neither owns nor copies it.
  void AddTag(CProfileTag* tag);
  // Serializes the whole profile: exactly ProfileSize() bytes.
  void Write(ZOLStream& stream);

  // Serializes into a temporary block of exactly ProfileSize() bytes and hands the block to
  // consume(bytes, size); the block is freed on every path.
  template <class Consume>
  void Serialize(Consume&& consume) {
    const uint32_t size = ProfileSize();
    ZOLTempBuffer buffer(context_, size);
    ZOLPtrStream stream(buffer.data(), size, true, true);
    Write(stream);
    consume(static_cast<const uint8_t*>(buffer.data()), size);
  }

  // A new reference to the memory profile made of the serialized bytes (an open memory profile
  // with the same bytes is reused).
  ZOLProfile* Finish();

  uint32_t ProfileSize() const { return header_.size; }
  const ZOLProfileHeader& Header() const { return header_; }
  uint32_t TagCount() const { return tagCount_; }
  ZOLGlobals* Context() const { return context_; }

 private:
  ZOLGlobals* context_;
  ZOLProfileHeader header_;
  uint32_t tagCount_ = 0;
  CProfileTag* tags_[kMaxTags] = {};
};

}  // namespace zol
