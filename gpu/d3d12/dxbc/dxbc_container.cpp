/*
 * Builds a DXBC container in a vector of dwords. DXBCContainerWriter reserves the header and
 * offset table, each chunk body is appended between BeginChunk and EndChunk, and Finish fills the
 * header, then the checksum, and copies the result out as bytes. WriteSignature and
 * WriteResourceDefinitions append chunk bodies whose offsets are in bytes from the start of the
 * body. They all grow the same vector, which may move its storage, so positions are kept as
 * indices or offsets and a pointer is taken only where nothing more is appended.
 */
#include "gpu/d3d12/dxbc/dxbc_container.h"

#include <bit>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;

uint32_t AppendChunkString(std::vector<uint32_t>& words, std::string_view text) {
  // Adding 4 before rounding down leaves room for the NUL: "abc" takes 4 bytes, "abcd" takes 8,
  // and an empty text takes 4.
  uint32_t padded = uint32_t((text.size() + 4) & ~size_t(3));
  size_t start = words.size();
  words.resize(start + padded / 4);
  auto* bytes = reinterpret_cast<uint8_t*>(words.data() + start);
  // The fill goes first, so only the bytes after the NUL keep it: "ab" is stored as 61 62 00 AB.
  std::memset(bytes, 0xAB, padded);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = 0;
  return padded;
}

// Checksum.

namespace {

uint32_t LoadLE32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void StoreLE32(uint8_t* bytes, uint32_t value) {
  bytes[0] = uint8_t(value);
  bytes[1] = uint8_t(value >> 8);
  bytes[2] = uint8_t(value >> 16);
  bytes[3] = uint8_t(value >> 24);
}

// RFC 1321's per-step shifts and sine-derived constants.
constexpr uint32_t kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kSines[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

}  // namespace

DxbcChecksumHash::DxbcChecksumHash() : state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}, block_{} {}

namespace {

// Step I of the 64, its round's function, message word and shift fixed at
// compile time: the four words take turns as the one updated, so no word
// moves between steps.
template <uint32_t I>
[[gnu::always_inline]] inline void Step(uint32_t (&v)[4], const uint32_t (&m)[16]) {
  // The updated word moves back one place per step: step 0 updates v[0] and step 1 updates v[3],
  // with v[0], v[1], v[2] as its b, c, d.
  constexpr uint32_t kA = (4 - I % 4) % 4, kB = (kA + 1) % 4, kC = (kA + 2) % 4, kD = (kA + 3) % 4;
  const uint32_t b = v[kB], c = v[kC], d = v[kD];
  uint32_t f;
  uint32_t g;
  if constexpr (I < 16) {
    f = (b & c) | (~b & d);
    g = I;
  } else if constexpr (I < 32) {
    f = (d & b) | (~d & c);
    g = (5 * I + 1) & 15;
  } else if constexpr (I < 48) {
    f = b ^ c ^ d;
    g = (3 * I + 5) & 15;
  } else {
    f = c ^ (b | ~d);
    g = (7 * I) & 15;
  }
  // The additions rely on unsigned wraparound modulo 2^32.
  v[kA] = b + std::rotl(v[kA] + f + kSines[I] + m[g], int(kShifts[I]));
}

// The comma fold runs the steps strictly in index order, which matters because each one reads
// words the previous ones changed.
template <uint32_t... I>
[[gnu::always_inline]] inline void Steps(uint32_t (&v)[4], const uint32_t (&m)[16], std::integer_sequence<uint32_t, I...>) {
  (Step<I>(v, m), ...);
}

}  // namespace

// Mixes one block into the state: the 64 steps run on a copy, which is then added to the old state
// word by word.
void DxbcChecksumHash::Compress(const uint8_t block[64]) {
  uint32_t m[16];
  for (uint32_t i = 0; i < 16; ++i) m[i] = LoadLE32(block + 4 * i);
  uint32_t v[4] = {state_[0], state_[1], state_[2], state_[3]};
  Steps(v, m, std::make_integer_sequence<uint32_t, 64>{});
  state_[0] += v[0];
  state_[1] += v[1];
  state_[2] += v[2];
  state_[3] += v[3];
}

