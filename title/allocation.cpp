// The program's allocation operators: every form forwards to the runtime's
// block allocator with the size, the alignment (0 when none is asked for), the
// kind (single object or array) and whether exhaustion throws. Releases pass
// the size where the form has one and never an alignment.
#include <cstddef>
#include <new>

#include "runtime/base/memory.h"

namespace {

using qel::memory::detail::DeleteBlock;
using qel::memory::detail::kArray;
using qel::memory::detail::kSingle;
using qel::memory::detail::NewBlock;

// align_val_t is a scoped enumeration and doesn't convert to an integer without a cast.
constexpr uint64_t Align(std::align_val_t alignment) { return static_cast<uint64_t>(alignment); }

}  // namespace

// The forms have to be replaced together: a block from NewBlock must come back through DeleteBlock
// with the same kind, whichever new and delete the compiler picks.
void* operator new(size_t size) { return NewBlock(size, 0, kSingle, true); }
void* operator new[](size_t size) { return NewBlock(size, 0, kArray, true); }
// The compiler picks the aligned forms for types whose alignment exceeds the default that plain
// new guarantees.
void* operator new(size_t size, std::align_val_t alignment) { return NewBlock(size, Align(alignment), kSingle, true); }
void* operator new[](size_t size, std::align_val_t alignment) { return NewBlock(size, Align(alignment), kArray, true); }
// With false as the last argument exhaustion is to come back as null; an exception leaving this
// noexcept function would end the program.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewBlock(size, 0, kSingle, false); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewBlock(size, 0, kArray, false); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewBlock(size, Align(alignment), kSingle, false);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewBlock(size, Align(alignment), kArray, false);
}

// Size 0 stands for a size the caller didn't give. A null block is passed on without a test here.
void operator delete(void* block) noexcept { DeleteBlock(block, 0, kSingle); }
void operator delete[](void* block) noexcept { DeleteBlock(block, 0, kArray); }
void operator delete(void* block, size_t size) noexcept { DeleteBlock(block, size, kSingle); }
void operator delete[](void* block, size_t size) noexcept { DeleteBlock(block, size, kArray); }
// The alignment parameter is unnamed because it only selects the overload; DeleteBlock takes no
// alignment.
void operator delete(void* block, std::align_val_t) noexcept { DeleteBlock(block, 0, kSingle); }
void operator delete[](void* block, std::align_val_t) noexcept { DeleteBlock(block, 0, kArray); }
void operator delete(void* block, size_t size, std::align_val_t) noexcept { DeleteBlock(block, size, kSingle); }
void operator delete[](void* block, size_t size, std::align_val_t) noexcept { DeleteBlock(block, size, kArray); }
// A new expression calls the nothrow deletes itself, when a constructor throws after the matching
// nothrow new has succeeded.
void operator delete(void* block, const std::nothrow_t&) noexcept { DeleteBlock(block, 0, kSingle); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { DeleteBlock(block, 0, kArray); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  DeleteBlock(block, 0, kSingle);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  DeleteBlock(block, 0, kArray);
}
