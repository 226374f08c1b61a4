// 'mft1', 'mft2', 'mAB ' and 'mBA ' tags into step chains: curve lists, matrices with their
// colorant scaling, grids and single-input grids, the neutral-black edit and the steps that
// move the engine's Lab to and from each tag's Lab encoding.
#include <algorithm>
#include <cmath>

#include "core/globals.h"
#include "profile/profile.h"
#include "transform/colour_math.h"
#include "transform/readers/reader_support.h"
#include "transform/readers/step_builders.h"
#include "transform/readers/tag_readers.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// Turns a lookup-table tag into one chain of engine steps, in the order in which samples pass
// through them. Read stores its arguments in the reader, ReadHeader settles the type, channel
// counts and grid sizes, and ReadMft or ReadMAB then appends the stages; a Lab output gets a last
// conversion. ReadHeader has to run first, because the later methods rely on its checks. Positions
// count from the start of the tag, and malformed data ends in a 'bPro' throw.
constexpr uint32_t kMft1 = FourCC("mft1");
constexpr uint32_t kMft2 = FourCC("mft2");
constexpr uint32_t kMAB = FourCC("mAB ");
constexpr uint32_t kMBA = FourCC("mBA ");
constexpr uint32_t kLab = FourCC("Lab ");
constexpr uint32_t kXYZ = FourCC("XYZ ");
constexpr uint32_t kCMYK = FourCC("CMYK");
constexpr double kColorantTolerance = 0.001;

// A reader serves one Read call. nodes_ starts at 1 and is only ever multiplied, so a second call
// would carry the first tag's product along.
class LutReader {
 public:
  LutReader(ZOLProfile* profile, uint32_t offset, uint32_t size)
      : profile_(profile), context_(profile->Owner()), offset_(offset), size_(size) {}

  ICCEngineStep* Read(uint32_t inputSpace, uint32_t outputSpace, const int32_t pcsWhite[3],
                      uint8_t outputSide, uint8_t inputSide, uint8_t neutralBlack,
                      uint8_t overRange, uint16_t blackL);

 private:
  // Each call returns a stream of its own, so reading at one offset does not move the position
  // used for another.
  ZOLProfileTagStream StreamAt(uint64_t position) const {
    ZOLProfileTagStream stream(profile_, offset_, size_);
    SeekInTag(stream, position);
    return stream;
  }
  // The tag bytes from position on; 'bPro' when count of them are not there.
  void RequireBytes(uint64_t position, uint64_t count) const {
    // The first test keeps the subtraction in the second from wrapping. With a tag of 100 bytes
    // and position 90, a count of 10 passes and 11 throws.
    if (position > size_ || count > size_ - position) Throw(kErrBPro);
  }

  void ReadHeader();
  void ReadMft(ICCStepChain& chain);
  void ReadMAB(ICCStepChain& chain);
  ICCEngineStep* ReadMftTables(uint64_t position, uint32_t entries, uint32_t count);
  ICCEngineStep* ReadCurveList(uint32_t position, uint32_t count, uint8_t repair);
  ICCEngineStep* ReadABMatrix(uint32_t position);
  ICCEngineStep* ReadClut(uint64_t position, uint32_t entrySize);
  ICCEngineStep* ReadSingleInputClutSteps(uint64_t position, uint32_t entrySize);
  ICCEngineStep* ReadLutClutStep(uint64_t position, uint32_t entrySize);
  void MakeBlackNeutral(uint16_t* grid) const;
  void AddLabInputSteps(ICCStepChain& front, ICCStepChain& tables);
  void AddLabOutputSteps(ICCStepChain& chain);
  // Runs the steps of first, then those of second, on three pixels.
  void ProbeTables(const ICCEngineStep* first, const ICCEngineStep* second,
                   const double in[3][3], double out[3][3]) const;
  ICCEngineStep* ScaleAB(double k) const;

  ZOLProfile* profile_;
  ZOLGlobals* context_;
  uint32_t offset_;
  uint32_t size_;

