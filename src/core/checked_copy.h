// The engine's bounded copy, reached through the kernel table so that a refill of the table
// serves every caller.
#pragma once
#include <cstdint>

namespace zol {

// Copies count bytes into a destination of room bytes; a copy that the bounded-copy kernel
// refuses (a null pointer with a non-zero count, or too little room) throws 'parm'.
void CheckedCopy(const void* source, void* destination, uint64_t room, uint64_t count);

}  // namespace zol
