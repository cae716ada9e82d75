/*
 * Turns the bytes of a compiled shader container into structures: its chunks, signature elements,
 * resource definitions and program instructions. ReadDXBCContainer checks the header and splits
 * the data, then a chunk's bytes go to one of the other readers; the readers share no state, and
 * failures come back as errors that say where the data is wrong. Offsets and counts read from the
 * data are checked against its size before they are followed. In the program, tokens become a
 * RawOperand, then a source or destination, then a DXBCAsmInstruction. An instruction that cannot
 * be expressed exactly is kept as raw dwords, so unknown forms do not fail the read.
 */
#include "gpu/d3d12/dxbc/dxbc_reader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;
using Kind = DXBCAsmInstruction::Kind;

namespace {

// Copies through memcpy because the bytes carry no alignment promise. It does no bounds check: the
// caller must already know that offset + 4 lies within the data.
uint32_t Load32(std::span<const uint8_t> data, size_t offset) {
  uint32_t value;
  std::memcpy(&value, data.data() + offset, 4);
  return value;
}

// Used for error messages only. The lowest byte comes first, so 0x43425844 gives "DXBC" (0x44,
// 0x58, 0x42, 0x43); a byte outside printable ASCII becomes '?', which keeps damaged data from
// putting control characters into a message.
std::string FourCCText(uint32_t fourcc) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = char(fourcc >> (8 * i));
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

// A NUL-terminated string at `offset` of the chunk.
Expected<std::string> ReadString(std::span<const uint8_t> data, uint32_t offset, const char* chunk) {
  // An offset equal to the size is refused too, so the search below has at least one byte to look
  // at. An offset that points straight at a NUL is valid and gives an empty string.
  if (offset >= data.size()) {
    return MakeError(kErrorInvalidArgument, fmt::format("{} chunk: a name offset ({}) is past the chunk's {} bytes",
                                                        chunk, offset, data.size()));
  }
  const uint8_t* begin = data.data() + offset;
  // The search is limited to the rest of the chunk, so a name without an end is reported instead
  // of being read on into whatever follows.
  const void* end = std::memchr(begin, 0, data.size() - offset);
  if (!end) {
    return MakeError(kErrorInvalidArgument,
                     fmt::format("{} chunk: the name at offset {} has no end within the chunk", chunk, offset));
  }
  return std::string(reinterpret_cast<const char*>(begin), static_cast<const uint8_t*>(end) - begin);
}

// Tells whether `count` records from `offset` lie within `size`. The offset is compared first so
// that size - offset cannot wrap, and the 64-bit parameters keep the product of a 32-bit count and
// a small record size from overflowing. With offset 32, 3 records of 4 bytes and size 44, 12 <= 12
// passes; a fourth record gives 16 and fails. Zero records at the very end fit.
bool RangeFits(uint64_t offset, uint64_t count, uint64_t record_size, uint64_t size) {
  return offset <= size && count * record_size <= size - offset;
}

}  // namespace

// Returns the first chunk with this code, or null when there is none; later chunks with the same
// code are reached only by walking `chunks`. The pointer refers to an element of `chunks` and
// lasts only as long as that element stays in place.
const DXBCChunk* DXBCContainer::Find(uint32_t fourcc) const {
  for (const DXBCChunk& chunk : chunks) {
    if (chunk.fourcc == fourcc) return &chunk;
  }
  return nullptr;
}

// The header holds the magic at 0, a 16-byte checksum at 4, the total size at 24 and the chunk
// count at 28, followed at 32 by one offset per chunk. Chunks are returned in the order of that
// table, whatever their order in the data.
Expected<DXBCContainer> ReadDXBCContainer(std::span<const uint8_t> bytes, bool verify_checksum) {
  if (bytes.size() < 32) {
    return MakeError(kErrorInvalidArgument,
                     fmt::format("DXBC container: {} bytes is shorter than the 32-byte header", bytes.size()));
  }
  if (Load32(bytes, 0) != DXBC_FOURCC_CONTAINER) {
    return MakeError(kErrorInvalidArgument, "DXBC container: the data does not start with \"DXBC\"");
  }
  uint32_t size = Load32(bytes, 24);
  // The sizes must be equal, so trailing bytes are refused as well as truncation. From here on
  // `size` can stand for the real length of the data in the checks below.
  if (size != bytes.size()) {
    return MakeError(kErrorInvalidArgument, fmt::format("DXBC container: the header gives {} bytes, the data holds {}",
                                                        size, bytes.size()));
  }
  uint32_t chunk_count = Load32(bytes, 28);
  if (!RangeFits(32, chunk_count, 4, size)) {
    return MakeError(kErrorInvalidArgument,
                     fmt::format("DXBC container: the table of {} chunks runs past the container", chunk_count));
  }
  // This has to follow the size check, because the checksum runs over `size` bytes. With
  // verify_checksum false, a container whose checksum was not brought up to date can still be
  // read; the structural checks apply either way.
  if (verify_checksum) {
    uint32_t checksum[4];
    DxbcChecksum(bytes.data(), size, checksum);
    if (std::memcmp(checksum, bytes.data() + 4, 16) != 0) {
      return MakeError(kErrorInvalidArgument, "DXBC container: the checksum does not match the contents");
    }
  }
  DXBCContainer container;
  // The table check above bounds the count by the container's size, so a damaged count cannot ask
  // for an enormous reservation.
  container.chunks.reserve(chunk_count);
  for (uint32_t i = 0; i < chunk_count; ++i) {
    uint32_t offset = Load32(bytes, 32 + 4 * i);
    // The chunk's own 8-byte header, code and size, must fit before its size field is read.
    if (!RangeFits(offset, 1, 8, size)) {
      return MakeError(kErrorInvalidArgument,
                       fmt::format("DXBC container: chunk {} starts at {}, past the container", i, offset));
    }
    // Chunks are made of dwords: their tokens and fields are read as such.
    if (offset % 4) {
      return MakeError(kErrorInvalidArgument,
                       fmt::format("DXBC container: chunk {} starts at {}, not at a whole dword", i, offset));
    }
    uint32_t chunk_size = Load32(bytes, offset + 4);
    // The chunk's size does not include its 8-byte header. An empty chunk that ends the container
    // passes: at offset 40 in 48 bytes, 0 <= 48 - 48.
    if (!RangeFits(uint64_t(offset) + 8, chunk_size, 1, size)) {
      return MakeError(kErrorInvalidArgument, fmt::format("DXBC container: chunk {} ({}) of {} bytes runs past the "
                                                          "container",
                                                          i, FourCCText(Load32(bytes, offset)), chunk_size));
    }
    if (chunk_size % 4) {
      return MakeError(kErrorInvalidArgument,
                       fmt::format("DXBC container: chunk {} ({}) of {} bytes is not a whole number of dwords", i,
                                   FourCCText(Load32(bytes, offset)), chunk_size));
    }
    container.chunks.push_back({Load32(bytes, offset), bytes.subspan(offset + 8, chunk_size)});
  }
  return container;
}

