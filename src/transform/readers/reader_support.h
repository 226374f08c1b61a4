// What the tag readers share: skipping reserved bytes, s15.16 numbers, tag-relative positions
// and running a partial chain on a few probe pixels.
#pragma once
#include <cstdint>

#include "core/exception.h"
#include "kernels/float_sample_block.h"
#include "profile/tag_stream.h"
#include "transform/steps/engine_step.h"

namespace zol {

// Skips bytes without reading them; a position that would overflow is 'eof '.
inline void SkipBytes(ZOLStream& stream, uint64_t count) {
  if (stream.position > UINT64_MAX - count) Throw(kErrEof);
  stream.position += count;
}

inline double ReadS15Fixed16(ZOLStream& stream) {
  return double(int32_t(stream.ReadU32())) / 65536.0;
}

// Moves the stream to a position inside its tag; one at or beyond the end is 'bPro'.
inline void SeekInTag(ZOLProfileTagStream& stream, uint64_t position) {
  if (position >= stream.TagSize()) Throw(kErrBPro);
  stream.position = position;
}

// Runs every step of the chain over the block, in order.
inline void RunChainOnBlock(const ICCEngineStep* chain, ZOLFloatSampleBlock& block) {
  for (const ICCEngineStep* step = chain; step; step = step->Next())
    ICCEngineStep::RunKernel(step, block);
}

}  // namespace zol
