#include "runtime/base/memory.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "os/memory.h"

namespace qel::memory {
namespace {

struct TagState {
  std::atomic<uint64_t> live{0};
  std::atomic<uint64_t> total{0};
};

std::array<TagState, kMaxTags> g_tags;
std::array<std::string, kMaxTags> g_tag_names;
std::mutex g_names_lock;
std::vector<CounterInfo> g_counters;
std::mutex g_counters_lock;

TagState* Tag(uint32_t tag) { return tag < kMaxTags ? &g_tags[tag] : nullptr; }

}  // namespace

void SetTagName(uint32_t tag, std::string_view name) {
  if (tag >= kMaxTags) return;
  std::lock_guard lock(g_names_lock);
  g_tag_names[tag] = std::string(name);
}

std::string_view GetTagName(uint32_t tag) {
  if (tag >= kMaxTags) return {};
  std::lock_guard lock(g_names_lock);
  return g_tag_names[tag];
}

TagCounters GetTagCounters(uint32_t tag) {
  const TagState* state = Tag(tag);
  if (!state) return {};
  return {state->live.load(std::memory_order_relaxed), state->total.load(std::memory_order_relaxed)};
}

Expected<uint32_t> RegisterCounter(std::string_view name, uint32_t type) {
  if (name.empty()) return MakeError(kErrorInvalidArgument, "a counter needs a name");
  std::lock_guard lock(g_counters_lock);
  for (const CounterInfo& counter : g_counters) {
    if (counter.name == name) {
      return MakeError(kErrorInvalidArgument, "counter " + std::string(name) + " is already registered");
    }
  }
  if (g_counters.size() >= kMaxCounters) return MakeError(kErrorFailed, "no room for counter " + std::string(name));
  g_counters.push_back({std::string(name), type});
  return static_cast<uint32_t>(g_counters.size() - 1);
}

std::vector<CounterInfo> GetCounters() {
  std::lock_guard lock(g_counters_lock);
  return g_counters;
}

namespace detail {

void* NewBlock(uint64_t size, uint64_t alignment, AllocType /*type*/, bool throws, uint32_t tag) {
  void* block = nullptr;
  if (size == 0) size = 1;
  if ((alignment & (alignment - 1)) != 0) {
    block = nullptr;  // not a power of two
  } else {
    block = corvale::os::AllocateAligned(size, alignment);
  }
  if (!block) {
    if (throws) throw std::bad_alloc();
    return nullptr;
  }
  if (TagState* state = Tag(tag)) {
    state->live.fetch_add(1, std::memory_order_relaxed);
    state->total.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

void DeleteBlock(void* block, uint64_t /*size*/, AllocType /*type*/, uint32_t tag) {
  if (!block) return;
  if (TagState* state = Tag(tag)) state->live.fetch_sub(1, std::memory_order_relaxed);
  corvale::os::FreeAligned(block);
}

}  // namespace detail
}  // namespace qel::memory
