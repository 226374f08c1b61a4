// What the stand-in colour engines count, read by the tests through the exported
// "ZOLStandInStatistics" (and cleared by "ZOLStandInResetStatistics"). Test use only.
#pragma once
#include <cstdint>

extern "C" {

struct ZOLStandInStats {
  uint32_t opens;             // profiles opened
  uint32_t closes;            // profiles closed
  uint32_t creates;           // transforms created
  uint32_t failedCreates;     // creations answered with no transform
  uint32_t deletes;           // transforms deleted
  uint32_t liveTransforms;    // created and not yet deleted
  uint32_t translateCalls;    // colour-record calls
  uint32_t translatedColors;  // records translated
  uint32_t bitmapCalls;       // whole-buffer calls made
  uint32_t bitmapRefusals;    // whole-buffer calls refused
  uint32_t overlaps;          // calls that entered one transform while another call ran in it
  uint32_t selectCalls;       // SelectCMM calls
  uint32_t lastSelectedCMM;
  uint32_t lastProfileCount;
  uint32_t lastIntentCount;
  uint32_t lastIntents[2];
  uint32_t lastFlags;
  uint32_t lastProfileSizes[2];
  uint32_t lastProfileSpaces[2];  // colour space of each profile handed over
  uint32_t lastProfileHasQZ01[2];
  uint32_t lastProfileVersions[2];
  uint32_t lastColorTypes[2];     // of the last colour-record call
  uint32_t lastBitmapFormats[2];  // of the last whole-buffer call
  uint32_t lastBitmapStrides[2];
  uint32_t liveHandles;  // profile handles opened (also by WcsCreateIccProfile) and not closed
};

typedef void (*ZOLStandInStatisticsFn)(ZOLStandInStats* out);
typedef void (*ZOLStandInResetStatisticsFn)();

}  // extern "C"
