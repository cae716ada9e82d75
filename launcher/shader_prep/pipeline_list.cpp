#include "launcher/shader_prep/pipeline_list.h"

#include <unordered_set>

#include <fmt/format.h>
#include <xxhash.h>

#include "launcher/common/files.h"
#include "launcher/shader_prep/bytes.h"
#include "launcher/shader_prep/commit.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kVulkanPipelineVersion = 0x20260228;
constexpr uint32_t kD3d12PipelineVersion = 0x20261127;
constexpr uint64_t kListHeaderBytes = 12;
constexpr uint64_t kMaxListFileBytes = 0x10000000;

constexpr uint32_t LetterCode(const char (&letters)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[3])) << 24;
}

constexpr PipelinePathKind kPathKinds[] = {
    {LetterCode("DXRT"), "rtv", "d3d12", kD3d12PipelineVersion, 72},
    {LetterCode("DXRO"), "rov", "d3d12", kD3d12PipelineVersion, 72},
    {0, "fbo", "vk", kVulkanPipelineVersion, 68},
    {1, "fsi", "vk", kVulkanPipelineVersion, 68},
};

// Records compared whole; hashed by their checksum, which is a hash of the
// rest of the record already.
struct RecordHash {
  size_t operator()(std::string_view record) const { return LoadU64LE(reinterpret_cast<const uint8_t*>(record.data())); }
};

}  // namespace

std::span<const PipelinePathKind> AllPathKinds() { return kPathKinds; }

const PipelinePathKind* FindPathKind(uint32_t code) {
  for (const PipelinePathKind& kind : kPathKinds) {
    if (kind.code == code) return &kind;
  }
  return nullptr;
}

uint32_t PipelineStorageVersionFor(ShaderBackend backend) {
  return backend == ShaderBackend::kVulkan ? kVulkanPipelineVersion : kD3d12PipelineVersion;
}

ParsedPipelineList ParsePipelineList(std::span<const uint8_t> bytes) {
  ParsedPipelineList list;
  if (bytes.size() < kListHeaderBytes || !HasMagic(bytes, "XEPS")) return list;
  list.kind_code = LoadU32LE(bytes.data() + 4);
  list.version = LoadU32BE(bytes.data() + 8);
  list.kind = FindPathKind(list.kind_code);
  if (list.kind == nullptr) return list;
  list.recognised = true;
  const uint64_t record_size = list.kind->record_size;
  for (uint64_t at = kListHeaderBytes; bytes.size() - at >= record_size; at += record_size) {
    const uint8_t* record = bytes.data() + at;
    if (XXH3_64bits(record + 8, record_size - 8) != LoadU64LE(record)) break;
    list.records.emplace_back(record, record + record_size);
  }
  return list;
}

std::vector<uint8_t> WritePipelineList(const ParsedPipelineList& list) {
  std::vector<uint8_t> out;
  AppendBytes(out, std::string_view("XEPS"));
  AppendU32LE(out, list.kind_code);
  AppendU32BE(out, list.version);
  for (const PipelineRecord& record : list.records) AppendBytes(out, record);
  return out;
}

ListMergeResult MergePipelineList(std::span<const uint8_t> shipped, const fs::path& cache_file, CancelToken* token) {
  ListMergeResult result;
  ParsedPipelineList list = ParsePipelineList(shipped);
  if (!list.recognised) {
    result.rejected = true;
    result.error = "not a pipeline list this version knows";
    return result;
  }
  const PipelinePathKind& kind = *list.kind;
  result.path_name = kind.path_name;
  if (list.version != kind.storage_version) {
    result.rejected = true;
    result.error = fmt::format("made for pipeline storage version {:08x}, this build uses {:08x}", list.version,
                               kind.storage_version);
    return result;
  }
  if (list.records.empty() && shipped.size() > kListHeaderBytes) {
    result.rejected = true;
    result.error = "its records don't verify (a record size this build doesn't know)";
    return result;
  }

  const bool file_exists = MayExist(cache_file);
  ParsedPipelineList cached;
  uint64_t cached_size = 0;
  if (file_exists) {
    Result<std::vector<uint8_t>> bytes = ReadFileCapped(cache_file, kMaxListFileBytes);
    if (!bytes) {
      result.error = std::move(bytes.error());
      return result;
    }
    cached = ParsePipelineList(*bytes);
    cached_size = bytes->size();
  }
  const bool usable = cached.recognised && cached.kind_code == list.kind_code && cached.version == list.version;

  // Each record enters once; duplicates are found through a set over the
  // records already taken, not by comparing every pair.
  std::vector<PipelineRecord> merged;
  std::unordered_set<std::string_view, RecordHash> seen;
  auto take = [&](PipelineRecord& record) {
    if (!seen.insert(AsChars(record)).second) return false;
    merged.push_back(std::move(record));  // the bytes stay where the set sees them
    return true;
  };
  bool needs_writing = !usable;
  if (usable) {
    for (PipelineRecord& record : cached.records) take(record);
    needs_writing = kind.record_size * static_cast<uint64_t>(merged.size()) + kListHeaderBytes != cached_size;
  }
  for (PipelineRecord& record : list.records) {
    if (take(record)) {
      ++result.added;
      needs_writing = true;
    }
  }
  result.record_count = merged.size();

  if (needs_writing) {
    if (token != nullptr && token->IsCancelled()) {
      result.error = "cancelled";
      return result;
    }
    const bool set_aside = file_exists && cached_size != 0 && !usable;
    ParsedPipelineList out{list.kind_code, list.version, &kind, std::move(merged), true};
    const std::vector<uint8_t> bytes = WritePipelineList(out);
    Result<void> committed = CommitFile(
        token, cache_file, AsChars(bytes),
        [&]() -> Result<void> { return set_aside ? SetAside(cache_file, {}) : Result<void>(); }, {});
    if (!committed) {
      result.error = std::move(committed.error());
      return result;
    }
    result.set_aside = set_aside;
    result.written = true;
    result.records = std::move(out.records);
  } else {
    result.records = std::move(merged);
  }
  return result;
}

uint64_t CountUsablePipelines(const std::vector<PipelineRecord>& records, const std::set<uint64_t>& ids) {
  uint64_t count = 0;
  for (const PipelineRecord& record : records) {
    if (record.size() < 32) continue;
    const uint64_t vertex = LoadU64LE(record.data() + 8);
    const uint64_t pixel = LoadU64LE(record.data() + 24);
    if (ids.contains(vertex) && (pixel == 0 || ids.contains(pixel))) ++count;
  }
  return count;
}

}  // namespace corvale::launcher
