#include "synthesis/device_link_writer.h"

#include <cstring>
#include <optional>

#include "core/exception.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/stream.h"
#include "core/string.h"
#include "profile/profile.h"
#include "profile/tag_basic.h"
#include "profile/tag_curves.h"
#include "profile/tag_tables.h"
#include "profile/writer.h"
#include "synthesis/model_extraction.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr uint32_t kLinkVersion = 0x04000000;
// D50 as the version-4 header carries it.
constexpr int32_t kLinkIlluminant[3] = {0xF6D6, 0x10000, 0xD32D};
// The private tag holding the profile ID of the profile a rebuilt one was first derived from.
constexpr uint32_t kSourceIDTag = FourCC("QZ01");

ZOLProfileHeader DeviceLinkHeader(uint32_t inputSpace, uint32_t outputSpace) {
  ZOLProfileHeader h;
  std::memset(&h, 0, sizeof h);
  h.cmm = kWriterCMM;
  h.version = kLinkVersion;
  h.deviceClass = FourCC("link");
  h.colorSpace = inputSpace;
  h.pcs = outputSpace;
  ZOLDateTime now{};
  FillDateTimeNumber(&now, true);
  const uint16_t fields[6] = {now.year, now.month, now.day, now.hour, now.minute, now.second};
  std::memcpy(h.dateTime, fields, sizeof fields);
  h.magic = FourCC("acsp");
  for (int i = 0; i < 3; ++i) h.illuminant[i] = kLinkIlluminant[i];
  h.creator = kWriterCMM;
  return h;
}

// The descriptive tags a rebuilt profile keeps, with the type each must have.
struct CloneRule {
  uint32_t signature;
  uint32_t type;
};
constexpr CloneRule kClones[] = {
    {FourCC("calt"), FourCC("dtim")}, {FourCC("targ"), FourCC("text")},
    {FourCC("chad"), FourCC("sf32")}, {FourCC("chrm"), FourCC("chrm")},
    {FourCC("dmnd"), FourCC("desc")}, {FourCC("dmdd"), FourCC("desc")},
    {FourCC("lumi"), FourCC("XYZ ")}, {FourCC("meas"), FourCC("meas")},
    {FourCC("bkpt"), FourCC("XYZ ")}, {FourCC("wtpt"), FourCC("XYZ ")},
    {FourCC("scrd"), FourCC("desc")}, {FourCC("scrn"), FourCC("scrn")},
    {FourCC("tech"), FourCC("sig ")}, {FourCC("bfd "), FourCC("bfd ")},
    {FourCC("vued"), FourCC("desc")}, {FourCC("view"), FourCC("view")}};
constexpr uint32_t kCloneCount = sizeof kClones / sizeof kClones[0];

}  // namespace

ZOLProfile* BuildDeviceLinkProfile(ZOLGlobals* context, uint32_t inputSpace,
                                   uint32_t outputSpace, CProfileTag& lut,
                                   CDescriptionMLUCTag* description) {
  CProfileWriter writer(context, DeviceLinkHeader(inputSpace, outputSpace));
  CDescriptionMLUCTag defaultDescription(context, "ZOL Device Link");
  CCopyrightMLUCTag cprt(context, writer.Header().dateTime[0]);
  CProfileSequenceDescriptionTag pseq;
  writer.AddTag(description ? description : &defaultDescription);
  writer.AddTag(&cprt);
  writer.AddTag(&pseq);
  writer.AddTag(&lut);
  // Version-4 profiles carry their ID: computed over the serialized bytes before they become a
  // profile, so no profile without it is ever made.
  const uint32_t size = writer.ProfileSize();
  ZOLTempBuffer buffer(context, size);
  uint8_t* bytes = static_cast<uint8_t*>(buffer.data());
  ZOLPtrStream stream(bytes, size, true, true);
  writer.Write(stream);
  WriteProfileID(bytes, size);
  return MakeMemoryProfileCopy(context, bytes, size);
}

ZOLProfile* FinishModifiedProfile(CProfileWriter& writer, ZOLProfile* source) {
  ZOLStringRef description(source->GetDescription());
  CDescriptionTag desc(description.get(), nullptr);
  desc.SetPrefix(kModifiedDescriptionPrefix);
  writer.AddTag(&desc);

  // A notice that cannot be read is left out; only resource failures stop the rebuild.
  ZOLStringRef notice;
  try {
    notice.Reset(source->GetCopyright());
  } catch (const ZOLException& e) {
    if (IsResourceFailure(e.code)) throw;
  }
  CTextTag cprt(FourCC("cprt"), notice && notice->HasASCII() ? notice->ASCII() : "");
  if (cprt.text[0]) {
    cprt.SetSuffix(kModifiedNoticeSuffix);
    writer.AddTag(&cprt);
  }

  std::optional<CCloneTag> clones[kCloneCount];
  for (uint32_t i = 0; i < kCloneCount; ++i) {
    CCloneTag& clone = clones[i].emplace(source, kClones[i].signature, kClones[i].type);
    if (clone.usable) writer.AddTag(&clone);
  }

  // The first source of a chain of rebuilds stays the one recorded.
  uint8_t original[16];
  source->GetOriginalProfileID(original);
  CIDTag qz01(kSourceIDTag, original);
  writer.AddTag(&qz01);
  return writer.Finish();
}

ZOLProfile* MakeTRCDeviceLinkProfile(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent) {
  ProfileMatrixTRC model(context);
  // A failed extraction leaves the curves empty, and an empty curve is the identity.
  ExtractMatrixTRC(profile, intent, &model);
  CLutTag lut(context, FourCC("mAB "), FourCC("A2B0"));
  lut.SetInputChannels(3);
  lut.SetOutputChannels(3);
  struct Blob {
    ZOLGlobals* context;
    uint8_t* bytes = nullptr;
    ~Blob() { context->FreeBuffer(bytes); }
  } blobs[3] = {{context}, {context}, {context}};
  for (uint8_t c = 0; c < 3; ++c) {
    CTRCTag trc(FourCC("rTRC"));
    trc.SetCurve(&model.trc[c], 0.0);
    const uint32_t size = trc.GetSize();
    blobs[c].bytes = static_cast<uint8_t*>(context->AllocBuffer(size));
    ZOLPtrStream stream(blobs[c].bytes, size, true);
    trc.Write(stream);
    lut.SetBCurve(c, blobs[c].bytes, size);
  }
  const uint32_t space = profile->Header().colorSpace;
  return BuildDeviceLinkProfile(context, space, space, lut, nullptr);
}

}  // namespace zol