  uint32_t type_ = 0;
  uint32_t inputSpace_ = 0, outputSpace_ = 0;
  uint32_t inputs_ = 0, outputs_ = 0;
  // Only the first inputs_ entries are filled; the others stay 0.
  uint32_t grid_[kMaxClutInputs] = {};
  // The product of the grid sizes, held in 64 bits but limited to 32 by ReadHeader; it stays 1
  // when the tag has no grid.
  uint64_t nodes_ = 1;
  bool hasClut_ = false;
  // A raw 65536, which is 1.0 in s15.16, is held here as 65536 / 131070 = 32768 / 65535, about
  // 0.500008.
  double white_[3] = {};
  uint8_t outputSide_ = 0, inputSide_ = 0, neutralBlack_ = 0, overRange_ = 0;
  uint16_t blackL_ = 0;
};

ICCEngineStep* LutReader::Read(uint32_t inputSpace, uint32_t outputSpace,
                               const int32_t pcsWhite[3], uint8_t outputSide,
                               uint8_t inputSide, uint8_t neutralBlack, uint8_t overRange,
                               uint16_t blackL) {
  inputSpace_ = inputSpace;
  outputSpace_ = outputSpace;
  // The PCS white in the engine's XYZ: an s15.16 number becomes raw/131070.
  for (int k = 0; k < 3; ++k) white_[k] = double(pcsWhite[k]) / 131070.0;
  outputSide_ = outputSide;
  inputSide_ = inputSide;
  neutralBlack_ = neutralBlack;
  overRange_ = overRange;
  blackL_ = blackL;

  ReadHeader();
  ICCStepChain chain;
  if (type_ == kMft1 || type_ == kMft2)
    ReadMft(chain);
  else
    ReadMAB(chain);
  // Only the output side is converted here. The input conversion has to come before the tag's
  // curves, so ReadMft and ReadMAB place it themselves.
  if (outputSpace_ == kLab) AddLabOutputSteps(chain);
  return chain.ReleaseOwnedObject();
}

void LutReader::ReadHeader() {
  ZOLProfileTagStream stream = StreamAt(0);
  type_ = stream.ReadU32();
  if (type_ != kMft1 && type_ != kMft2 && type_ != kMAB && type_ != kMBA) Throw(kErrBPro);
  SkipBytes(stream, 4);
  inputs_ = stream.ReadU8();
  outputs_ = stream.ReadU8();
  // The counts in the tag must agree with the colour spaces. Later code depends on this when it
  // treats channels 1 and 2 of a Lab space as a and b, or indexes four grid sizes for CMYK.
  if (inputs_ != RequireColorSpaceChannels(inputSpace_) ||
      outputs_ != RequireColorSpaceChannels(outputSpace_))
    Throw(kErrBPro);
  // This has to precede the loops below, which write one grid_ entry per input.
  if (inputs_ > kMaxClutInputs) Throw(kErrBPro);

  if (type_ == kMft1 || type_ == kMft2) {
    const uint32_t points = stream.ReadU8();
    // One size serves all axes of these two types. With fewer than two points an axis would have
    // no interval to interpolate in.
    if (points < 2) Throw(kErrBPro);
    for (uint32_t k = 0; k < inputs_; ++k) grid_[k] = points;
    hasClut_ = true;
  } else {
    SkipBytes(stream, 2);
    // The five offsets start at byte 12, so the grid's is at 24. A zero offset means the tag has
    // no grid.
    stream.position = 24;
    const uint32_t clut = stream.ReadU32();
    hasClut_ = clut != 0;
    if (hasClut_) {
      // The grid's header begins with one size byte per input axis.
      ZOLProfileTagStream at = StreamAt(clut);
      for (uint32_t k = 0; k < inputs_; ++k) {
        grid_[k] = at.ReadU8();
        if (grid_[k] < 2) Throw(kErrBPro);
      }
    } else if (inputs_ != outputs_) {
      Throw(kErrBPro);
    }
  }
  if (hasClut_) {
    for (uint32_t k = 0; k < inputs_; ++k) {
      // Testing after every factor keeps the 64-bit product exact: the earlier value fits in 32
      // bits and a factor is at most 255. A CMYK grid of 17 points per axis gives 83521 nodes.
      nodes_ *= grid_[k];
      if (nodes_ > UINT32_MAX) Throw(kErrBPro);
    }
  }
}

// ---- 'mft1' and 'mft2' ----------------------------------------------------------------------