void DxbcChecksumHash::Append(const void* data, size_t size) {
  if (!size) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The fill level of block_ is not stored but derived from the bit count, so it has to be read
  // before the count grows. After 70 bytes one block is compressed and 6 bytes wait; appending 60
  // more takes 58 to complete the block and leaves 2.
  size_t used = size_t((bit_count_ >> 3) & 63);
  bit_count_ += uint64_t(size) << 3;
  if (used) {
    size_t take = std::min(size, 64 - used);
    std::memcpy(block_ + used, bytes, take);
    bytes += take;
    size -= take;
    used += take;
    // A block that is still partial stays buffered for the next call or for Finish.
    if (used < 64) return;
    Compress(block_);
  }
  for (; size >= 64; bytes += 64, size -= 64) Compress(bytes);
  std::memcpy(block_, bytes, size);
}

// Pads and compresses the buffered tail. The padding differs from standard MD5: the low 32 bits of
// the bit count and a word derived from them are stored separately instead of as a 64-bit count at
// the end. The final blocks change state_, so the hash can be finished only once.
void DxbcChecksumHash::Finish(uint32_t out[4]) {
  uint32_t n = uint32_t((bit_count_ >> 3) & 63);
  // The bit count of the hashed bytes as a 32-bit value.
  uint32_t bits = uint32_t(bit_count_);
  uint8_t block[64] = {};
  // With the count in front, the tail, the 0x80 marker and the last word fit one block up to n =
  // 55, where the marker lands on byte 59. From 56 on, the tail gets a block of its own and the
  // two words go into a second one.
  if (n >= 56) {
    std::memcpy(block, block_, n);
    block[n] = 0x80;
    Compress(block);
    std::memset(block, 0, 64);
    StoreLE32(block, bits);
    StoreLE32(block + 60, (bits >> 2) | 1);
    Compress(block);
  } else {
    // For a 10-byte message the first word is 80, the marker is at byte 14 and the last word is
    // (80 >> 2) | 1 = 21.
    StoreLE32(block, bits);
    std::memcpy(block + 4, block_, n);
    block[4 + n] = 0x80;
    StoreLE32(block + 60, (bits >> 2) | 1);
    Compress(block);
  }
  std::memcpy(out, state_, sizeof(state_));
}

bool DxbcChecksum(const void* container, uint32_t size, uint32_t out[4]) {
  // The first 20 bytes, the fourcc and the checksum itself, are not hashed. The size test also
  // keeps the subtraction below from wrapping; on false `out` is left untouched.
  if (!container || size < 20) return false;
  DxbcChecksumHash hash;
  hash.Append(static_cast<const uint8_t*>(container) + 20, size - 20);
  hash.Finish(out);
  return true;
}

// Container writer.

DXBCContainerWriter::DXBCContainerWriter(std::vector<uint32_t>& words, uint32_t chunk_count)
    : words_(words), chunk_count_(chunk_count) {
  words_.clear();
  // Eight header dwords, then one offset per chunk. With 5 chunks the first one starts at byte 52.
  words_.resize(8 + chunk_count_, 0);
}

void DXBCContainerWriter::BeginChunk(uint32_t fourcc) {
  chunk_offset_ = uint32_t(words_.size() * 4);
  chunk_fourcc_ = fourcc;
  // The bound keeps a chunk beyond the announced count from writing its offset over chunk data.
  if (next_chunk_ < chunk_count_) words_[8 + next_chunk_] = chunk_offset_;
  ++next_chunk_;
  // Space for the fourcc and size, which EndChunk fills. Only one chunk can be open at a time, as
  // its position is held in a single member.
  words_.push_back(0);
  words_.push_back(0);
}

