// The calling forms of the other colour engines the engine can hand transforms to: the system
// colour service ("mscms.dll" in the system folder), its colour management modules, and the
// directly called module. These are plain C forms; the engine binds them by name at run time and
// never links the libraries. The stand-in libraries of the build (standins/) implement them.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// One colour as the other engines exchange it: 16 bytes, the channels as 16-bit words (gray,
// RGB, CMYK, XYZ, Lab, three channels, four channels) or, for 5 to 15 channels, bytes.
struct ZOLExternalColor {
  uint8_t bytes[16];
};
static_assert(sizeof(ZOLExternalColor) == 16);

// A profile handed to the system colour service: type 2 is a memory buffer.
struct ZOLExternalProfile {
  uint32_t type;
  uint32_t padding;
  const void* data;
  uint32_t size;
  uint32_t padding2;
};
static_assert(sizeof(ZOLExternalProfile) == 24);

// A profile handed to the directly called module: a copy of its bytes.
struct ZOLDirectProfileRecord {
  const void* data;
  uint32_t size;
  uint32_t padding;
};
static_assert(sizeof(ZOLDirectProfileRecord) == 16);

// ---- the system colour service ----
typedef void* (*ZOLOpenColorProfileWFn)(const ZOLExternalProfile* profile, uint32_t access,
                                          uint32_t sharing, uint32_t creation);
typedef int32_t (*ZOLCloseColorProfileFn)(void* profile);
typedef int32_t (*ZOLSelectCMMFn)(uint32_t cmmId);
typedef void* (*ZOLCreateMultiProfileTransformFn)(void* const* profiles, uint32_t profileCount,
                                                  const uint32_t* intents, uint32_t intentCount,
                                                  uint32_t flags, uint32_t preferredCMM);
typedef int32_t (*ZOLTranslateColorsFn)(void* transform, ZOLExternalColor* input, uint32_t count,
                                        uint32_t inputType, ZOLExternalColor* output,
                                        uint32_t outputType);
typedef int32_t (*ZOLTranslateBitmapBitsFn)(void* transform, void* input, uint32_t inputFormat,
                                            uint32_t width, uint32_t height, uint32_t inputStride,
                                            void* output, uint32_t outputFormat,
                                            uint32_t outputStride, void* callback,
                                            uintptr_t callbackData);
typedef int32_t (*ZOLCheckColorsFn)(void* transform, ZOLExternalColor* input, uint32_t count,
                                    uint32_t inputType, uint8_t* result);
typedef int32_t (*ZOLDeleteColorTransformFn)(void* transform);

// The conversion of a device-model profile: a new handle of its ICC form, whose bytes
// GetColorProfileFromHandle copies (size in bytes; without a buffer, or with one too small,
// *size is set and 0 answered).
typedef void* (*ZOLWcsCreateIccProfileFn)(void* wcsProfile, uint32_t options);
typedef int32_t (*ZOLGetColorProfileFromHandleFn)(void* profile, uint8_t* buffer, uint32_t* size);

// The colour directory into buffer; size is the buffer's size in bytes.
typedef int32_t (*ZOLGetColorDirectoryWFn)(const char16_t* machineName, char16_t* buffer,
                                           uint32_t* size);
// What EnumColorProfilesW is asked for: the fields flag which members count.
struct ZOLEnumTypeW {
  uint32_t size;     // 96
  uint32_t version;  // 0x300
  uint32_t fields;   // kEnumDeviceName | kEnumDeviceClass, ...
  uint32_t padding;
  const char16_t* deviceName;
  uint32_t mediaType;
  uint32_t ditheringMode;
  uint32_t resolution[2];
  uint32_t cmmType;
  uint32_t profileClass;
  uint32_t dataColorSpace;
  uint32_t connectionSpace;
  uint32_t signature;
  uint32_t platform;
  uint32_t profileFlags;
  uint32_t manufacturer;
  uint32_t model;
  uint32_t attributes[2];
  uint32_t renderingIntent;
  uint32_t creator;
  uint32_t deviceClass;
};
static_assert(sizeof(ZOLEnumTypeW) == 96);
static_assert(offsetof(ZOLEnumTypeW, deviceName) == 16);
static_assert(offsetof(ZOLEnumTypeW, deviceClass) == 92);
inline constexpr uint32_t kEnumTypeVersion = 0x300;
inline constexpr uint32_t kEnumDeviceName = 0x1;
inline constexpr uint32_t kEnumDeviceClass = 0x20;
// The file names of the matching profiles, each ended by a 0 unit and the list by one more;
// without a buffer, or with one too small, *size (bytes) and *count are set and 0 answered.
typedef int32_t (*ZOLEnumColorProfilesWFn)(const char16_t* machineName, const ZOLEnumTypeW* record,
                                           uint8_t* buffer, uint32_t* size, uint32_t* count);

// ---- the device contexts of printers (the system's graphics library) ----
typedef void* (*ZOLCreateDCWFn)(const char16_t* driver, const char16_t* device,
                                const char16_t* port, const void* mode);
// The path of the device's profile; size is in characters, the terminator included. Without a
// buffer, or with one too small, *size is set and 0 answered.
typedef int32_t (*ZOLGetICMProfileWFn)(void* dc, uint32_t* size, char16_t* path);
typedef int32_t (*ZOLDeleteDCFn)(void* dc);

// ---- a colour management module listed in the registry ----
// What CMGetInfo answers for kCMMDescription: the id of the description's string resource.
inline constexpr uint32_t kCMMDescription = 5;
typedef uint32_t (*ZOLCMGetInfoFn)(uint32_t what);
// The string resources of a module: copies resource id's text (at most size - 1 bytes and a
// terminator) and answers the number of bytes copied, 0 when there is no such string.
typedef int32_t (*ZOLModuleLoadStringFn)(uint32_t id, char* buffer, int32_t size);

// ---- the directly called module ----
typedef void* (*ZOLxCMMCreateMultiProfileTransformFn)(const ZOLDirectProfileRecord* const* records,
                                                      uint32_t count, const uint32_t* intents,
                                                      uint32_t intentCount, uint32_t flags);
typedef int32_t (*ZOLxCMMDeleteTransformFn)(void* transform);
typedef int32_t (*ZOLxCMMTranslateColorsFn)(void* transform, ZOLExternalColor* input,
                                            uint32_t count, uint32_t inputType,
                                            ZOLExternalColor* output, uint32_t outputType);
typedef int32_t (*ZOLxCMMTranslateColorsGeneralFn)(void* transform, void* input,
                                                   uint32_t inputFormat, uint32_t width,
                                                   uint32_t height, uint32_t inputStride,
                                                   void* output, uint32_t outputFormat,
                                                   uint32_t outputStride);

}  // extern "C"