void LutReader::ReadMft(ICCStepChain& chain) {
  const bool wide = type_ == kMft2;
  uint32_t inEntries = 256, outEntries = 256;
  // 12 header bytes and a matrix of 36 put the tables at 48. 'mft2' first stores its two entry
  // counts there, which moves its tables to 52.
  uint64_t tables = 48;
  if (wide) {
    ZOLProfileTagStream stream = StreamAt(48);
    inEntries = stream.ReadU16();
    outEntries = stream.ReadU16();
    tables = 52;
  }
  const uint32_t entryBytes = wide ? 2 : 1;

  // The matrix is applied for XYZ input only; for other input spaces its bytes are passed over.
  if (inputSpace_ == kXYZ) {
    ZOLProfileTagStream stream = StreamAt(12);
    ICC3by4Matrix m;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m.m[r][c] = ReadS15Fixed16(stream);
    AppendStep(chain, MakeMatrixStep(context_, m, overRange_));
  }

  // The parts follow each other without gaps, so each start depends on all sizes before it. For
  // 'mft1' with three inputs, three outputs and 33 points, the grid starts at 48 + 768 = 816 and
  // the output tables at 816 + 107811 = 108627.
  const uint64_t clutAt = tables + uint64_t(entryBytes) * inEntries * inputs_;
  const uint64_t outputAt = clutAt + uint64_t(entryBytes) * nodes_ * outputs_;
  if (outputAt > UINT32_MAX) Throw(kErrBPro);

  // The input tables are built before the Lab steps that precede them in the chain, because
  // AddLabInputSteps runs probe colours through them and may append a correction to them.
  ICCStepChain tableSteps(ReadMftTables(tables, inEntries, inputs_));
  ICCStepChain front;
  if (inputSpace_ == kLab) AddLabInputSteps(front, tableSteps);
  AppendStep(chain, front.ReleaseOwnedObject());
  AppendStep(chain, tableSteps.ReleaseOwnedObject());
  AppendStep(chain, ReadClut(clutAt, entryBytes));
  AppendStep(chain, ReadMftTables(outputAt, outEntries, outputs_));
}

ICCEngineStep* LutReader::ReadMftTables(uint64_t position, uint32_t entries, uint32_t count) {
  const bool wide = type_ == kMft2;
  const uint64_t bytes = uint64_t(entries) * (wide ? 2 : 1);
  // One check covers the tables of all channels, so the loop can set the stream position directly.
  RequireBytes(position, bytes * count);
  ICCStepChain chain;
  ZOLStepBuffer<uint16_t> values(context_);
  values.Allocate(std::max<uint32_t>(entries, 1));
  for (uint32_t c = 0; c < count; ++c) {
    ZOLProfileTagStream stream(profile_, offset_, size_);
    stream.position = position + bytes * c;
    if (wide) {
      stream.ReadU16Array(entries, values.data());
      AppendStep(chain, MakeSampledCurveStep(context_, c, entries, values.data(), overRange_));
    } else {
      // Multiplying by 257 repeats the byte in both halves, which maps 0 to 0 and 255 to exactly
      // 65535.
      for (uint32_t i = 0; i < entries; ++i) values[i] = uint16_t(stream.ReadU8() * 257);
      ICCStep1DTable* curve =
          MakeSampledCurveStep(context_, c, entries, values.data(), overRange_);
      AppendStep(chain, curve);
      // The 256 steps of an 8-bit table would show as bands; a light box filter takes them
      // out, and the continuation is fitted again to the smoothed end.
      auto* small = static_cast<ICCStepSmall1DTable*>(curve);
      small->Smooth(8, 3);
      if (overRange_) small->ComputeEndExtrapolation(1);
    }
  }
  return chain.ReleaseOwnedObject();
}

// ---- 'mAB ' and 'mBA ' ----------------------------------------------------------------------

