// Fuzzes the DXBC assembler: the input is assembly text; what assembles is
// disassembled and assembled again, which must give the same container.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qel::gpu;
  auto container = AssembleDXBC(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!container) return 0;
  auto text = DisassembleDXBC(*container);
  if (!text) return 0;
  auto again = AssembleDXBC(*text);
  if (!again || *again != *container) std::abort();
  return 0;
}