void DXBCContainerWriter::EndChunk() {
  uint32_t index = chunk_offset_ / 4;
  words_[index] = chunk_fourcc_;
  // The size leaves out the chunk's own 8-byte header: a chunk begun at byte 52 and ended at byte
  // 80 records 20.
  words_[index + 1] = uint32_t(words_.size() * 4) - chunk_offset_ - 8;
}

std::vector<uint8_t> DXBCContainerWriter::Finish() {
  uint32_t size = uint32_t(words_.size() * 4);
  words_[0] = DXBC_FOURCC_CONTAINER;
  words_[5] = DXBC_CONTAINER_VERSION;
  words_[6] = size;
  words_[7] = chunk_count_;
  uint32_t checksum[4];
  // The checksum covers everything from words_[5] on, so the version, size and chunk count must
  // already be in place.
  DxbcChecksum(words_.data(), size, checksum);
  std::memcpy(&words_[1], checksum, sizeof(checksum));
  std::vector<uint8_t> bytes(size);
  std::memcpy(bytes.data(), words_.data(), size);
  return bytes;
}

// Signatures.

void WriteSignature(std::vector<uint32_t>& words, std::span<const DXBCSignatureElement> elements, bool with_stream) {
  size_t base = words.size();
  uint32_t element_dwords = with_stream ? 7 : 6;
  words.push_back(uint32_t(elements.size()));
  // Byte offset of the first element, just past these two dwords.
  words.push_back(8);
  size_t first = words.size();
  words.resize(first + element_dwords * elements.size(), 0);
  std::unordered_map<std::string, uint32_t> names;
  for (size_t i = 0; i < elements.size(); ++i) {
    const DXBCSignatureElement& element = elements[i];
    uint32_t* record = &words[first + element_dwords * i];
    // Stepping over the stream lets the same indices serve both layouts. record[0], the name
    // offset, is filled by the second loop.
    if (with_stream) *record++ = element.stream;
    record[1] = element.semantic_index;
    record[2] = element.system_value;
    record[3] = element.component_type;
    record[4] = element.register_index;
    record[5] = uint32_t(element.mask) | uint32_t(element.rw_mask) << 8;
  }
  for (size_t i = 0; i < elements.size(); ++i) {
    // The offset is taken before the string is appended, so it points at its first byte; elements
    // with equal names share one copy. With two 6-dword elements the first name is at 8 + 48 = 56.
    auto [it, inserted] = names.try_emplace(elements[i].name, uint32_t((words.size() - base) * 4));
    if (inserted) AppendChunkString(words, elements[i].name);
    // Indexed afresh through `words`, since appending a name may have moved the storage.
    words[first + element_dwords * i + (with_stream ? 1 : 0)] = it->second;
  }
}

// Resource definitions.