void LutReader::ReadMAB(ICCStepChain& chain) {
  ZOLProfileTagStream stream = StreamAt(12);
  const uint32_t bCurves = stream.ReadU32();
  const uint32_t matrix = stream.ReadU32();
  const uint32_t mCurves = stream.ReadU32();
  const uint32_t clut = stream.ReadU32();
  const uint32_t aCurves = stream.ReadU32();

  ICCStepChain front;
  if (inputSpace_ == kLab) {
    // There are no tables to probe for these types: AddLabInputSteps returns for them before it
    // looks at its second chain.
    ICCStepChain none;
    AddLabInputSteps(front, none);
  }
  AppendStep(chain, front.ReleaseOwnedObject());
  // The curves behind the grid are read without the monotonic repair.
  if (type_ == kMAB) {
    AppendStep(chain, ReadCurveList(aCurves, inputs_, 1));
    // The grid's header takes 20 bytes: 16 for axis sizes, one for the entry size and three of
    // padding. The 0 tells ReadClut to fetch the entry size from there.
    if (hasClut_) AppendStep(chain, ReadClut(uint64_t(clut) + 20, 0));
    AppendStep(chain, ReadCurveList(mCurves, outputs_, 0));
    if (matrix) AppendStep(chain, ReadABMatrix(matrix));
    AppendStep(chain, ReadCurveList(bCurves, outputs_, 1));
  } else {
    AppendStep(chain, ReadCurveList(bCurves, inputs_, 1));
    if (matrix) AppendStep(chain, ReadABMatrix(matrix));
    AppendStep(chain, ReadCurveList(mCurves, inputs_, 1));
    if (hasClut_) AppendStep(chain, ReadClut(uint64_t(clut) + 20, 0));
    AppendStep(chain, ReadCurveList(aCurves, outputs_, 0));
  }
}

ICCEngineStep* LutReader::ReadCurveList(uint32_t position, uint32_t count, uint8_t repair) {
  // A zero offset marks an absent list, which contributes no step.
  if (position == 0) return nullptr;
  ICCStepChain chain;
  uint64_t at = position;
  for (uint32_t c = 0; c < count; ++c) {
    // Checked for every curve, since an earlier one may have moved the position to the end; it
    // also keeps the subtraction below from wrapping.
    if (at >= size_) Throw(kErrBPro);
    // Goes in as the bytes left in the tag and comes back as the length of this curve.
    uint32_t used = uint32_t(size_ - at);
    AppendStep(chain, ReadCurveTagStep(profile_, uint32_t(offset_ + at), used, c, overRange_,
                                       repair));
    // Each curve starts on a multiple of 4 from the one before. A gamma curve of 14 bytes moves
    // the position by 16, an identity curve of 12 bytes by 12.
    at += (uint64_t(used) + 3) & ~uint64_t(3);
  }
  return chain.ReleaseOwnedObject();
}

ICCEngineStep* LutReader::ReadABMatrix(uint32_t position) {
  ZOLProfileTagStream stream = StreamAt(position);
  ICC3by4Matrix m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = ReadS15Fixed16(stream);
  // The three offsets are stored after all nine coefficients and not at the end of each row, so
  // they need a loop of their own.
  for (int r = 0; r < 3; ++r) m.m[r][3] = ReadS15Fixed16(stream);
  const double wx = white_[0], wy = white_[1], wz = white_[2];
  if (type_ == kMBA && inputSpace_ == kXYZ && outputSide_) {
    // The colorants are those of the inverse: scaled there, and the scaled inverse inverted
    // back.
    ICC3by4Matrix inverse = m;
    // m is replaced only when both inversions and the scaling succeed; otherwise the matrix is
    // used as it was read.
    if (inverse.Invert() && ScaleColorantsToWhite(&inverse, wx, wy, wz, kColorantTolerance) &&
        inverse.Invert())
      m = inverse;
  } else if (type_ == kMAB && outputSpace_ == kXYZ && inputSide_) {
    ScaleColorantsToWhite(&m, wx, wy, wz, kColorantTolerance);
  }
  return MakeMatrixStep(context_, m, overRange_);
}

// ---- grids ----------------------------------------------------------------------------------

ICCEngineStep* LutReader::ReadClut(uint64_t position, uint32_t entrySize) {
  if (entrySize == 0) {
    // 'mAB ' and 'mBA ': the entry size sits in the grid's header, 4 bytes before the data.
    ZOLProfileTagStream stream = StreamAt(position - 4);
    entrySize = stream.ReadU8();
    if (entrySize != 1 && entrySize != 2) Throw(kErrBPro);
  }
  // With one input the grid is just a curve for each output, so it is built from 1-D steps.
  if (inputs_ == 1) return ReadSingleInputClutSteps(position, entrySize);
  return ReadLutClutStep(position, entrySize);
}

