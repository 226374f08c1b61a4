#include "environment/device_model.h"
#include "platform/file.h"

#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/stream.h"
#include "core/string.h"
#include "platform/utf.h"
#include "profile/profile.h"
#include "profile/tag_basic.h"
#include "transform/external/external_abi.h"
#include "transform/external/mscms_binding.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// The PROFILE record and the open and conversion arguments the service expects.
constexpr uint32_t kProfileFileName = 1;
constexpr uint32_t kProfileRead = 1;
constexpr uint32_t kFileShareRead = 1;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kWcsIccOnly = 0x10000;
constexpr uint64_t kMaxPathUnits = 0x7FFFFFFF;

constexpr size_t kSuffixLength = sizeof kDeviceModelNoticeSuffix - 1;
static_assert(kSuffixLength == 32);
constexpr size_t kNoticeKept = kDeviceModelNoticeSize - 1 - kSuffixLength;  // 223

// The service's handles of one conversion, closed in reverse order of opening on every path,
// and the service's reference.
class Conversion {
 public:
  explicit Conversion(ZOLGlobals* context) : context_(context) {}
  ~Conversion() {
    if (!acquired_) return;
    auto close = MscmsProc<ZOLCloseColorProfileFn>(context_, kCloseColorProfile);
    if (icc_) close(icc_);
    if (model_) close(model_);
    context_->FreeBuffer(bytes_);
    ReleaseMscms(context_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  bool Acquire() {
    if (!AcquireMscms(context_)) return false;
    acquired_ = true;
    open_ = MscmsProc<ZOLOpenColorProfileWFn>(context_, kOpenColorProfileW);
    create_ = MscmsProc<ZOLWcsCreateIccProfileFn>(context_, kWcsCreateIccProfile);
    get_ = MscmsProc<ZOLGetColorProfileFromHandleFn>(context_, kGetColorProfileFromHandle);
    return open_ && create_ && get_ &&
           MscmsProc<ZOLCloseColorProfileFn>(context_, kCloseColorProfile) != nullptr;
  }

  // The ICC bytes of the device model at path; null when the service fails.
  const uint8_t* IccBytes(const ZOLFilePath& path, uint32_t* size) {
    const std::u16string& text = path.Text();
    if (uint64_t(text.size()) + 1 > kMaxPathUnits) Throw(kErrParm);
    const ZOLExternalProfile record{kProfileFileName, 0, text.c_str(),
                                    uint32_t((text.size() + 1) * sizeof(char16_t)), 0};
    model_ = open_(&record, kProfileRead, kFileShareRead, kOpenExisting);
    if (!model_) return nullptr;
    icc_ = create_(model_, kWcsIccOnly);
    if (!icc_) return nullptr;
    uint32_t needed = 0;
    // The size query has no buffer to fill: a success there is no answer.
    if (get_(icc_, nullptr, &needed)) return nullptr;
    bytes_ = static_cast<uint8_t*>(context_->AllocBuffer(needed));
    uint32_t got = needed;
    if (!get_(icc_, bytes_, &got) || got > needed) return nullptr;
    *size = got;
    return bytes_;
  }

 private:
  ZOLGlobals* context_;
  bool acquired_ = false;
  ZOLOpenColorProfileWFn open_ = nullptr;
  ZOLWcsCreateIccProfileFn create_ = nullptr;
  ZOLGetColorProfileFromHandleFn get_ = nullptr;
  void* model_ = nullptr;
  void* icc_ = nullptr;
  uint8_t* bytes_ = nullptr;
};

// profile + the serialized tag under its signature; a new reference.
ZOLProfile* WithTag(ZOLGlobals* context, ZOLProfile* profile, uint32_t signature,
                    CProfileTag& tag) {
  const uint32_t size = tag.GetSize();
  ZOLTempBuffer buffer(context, size);
  ZOLPtrStream stream(buffer.data(), size, true);
  tag.Write(stream);
  return profile->AddTag(signature, size, buffer.data());
}

ZOLProfile* Rename(ZOLGlobals* context, ZOLProfile* p1, const ZOLFilePath& path) {
  const uint32_t desc = FourCC("desc");
  const uint32_t descSize = p1->FindTagSize(desc);
  const uint32_t descAt = p1->FindTagOffset(desc);
  if (descSize == 0 || descAt == 0) Throw(kErrBPro);
  ZOLTempBuffer original(context, descSize);
  p1->Read(descAt, descSize, original.data());
  ZOLProfileRef p2(p1->RemoveTag(desc));
  ZOLProfileRef p3(p2->AddTag(FourCC(kDeviceModelDescriptionTag), descSize, original.data()));

  const bool mluc = (p3->Header().version >> 24) > 2;
  const std::string text = DeviceModelDescription(UTF16ToUTF8(path.Text()));
  ZOLProfileRef p4;
  if (mluc) {
    // The record is UTF-16: it holds the name's characters, not its UTF-8 bytes one by one,
    // so that a name beyond ASCII reads as the file's name ("en" "US", no terminator).
    const std::u16string units = UTF8ToUTF16(text);
    CMLUCTag tag(desc);
    tag.SetText(units.data(), uint32_t(units.size()), tag.language, tag.country);
    p4.Reset(WithTag(context, p3.get(), desc, tag));
  } else {
    CDescriptionTag tag(text.c_str(), nullptr);
    p4.Reset(WithTag(context, p3.get(), desc, tag));
  }

  ZOLStringRef notice(p4->GetCopyright());
  if (!notice->HasASCII()) Throw(kErrBPro);
  const std::string renamed = DeviceModelNotice(notice->ASCII());
  ZOLProfileRef p5(p4->RemoveTag(FourCC("cprt")));
  if (mluc) {
    CCopyrightMLUCTag tag(context, renamed.c_str());
    return WithTag(context, p5.get(), FourCC("cprt"), tag);
  }
  CCopyrightTag tag(renamed.c_str());
  return WithTag(context, p5.get(), FourCC("cprt"), tag);
}

}  // namespace

std::string DeviceModelDescription(const std::string& utf8Path) {
  const size_t separator = utf8Path.find_last_of("/\\");
  const std::string name =
      separator == std::string::npos ? utf8Path : utf8Path.substr(separator + 1);
  const size_t dot = name.rfind('.');
  return "* " + (dot == std::string::npos ? name : name.substr(0, dot));
}

std::string DeviceModelNotice(const char* serviceNotice) {
  char buffer[kDeviceModelNoticeSize] = {};
  std::strncpy(buffer, serviceNotice ? serviceNotice : "", kNoticeKept);
  std::strcat(buffer, kDeviceModelNoticeSuffix);
  return buffer;
}

bool ConvertWcsProfileToIcc(ZOLGlobals* context, const ZOLFilePath& path, ZOLProfile** out) {
  *out = nullptr;
  try {
    Conversion conversion(context);
    if (!conversion.Acquire()) return false;
    uint32_t size = 0;
    const uint8_t* bytes = conversion.IccBytes(path, &size);
    if (!bytes) return false;
    ZOLProfileRef p1(MakeMemoryProfileCopy(context, bytes, size));
    *out = Rename(context, p1.get(), path);
    return true;
  } catch (...) {
    // Callers take any failure, a refused allocation too, as a missing conversion.
    return false;
  }
}

bool CanOpenForRead(const ZOLFilePath& path) {
  try {
    ZOLFile file;
    file.OpenForRead(path);
    return true;
  } catch (const ZOLException& e) {
    if (IsResourceFailure(e.code)) throw;
    return false;
  }
}

}  // namespace zol
