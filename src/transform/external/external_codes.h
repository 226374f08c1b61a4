// How the engine's colour spaces and buffers meet the other engines: the 16-byte colour record
// packing of each colour space ('CS' codes), the colour type numbers of the record calls, and
// the whole-buffer format code of a buffer descriptor.
#pragma once
#include <cstdint>
#include "zol/zol_pixels.h"

namespace zol {

// The record packing of a colour space; 'null' for a space the other engines do not take.
uint32_t GetExternalSpaceCode(uint32_t space);
// The colour type number of a record packing; 'icmE' for any other code.
uint32_t GetExternalColorType(uint32_t code);
// The whole-buffer format of a descriptor, 0 when it has none. Only a planar descriptor whose
// channels are laid out exactly as the code's interleaved pixels qualifies: channel c at
// channel 0's address + c x bytes per channel, every channel with the same column step (the
// code's pixel stride) and the same non-negative row step, the descriptor flags and the channel
// invert flags exactly those the code implies.
uint32_t GetBitmapFormat(const ZOLBufferDescriptor& descriptor);

}  // namespace zol
