// Test support for the PostScript writers: each writing runs three ways (into a large
// buffer, size-only, into buffers of exactly the length and one byte less), so that every case
// also proves the sizing rules: the count equals the written length, an exact buffer works, a
// short one gives 'strO' and no byte lands beyond the capacity.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/codes.h"
#include "transform/postscript/postscript_buffer.h"
#include "zol/zol_status.h"

namespace zoltest {

using Writing = std::function<void(zol::PostScriptBuffer&)>;

struct WriteOutcome {
  uint32_t code = 0;
  std::string text;  // the buffer's bytes up to the length or the capacity, whichever is less
  uint64_t length = 0;
};

inline WriteOutcome WriteInto(const Writing& w, uint32_t capacity) {
  // Canary bytes behind the capacity show any write past it.
  std::vector<uint8_t> bytes(uint64_t(capacity) + 64, 0xA5);
  zol::PostScriptBuffer buffer(bytes.data(), capacity);
  WriteOutcome out;
  out.code = CodeOf([&] { w(buffer); });
  out.length = buffer.Length();
  const uint64_t kept = out.length < capacity ? out.length : capacity;
  out.text.assign(reinterpret_cast<const char*>(bytes.data()), size_t(kept));
  for (size_t i = capacity; i < bytes.size(); ++i)
    if (bytes[i] != 0xA5) {
      ADD_FAILURE() << "byte " << i << " written beyond a capacity of " << capacity;
      break;
    }
  return out;
}

// The text of the writing; fails the test unless the writing succeeds and obeys the sizing
// rules.
inline std::string Text(const Writing& w) {
  const WriteOutcome full = WriteInto(w, 1u << 20);
  EXPECT_EQ(full.code, 0u) << "writing failed";
  EXPECT_EQ(full.length, full.text.size());

  zol::PostScriptBuffer sizing(nullptr, 0);
  EXPECT_EQ(CodeOf([&] { w(sizing); }), 0u) << "size-only writing failed";
  EXPECT_EQ(sizing.Length(), full.length) << "the count differs from the written length";

  const uint32_t n = uint32_t(full.length);
  const WriteOutcome exact = WriteInto(w, n);
  EXPECT_EQ(exact.code, 0u) << "a buffer of exactly " << n << " bytes was refused";
  EXPECT_EQ(exact.text, full.text);
  if (n > 0) {
    const WriteOutcome shortBy1 = WriteInto(w, n - 1);
    EXPECT_EQ(shortBy1.code, zol::kErrStrO) << "a buffer one byte short was not refused";
    // What was written before the refusal is the start of the text; the rest is untouched.
    size_t same = 0;
    while (same < shortBy1.text.size() && shortBy1.text[same] == full.text[same]) ++same;
    EXPECT_EQ(shortBy1.text.find_first_not_of('\xA5', same), std::string::npos)
        << "a short buffer holds other bytes than the start of the text, from byte " << same;
  }
  return full.text;
}

// The code of a writing that should fail, with no bytes expected.
inline uint32_t Refusal(const Writing& w) {
  zol::PostScriptBuffer sizing(nullptr, 0);
  return CodeOf([&] { w(sizing); });
}

}  // namespace zoltest