ICCEngineStep* LutReader::ReadSingleInputClutSteps(uint64_t position, uint32_t entrySize) {
  const uint32_t points = grid_[0];
  // The upper limit is the size of the values array below.
  if (points < 2 || points > 256) Throw(kErrBPro);
  RequireBytes(position, uint64_t(points) * outputs_ * entrySize);
  // The single input is first copied to every output channel; each channel then gets its own
  // curve.
  ICCStepChain chain(MakeCopyToChannelsStep(context_, outputs_));
  uint16_t values[256];
  // The outputs of a node lie side by side, so one channel is read in strides. With three 16-bit
  // outputs the stride is 6, and channel 1 of node 2 is at 2 * 6 + 2 = 14.
  const uint64_t stride = uint64_t(outputs_) * entrySize;
  for (uint32_t c = 0; c < outputs_; ++c) {
    ZOLProfileTagStream stream(profile_, offset_, size_);
    for (uint32_t i = 0; i < points; ++i) {
      stream.position = position + stride * i + uint64_t(c) * entrySize;
      values[i] = entrySize == 1 ? uint16_t(stream.ReadU8() * 257) : stream.ReadU16();
    }
    AppendStep(chain, MakeSampledCurveStep(context_, c, points, values, 0));
  }
  return chain.ReleaseOwnedObject();
}

ICCEngineStep* LutReader::ReadLutClutStep(uint64_t position, uint32_t entrySize) {
  // Both factors are small enough for the 64-bit product: nodes_ fits in 32 bits and outputs_ was
  // read from one byte.
  const uint64_t values = nodes_ * outputs_;
  // The grid must be in the tag before a buffer is made for it.
  RequireBytes(position, values * entrySize);
  ZOLStepBuffer<uint16_t> grid(context_);
  grid.Allocate(values);
  ZOLProfileTagStream stream(profile_, offset_, size_);
  stream.position = position;
  if (entrySize == 2) {
    // The narrowing loses nothing, because RequireBytes has shown that the values fit in a tag
    // whose size is a 32-bit number.
    stream.ReadU16Array(uint32_t(values), grid.data());
    // The black edit changes the raw entries, so it has to happen before the step is made from
    // them. It applies to 16-bit CMYK grids only.
    if (neutralBlack_ && inputSpace_ == kCMYK) MakeBlackNeutral(grid.data());
  } else {
    for (uint64_t i = 0; i < values; ++i) grid[i] = uint16_t(stream.ReadU8() * 257);
  }
  return MakeGridTableStep(context_, grid.data(), grid_, inputSpace_, outputSpace_,
                           overRange_ ? opcode::ClampCLUT : opcode::CLUT);
}

void LutReader::MakeBlackNeutral(uint16_t* grid) const {
  // The edit writes three outputs (L, a, b) per node.
  if (outputs_ < 3) return;
  const uint64_t g1 = grid_[1], g2 = grid_[2], g3 = grid_[3];
  auto node = [&](uint64_t c, uint64_t m, uint64_t y, uint64_t k) {
    // The last ink varies fastest. With 9 points per axis and three outputs, full K alone is at
    // index 24 and the first step of Y at 27.
    return (((c * g1 + m) * g2 + y) * g3 + k) * outputs_;
  };
  const uint64_t kMax = g3 - 1;
  // The edit goes ahead only if full K is darker than no ink at all; equal values leave the grid
  // alone too.
  if (!(grid[node(0, 0, 0, kMax)] < grid[node(0, 0, 0, 0)])) return;
  // Takes 99 percent of blackL from a scale with 32768 at the top to one with 65535, rounded: 3000
  // becomes 5940. Large values would pass 65535, hence the limit on the next line.
  const double l = std::trunc(double(blackL_) * 0.99 * 65535.0 / 32768.0 + 0.5);
  const uint16_t lValue = uint16_t(std::min(l, 65535.0));
  // Every mixture of C, M and Y at full K receives the same entry, so with 9 points per axis 729
  // nodes become one black.
  for (uint64_t c = 0; c < grid_[0]; ++c)
    for (uint64_t m = 0; m < g1; ++m)
      for (uint64_t y = 0; y < g2; ++y) {
        uint16_t* v = grid + node(c, m, y, kMax);
        v[0] = lValue;
        v[1] = 0x8000;
        v[2] = 0x8000;
      }
}