void WriteResourceDefinitions(std::vector<uint32_t>& words, const DXBCResourceDefinitions& definitions) {
  size_t base = words.size();
  auto offset = [&] { return uint32_t((words.size() - base) * 4); };
  // The newest copy of each name written. A name is shared when its copy is
  // at `shared_from` or later.
  std::unordered_map<std::string, uint32_t> names;
  auto name = [&](const std::string& text, uint32_t shared_from = 0) {
    auto [it, inserted] = names.try_emplace(text, offset());
    // A copy that lies too early is replaced by a new one, and later requests then get the newer
    // offset.
    if (!inserted && it->second < shared_from) {
      it->second = offset();
      inserted = true;
    }
    if (inserted) AppendChunkString(words, text);
    return it->second;
  };

  // The header is reserved first, which puts the creator string at offset 60.
  words.resize(base + 15, 0);
  uint32_t creator = name(definitions.creator);

  std::vector<uint32_t> type_names;
  type_names.reserve(definitions.types.size());
  // All names go out before the records, because a string between two records would break the
  // fixed stride used to address them.
  for (const DXBCRdefType& type : definitions.types) type_names.push_back(name(type.name));
  uint32_t types_offset = offset();
  for (size_t i = 0; i < definitions.types.size(); ++i) {
    const DXBCRdefType& type = definitions.types[i];
    words.push_back(uint32_t(type.variable_class) | uint32_t(type.variable_type) << 16);
    words.push_back(uint32_t(type.rows) | uint32_t(type.columns) << 16);
    words.push_back(uint32_t(type.elements));  // no members
    words.push_back(0);                        // member offset
    words.insert(words.end(), 4, 0);
    words.push_back(type_names[i]);
  }

  // A reader finds the end of the type list where the variable names begin,
  // so the variables share no name written before the types end.
  uint32_t variable_names_offset = offset();
  std::vector<uint32_t> variable_names;
  variable_names.reserve(definitions.variables.size());
  for (const DXBCRdefVariable& variable : definitions.variables) {
    variable_names.push_back(name(variable.name, variable_names_offset));
  }
  uint32_t variables_offset = offset();
  for (size_t i = 0; i < definitions.variables.size(); ++i) {
    const DXBCRdefVariable& variable = definitions.variables[i];
    words.push_back(variable_names[i]);
    words.push_back(variable.offset);
    words.push_back(variable.size);
    words.push_back(variable.flags);
    // `type` is an index into the type list. RDEF_TYPE_SIZE has to match the nine dwords pushed
    // per type above, or the offset points into the wrong record.
    words.push_back(types_offset + RDEF_TYPE_SIZE * variable.type);
    words.push_back(0);            // default value
    words.push_back(0xFFFFFFFFu);  // start texture
    words.push_back(0);            // texture size
    words.push_back(0xFFFFFFFFu);  // start sampler
    words.push_back(0);            // sampler size
  }

  std::vector<uint32_t> buffer_names;
  buffer_names.reserve(definitions.constant_buffers.size());
  for (const DXBCRdefConstantBuffer& buffer : definitions.constant_buffers) buffer_names.push_back(name(buffer.name));
  uint32_t buffers_offset = offset();
  for (size_t i = 0; i < definitions.constant_buffers.size(); ++i) {
    const DXBCRdefConstantBuffer& buffer = definitions.constant_buffers[i];
    words.push_back(buffer_names[i]);
    words.push_back(buffer.variable_count);
    // A buffer refers to its variables by first index and count, so they must be consecutive in
    // the variable list.
    words.push_back(variables_offset + RDEF_VARIABLE_SIZE * buffer.first_variable);
    words.push_back(buffer.size);
    words.push_back(buffer.flags);
    words.push_back(buffer.type);
  }

  std::vector<uint32_t> binding_names;
  binding_names.reserve(definitions.bindings.size());
  for (const DXBCRdefBinding& binding : definitions.bindings) binding_names.push_back(name(binding.name));
  uint32_t bindings_offset = offset();
  for (size_t i = 0; i < definitions.bindings.size(); ++i) {
    const DXBCRdefBinding& binding = definitions.bindings[i];
    words.insert(words.end(), {binding_names[i], binding.input_type, binding.return_type, binding.dimension,
                               binding.sample_count, binding.bind_point, binding.bind_count, binding.flags,
                               binding.space, binding.range_id});
  }

  // Taken only now that nothing more is appended, as growth would invalidate the pointer. An empty
  // list has count 0 and an offset to where its records would have begun.
  uint32_t* header = &words[base];
  header[0] = uint32_t(definitions.constant_buffers.size());
  header[1] = buffers_offset;
  header[2] = uint32_t(definitions.bindings.size());
  header[3] = bindings_offset;
  header[4] = definitions.version;
  header[5] = definitions.compile_flags;
  header[6] = creator;
  header[7] = RDEF_RD11_MAGIC;
  header[8] = RDEF_HEADER_SIZE;
  header[9] = RDEF_CONSTANT_BUFFER_SIZE;
  header[10] = RDEF_BINDING_SIZE;
  header[11] = RDEF_VARIABLE_SIZE;
  header[12] = RDEF_TYPE_SIZE;
  header[13] = RDEF_MEMBER_SIZE;
  header[14] = 0;
}

}  // namespace qel::gpu
