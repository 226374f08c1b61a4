// How one shader parameter (a texture or a matrix) is handed to the host. The record crosses the
// interface, so its fields keep this order. The fields from target to wrapR follow the argument
// order of OpenGL's glTexImage3D and its texture parameters; the HLSL fields describe the same
// texture to Direct3D 9.
#pragma once
#include <cstdint>

#include "zol/fourcc.h"

namespace zol {

class ZOLString;

// Shading languages, as the host passes them.
inline constexpr uint32_t kShaderGLSL = FourCC("safs");
inline constexpr uint32_t kShaderCg = FourCC("scfs");
inline constexpr uint32_t kShaderHLSL = FourCC("shfs");

// Parameter kinds.
inline constexpr uint32_t kShaderTexture3D = FourCC("st3d");
inline constexpr uint32_t kShaderTexture1D = FourCC("st1d");
inline constexpr uint32_t kShaderMatrix33 = FourCC("sm33");
inline constexpr uint32_t kShaderMatrix44 = FourCC("sm44");

struct ZOLShaderParameter {
  uint32_t kind;
  ZOLString* name;  // a new reference owned by the receiver
  uint32_t target;  // 0x806F (3-D) or 0x0DE0 (1-D)
  uint32_t level;
  uint32_t internalFormat;
  uint32_t width;
  uint32_t height;
  uint32_t depth;
  uint32_t border;
  uint32_t format;
  uint32_t type;
  uint32_t minFilter;
  uint32_t magFilter;
  uint32_t wrapS;
  uint32_t wrapT;
  uint32_t wrapR;
  void* data;  // set by the caller; null: nothing is written
  uint32_t hlslWidth;
  uint32_t hlslHeight;
  uint32_t hlslDepth;
  uint32_t hlslLevels;
  uint32_t hlslUsage;
  uint32_t hlslFormat;
};

}  // namespace zol