// Reads the element table that the chunk's second dword points to; the names lie elsewhere in the
// chunk and are found by offset. The caller picks the record form by with_stream, since nothing in
// the data is examined to tell the two apart. One bad name fails the whole signature.
Expected<std::vector<DXBCSignatureElement>> ReadDXBCSignature(std::span<const uint8_t> data, bool with_stream) {
  const char* chunk = with_stream ? "OSG5" : "signature";
  if (data.size() < 8) {
    return MakeError(kErrorInvalidArgument, fmt::format("{} chunk: {} bytes is shorter than its header", chunk,
                                                        data.size()));
  }
  uint32_t count = Load32(data, 0);
  uint32_t offset = Load32(data, 4);
  // The longer record is the shorter one with a stream number put in front, hence the 4 extra
  // bytes.
  uint32_t record = with_stream ? 28 : 24;
  if (!RangeFits(offset, count, record, data.size())) {
    return MakeError(kErrorInvalidArgument,
                     fmt::format("{} chunk: {} elements at {} run past the chunk", chunk, count, offset));
  }
  // Sized only after the range check, so the count is already limited by the chunk's length.
  std::vector<DXBCSignatureElement> elements(count);
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = size_t(offset) + size_t(record) * i;
    DXBCSignatureElement& element = elements[i];
    if (with_stream) {
      element.stream = Load32(data, at);
      // Stepping over the stream number lets both forms use the same field offsets below. Without
      // a stream field, element.stream keeps its default.
      at += 4;
    }
    auto name = ReadString(data, Load32(data, at), chunk);
    if (!name) return std::unexpected(name.error());
    element.name = std::move(*name);
    element.semantic_index = Load32(data, at + 4);
    element.system_value = Load32(data, at + 8);
    element.component_type = Load32(data, at + 12);
    element.register_index = Load32(data, at + 16);
    // The two masks are single bytes next to each other, not dwords; the remaining two bytes of
    // the record are not read.
    element.mask = data[at + 20];
    element.rw_mask = data[at + 21];
  }
  return elements;
}

