// Damaged containers and damaged assembly text under the address sanitizer:
// every truncation and many random changes are read, disassembled and
// assembled without reading past their data or crashing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/dxbc_container.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"
#include "gpu/d3d12/dxbc/dxbc_reader.h"
#include "gpu/d3d12/dxbc/tests/dxbc_corpus.h"

namespace qel::gpu {
namespace {

// Reads everything a container holds, as the disassembler and a user of
// the chunk readers would.
void ReadAll(std::span<const uint8_t> bytes) {
  (void)DisassembleDXBC(bytes);
  auto container = ReadDXBCContainer(bytes, false);
  if (!container) return;
  for (const DXBCChunk& chunk : container->chunks) {
    (void)ReadDXBCSignature(chunk.data, false);
    (void)ReadDXBCSignature(chunk.data, true);
    (void)ReadDXBCResourceDefinitions(chunk.data);
    if (auto program = ReadDXBCProgram(chunk.data)) (void)DisassembleDXBCProgram(*program);
  }
}

// The bytes in a vector of their own size, so that a read past the end is
// caught.
void ReadCopy(const std::vector<uint8_t>& bytes, size_t size) {
  std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + size);
  ReadAll(copy);
}

void FixChecksum(std::vector<uint8_t>& bytes) {
  uint32_t checksum[4];
  if (bytes.size() >= 20 && DxbcChecksum(bytes.data(), uint32_t(bytes.size()), checksum)) {
    std::memcpy(bytes.data() + 4, checksum, 16);
  }
}

TEST(DXBCDamage, TruncatedAndChangedContainers) {
  auto container = AssembleDXBC(testing::kCorpus[0].text);
  ASSERT_TRUE(container.has_value()) << container.error().message;
  for (size_t size = 0; size <= container->size(); ++size) ReadCopy(*container, size);

  // Each chunk's data cut at every length, through every reader.
  auto read = ReadDXBCContainer(*container);
  ASSERT_TRUE(read.has_value());
  for (const DXBCChunk& chunk : read->chunks) {
    std::vector<uint8_t> data(chunk.data.begin(), chunk.data.end());
    for (size_t size = 0; size <= data.size(); ++size) {
      std::vector<uint8_t> cut(data.begin(), data.begin() + size);
      (void)ReadDXBCSignature(cut, false);
      (void)ReadDXBCSignature(cut, true);
      (void)ReadDXBCResourceDefinitions(cut);
      (void)ReadDXBCProgram(cut);
    }
  }

  // Random changes with the checksum made right, so that the chunks are
  // read.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = *container;
    int changes = 1 + int(random() % 4);
    for (int i = 0; i < changes; ++i) {
      size_t at = 20 + random() % (bytes.size() - 20);
      switch (random() % 3) {
        case 0:
          bytes[at] ^= uint8_t(1u << (random() % 8));
          break;
        case 1:
          bytes[at] = uint8_t(random());
          break;
        default:
          // Large values where lengths and offsets are.
          bytes[at] = 0xFF;
          break;
      }
    }
    FixChecksum(bytes);
    ReadAll(bytes);
  }
}

TEST(DXBCDamage, TruncatedAndChangedText) {
  std::string text = testing::kCorpus[0].text;
  for (size_t size = 0; size <= text.size(); size += 3) {
    auto bytes = AssembleDXBC(std::string_view(text.data(), size));
    if (bytes) ReadAll(*bytes);
  }
  std::mt19937 random(6789);
  const char alphabet[] = " \t\n\"\\.,:|-+[]()*=0123456789abcdefxyzwlrvoTSUCBmx_";
  for (int round = 0; round < 3000; ++round) {
    std::string changed = text;
    int changes = 1 + int(random() % 6);
    for (int i = 0; i < changes; ++i) {
      size_t at = random() % changed.size();
      switch (random() % 3) {
        case 0:
          changed[at] = alphabet[random() % (sizeof(alphabet) - 1)];
          break;
        case 1:
          changed = changed.substr(0, at) + changed.substr(std::min(changed.size(), at + 1 + random() % 8));
          break;
        default:
          changed = changed.substr(0, at) + alphabet[random() % (sizeof(alphabet) - 1)] + changed.substr(at);
          break;
      }
      if (changed.empty()) changed = "x";
    }
    auto bytes = AssembleDXBC(changed);
    if (bytes) ReadAll(*bytes);
  }
}

}  // namespace
}  // namespace qel::gpu
