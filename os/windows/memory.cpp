#include "os/memory.h"

#include <malloc.h>
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <new>
#include <unordered_set>

namespace corvale::os {

// The program's modules (the executable, the runtime base DLL, the plug-ins)
// each have their own allocation operators, and a block made by one may be
// freed by another: the operators of a module that does not replace them use
// the C runtime's malloc and free. So blocks with no alignment beyond the
// C runtime's are plain malloc blocks, which either side frees. The C
// runtime's aligned blocks must go to its aligned free: the few blocks with a
// larger alignment are remembered here.
namespace {

std::mutex g_aligned_lock;
std::unordered_set<void*>* g_aligned_blocks = nullptr;  // made at the first aligned block, never freed
std::atomic<size_t> g_aligned_count{0};

}  // namespace

void* AllocateAligned(size_t size, size_t alignment) {
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  void* block = ::_aligned_malloc(size, alignment);
  if (!block) return nullptr;
  std::lock_guard lock(g_aligned_lock);
  if (!g_aligned_blocks) g_aligned_blocks = new (std::malloc(sizeof(std::unordered_set<void*>))) std::unordered_set<void*>;
  g_aligned_blocks->insert(block);
  g_aligned_count.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void FreeAligned(void* block) {
  if (!block) return;
  if (g_aligned_count.load(std::memory_order_relaxed) != 0) {
    std::lock_guard lock(g_aligned_lock);
    if (g_aligned_blocks->erase(block) != 0) {
      g_aligned_count.fetch_sub(1, std::memory_order_relaxed);
      ::_aligned_free(block);
      return;
    }
  }
  std::free(block);
}

size_t PageSize() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

}  // namespace corvale::os
