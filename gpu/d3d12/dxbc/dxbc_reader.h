#pragma once

// Reads DXBC containers: the header and chunk table (with the checksum), the
// signature and resource definition chunks into their models, and the
// program into instructions of the code writer's terms. Containers are
// outside input: every length and offset is checked against the data, and
// damaged data comes back as an error naming what was wrong.

#include <cstdint>
#include <span>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_assembly.h"
#include "gpu/d3d12/dxbc/dxbc_container.h"
#include "runtime/base/error.h"

namespace qel::gpu {

struct DXBCChunk {
  uint32_t fourcc = 0;
  std::span<const uint8_t> data;
};

struct DXBCContainer {
  std::vector<DXBCChunk> chunks;
  const DXBCChunk* Find(uint32_t fourcc) const;
};

// The chunks of a container; the spans point into `bytes`. A checksum that
// does not match is an error unless `verify_checksum` is false.
Expected<DXBCContainer> ReadDXBCContainer(std::span<const uint8_t> bytes, bool verify_checksum = true);

// The elements of an ISGN, OSGN or PCSG chunk (`with_stream` for OSG5).
Expected<std::vector<DXBCSignatureElement>> ReadDXBCSignature(std::span<const uint8_t> data, bool with_stream);

// An RDEF chunk. The type list is the run of type records that ends where
// the variable names begin.
Expected<DXBCResourceDefinitions> ReadDXBCResourceDefinitions(std::span<const uint8_t> data);

struct DXBCProgram {
  uint32_t version_token = 0;
  std::vector<DXBCAsmInstruction> instructions;
  DXBCStatistics statistics{};
};

// A SHEX chunk. An instruction that the writer would not encode to the same
// tokens (an unknown opcode, an operand form the writer has no words for, an
// operand that runs past its instruction) stays a raw instruction with its
// dwords. A program or instruction length past the chunk and a zero
// instruction length are errors. `statistics` is what the writer counts
// while it writes the program again.
Expected<DXBCProgram> ReadDXBCProgram(std::span<const uint8_t> data);

}  // namespace qel::gpu