// Variables and types are stored by byte offset in the chunk and are returned as flat lists joined
// by indexes. That takes several passes: gather the variables of the buffers, find the extent of
// the type list, number the types, then number the variables. The first dwords hold count and
// offset of the buffers, then of the bindings.
Expected<DXBCResourceDefinitions> ReadDXBCResourceDefinitions(std::span<const uint8_t> data) {
  auto error = [](std::string message) { return MakeError(kErrorInvalidArgument, "RDEF chunk: " + message); };
  if (data.size() < RDEF_HEADER_SIZE) return error(fmt::format("{} bytes is shorter than its header", data.size()));
  // The magic sits at the end of the fields read here. It is checked before anything else is
  // interpreted, because the record sizes used below belong to that form.
  if (Load32(data, 28) != RDEF_RD11_MAGIC) return error("not the shader model 5 form (no \"RD11\")");
  DXBCResourceDefinitions out;
  uint32_t buffer_count = Load32(data, 0), buffer_offset = Load32(data, 4);
  uint32_t binding_count = Load32(data, 8), binding_offset = Load32(data, 12);
  out.version = Load32(data, 16);
  out.compile_flags = Load32(data, 20);
  auto creator = ReadString(data, Load32(data, 24), "RDEF");
  if (!creator) return std::unexpected(creator.error());
  out.creator = std::move(*creator);
  if (!RangeFits(buffer_offset, buffer_count, RDEF_CONSTANT_BUFFER_SIZE, data.size())) {
    return error(fmt::format("{} constant buffers at {} run past the chunk", buffer_count, buffer_offset));
  }
  if (!RangeFits(binding_offset, binding_count, RDEF_BINDING_SIZE, data.size())) {
    return error(fmt::format("{} bindings at {} run past the chunk", binding_count, binding_offset));
  }

  // Variables: every buffer's run, in the order of their records.
  std::map<uint32_t, DXBCRdefVariable> variables;
  std::map<uint32_t, uint32_t> type_offsets;  // offset -> index, filled below
  // Type offsets can be turned into indexes only once the start of the type list is known, so they
  // are remembered here beside the variable's record offset.
  std::vector<std::pair<uint32_t, uint32_t>> variable_types;  // record offset, type offset
  // Starts at the largest value so that the first name replaces it. It ends up as the offset of
  // the earliest variable name, which marks the end of the type records.
  uint32_t lowest_variable_name = 0xFFFFFFFFu;
  out.constant_buffers.resize(buffer_count);
  std::vector<uint32_t> buffer_variable_offsets(buffer_count);
  for (uint32_t i = 0; i < buffer_count; ++i) {
    size_t at = size_t(buffer_offset) + RDEF_CONSTANT_BUFFER_SIZE * i;
    DXBCRdefConstantBuffer& buffer = out.constant_buffers[i];
    auto name = ReadString(data, Load32(data, at), "RDEF");
    if (!name) return std::unexpected(name.error());
    buffer.name = std::move(*name);
    buffer.variable_count = Load32(data, at + 4);
    // Kept aside because first_variable is an index into the combined list, and that list does not
    // exist until every buffer has been read.
    buffer_variable_offsets[i] = Load32(data, at + 8);
    buffer.size = Load32(data, at + 12);
    buffer.flags = Load32(data, at + 16);
    buffer.type = Load32(data, at + 20);
    if (!RangeFits(buffer_variable_offsets[i], buffer.variable_count, RDEF_VARIABLE_SIZE, data.size())) {
      return error(fmt::format("the {} variables of \"{}\" run past the chunk", buffer.variable_count, buffer.name));
    }
    for (uint32_t v = 0; v < buffer.variable_count; ++v) {
      uint32_t record = buffer_variable_offsets[i] + RDEF_VARIABLE_SIZE * v;
      // Keyed by record offset, so buffers that point at the same records share one variable
      // instead of listing it twice.
      if (variables.contains(record)) continue;
      DXBCRdefVariable variable;
      uint32_t name_offset = Load32(data, record);
      auto variable_name = ReadString(data, name_offset, "RDEF");
      if (!variable_name) return std::unexpected(variable_name.error());
      lowest_variable_name = std::min(lowest_variable_name, name_offset);
      variable.name = std::move(*variable_name);
      variable.offset = Load32(data, record + 4);
      variable.size = Load32(data, record + 8);
      variable.flags = Load32(data, record + 12);
      variable_types.emplace_back(record, Load32(data, record + 16));
      variables.emplace(record, std::move(variable));
    }
  }

  // Types: the run of type records that ends where the variable names begin.
  if (!variable_types.empty()) {
    // No count of types is read from the chunk, so the list is bounded by layout: it ends at the
    // lowest variable name and is walked backwards from there.
    uint32_t types_end = lowest_variable_name;
    for (auto [record, type_offset] : variable_types) {
      // A referenced type must start a whole number of records before the end. The first
      // comparison also keeps the unsigned subtraction from wrapping.
      if (type_offset >= types_end || (types_end - type_offset) % RDEF_TYPE_SIZE != 0) {
        return error(fmt::format("a variable's type at {} is not a record of the type list", type_offset));
      }
    }
    // Decides whether the bytes at `at` can be a type record: inside the chunk and past the
    // header, no members, four zero dwords at 16 to 31, and a readable name stored before the
    // record itself. Types with members do not pass, so a variable that uses one ends in the error
    // below.
    auto looks_like_type = [&](uint32_t at) {
      if (at < RDEF_HEADER_SIZE || uint64_t(at) + RDEF_TYPE_SIZE > data.size()) return false;
      if (Load32(data, at + 8) >> 16 || Load32(data, at + 12)) return false;  // members
      for (uint32_t k = 16; k < 32; k += 4) {
        if (Load32(data, at + k)) return false;
      }
      uint32_t name = Load32(data, at + 32);
      return name < at && ReadString(data, name, "RDEF").has_value();
    };
    uint32_t types_start = types_end;
    // Goes back one record at a time until something does not look like a type. This also picks up
    // types that no variable refers to. The size comparison comes first so that the subtraction
    // cannot wrap below zero.
    while (types_start >= RDEF_TYPE_SIZE && looks_like_type(types_start - RDEF_TYPE_SIZE)) {
      types_start -= RDEF_TYPE_SIZE;
    }
    for (auto [record, type_offset] : variable_types) {
      // The first check proved only the alignment to the end of the list. This one proves that the
      // backward walk reached the record, which makes the index computed below valid.
      if (type_offset < types_start) {
        return error(fmt::format("a variable's type at {} is not a record of the type list", type_offset));
      }
    }
    for (uint32_t at = types_start; at < types_end; at += RDEF_TYPE_SIZE) {
      DXBCRdefType type;
      // Pairs of 16-bit fields share a dword, the low half first: a first dword of 0x00030001
      // gives class 1 and type 3.
      type.variable_class = uint16_t(Load32(data, at));
      type.variable_type = uint16_t(Load32(data, at) >> 16);
      type.rows = uint16_t(Load32(data, at + 4));
      type.columns = uint16_t(Load32(data, at + 4) >> 16);
      type.elements = uint16_t(Load32(data, at + 8));
      // Dereferenced without a check because looks_like_type has already read this same name
      // successfully for every record in the range.
      type.name = *ReadString(data, Load32(data, at + 32), "RDEF");
      out.types.push_back(std::move(type));
    }
    for (auto [record, type_offset] : variable_types) {
      // Byte offset to list index: a type at types_start + 2 * RDEF_TYPE_SIZE becomes 2. This must
      // happen before the variables are moved into the output list below.
      variables[record].type = (type_offset - types_start) / RDEF_TYPE_SIZE;
    }
  }
  // The map iterates by ascending record offset, so the output list follows the order of the
  // records in the chunk, not the order in which the buffers named them.
  std::map<uint32_t, uint32_t> variable_index;
  for (auto& [record, variable] : variables) {
    variable_index[record] = uint32_t(out.variables.size());
    out.variables.push_back(std::move(variable));
  }
  for (uint32_t i = 0; i < buffer_count; ++i) {
    // A buffer without variables is skipped because its offset need not match any record; looking
    // it up would insert a meaningless entry. Its first_variable keeps the default.
    if (out.constant_buffers[i].variable_count) {
      out.constant_buffers[i].first_variable = variable_index[buffer_variable_offsets[i]];
    }
  }

  out.bindings.resize(binding_count);
  for (uint32_t i = 0; i < binding_count; ++i) {
    size_t at = size_t(binding_offset) + RDEF_BINDING_SIZE * i;
    DXBCRdefBinding& binding = out.bindings[i];
    auto name = ReadString(data, Load32(data, at), "RDEF");
    if (!name) return std::unexpected(name.error());
    binding.name = std::move(*name);
    binding.input_type = Load32(data, at + 4);
    binding.return_type = Load32(data, at + 8);
    binding.dimension = Load32(data, at + 12);
    binding.sample_count = Load32(data, at + 16);
    binding.bind_point = Load32(data, at + 20);
    binding.bind_count = Load32(data, at + 24);
    binding.flags = Load32(data, at + 28);
    binding.space = Load32(data, at + 32);
    binding.range_id = Load32(data, at + 36);
  }
  return out;
}

