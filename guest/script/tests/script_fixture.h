#pragma once

// The loading world of the script-core tests: a binned heap, archive images
// opened as stream handles, and a registered leaf class (id 950) whose
// elements chain by their link word, load one word from a version-1 chunk,
// clone, evaluate and delete themselves while noting what they do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/testing/heap_world.h"
#include "guest/script/model/model.h"

namespace corvale::guest::script::testing {

using core::testing::Writer;

inline constexpr u32 kLeafVtable = 0x82007800;
inline constexpr u32 kLeafClassId = 950;
inline constexpr u32 kLeafSize = 32;
inline constexpr u32 kLeafValue = 12;
inline constexpr u32 kPoisonedLink = 0xDEAD0000;

// Test routines of the leaf class.
inline constexpr u32 kLeafGetType = 0x823FD000;
inline constexpr u32 kLeafClone = 0x823FD004;     // (leaf, heap, owner) -> copy
inline constexpr u32 kLeafSized = 0x823FD008;     // (leaf, handle)
inline constexpr u32 kLeafLoad = 0x823FD00C;      // (leaf, handle, heap) -> 1 for a version-1 chunk
inline constexpr u32 kLeafAfterLoad = 0x823FD010;  // (leaf, a, b)
inline constexpr u32 kLeafDelete = 0x823FD014;    // (leaf, flags)
inline constexpr u32 kLeafEvaluate = 0x823FD018;  // (leaf) -> f32 0
inline constexpr u32 kLeafCreate = 0x823FD01C;    // (heap, owner) -> leaf

// What the leaves did, in order.
struct LeafLog {
  std::vector<std::string> events;
  u32 type = 0;
};
extern LeafLog* leaf_log;

class ScriptLoadTest : public core::testing::HeapTest {
 protected:
  void SetUp() override;
  void TearDown() override { leaf_log = nullptr; }

  u32 NewLeaf(u32 value, u32 in_heap = 0, u32 owner = 0x4444);
  // Leaves chained by their link words; the first, or 0.
  u32 Chain(const std::vector<u32>& values, u32 in_heap = 0);
  // The values along a chain (link words, flag bits masked).
  std::vector<u32> Values(u32 first);
  u32 Open(const Writer& w, const std::string& name = "") { return files.OpenArchive(w.bytes, name); }
  // A reader record over a stream handle (for the reads and loads that take one).
  u32 ReaderOver(u32 handle);
  u32 NextWord(u32 handle);
  u8 NextByte(u32 handle);
  // A versioned chunk with one leaf word.
  static void LeafChunk(Writer& w, u32 value, u32 version = 1);

  core::testing::ArchiveFiles files{env, "script-loads"};
  LeafLog log;
  u32 heap = 0;
};

}  // namespace corvale::guest::script::testing
