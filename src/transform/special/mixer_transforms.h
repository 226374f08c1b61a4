// Mixers: lay a colour over the 'PXYZ' pixels already in the destination, steered by an 8-bit
// gray coverage plane (0 = the colour, 255 = the destination unchanged).
#pragma once
#include <cstdint>

#include "transform/transform.h"

namespace zol {

class ZOLProfile;

// Blends one colour with a uniform opacity (alpha 1 covers fully where the coverage is 0).
class ZOLAlphaMixerXYZ : public ZOLTransform {
 public:
  static ZOLAlphaMixerXYZ* Create(ZOLGlobals* context, const uint64_t* colour, double alpha);
  ZOLAlphaMixerXYZ(ZOLGlobals* context, const uint64_t* colour, double alpha);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  const uint16_t* Ramp() const { return ramp_; }

 private:
  uint64_t colour_;
  uint16_t ramp_[256];
};

// Two colours in squares anchored to the whole image, so tiles continue one pattern.
class ZOLCheckerMixerXYZ : public ZOLTransform {
 public:
  static ZOLCheckerMixerXYZ* Create(ZOLGlobals* context, uint32_t squareSize,
                                    const uint64_t* colour1, const uint64_t* colour2);
  ZOLCheckerMixerXYZ(ZOLGlobals* context, uint32_t squareSize, const uint64_t* colour1,
                     const uint64_t* colour2);
  void ApplyRegion(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
                   uint32_t rows, uint32_t columns) override;

 private:
  uint32_t squareSize_;
  uint64_t colour1_;
  uint64_t colour2_;
};

// Tints by a ramp of 256 colours indexed by the gray, each entry weighted by its distance from
// white relative to the ramp's largest.
class ZOLTintMixerXYZ : public ZOLTransform {
 public:
  static ZOLTintMixerXYZ* Create(ZOLGlobals* context, const uint64_t* ramp, double strength);
  ZOLTintMixerXYZ(ZOLGlobals* context, const uint64_t* ramp, double strength);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  const uint16_t* Table() const { return table_; }
  uint16_t Strength() const { return strength_; }

 private:
  uint16_t table_[256 * 4];
  uint16_t strength_;
};

// Lays a spot colour with a strength (0 multiplies, 1 covers) under the coverage that a gray
// profile's lightness gives each gray level.
class ZOLSpotMixerXYZ : public ZOLTransform {
 public:
  // 'bPro' when the profile's lightness does not rise from gray 0 to gray 255.
  static ZOLSpotMixerXYZ* Create(ZOLGlobals* context, const uint64_t* colour, double strength,
                                 ZOLProfile* profile);
  // The coverage of each gray level from the Y of the 256 levels: 0 at or below Y[0], 32768 at
  // or above Y[255], linear between. False when Y[255] <= Y[0].
  static bool BuildCoverage(const uint16_t* y, uint16_t coverage[256]);
  ZOLSpotMixerXYZ(ZOLGlobals* context, const uint64_t* colour, double strength,
                  const uint16_t* coverage);
  void ApplyPacked(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  uint16_t Strength() const { return strength_; }

 private:
  uint64_t colour_;
  uint16_t strength_;
  uint16_t coverage_[256];
};

}  // namespace zol