// Program.

namespace {

// An operand as its tokens say, before it is put in the writer's terms.
struct RawOperand {
  uint32_t type = 0;
  uint32_t components = 0;
  uint32_t mode = 0;
  uint32_t selection = 0;  // mask, swizzle or component, by mode
  uint32_t index_dimension = 0;
  DXBCOperandIndex index[3];
  uint32_t modifier = 0;
  uint32_t immediate[4] = {};
  // False when something of the operand has no form in the writer.
  bool writable = true;
};

// Walks the dwords of one instruction, and its position moves only forward. Operands must be read
// in the order they are stored, since the length of each is known only after decoding it. After a
// failed read the position may lie in the middle of an operand, so the caller gives up on the
// instruction.
class OperandReader {
 public:
  OperandReader(std::span<const uint32_t> tokens, size_t position) : tokens_(tokens), position_(position) {}
  size_t position() const { return position_; }
  bool at_end() const { return position_ >= tokens_.size(); }

  bool Next(uint32_t& value) {
    if (position_ >= tokens_.size()) return false;
    value = tokens_[position_++];
    return true;
  }

  // False when the operand runs past the instruction.
  bool Read(RawOperand& out, int depth = 0) {
    uint32_t token;
    if (!Next(token)) return false;
    out.type = (token & D3D10_SB_OPERAND_TYPE_MASK) >> D3D10_SB_OPERAND_TYPE_SHIFT;
    out.components = token & D3D10_SB_OPERAND_NUM_COMPONENTS_MASK;
    out.mode = (token & D3D10_SB_OPERAND_4_COMPONENT_SELECTION_MODE_MASK) >>
               D3D10_SB_OPERAND_4_COMPONENT_SELECTION_MODE_SHIFT;
    // The same token bits mean a mask, a swizzle or a single component depending on the mode. For
    // operands without four components the value has no meaning, and ToSource and ToDest ignore
    // it.
    switch (out.mode) {
      case D3D10_SB_OPERAND_4_COMPONENT_MASK_MODE:
        out.selection = (token & D3D10_SB_OPERAND_4_COMPONENT_MASK_MASK) >> D3D10_SB_OPERAND_4_COMPONENT_MASK_SHIFT;
        break;
      case D3D10_SB_OPERAND_4_COMPONENT_SWIZZLE_MODE:
        out.selection =
            (token & D3D10_SB_OPERAND_4_COMPONENT_SWIZZLE_MASK) >> D3D10_SB_OPERAND_4_COMPONENT_SWIZZLE_SHIFT;
        break;
      default:
        out.selection =
            (token & D3D10_SB_OPERAND_4_COMPONENT_SELECT_1_MASK) >> D3D10_SB_OPERAND_4_COMPONENT_SELECT_1_SHIFT;
        break;
    }
    if (out.components == D3D10_SB_OPERAND_N_COMPONENT) out.writable = false;
    out.index_dimension = (token & D3D10_SB_OPERAND_INDEX_DIMENSION_MASK) >> D3D10_SB_OPERAND_INDEX_DIMENSION_SHIFT;
    // Extended operand tokens, chained.
    bool extended = token & D3D10_SB_OPERAND_EXTENDED_MASK;
    bool first_extension = true;
    while (extended) {
      uint32_t extension;
      if (!Next(extension)) return false;
      // Only a single extension that carries a modifier and no other bits can be expressed.
      // Anything else is still consumed, so the chain is followed to its end, but the operand is
      // marked.
      if (!first_extension || (extension & D3D10_SB_EXTENDED_OPERAND_TYPE_MASK) != D3D10_SB_EXTENDED_OPERAND_MODIFIER ||
          (extension & ~(D3D10_SB_EXTENDED_OPERAND_TYPE_MASK | D3D10_SB_OPERAND_MODIFIER_MASK |
                         D3D10_SB_OPERAND_EXTENDED_MASK))) {
        out.writable = false;
      }
      out.modifier = (extension & D3D10_SB_OPERAND_MODIFIER_MASK) >> D3D10_SB_OPERAND_MODIFIER_SHIFT;
      // An extension without a modifier counts as unwritable too: RawOperand would look the same
      // as one with no extension, and the extra dword would be lost.
      if (out.modifier == D3D10_SB_OPERAND_MODIFIER_NONE || out.modifier > D3D10_SB_OPERAND_MODIFIER_ABSNEG) {
        out.writable = false;
      }
      extended = extension & D3D10_SB_OPERAND_EXTENDED_MASK;
      first_extension = false;
    }
    if (out.type == D3D10_SB_OPERAND_TYPE_IMMEDIATE32 || out.type == D3D10_SB_OPERAND_TYPE_IMMEDIATE64) {
      // One value, or four for a four-component operand. A 64-bit value takes two dwords, so four
      // components mean 8 dwords, of which only the first four are stored; the rest are read just
      // to step past them.
      uint32_t count = out.components == D3D10_SB_OPERAND_4_COMPONENT ? 4 : 1;
      if (out.type == D3D10_SB_OPERAND_TYPE_IMMEDIATE64) {
        count *= 2;
        out.writable = false;
      }
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t value;
        if (!Next(value)) return false;
        if (i < 4) out.immediate[i] = value;
      }
      // A scalar immediate fills all four slots, so 7 becomes {7, 7, 7, 7} and any component
      // selected later gives the same value.
      if (count == 1) std::fill(std::begin(out.immediate), std::end(out.immediate), out.immediate[0]);
      if (out.index_dimension) out.writable = false;
      return true;
    }
    for (uint32_t i = 0; i < out.index_dimension; ++i) {
      // Each index has its own 3-bit representation field in the operand token, so one operand can
      // mix a fixed index with a relative one.
      uint32_t representation = (token >> D3D10_SB_OPERAND_INDEX_REPRESENTATION_SHIFT(i)) & 7;
      DXBCOperandIndex& index = out.index[i];
      switch (representation) {
        case D3D10_SB_OPERAND_INDEX_IMMEDIATE32:
          if (!Next(index.offset)) return false;
          break;
        case D3D10_SB_OPERAND_INDEX_IMMEDIATE64:
        case D3D10_SB_OPERAND_INDEX_IMMEDIATE64_PLUS_RELATIVE: {
          // 64-bit indices are stepped over and their value is dropped, which is harmless because
          // the operand is marked unwritable.
          uint32_t ignored;
          if (!Next(ignored) || !Next(ignored)) return false;
          out.writable = false;
          if (representation == D3D10_SB_OPERAND_INDEX_IMMEDIATE64) break;
          RawOperand relative;
          if (depth > 0 || !Read(relative, depth + 1)) return false;
          break;
        }
        case D3D10_SB_OPERAND_INDEX_RELATIVE:
        case D3D10_SB_OPERAND_INDEX_IMMEDIATE32_PLUS_RELATIVE: {
          // The fixed part is stored before the register operand, so it has to be read first. A
          // purely relative index has no such dword, and its offset keeps the default.
          if (representation == D3D10_SB_OPERAND_INDEX_IMMEDIATE32_PLUS_RELATIVE && !Next(index.offset)) return false;
          RawOperand relative;
          // A relative index inside a relative index has no form here.
          if (depth > 0 || !Read(relative, depth + 1)) return false;
          // DXBCOperandIndex can hold only one component of a plainly indexed temporary. Any other
          // register kind, a modifier or a swizzle marks the operand as unwritable.
          if (relative.type != D3D10_SB_OPERAND_TYPE_TEMP || relative.index_dimension != 1 ||
              relative.index[0].relative != DXBCOperandIndex::kNone ||
              relative.components != D3D10_SB_OPERAND_4_COMPONENT ||
              relative.mode != D3D10_SB_OPERAND_4_COMPONENT_SELECT_1_MODE || relative.modifier || !relative.writable) {
            out.writable = false;
          }
          // Packs register and component into one number with the component in the low two bits:
          // register 3, component 1 gives 3 << 2 | 1 = 13.
          index.relative = (relative.index[0].offset << 2) | (relative.selection & 3);
          break;
        }
        default:
          // The length of an unknown representation cannot be known, so reading stops here. The
          // position is then unreliable, but the operand is unwritable and the instruction will be
          // dropped.
          out.writable = false;
          return true;
      }
    }
    return true;
  }

