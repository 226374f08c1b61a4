#include "environment/database/profile_list.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/encodings.h"
#include "core/exception.h"
#include "core/globals.h"
#include "core/string.h"
#include "environment/database/database.h"
#include "environment/guarded_sort.h"
#include "platform/gdi.h"
#include "transform/external/external_abi.h"
#include "transform/external/mscms_binding.h"
#include "zol/fourcc.h"

namespace zol {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int8_t kAny = -1;
constexpr uint32_t kPCS = 1;       // 'XYZ ' or 'Lab '
constexpr uint32_t kAnyTech = 1;   // technology not asked about
constexpr uint32_t kPhotoCD = 2;   // technology 0 or 'KPCD'
constexpr uint32_t kPCSSpace = 1;  // colour space 'XYZ ' or 'Lab '

struct Selector {
  uint32_t code;
  uint32_t space;
  uint32_t pcs;
  uint32_t deviceClass;  // 0: any
  int8_t in, out, scene, rec;
  bool mp;           // a motion-picture entry counts only with 'impp'
  uint32_t exclude;  // an entry matching this selector does not match
  uint32_t technology;
};

consteval uint32_t C(const char (&s)[5]) { return FourCCFromText(s); }

constexpr Selector kSelectors[] = {
    {C("rInp"), C("RGB "), kPCS, 0, 1, kAny, kAny, kAny, true, C("rStd"), kAnyTech},
    {C("rIno"), C("RGB "), kPCS, 0, 1, kAny, 0, kAny, true, C("rStd"), kAnyTech},
    {C("rIni"), C("RGB "), kPCS, 0, 1, kAny, 1, kAny, true, C("rStd"), kAnyTech},
    {C("rOut"), C("RGB "), kPCS, 0, 1, 1, kAny, kAny, true, C("rStd"), kAnyTech},
    {C("rOui"), C("RGB "), kPCS, 0, 1, 1, 1, kAny, true, C("rStd"), kAnyTech},
    {C("rOuo"), C("RGB "), kPCS, 0, 1, 1, 0, kAny, true, C("rStd"), kAnyTech},
    {C("rStd"), C("RGB "), kPCS, 0, 1, 1, kAny, 1, false, 0, kAnyTech},
    {C("rSti"), C("RGB "), kPCS, 0, 1, 1, 1, 1, false, 0, kAnyTech},
    {C("rSto"), C("RGB "), kPCS, 0, 1, 1, 0, 1, false, 0, kAnyTech},
    {C("gInp"), C("GRAY"), kPCS, 0, 1, kAny, kAny, kAny, true, C("gStd"), kAnyTech},
    {C("gOut"), C("GRAY"), kPCS, 0, 1, 1, kAny, kAny, true, C("gStd"), kAnyTech},
    {C("gStd"), C("GRAY"), kPCS, 0, 1, 1, kAny, 1, false, 0, kAnyTech},
    {C("cInp"), C("CMYK"), kPCS, 0, 1, kAny, kAny, kAny, true, C("cSIn"), kAnyTech},
    {C("cSIn"), C("CMYK"), kPCS, 0, 1, kAny, kAny, 1, false, 0, kAnyTech},
    {C("cOut"), C("CMYK"), kPCS, 0, 1, 1, kAny, kAny, true, C("cStd"), kAnyTech},
    {C("cStd"), C("CMYK"), kPCS, 0, 1, 1, kAny, 1, false, 0, kAnyTech},
    {C("dOth"), C("GRAY"), kPCS, C("prtr"), 1, 1, kAny, kAny, true, C("dStd"), kAnyTech},
    {C("dStd"), C("GRAY"), kPCS, C("prtr"), 1, 1, kAny, 1, false, 0, kAnyTech},
    {C("dlCC"), C("CMYK"), C("CMYK"), C("link"), kAny, kAny, kAny, kAny, true, 0, kAnyTech},
    {C("dlRR"), C("RGB "), C("RGB "), C("link"), kAny, kAny, kAny, kAny, true, 0, kAnyTech},
    {C("abst"), kPCSSpace, kPCS, C("abst"), kAny, kAny, kAny, kAny, true, 0, kAnyTech},
    {C("2Out"), C("2CLR"), kPCS, 0, 1, 1, kAny, kAny, true, 0, kAnyTech},
    {C("3Out"), C("3CLR"), kPCS, 0, 1, 1, kAny, kAny, true, 0, kAnyTech},
    {C("4Out"), C("4CLR"), kPCS, 0, 1, 1, kAny, kAny, true, 0, kAnyTech},
    {C("5Out"), C("5CLR"), kPCS, 0, 1, 1, kAny, kAny, true, 0, kAnyTech},
    {C("6Out"), C("6CLR"), kPCS, 0, 1, 1, kAny, kAny, true, 0, kAnyTech},
    {C("7Out"), C("7CLR"), kPCS, 0, 1, 1, kAny, kAny, true, 0, kAnyTech},
    {C("8Out"), C("8CLR"), kPCS, 0, 1, 1, kAny, kAny, true, 0, kAnyTech},
    {C("iYCC"), C("3CLR"), kPCS, 0, 1, kAny, kAny, kAny, true, 0, kPhotoCD},
    {C("mfri"), C("RGB "), kPCS, 0, 1, kAny, kAny, kAny, false, C("rStd"), C("mpfr")},
    {C("mfsi"), C("RGB "), kPCS, 0, 1, kAny, kAny, kAny, false, C("rStd"), C("mpfs")},
    {C("mfso"), C("RGB "), kPCS, 0, 1, 1, kAny, kAny, false, C("rStd"), C("mpfs")},
    {C("mpci"), C("RGB "), kPCS, 0, 1, kAny, kAny, kAny, false, C("rStd"), C("dmpc")},
    {C("mpco"), C("RGB "), kPCS, 0, 1, 1, kAny, kAny, false, C("rStd"), C("dmpc")},
};
static_assert(sizeof kSelectors / sizeof kSelectors[0] == 34);

const Selector* FindSelector(uint32_t code) {
  for (const Selector& s : kSelectors)
    if (s.code == code) return &s;
  return nullptr;
}

bool IsPCS(uint32_t v) { return v == FourCC("XYZ ") || v == FourCC("Lab "); }

bool Flag(int8_t wanted, uint8_t value) { return wanted == kAny || (wanted != 0) == (value != 0); }

bool Matches(const ZOLDatabaseEntry& e, const Selector& s, bool impp) {
  if (e.duplicate) return false;
  if (s.space == kPCSSpace ? !IsPCS(e.colorSpace) : e.colorSpace != s.space) return false;
  if (s.pcs == kPCS ? !IsPCS(e.pcs) : e.pcs != s.pcs) return false;
  if (s.deviceClass && e.deviceClass != s.deviceClass) return false;
  if (!Flag(s.in, e.inputCapable) || !Flag(s.out, e.outputCapable) ||
      !Flag(s.scene, e.sceneReferred) || !Flag(s.rec, e.recommended))
    return false;
  if (s.mp && e.motionPicture && !impp) return false;
  if (s.technology == kPhotoCD) {
    if (e.technology != 0 && e.technology != FourCC("KPCD")) return false;
  } else if (s.technology != kAnyTech && e.technology != s.technology) {
    return false;
  }
  if (s.exclude && Matches(e, *FindSelector(s.exclude), impp)) return false;
  return true;
}

// The last path component: a printer's profile is named by its file name.
std::u16string FileNameOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ZOLDatabaseEntry::MatchesSelector(uint32_t selector, bool impp) const {
  const Selector* s = FindSelector(selector);
  if (!s) Throw(kErrGen);
  return Matches(*this, *s, impp);
}

ZOLProfileList::ZOLProfileList(ZOLGlobals* context) : ZOLPooled(context, nullptr) {}

ZOLProfileList* ZOLProfileList::Create(ZOLGlobals* context) {
  return new (&context->MemoryProcs()) ZOLProfileList(context);
}

ZOLProfileList::~ZOLProfileList() { ReleaseReferences(); }

void ZOLProfileList::Validate(ZOLGlobals* context) {
  ZOLPooled::Validate(context);
  for (uint32_t i = 0; i < count_; ++i) CheckHandle(items_[i].description, context);
}

void ZOLProfileList::ReleaseReferences() {
  for (uint32_t i = 0; i < count_; ++i)
    if (items_[i].description) items_[i].description->Release();
  count_ = 0;
  capacity_ = 0;
  if (items_) Owner()->FreeBuffer(items_);
  items_ = nullptr;
}

uint32_t ZOLProfileList::ItemCode(uint32_t index) const {
  if (index >= count_) Throw(kErrParm);
  return items_[index].code;
}

ZOLString* ZOLProfileList::ItemDescription(uint32_t index) const {
  if (index >= count_) Throw(kErrParm);
  items_[index].description->AddRef();
  return items_[index].description;
}

void ZOLProfileList::Reserve(uint32_t n) {
  const uint64_t bytes = uint64_t(n) * sizeof(ZOLProfileListItem);
  if (bytes > 0xFFFFFFFFull) Throw(kErrParm);
  if (n == 0) return;
  items_ = static_cast<ZOLProfileListItem*>(Owner()->AllocBuffer(bytes));
  capacity_ = n;
}

void ZOLProfileList::Append(ZOLString* description, uint32_t code) {
  if (count_ >= capacity_) Throw(kErrGen);
  description->AddRef();
  items_[count_++] = ZOLProfileListItem{description, code};
}

ZOLProfileList* CreateProfileList(ZOLGlobals* context, ZOLDatabase* database, uint32_t selector) {
  const Selector* s = FindSelector(selector);
  if (!s) Throw(kErrGen);
  const bool impp = context->options.impp != 0;
  ZOLRef<ZOLProfileList> list(ZOLProfileList::Create(context));
  uint32_t n = 0;
  for (uint32_t i = 0; i < database->EntryCount(); ++i)
    if (Matches(database->Entry(i), *s, impp)) ++n;
  list->Reserve(n);
  for (uint32_t i = 0; i < database->EntryCount(); ++i) {
    const ZOLDatabaseEntry& e = database->Entry(i);
    if (Matches(e, *s, impp)) list->Append(e.description, e.builtInCode);
  }
  return list.Detach();
}

namespace {

// The profile file names the colour service lists for the printer; empty without the service.
std::vector<std::u16string> EnumeratePrinterProfiles(ZOLGlobals* context,
                                                     const std::u16string& printer) {
  std::vector<std::u16string> names;
  const auto enumerate = MscmsProc<ZOLEnumColorProfilesWFn>(context, kEnumColorProfilesW);
  if (!enumerate) return names;
  ZOLEnumTypeW record{};
  record.size = sizeof record;
  record.version = kEnumTypeVersion;
  record.fields = kEnumDeviceName | kEnumDeviceClass;
  record.deviceName = printer.c_str();
  record.deviceClass = FourCC("prtr");
  uint32_t size = 0, count = 0;
  enumerate(nullptr, &record, nullptr, &size, &count);
  if (count == 0 || size == 0) return names;
  // One unit more than asked for, zeroed: the list ends inside the buffer whatever it holds.
  std::vector<char16_t> buffer(size / 2 + 2, 0);
  uint32_t given = size;
  if (!enumerate(nullptr, &record, reinterpret_cast<uint8_t*>(buffer.data()), &given, &count))
    return names;
  const size_t units = size / 2;
  size_t at = 0;
  while (at < units && buffer[at] != 0) {
    size_t end = at;
    while (end < units && buffer[end] != 0) ++end;
    names.emplace_back(buffer.data() + at, end - at);
    at = end + 1;
  }
  return names;
}

// The path of the printer's default profile; empty without a device context.
std::u16string DefaultPrinterProfile(const std::u16string& printer) {
  ZOLGdiLibrary gdi;
  if (!gdi.Loaded()) return {};
  void* dc = gdi.createDC(u"WINSPOOL", printer.c_str(), nullptr, nullptr);
  if (!dc) return {};
  std::u16string path;
  uint32_t length = 0;
  gdi.getICMProfile(dc, &length, nullptr);
  if (length > 0 && length < (1u << 20)) {
    std::vector<char16_t> buffer(size_t(length) + 1, 0);
    uint32_t given = length;
    if (gdi.getICMProfile(dc, &given, buffer.data())) path = buffer.data();
  }
  gdi.deleteDC(dc);
  return path;
}

}  // namespace

ZOLProfileList* MakePrinterProfileListFromDatabase(ZOLGlobals* context, ZOLDatabase* database,
                                                   uint32_t* defaultIndex,
                                                   const ZOLString& printerName) {
  *defaultIndex = kNone;
  ZOLRef<ZOLProfileList> list(ZOLProfileList::Create(context));
  if (!AcquireMscms(context)) return list.Detach();
  std::vector<std::u16string> names;
  std::u16string defaultName;
  try {
    const std::u16string printer = printerName.HasUnicode() ? std::u16string(printerName.Unicode())
                                   : printerName.HasASCII()
                                       ? SystemBytesToUnicode(printerName.ASCII(), FourCC("MSFT"))
                                       : std::u16string();
    names = EnumeratePrinterProfiles(context, printer);
    if (!names.empty()) defaultName = FileNameOf(DefaultPrinterProfile(printer));
  } catch (const std::bad_alloc&) {
    ReleaseMscms(context);
    Throw(kErrMemF);
  } catch (...) {
    ReleaseMscms(context);
    throw;
  }
  ReleaseMscms(context);
  if (names.empty()) return list.Detach();
  if (names.size() > 0xFFFFFFFFu) Throw(kErrParm);
  list->Reserve(uint32_t(names.size()));
  // Each listed name is the file name of an installed profile: the first entry in database
  // order whose file has exactly that name stands for it.
  uint32_t remembered = kNone;
  for (const std::u16string& name : names) {
    for (uint32_t i = 0; i < database->EntryCount(); ++i) {
      const ZOLDatabaseEntry& e = database->Entry(i);
      if (!e.path || FileNameOf(e.path->Text()) != name) continue;
      if (remembered == kNone && !defaultName.empty() && name == defaultName)
        remembered = list->Count();
      list->Append(e.description, e.builtInCode);
      break;
    }
  }
  // Sorted by the host's collation; a failing comparison counts as equal.
  std::vector<std::pair<ZOLProfileListItem, uint32_t>> order;
  for (uint32_t i = 0; i < list->Count(); ++i) order.emplace_back(list->Item(i), i);
  try {
    GuardedSort(context, order.data(), uint32_t(order.size()),
                [](const std::pair<ZOLProfileListItem, uint32_t>& a,
                   const std::pair<ZOLProfileListItem, uint32_t>& b) {
                  return a.first.description->Compare(*b.first.description);
                });
  } catch (const ZOLException& e) {
    if (IsResourceFailure(e.code)) throw;
  }
  for (uint32_t i = 0; i < order.size(); ++i) {
    list->Items()[i] = order[i].first;
    if (order[i].second == remembered) *defaultIndex = i;
  }
  return list.Detach();
}

}  // namespace zol
