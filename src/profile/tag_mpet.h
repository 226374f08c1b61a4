// The multiProcessElementsType tag ('mpet') and its elements: float CLUTs ('clut') and curve
// sets ('cvst') of segmented curves ('curf') made of formula ('parf') and sampled ('samf')
// segments. Elements live on the runtime heap and are owned by their parents.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "profile/writer.h"

namespace zol {

class ZOLGlobals;

class CMpetElement {
 public:
  CMpetElement() = default;
  virtual ~CMpetElement() = default;
  CMpetElement(const CMpetElement&) = delete;
  CMpetElement& operator=(const CMpetElement&) = delete;
  virtual uint32_t GetSize() = 0;
  virtual void Write(ZOLStream& stream) = 0;
};

class CMpetTag : public CProfileTag {
 public:
  static constexpr uint32_t kMaxElements = 32;
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr uint32_t kPositionSize = 8;

  // At most three signatures in all; further signatures of 0 are skipped.
  CMpetTag(ZOLGlobals* context, uint32_t type, uint32_t signature, uint32_t signature2 = 0,
           uint32_t signature3 = 0);
  void SetInputChannels(uint16_t n) { inputs = n; }
  void SetOutputChannels(uint16_t n) { outputs = n; }
  // Takes ownership; a 33rd element is refused ('parm') and deleted.
  void AddElement(CMpetElement* element);

  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  ZOLGlobals* context;
  uint32_t type;
  uint16_t inputs = 0;
  uint16_t outputs = 0;
  std::vector<std::unique_ptr<CMpetElement>> elements;
};

class CCLUTMpetElement : public CMpetElement {
 public:
  static constexpr uint32_t kMaxInputs = 16;
  static constexpr uint32_t kHeaderSize = 28;
  // More than 16 inputs do not fit the grid field ('parm').
  CCLUTMpetElement(ZOLGlobals* context, uint16_t inputs, uint16_t outputs);
  // Values: sample / 65535 x scale + offset, in float arithmetic, over outputs x the product of
  // the grid counts. The grid counts are kept by pointer.
  void SetTable(const uint8_t* grid, const uint16_t* samples, float scale, float offset);
  // 'parm' until the table is set.
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  uint16_t inputs;
  uint16_t outputs;
  const uint8_t* grid = nullptr;
  std::vector<float> values;
  ZOLGlobals* context;

 private:
  bool tableSet_ = false;
};

class CCurfSubElement;

class CCvstMpetElement : public CMpetElement {
 public:
  static constexpr uint32_t kMaxCurves = 16;
  static constexpr uint32_t kHeaderSize = 12;
  CCvstMpetElement(ZOLGlobals* context, uint16_t inputs, uint16_t outputs);
  ~CCvstMpetElement() override;
  // Takes ownership of the curve of one input; an index outside the inputs is refused.
  void SetCurve(CCurfSubElement* curve, uint32_t index);
  // 'parm' while a curve is missing.
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  uint16_t inputs;
  uint16_t outputs;
  CCurfSubElement* curves[kMaxCurves] = {};
  ZOLGlobals* context;
};

class CCurfSegment : public CMpetElement {
 protected:
  CCurfSegment() = default;
};

class CCurfSubElement : public CMpetElement {
 public:
  static constexpr uint32_t kMaxSegments = 16;
  // Type, reserved word, u16 segment count and u16 0; the n - 1 breakpoints follow.
  static constexpr uint32_t kHeaderSize = 12;
  // Copies the n - 1 breakpoints when n > 1; at most 16 segments.
  CCurfSubElement(ZOLGlobals* context, uint16_t segmentCount, const float* breakpoints);
  ~CCurfSubElement() override;
  // Takes ownership; more segments than the constructor's count are refused.
  void AddSegment(CCurfSegment* segment);
  // 'parm' until as many segments as announced are added.
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  ZOLGlobals* context;
  uint16_t segmentCount;
  std::vector<float> breakpoints;
  CCurfSegment* segments[kMaxSegments] = {};
  uint16_t added = 0;
};

class CParfSegment : public CCurfSegment {
 public:
  CParfSegment(ZOLGlobals* context, uint16_t functionType, const float* parameters);
  // 4 parameters for type 0, 5 for types 1 and 2, none for any other.
  uint32_t ParameterCount() const;
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  ZOLGlobals* context;
  uint16_t functionType;
  std::vector<float> parameters;
};

class CSamfSegment : public CCurfSegment {
 public:
  CSamfSegment(ZOLGlobals* context, uint32_t count, const float* samples);
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  ZOLGlobals* context;
  std::vector<float> samples;
};

}  // namespace zol