 private:
  std::span<const uint32_t> tokens_;
  size_t position_;
};

// Shared by sources and destinations. All three indices are copied, including those beyond the
// dimension, which still hold their defaults. The narrowing to 8 bits relies on the callers having
// refused types above 0xFF.
void ApplyIndices(const RawOperand& raw, uint8_t& type, uint32_t& dimension, DXBCOperandIndex* index) {
  type = uint8_t(raw.type);
  dimension = raw.index_dimension;
  for (uint32_t i = 0; i < 3; ++i) index[i] = raw.index[i];
}

// Converts to the writer's source form, or returns false when that form cannot hold the operand.
// `out` is reset first, so fields not set here keep their defaults.
bool ToSource(const RawOperand& raw, DXBCSrcOperand& out) {
  if (!raw.writable || raw.type > 0xFF) return false;
  out = DXBCSrcOperand();
  ApplyIndices(raw, out.type, out.index_dimension, out.index);
  // The combined modifier sets both flags, which stands for the negated absolute value.
  out.absolute = raw.modifier == D3D10_SB_OPERAND_MODIFIER_ABS || raw.modifier == D3D10_SB_OPERAND_MODIFIER_ABSNEG;
  out.negate = raw.modifier == D3D10_SB_OPERAND_MODIFIER_NEG || raw.modifier == D3D10_SB_OPERAND_MODIFIER_ABSNEG;
  if (raw.type == D3D10_SB_OPERAND_TYPE_IMMEDIATE32) {
    std::copy(std::begin(raw.immediate), std::end(raw.immediate), out.immediate);
    // Immediates leave before the swizzle step: their components are already laid out in the four
    // values.
    return true;
  }
  if (raw.components == D3D10_SB_OPERAND_4_COMPONENT) {
    if (raw.mode == D3D10_SB_OPERAND_4_COMPONENT_SWIZZLE_MODE) {
      out.swizzle = raw.selection;
    } else if (raw.mode == D3D10_SB_OPERAND_4_COMPONENT_SELECT_1_MODE) {
      // Repeats the 2-bit component in all four swizzle positions: component 2 gives 2 * 0x55 =
      // 0xAA, which selects component 2 four times. A source in mask mode is refused below.
      out.swizzle = (raw.selection & 3) * 0x55;
    } else {
      return false;
    }
  }
  return true;
}

// The counterpart of ToSource for operands that are written: modifiers and immediates make no
// sense there and are refused, and four components must come with a mask.
bool ToDest(const RawOperand& raw, DXBCDestOperand& out) {
  if (!raw.writable || raw.modifier || raw.type > 0xFF || raw.type == D3D10_SB_OPERAND_TYPE_IMMEDIATE32) return false;
  out = DXBCDestOperand();
  ApplyIndices(raw, out.type, out.index_dimension, out.index);
  if (raw.components == D3D10_SB_OPERAND_4_COMPONENT) {
    if (raw.mode != D3D10_SB_OPERAND_4_COMPONENT_MASK_MODE) return false;
    out.write_mask = raw.selection;
  } else {
    // Zero marks an operand without four components, which has no mask to carry.
    out.write_mask = 0;
  }
  return true;
}

