/*
 * Turns a four-character option code into the field that stores it, for reading and writing alike.
 * Get and Set try the same three lookups in turn (flags, unrestricted words, 0-or-100 levels) and
 * handle the remaining codes in a switch of their own. Apply feeds a list through Set, while
 * GetOption and SetOption work on the context's own block inside RunLocked and hand back its
 * status.
 */
#include "core/options.h"
#include "core/globals.h"
#include "kernels/kernel_table.h"
#include "transform/engine_list.h"

namespace zol {

namespace {

// Looks at the low 16 bits, high byte first: 0x656E splits into 'e' and 'n' and passes.
bool IsLowerPair(uint32_t v) {
  const uint8_t a = uint8_t(v >> 8), b = uint8_t(v);
  return a >= 'a' && a <= 'z' && b >= 'a' && b <= 'z';
}
bool IsUpperPair(uint32_t v) {
  const uint8_t a = uint8_t(v >> 8), b = uint8_t(v);
  return a >= 'A' && a <= 'Z' && b >= 'A' && b <= 'Z';
}

// Null means the code is not a flag, which sends the caller on to its next lookup.
uint8_t* BoolField(ZOLOptions& o, uint32_t code) {
  switch (code) {
    case FourCC("kptc"): return &o.kptc;
    case FourCC("kprs"): return &o.kprs;
    case FourCC("ppok"): return &o.ppok;
    case FourCC("pall"): return &o.pall;
    case FourCC("gr2k"): return &o.gr2k;
    case FourCC("ovrn"): return &o.ovrn;
    case FourCC("fppf"): return &o.fppf;
    case FourCC("rndr"): return &o.rndr;
    case FourCC("dth8"): return &o.dither;
    case FourCC("RstD"): return &o.resetDither;
    case FourCC("RLE "): return &o.runLength;
    case FourCC("SetE"): return &o.handToEngine;
    case FourCC("impp"): return &o.impp;
    case FourCC("vMon"): return &o.validateMonitor;
    case FourCC("xCMM"): return &o.xCMM;
    case FourCC("ghqo"): return &o.ghqo;
    case FourCC("gftf"): return &o.gftf;
    default: return nullptr;
  }
}

uint32_t* FreeWordField(ZOLOptions& o, uint32_t code) {
  switch (code) {
    case FourCC("CMM "): return &o.cmmId;
    case FourCC("LCL "): return &o.purgeBudget;
    case FourCC("StFC"): return &o.fileCreator;
    default: return nullptr;
  }
}

// Options that accept 0 or 100 only.
uint32_t* LevelField(ZOLOptions& o, uint32_t code) {
  switch (code) {
    case FourCC("optL"): return &o.optimisationLevel;
    case FourCC("lpo "): return &o.lpo;
    case FourCC("lto "): return &o.lto;
    default: return nullptr;
  }
}

}  // namespace

void ZOLOptions::Get(uint32_t code, uint32_t* out) const {
  // The cast lets Get share Set's lookups, which return writable pointers; nothing is written
  // through them here.
  auto& self = const_cast<ZOLOptions&>(*this);
  uint32_t value;
  if (uint8_t* b = BoolField(self, code)) {
    value = *b ? 1 : 0;
  } else if (uint32_t* w = FreeWordField(self, code)) {
    value = *w;
  } else if (uint32_t* l = LevelField(self, code)) {
    value = *l;
  } else {
    switch (code) {
      case FourCC("lang"): value = language; break;
      case FourCC("ctry"): value = country; break;
      case FourCC("CMS "): value = engineKind; break;
      case FourCC("minV"): value = minVersion; break;
      case FourCC("maxV"): value = maxVersion; break;
      default: Throw(kErrUOpt);  // 'pOpt', 'aLev' and unknown codes
    }
  }
  *out = value;
}

void ZOLOptions::Set(ZOLGlobals* context, uint32_t code, uint32_t value) {
  if (uint8_t* b = BoolField(*this, code)) {
    *b = value ? 1 : 0;
    return;
  }
  if (uint32_t* w = FreeWordField(*this, code)) {
    *w = value;
    return;
  }
  if (uint32_t* l = LevelField(*this, code)) {
    // Checked before the store, so 50 is refused and the old level stays.
    if (value != 0 && value != 100) Throw(kErrParm);
    *l = value;
    return;
  }
  switch (code) {
    case FourCC("lang"):
      if (!IsLowerPair(value)) Throw(kErrParm);
      language = uint16_t(value);
      return;
    case FourCC("ctry"):
      if (!IsUpperPair(value)) Throw(kErrParm);
      country = uint16_t(value);
      return;
    case FourCC("CMS "): {
      ZOLEngineList* list = EnsureEngineList(context);
      // ResolveEngine works on copies; the option keeps the value as requested, whatever ends up
      // in kind.
      uint32_t kind = value, cmm = 0;
      if (!list->ResolveEngine(&kind, &cmm)) Throw(kErrUCMS);
      engineKind = value;
      return;
    }
    case FourCC("minV"):
    case FourCC("maxV"): {
      if (value < 2 || value > 255) Throw(kErrParm);
      uint8_t& field = code == FourCC("minV") ? minVersion : maxVersion;
      // A repeated value keeps the database: with maxV at its default 4, setting 4 changes
      // nothing, while 5 drops it first.
      if (field != value) context->DropDatabase();
      field = uint8_t(value);
      return;
    }
    case FourCC("pOpt"):
      // The kernel table is process-wide; it is not refilled while engine transforms exist.
      if (context->engineTransforms) Throw(kErrParm);
      // The flag is not kept in this block, so Get has nothing to answer for 'pOpt'.
      BuildKernelTable(value != 0);
      return;
    case FourCC("aLev"):
      return;
    default:
      Throw(kErrUOpt);
  }
}

void ZOLOptions::Apply(ZOLGlobals* context, const ZOLOptionList* list) {
  if (!list) return;
  for (uint32_t i = 0; i < list->count; ++i) {
    try {
      Set(context, list->pairs[i].code, list->pairs[i].value);
    } catch (const ZOLException& e) {
      // Only an unrecognised code is skipped. With an unknown code, then 'optL' 50, then 'RLE ' 0,
      // the first is passed over, the second throws kErrParm and the third is not reached.
      if (e.code != kErrUOpt) throw;
    }
  }
}

uint32_t GetOption(ZOLGlobals* context, uint32_t code, uint32_t* out) {
  uint32_t value = 0;
  const uint32_t status = RunLocked(context, [&] { context->options.Get(code, &value); });
  // A failure reports 0 through out; with a null out the caller still gets the status.
  if (out) *out = status ? 0 : value;
  return status;
}

uint32_t SetOption(ZOLGlobals* context, uint32_t code, uint32_t value) {
  return RunLocked(context, [&] { context->options.Set(context, code, value); });
}

}  // namespace zol
