// Fuzzes the DXBC container reader: the input is a container (its checksum
// made right first, so that the chunks are read) read through the
// disassembler and every chunk reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_container.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"
#include "gpu/d3d12/dxbc/dxbc_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qel::gpu;
  std::vector<uint8_t> bytes(data, data + size);
  uint32_t checksum[4];
  if (bytes.size() >= 20 && bytes.size() <= 0xFFFFFFFFu &&
      DxbcChecksum(bytes.data(), uint32_t(bytes.size()), checksum)) {
    std::memcpy(bytes.data() + 4, checksum, 16);
  }
  (void)DisassembleDXBC(bytes);
  if (auto container = ReadDXBCContainer(bytes, false)) {
    for (const DXBCChunk& chunk : container->chunks) {
      (void)ReadDXBCSignature(chunk.data, false);
      (void)ReadDXBCSignature(chunk.data, true);
      (void)ReadDXBCResourceDefinitions(chunk.data);
      if (auto program = ReadDXBCProgram(chunk.data)) (void)DisassembleDXBCProgram(*program);
    }
  }
  return 0;
}