// Describes how a declaration is laid out after its opcode token, so that Decode can read them all
// with one piece of code. Values packed into the opcode token itself are not described here; the
// switch in Decode extracts those.
struct DeclarationShape {
  uint32_t opcode;
  Kind kind;
  // Operand: 0 none, 1 destination, 2 source.
  uint8_t operand;
  // Dwords after the operand.
  uint8_t extra;
};

// A new declaration needs a row here, and also a case in Decode if it uses bits of the opcode
// token or a different order of values. `extra` must not exceed 3, the size of the array it is
// read into. For example, a constant buffer has a source operand followed by two dwords.
constexpr DeclarationShape kDeclarationShapes[] = {
    {D3D10_SB_OPCODE_DCL_GLOBAL_FLAGS, Kind::kGlobalFlags, 0, 0},
    {D3D10_SB_OPCODE_DCL_CONSTANT_BUFFER, Kind::kConstantBuffer, 2, 2},
    {D3D10_SB_OPCODE_DCL_SAMPLER, Kind::kSampler, 2, 1},
    {D3D11_SB_OPCODE_DCL_RESOURCE_RAW, Kind::kResourceRaw, 2, 1},
    {D3D10_SB_OPCODE_DCL_RESOURCE, Kind::kResource, 2, 2},
    {D3D11_SB_OPCODE_DCL_UNORDERED_ACCESS_VIEW_RAW, Kind::kUAVRaw, 2, 1},
    {D3D11_SB_OPCODE_DCL_UNORDERED_ACCESS_VIEW_TYPED, Kind::kUAVTyped, 2, 2},
    {D3D10_SB_OPCODE_DCL_INPUT, Kind::kInput, 1, 0},
    {D3D10_SB_OPCODE_DCL_INPUT_SGV, Kind::kInputSGV, 1, 1},
    {D3D10_SB_OPCODE_DCL_INPUT_SIV, Kind::kInputSIV, 1, 1},
    {D3D10_SB_OPCODE_DCL_INPUT_PS, Kind::kInputPS, 1, 0},
    {D3D10_SB_OPCODE_DCL_INPUT_PS_SGV, Kind::kInputPSSGV, 1, 1},
    {D3D10_SB_OPCODE_DCL_INPUT_PS_SIV, Kind::kInputPSSIV, 1, 1},
    {D3D10_SB_OPCODE_DCL_OUTPUT, Kind::kOutput, 1, 0},
    {D3D10_SB_OPCODE_DCL_OUTPUT_SIV, Kind::kOutputSIV, 1, 1},
    {D3D10_SB_OPCODE_DCL_TEMPS, Kind::kTemps, 0, 1},
    {D3D10_SB_OPCODE_DCL_INDEXABLE_TEMP, Kind::kIndexableTemp, 0, 3},
    {D3D11_SB_OPCODE_DCL_INPUT_CONTROL_POINT_COUNT, Kind::kInputControlPointCount, 0, 0},
    {D3D11_SB_OPCODE_DCL_TESS_DOMAIN, Kind::kTessellatorDomain, 0, 0},
    {D3D11_SB_OPCODE_DCL_THREAD_GROUP, Kind::kThreadGroup, 0, 3},
    {D3D10_SB_OPCODE_DCL_GS_INPUT_PRIMITIVE, Kind::kGSInputPrimitive, 0, 0},
    {D3D10_SB_OPCODE_DCL_GS_OUTPUT_PRIMITIVE_TOPOLOGY, Kind::kGSOutputTopology, 0, 0},
    {D3D10_SB_OPCODE_DCL_MAX_OUTPUT_VERTEX_COUNT, Kind::kMaxOutputVertexCount, 0, 1},
    {D3D11_SB_OPCODE_DCL_STREAM, Kind::kStream, 1, 0},
    {D3D11_SB_OPCODE_HS_DECLS, Kind::kHSDecls, 0, 0},
    {D3D11_SB_OPCODE_HS_CONTROL_POINT_PHASE, Kind::kHSControlPointPhase, 0, 0},
    {D3D11_SB_OPCODE_HS_FORK_PHASE, Kind::kHSForkPhase, 0, 0},
    {D3D11_SB_OPCODE_HS_JOIN_PHASE, Kind::kHSJoinPhase, 0, 0},
    {D3D11_SB_OPCODE_DCL_OUTPUT_CONTROL_POINT_COUNT, Kind::kOutputControlPointCount, 0, 0},
    {D3D11_SB_OPCODE_DCL_TESS_PARTITIONING, Kind::kTessellatorPartitioning, 0, 0},
    {D3D11_SB_OPCODE_DCL_TESS_OUTPUT_PRIMITIVE, Kind::kTessellatorOutputPrimitive, 0, 0},
    {D3D11_SB_OPCODE_DCL_HS_MAX_TESSFACTOR, Kind::kHSMaxTessFactor, 0, 1},
    {D3D11_SB_OPCODE_DCL_HS_FORK_PHASE_INSTANCE_COUNT, Kind::kHSForkPhaseInstanceCount, 0, 1},
    {D3D11_SB_OPCODE_DCL_HS_JOIN_PHASE_INSTANCE_COUNT, Kind::kHSJoinPhaseInstanceCount, 0, 1},
};