// ---- Lab encodings --------------------------------------------------------------------------

ICCEngineStep* LutReader::ScaleAB(double k) const {
  // Only channels 1 and 2 are scaled; L in channel 0 needs a different factor and is handled by
  // the callers.
  ICCStepChain chain(MakeScaleCurveStep(context_, 1, k, overRange_));
  AppendStep(chain, MakeScaleCurveStep(context_, 2, k, overRange_));
  return chain.ReleaseOwnedObject();
}

void LutReader::ProbeTables(const ICCEngineStep* first, const ICCEngineStep* second,
                            const double in[3][3], double out[3][3]) const {
  // The block must be wide enough for the larger side of the tag, since the same samples hold
  // input and result.
  const uint32_t channels = std::max(inputs_, outputs_) > 4 ? 16 : 4;
  ZOLFloatSampleBlock block(channels, 3);
  // The whole block is cleared, including pixels and channels beyond the three set below, so no
  // step can read an unset sample.
  for (uint32_t p = 0; p < uint32_t(block.capacity()); ++p)
    for (uint32_t c = 0; c < block.stride(); ++c) block.At(p, c) = 0.0f;
  for (uint32_t p = 0; p < 3; ++p)
    for (uint32_t c = 0; c < 3; ++c) block.SetDouble(p, c, in[p][c]);
  RunChainOnBlock(first, block);
  RunChainOnBlock(second, block);
  for (uint32_t p = 0; p < 3; ++p)
    for (uint32_t c = 0; c < 3; ++c) out[p][c] = block.GetDouble(p, c);
}

