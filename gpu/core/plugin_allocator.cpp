// The global allocation operators of a plug-in: every allocation the plug-in
// makes goes to the runtime's block allocator under the plug-in's memory tag.
// Built into each plug-in library (never into an executable), where the
// export list keeps these definitions to the plug-in itself.

#include <cstddef>
#include <new>

#include "gpu/core/plugin_module.h"
#include "runtime/base/memory.h"

namespace {

using qel::memory::detail::AllocType;

// The tag comes from the module's static traits, not from anything Initialize sets up, so blocks
// allocated before Initialize carry it too. A false throws must come from the noexcept operators:
// an exception leaving one of those would end the process.
void* Allocate(std::size_t size, std::size_t alignment, AllocType type, bool throws) {
  return qel::memory::detail::NewBlock(size, alignment, type, throws, qel::plugin::detail::PluginMemoryTag());
}

// A size of 0 means the calling form was not told the size.
void Release(void* block, std::size_t size, AllocType type) {
  qel::memory::detail::DeleteBlock(block, size, type, qel::plugin::detail::PluginMemoryTag());
}

// Each operator new form and its delete form pass the same kind, so a block made by new[] is
// released as kArray.
constexpr AllocType kSingle = qel::memory::detail::kSingle;
constexpr AllocType kArray = qel::memory::detail::kArray;

}  // namespace

// The forms without an alignment argument pass 0, which means that no particular alignment was
// asked for.
void* operator new(std::size_t size) { return Allocate(size, 0, kSingle, true); }
void* operator new[](std::size_t size) { return Allocate(size, 0, kArray, true); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0, kSingle, false); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0, kArray, false); }
// The compiler picks the align_val_t forms for types aligned beyond the default for new: a type
// declared alignas(64) arrives here with alignment 64.
void* operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment), kSingle, true);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment), kArray, true);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment), kSingle, false);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment), kArray, false);
}

// Whether the compiler calls the sized or the unsized form depends on the type and the build
// settings, so both must be able to release the same block.
void operator delete(void* block) noexcept { Release(block, 0, kSingle); }
void operator delete[](void* block) noexcept { Release(block, 0, kArray); }
void operator delete(void* block, std::size_t size) noexcept { Release(block, size, kSingle); }
void operator delete[](void* block, std::size_t size) noexcept { Release(block, size, kArray); }
// A new(std::nothrow) expression calls this form itself when the constructor throws after the
// allocation succeeded.
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block, 0, kSingle); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block, 0, kArray); }
// The alignment is dropped because Release takes none: the block allocator gets only the pointer,
// size, kind and tag.
void operator delete(void* block, std::align_val_t) noexcept { Release(block, 0, kSingle); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block, 0, kArray); }
void operator delete(void* block, std::size_t size, std::align_val_t) noexcept { Release(block, size, kSingle); }
void operator delete[](void* block, std::size_t size, std::align_val_t) noexcept { Release(block, size, kArray); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block, 0, kSingle); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block, 0, kArray); }