// The instruction in the writer's terms, or nothing when it has no such form.
std::optional<DXBCAsmInstruction> Decode(std::span<const uint32_t> words) {
  uint32_t token = words[0];
  uint32_t opcode = token & D3D10_SB_OPCODE_TYPE_MASK;
  DXBCAsmInstruction out;
  if (opcode == D3D10_SB_OPCODE_CUSTOMDATA) {
    // Of the data blocks only comments have a text form. The payload starts after the token and
    // the length dword; ReadDXBCProgram guarantees that both are present.
    if ((token >> D3D10_SB_CUSTOMDATA_CLASS_SHIFT) != D3D10_SB_CUSTOMDATA_COMMENT) return std::nullopt;
    auto payload = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(words.data() + 2), (words.size() - 2) * 4);
    const void* end = std::memchr(payload.data(), 0, payload.size());
    // The text ends at the first NUL. Bytes after it are not kept, so a comment with unusual
    // padding fails the later comparison and stays raw.
    if (!end) return std::nullopt;
    out.kind = Kind::kComment;
    out.text.assign(reinterpret_cast<const char*>(payload.data()), static_cast<const uint8_t*>(end) - payload.data());
    return out;
  }
  // Extended opcode tokens have no place in the result, so such instructions are left to the raw
  // form.
  if (token & D3D10_SB_OPCODE_EXTENDED_MASK) return std::nullopt;
  OperandReader reader(words, 1);
  uint32_t controls = token & D3D10_SB_OPCODE_SPECIFIC_CONTROL_MASK;

  if (const DXBCOpcodeInfo* info = FindDXBCOpcodeInfo(opcode)) {
    out.kind = Kind::kTable;
    out.info = info;
    // Keeps only the bits that the table's row gives a meaning to: saturation, the test condition
    // or none.
    out.control = controls & (info->control == DXBCControl::kSaturate ? D3D10_SB_INSTRUCTION_SATURATE_MASK
                              : info->control == DXBCControl::kTest
                                  ? (1u << D3D10_SB_INSTRUCTION_TEST_BOOLEAN_SHIFT)
                                  : 0u);
    // Destinations are stored before sources, and the table gives the number of each.
    for (uint32_t i = 0; i < info->dest_count; ++i) {
      RawOperand raw;
      if (!reader.Read(raw) || !ToDest(raw, out.dests.emplace_back())) return std::nullopt;
    }
    for (uint32_t i = 0; i < info->source_count; ++i) {
      RawOperand raw;
      if (!reader.Read(raw) || !ToSource(raw, out.sources.emplace_back())) return std::nullopt;
    }
    // Leftover dwords mean that the instruction has more to it than the table knows, so it is not
    // treated as decoded.
    return reader.at_end() ? std::optional(out) : std::nullopt;
  }

  const DeclarationShape* shape = nullptr;
  for (const DeclarationShape& candidate : kDeclarationShapes) {
    if (candidate.opcode == opcode) shape = &candidate;
  }
  if (!shape) return std::nullopt;
  out.kind = shape->kind;
  if (shape->operand) {
    RawOperand raw;
    if (!reader.Read(raw)) return std::nullopt;
    // A conversion may fail after the empty operand has been appended; that does no harm, because
    // `out` is thrown away.
    if (shape->operand == 1 ? !ToDest(raw, out.dests.emplace_back()) : !ToSource(raw, out.sources.emplace_back())) {
      return std::nullopt;
    }
  }
  // Zeroed so that values a declaration does not have come out as 0 in the default case below.
  uint32_t extra[3] = {};
  for (uint32_t i = 0; i < shape->extra; ++i) {
    if (!reader.Next(extra[i])) return std::nullopt;
  }
  if (!reader.at_end()) return std::nullopt;
  uint32_t* v = out.values;
  // Puts the values into the order each kind expects, mixing bits of the opcode token with the
  // dwords that followed. This order is a contract with the code that writes and prints these
  // kinds, so a change here has to be made there as well.
  switch (shape->kind) {
    case Kind::kGlobalFlags:
      v[0] = controls;
      break;
    case Kind::kConstantBuffer:
      v[0] = extra[0];
      // Reduced to 0 or 1, whatever the position of the bit in the token.
      v[1] = (controls & D3D10_SB_CONSTANT_BUFFER_ACCESS_PATTERN_MASK) ? 1 : 0;
      v[2] = extra[1];
      break;
    case Kind::kSampler:
      v[0] = (controls & D3D10_SB_SAMPLER_MODE_MASK) >> D3D10_SB_SAMPLER_MODE_SHIFT;
      v[1] = extra[0];
      break;
    case Kind::kResourceRaw:
      v[0] = extra[0];
      break;
    case Kind::kResource:
      v[0] = (controls & D3D10_SB_RESOURCE_DIMENSION_MASK) >> D3D10_SB_RESOURCE_DIMENSION_SHIFT;
      v[1] = extra[0];
      v[2] = extra[1];
      v[3] = (controls & D3D10_SB_RESOURCE_SAMPLE_COUNT_MASK) >> D3D10_SB_RESOURCE_SAMPLE_COUNT_SHIFT;
      break;
    case Kind::kUAVRaw:
      v[0] = controls & D3D11_SB_UAV_FLAGS_MASK;
      v[1] = extra[0];
      break;
    case Kind::kUAVTyped:
      v[0] = (controls & D3D10_SB_RESOURCE_DIMENSION_MASK) >> D3D10_SB_RESOURCE_DIMENSION_SHIFT;
      v[1] = controls & D3D11_SB_UAV_FLAGS_MASK;
      v[2] = extra[0];
      v[3] = extra[1];
      break;
    case Kind::kInputPS:
      v[0] = (controls & D3D10_SB_INPUT_INTERPOLATION_MODE_MASK) >> D3D10_SB_INPUT_INTERPOLATION_MODE_SHIFT;
      break;
    case Kind::kInputPSSIV:
      v[0] = (controls & D3D10_SB_INPUT_INTERPOLATION_MODE_MASK) >> D3D10_SB_INPUT_INTERPOLATION_MODE_SHIFT;
      v[1] = extra[0];
      break;
    case Kind::kInputControlPointCount:
      v[0] = (controls & D3D11_SB_INPUT_CONTROL_POINT_COUNT_MASK) >> D3D11_SB_INPUT_CONTROL_POINT_COUNT_SHIFT;
      break;
    case Kind::kTessellatorDomain:
      v[0] = (controls & D3D11_SB_TESS_DOMAIN_MASK) >> D3D11_SB_TESS_DOMAIN_SHIFT;
      break;
    case Kind::kOutputControlPointCount:
      v[0] = (controls & D3D11_SB_OUTPUT_CONTROL_POINT_COUNT_MASK) >> D3D11_SB_OUTPUT_CONTROL_POINT_COUNT_SHIFT;
      break;
    case Kind::kTessellatorPartitioning:
      v[0] = (controls & D3D11_SB_TESS_PARTITIONING_MASK) >> D3D11_SB_TESS_PARTITIONING_SHIFT;
      break;
    case Kind::kTessellatorOutputPrimitive:
      v[0] = (controls & D3D11_SB_TESS_OUTPUT_PRIMITIVE_MASK) >> D3D11_SB_TESS_OUTPUT_PRIMITIVE_SHIFT;
      break;
    case Kind::kGSInputPrimitive:
      v[0] = (controls & D3D10_SB_GS_INPUT_PRIMITIVE_MASK) >> D3D10_SB_GS_INPUT_PRIMITIVE_SHIFT;
      break;
    case Kind::kGSOutputTopology:
      v[0] = (controls & D3D10_SB_GS_OUTPUT_PRIMITIVE_TOPOLOGY_MASK) >> D3D10_SB_GS_OUTPUT_PRIMITIVE_TOPOLOGY_SHIFT;
      break;
    case Kind::kStream:
      // Only the stream's number is wanted, so the operand is read as a destination for its first
      // index and then removed.
      v[0] = out.dests[0].index[0].offset;
      out.dests.clear();
      break;
    default:
      // Declarations with nothing to take from the opcode token: the trailing dwords are copied as
      // they come. One with a single dword n gives {n, 0, 0}.
      std::copy(extra, extra + 3, v);
      break;
  }
  return out;
}

}  // namespace

