#pragma once

// Assembles DXBC assembly text (the disassembler's form) into a container
// through the same code writer the translator uses. Each chunk directive or
// the program's version line starts a chunk, in the order of the text:
//
//   .rdef version=0xFFFE0501 flags=0x00002500 creator="QelGlue"
//   .rdef_type "float" class=0 type=3 rows=1 columns=1 elements=0
//   .rdef_variable "x" offset=0 size=4 flags=2 type=0
//   .rdef_cbuffer "cb" variables=0:1 size=16 flags=0 type=0
//   .rdef_binding "cb" input=0 return=0 dimension=0 samples=0 bind=0 count=1 flags=1 space=0 id=0
//   .isgn | .osgn | .osg5 | .pcsg, then
//   .element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0xF [stream=0]
//   cs_5_1                     (the program: one instruction per line)
//   dcl_thread_group 8, 8, 1
//   .sfi0 0x0000000000000000
//   .stat                      (the statistics of the program's dwords as read)
//   .chunk "XXXX" 0011AABB     (any chunk as its bytes)
//
// "//" starts a comment to the end of the line. The text is outside input:
// every mistake comes back as an error naming the line.

#include <cstdint>
#include <string_view>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_assembly.h"
#include "runtime/base/error.h"

namespace qel::gpu {

// One instruction line (without the line feed).
Expected<DXBCAsmInstruction> ParseDXBCInstruction(std::string_view line);

// The container bytes, its checksum set.
Expected<std::vector<uint8_t>> AssembleDXBC(std::string_view text);

}  // namespace qel::gpu
