// Fuzzes the shader preparation's binary files: the input's first byte picks
// the reader, the rest is the file. An even byte reads it as shipped recipes:
// a list that is read writes back to bytes that read the same. An odd byte
// reads it as a shader storage file whose record ids are made right first
// (each is the hash of its microcode, so that the records are read): every
// record the walk found is read, each inside the file, and the good part ends
// where the walk did.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "gpu/core/storage_files.h"
#include "launcher/shader_prep/bytes.h"
#include "launcher/shader_prep/recipes.h"
#include "runtime/base/hash.h"

namespace {

using namespace corvale::launcher;

void Recipes(std::span<const uint8_t> bytes) {
  const Result<std::vector<ShaderRecipe>> recipes = ParseRecipes(bytes);
  if (!recipes) {
    if (recipes.error().empty()) __builtin_trap();
    return;
  }
  const std::vector<uint8_t> written = WriteRecipes(*recipes);
  const Result<std::vector<ShaderRecipe>> again = ParseRecipes(written);
  if (!again || *again != *recipes) __builtin_trap();
}

void StoredShaders(std::vector<uint8_t> bytes) {
  using namespace qel::gpu;
  const uint64_t size = bytes.size();
  uint64_t at = kShaderStorageHeaderSize;
  size_t count = 0;
  while (at <= size && size - at >= kShaderRecordHeaderSize) {
    uint8_t* record = bytes.data() + at;
    const uint64_t length = kShaderRecordHeaderSize + 4 * uint64_t(LoadU32LE(record + 8) & 0x7FFFFFFF);
    if (size - at < length) break;
    const uint64_t id = qel::HashXXH3(record + kShaderRecordHeaderSize, size_t(length - kShaderRecordHeaderSize));
    StoreU32LE(record, uint32_t(id));
    StoreU32LE(record + 4, uint32_t(id >> 32));
    at += length;
    ++count;
  }
  const qel::gpu::ShaderRecords read = ReadShaderRecords(bytes);
  if (read.records.size() != count || read.valid_bytes != std::max<uint64_t>(at, kShaderStorageHeaderSize)) {
    __builtin_trap();
  }
  for (const StoredShaderRecord& record : read.records) {
    if (record.record.data() < bytes.data() || record.record.data() + record.record.size() > bytes.data() + size ||
        record.microcode.size() + kShaderRecordHeaderSize != record.record.size()) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    Recipes({data + 1, size - 1});
  } else {
    StoredShaders(std::vector<uint8_t>(data + 1, data + size));
  }
  return 0;
}