void LutReader::AddLabInputSteps(ICCStepChain& front, ICCStepChain& tables) {
  const bool mft = type_ == kMft1 || type_ == kMft2;
  // Here fixed factors suffice. The engine has L* 100 at 1.0 and a* 0 at 0.5: 256/257 takes 65535
  // to 65280, which is 0xFF00, 65536/65535 takes 0.5 to 0x8000, and 256/255 takes 0.5 to 128/255.
  if (!mft || !outputSide_) {
    if (type_ == kMft2) {
      // The 16-bit Lab of 'mft2' has L* 100 at 0xFF00 and a* 0 at 0x8000.
      AppendStep(front, MakeScaleCurveStep(context_, 0, 256.0 / 257.0, overRange_));
      AppendStep(front, ScaleAB(65536.0 / 65535.0));
    } else {
      AppendStep(front, ScaleAB(256.0 / 255.0));
    }
    return;
  }

  const double g1 = grid_[1], g2 = grid_[2];
  // An axis of two points has nodes only at its ends, so there is no inner node for a neutral to
  // land on.
  const bool probeNeutral = grid_[1] >= 3 && grid_[2] >= 3;
  if (type_ == kMft2) {
    // A table whose L input curve already takes 0xFF00 to the top expects L* 100 there.
    bool scaleL = true;
    if (grid_[0] >= 3) {
      // The three pixels are alike because the probe always runs three; only the first result is
      // read.
      const double in[3][3] = {{65280.0 / 65535.0, 32768.0 / 65535.0, 32768.0 / 65535.0},
                               {65280.0 / 65535.0, 32768.0 / 65535.0, 32768.0 / 65535.0},
                               {65280.0 / 65535.0, 32768.0 / 65535.0, 32768.0 / 65535.0}};
      double out[3][3];
      ProbeTables(nullptr, tables.Get(), in, out);
      // 0xFF80 lies midway between 0xFF00 and the top. An identity curve returns 65280, below
      // 65408, so no L scale is added and L* 100 enters the table as 1.0.
      if (std::trunc(out[0][0] * 65535.0 + 0.5) < double(0xFF80)) scaleL = false;
    }
    if (scaleL) AppendStep(front, MakeScaleCurveStep(context_, 0, 256.0 / 257.0, overRange_));
  }

  // Which neutral encoding the input tables take to a grid node decides the a, b scale.
  double factor = type_ == kMft1 ? 256.0 / 255.0 : 65536.0 / 65535.0;
  if (probeNeutral) {
    // Each row holds the neutral as 0.5 times the factor at the same index in factors, so the two
    // lists must stay in the same order.
    const double in[3][3] = {{1.0, 0.5, 0.5},
                             {1.0, 0.5000076, 0.5000076},
                             {1.0, 0.5019608, 0.5019608}};
    const double factors[3] = {1.0, 65536.0 / 65535.0, 256.0 / 255.0};
    double out[3][3];
    ProbeTables(nullptr, tables.Get(), in, out);
    double distance[3];
    for (int k = 0; k < 3; ++k) {
      // The a result is measured in grid cells. With an identity table and 33 points, 0.5 lands on
      // 16 exactly and 0.5019608 on 16.06, so the factor 1.0 wins.
      const double v = out[k][1] * (g1 - 1.0);
      distance[k] = std::fabs(v - std::round(v));
    }
    int best = 0;
    // The strict comparison keeps the earlier, smaller factor on a tie.
    for (int k = 1; k < 3; ++k)
      if (distance[k] < distance[best]) best = k;
    // A neutral a quarter cell or more from any node decides nothing. With an identity table and
    // 32 points the best candidate is at 15.56, 0.44 away, and the default stays.
    if (distance[best] < 0.25) factor = factors[best];
  }
  if (factor != 1.0) AppendStep(front, ScaleAB(factor));

  if (!probeNeutral) return;
  // A scale that lands the neutral exactly on a grid node, after the input tables.
  const double in[3][3] = {{1.0, 0.5, 0.5}, {1.0, 0.5, 0.5}, {1.0, 0.5, 0.5}};
  double out[3][3];
  // This probe includes the front steps, so it measures the neutral with the scales chosen above
  // already applied.
  ProbeTables(front.Get(), tables.Get(), in, out);
  const double points[3] = {0.0, g1, g2};
  for (uint32_t j = 1; j <= 2; ++j) {
    const double v = out[0][j] * (points[j] - 1.0);
    // The neutral must round to an inner node; near either end of the axis it is left alone.
    if (!(v > 0.5 && v < points[j] - 1.5)) continue;
    const double r = std::round(v) / v;
    // Only small corrections are made. A position of 8.03 gives 8 / 8.03 = 0.996 and is moved,
    // while 8.4 gives 0.952 and is not. A ratio that equals 1 when rounded to 20 fractional bits
    // adds no step.
    if (r >= 0.99 && r <= 1.01 && std::round(r * 1048576.0) != 1048576.0)
      AppendStep(tables, MakeScaleCurveStep(context_, j, r, overRange_));
  }
}

void LutReader::AddLabOutputSteps(ICCStepChain& chain) {
  // The 16-bit Lab of 'mft2' (L* 100 at 0xFF00, a* 0 at 0x8000) on whichever side of the
  // profile the tag's output lies; the other tags' Lab is (a* + 128)/255.
  if (type_ == kMft2) {
    // These are the reciprocals of the fixed input scales: 0xFF00 returns to 1.0, and 0x8000, or
    // 128/255 for the other types, returns to 0.5. A change to one side has to be made on the
    // other as well.
    AppendStep(chain, MakeScaleCurveStep(context_, 0, 257.0 / 256.0, overRange_));
    AppendStep(chain, ScaleAB(65535.0 / 65536.0));
  } else {
    AppendStep(chain, ScaleAB(255.0 / 256.0));
  }
}

}  // namespace

// Creates a new reader for each tag. The white is converted into the reader's own array during the
// call, so the caller's array is not needed afterwards.
ICCEngineStep* ReadLutTagSteps(ZOLProfile* profile, uint32_t offset, uint32_t size,
                               uint32_t inputSpace, uint32_t outputSpace,
                               const int32_t pcsWhite[3], uint8_t outputSide, uint8_t inputSide,
                               uint8_t neutralBlack, uint8_t overRange, uint16_t blackL) {
  LutReader reader(profile, offset, size);
  return reader.Read(inputSpace, outputSpace, pcsWhite, outputSide, inputSide, neutralBlack,
                     overRange, blackL);
}

}  // namespace zol
