// Fuzzes the DXBC container reader: the input is a container (its checksum
// made right first, so that the chunks are read) read through the
// disassembler and every chunk reader. What the disassembler prints must
// assemble to the same bytes, and every signature and resource definition
// chunk the reader takes must be written back in a form it reads back the
// same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/dxbc_container.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"
#include "gpu/d3d12/dxbc/dxbc_reader.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace {

using namespace qel::gpu;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

std::span<const uint8_t> Bytes(const std::vector<uint32_t>& words) {
  return {reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4};
}

void CheckChunkModels(const DXBCChunk& chunk) {
  using namespace dxbc;
  if (chunk.fourcc == DXBC_FOURCC_RDEF) {
    auto definitions = ReadDXBCResourceDefinitions(chunk.data);
    if (!definitions) return;
    std::vector<uint32_t> words;
    WriteResourceDefinitions(words, *definitions);
    auto again = ReadDXBCResourceDefinitions(Bytes(words));
    if (!again) Fail("resource definitions written back are refused:", again.error().message);
    if (*again != *definitions) Fail("resource definitions written back read differently", "");
  } else if (chunk.fourcc == DXBC_FOURCC_ISGN || chunk.fourcc == DXBC_FOURCC_OSGN ||
             chunk.fourcc == DXBC_FOURCC_PCSG || chunk.fourcc == DXBC_FOURCC_OSG5) {
    bool with_stream = chunk.fourcc == DXBC_FOURCC_OSG5;
    auto elements = ReadDXBCSignature(chunk.data, with_stream);
    if (!elements) return;
    std::vector<uint32_t> words;
    WriteSignature(words, *elements, with_stream);
    auto again = ReadDXBCSignature(Bytes(words), with_stream);
    if (!again) Fail("a signature written back is refused:", again.error().message);
    if (*again != *elements) Fail("a signature written back reads differently", "");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  uint32_t checksum[4];
  if (bytes.size() >= 20 && bytes.size() <= 0xFFFFFFFFu &&
      DxbcChecksum(bytes.data(), uint32_t(bytes.size()), checksum)) {
    std::memcpy(bytes.data() + 4, checksum, 16);
  }
  if (auto text = DisassembleDXBC(bytes)) {
    auto again = AssembleDXBC(*text);
    if (!again) Fail("the disassembly does not assemble:", again.error().message + "\n" + *text);
    if (*again != bytes) Fail("the disassembly assembles to other bytes:", *text);
  }
  if (auto container = ReadDXBCContainer(bytes, false)) {
    for (const DXBCChunk& chunk : container->chunks) {
      CheckChunkModels(chunk);
      (void)ReadDXBCSignature(chunk.data, false);
      (void)ReadDXBCSignature(chunk.data, true);
      (void)ReadDXBCResourceDefinitions(chunk.data);
      if (auto program = ReadDXBCProgram(chunk.data)) (void)DisassembleDXBCProgram(*program);
    }
  }
  return 0;
}
