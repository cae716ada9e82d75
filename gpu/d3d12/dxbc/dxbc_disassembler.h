#pragma once

// DXBC assembly text of containers and programs. A container prints as its
// chunks in order: directives for the resource definitions (".rdef" with
// ".rdef_type", ".rdef_variable", ".rdef_cbuffer" and ".rdef_binding"
// lines), the signatures (".isgn", ".osgn", ".osg5", ".pcsg" with ".element"
// lines), ".sfi0" and ".stat", the program as its version line ("vs_5_1")
// and one line per instruction, and any chunk it cannot print otherwise as
// ".chunk" with its bytes. The assembler reads the same text back into the
// same bytes.

#include <cstdint>
#include <span>
#include <string>

#include "gpu/d3d12/dxbc/dxbc_reader.h"
#include "runtime/base/error.h"

namespace qel::gpu {

// One instruction or declaration as one line (no line feed).
std::string FormatDXBCInstruction(const DXBCAsmInstruction& instruction);

// The version line and every instruction, one per line.
std::string DisassembleDXBCProgram(const DXBCProgram& program);

// A whole container. Fails on a damaged container (the reader's errors).
Expected<std::string> DisassembleDXBC(std::span<const uint8_t> container);

// Text forms of numbers shared with the assembler: an immediate value read as
// a float ("1.5", or the bits in hexadecimal where a float would not give
// them back) or as an integer; a quoted string with C escapes.
std::string FormatDXBCFloatValue(uint32_t bits);
std::string FormatDXBCIntegerValue(uint32_t value);
std::string QuoteDXBCString(std::string_view text);

}  // namespace qel::gpu