// The chunk is a version dword, a length in dwords that counts these two as well, and then the
// instructions. Instructions are split by their stated lengths alone, so one that is not
// understood does not upset those after it. Only lengths that cannot be right make the read fail.
Expected<DXBCProgram> ReadDXBCProgram(std::span<const uint8_t> data) {
  auto error = [](std::string message) { return MakeError(kErrorInvalidArgument, "SHEX chunk: " + message); };
  if (data.size() < 8) return error(fmt::format("{} bytes is shorter than the version and length", data.size()));
  // Copied into dwords because the input bytes need not be aligned; up to 3 trailing bytes that do
  // not fill a dword are left out.
  std::vector<uint32_t> words(data.size() / 4);
  std::memcpy(words.data(), data.data(), words.size() * 4);
  uint32_t length = words[1];
  // The stated length may be shorter than the chunk, in which case the dwords after it are
  // ignored. A length of exactly 2 is a program without instructions.
  if (length < 2 || length > words.size()) {
    return error(fmt::format("the program length of {} dwords does not fit the chunk's {}", length, words.size()));
  }
  DXBCProgram program;
  program.version_token = words[0];
  std::span<const uint32_t> tokens(words.data(), length);
  std::vector<uint32_t> written;
  DXBCStatistics& statistics = program.statistics;
  for (size_t position = 2; position < length;) {
    uint32_t token = tokens[position];
    size_t instruction_length;
    if ((token & D3D10_SB_OPCODE_TYPE_MASK) == D3D10_SB_OPCODE_CUSTOMDATA) {
      // A data block keeps its length in a second dword, so that dword must exist before it is
      // read. The length includes both leading dwords, which is why less than 2 is refused.
      if (position + 1 >= length) return error(fmt::format("the data block at dword {} has no length", position));
      instruction_length = tokens[position + 1];
      if (instruction_length < 2) {
        return error(fmt::format("the data block at dword {} is {} dwords long", position, instruction_length));
      }
    } else {
      instruction_length = (token & D3D10_SB_TOKENIZED_INSTRUCTION_LENGTH_MASK) >> D3D10_SB_TOKENIZED_INSTRUCTION_LENGTH_SHIFT;
      // A length of zero would leave the position where it is and the loop would never end.
      if (!instruction_length) return error(fmt::format("the instruction at dword {} has length 0", position));
    }
    // Written as a subtraction from the remaining length, which cannot wrap because position <
    // length inside the loop.
    if (instruction_length > length - position) {
      return error(fmt::format("the instruction at dword {} ({} dwords) runs past the program", position,
                               instruction_length));
    }
    std::span<const uint32_t> instruction = tokens.subspan(position, instruction_length);
    std::optional<DXBCAsmInstruction> decoded = Decode(instruction);
    if (decoded) {
      // Kept only when the writer gives back the same dwords.
      written.clear();
      // The trial run counts into a copy. If the output differs, the copy is dropped and the
      // program's statistics stay as they were; instructions kept raw therefore add nothing to
      // them here.
      DXBCStatistics trial = statistics;
      DXBCCodeWriter writer(written, trial);
      // The comparison covers every dword, so a detail that Decode dropped shows up as a
      // difference. This is what lets Decode ignore bits it does not know without losing them.
      if (EmitDXBCAsmInstruction(writer, *decoded) && std::ranges::equal(written, instruction)) {
        statistics = trial;
      } else {
        decoded.reset();
      }
    }
    if (!decoded) {
      decoded.emplace();
      decoded->kind = Kind::kRaw;
      // Copies the dwords, since `words` lives only until this function returns.
      decoded->raw.assign(instruction.begin(), instruction.end());
    }
    program.instructions.push_back(std::move(*decoded));
    position += instruction_length;
  }
  return program;
}

}  // namespace qel::gpu
