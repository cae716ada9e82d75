/*
 * Reads, writes and merges lists of pipeline records, and counts the records whose shaders are at
 * hand. A merge parses the shipped list, turns it down if it doesn't fit this build, then parses
 * the cache file and takes the records of both through one set that drops duplicates. What comes
 * out is written through CommitFile if it differs from the file. The set holds views into the
 * merged records, so their bytes must stay put while it is in use.
 */
#include "launcher/shader_prep/pipeline_list.h"

#include <unordered_set>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/shader_prep/bytes.h"
#include "launcher/shader_prep/commit.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxListFileBytes = 0x10000000;

// Records compared whole; hashed by their checksum, which is a hash of the
// rest of the record already.
struct RecordHash {
  // Loads eight bytes without looking at the size, so a shorter record must not reach the set.
  size_t operator()(std::string_view record) const { return LoadU64LE(reinterpret_cast<const uint8_t*>(record.data())); }
};

}  // namespace

std::span<const PipelinePathKind> AllPathKinds() { return qel::gpu::PipelineStorageKinds(); }

const PipelinePathKind* FindPathKind(uint32_t code) { return qel::gpu::FindPipelineStorageKind(code); }

uint32_t PipelineStorageVersionFor(ShaderBackend backend) {
  return backend == ShaderBackend::kVulkan ? qel::gpu::kVulkanPipelineStorageVersion
                                           : qel::gpu::kD3d12PipelineStorageVersion;
}

ParsedPipelineList ParsePipelineList(std::span<const uint8_t> bytes) {
  ParsedPipelineList list;
  const qel::gpu::PipelineRecords read = qel::gpu::ReadPipelineRecords(bytes);
  list.kind_code = read.kind_code;
  list.version = read.version;
  list.kind = read.kind;
  list.recognised = read.recognised;
  // Copies the records out of `bytes`: the merge's file buffer is gone by the time it uses the
  // cached list.
  for (std::span<const uint8_t> record : read.records) list.records.emplace_back(record.begin(), record.end());
  return list;
}

std::vector<uint8_t> WritePipelineList(const ParsedPipelineList& list) {
  std::vector<uint8_t> out;
  AppendBytes(out, qel::gpu::PipelineStorageHeader(list.kind_code, list.version));
  // Records go out as they are, checksum included; a changed record would need its checksum made
  // anew first.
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
  // `kind` may be null in a list that isn't recognised, so this has to stay below that check.
  const PipelinePathKind& kind = *list.kind;
  result.path_name = kind.path_name;
  if (list.version != kind.storage_version) {
    result.rejected = true;
    result.error = fmt::format("made for pipeline storage version {:08x}, this build uses {:08x}", list.version,
                               kind.storage_version);
    return result;
  }
  // A list of just a header passes as an empty one. Bytes after the header with no good record are
  // refused, while a list whose first records verify goes on with those.
  if (list.records.empty() && shipped.size() > qel::gpu::kPipelineStorageHeaderSize) {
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
  // Without a cache file `cached` keeps its defaults and isn't usable, so a file gets written even
  // when the shipped list has no records.
  const bool usable = cached.recognised && cached.kind_code == list.kind_code && cached.version == list.version;

  // Each record enters once; duplicates are found through a set over the
  // records already taken, not by comparing every pair.
  std::vector<PipelineRecord> merged;
  std::unordered_set<std::string_view, RecordHash> seen;
  auto take = [&](PipelineRecord& record) {
    // On a duplicate the record is left where it was, not moved from.
    if (!seen.insert(AsChars(record)).second) return false;
    merged.push_back(std::move(record));  // the bytes stay where the set sees them
    return true;
  };
  bool needs_writing = !usable;
  if (usable) {
    // Cached records go first, so they keep their order and new shipped ones land at the end.
    for (PipelineRecord& record : cached.records) take(record);
    // Compares the size the unique records need with the file's. With records of 100 bytes, three
    // of them and a 12-byte header make 312: a file of 412 held a duplicate or a bad record, one
    // of 350 a cut tail.
    needs_writing = kind.record_size * static_cast<uint64_t>(merged.size()) + qel::gpu::kPipelineStorageHeaderSize != cached_size;
  }
  for (PipelineRecord& record : list.records) {
    if (take(record)) {
      ++result.added;
      needs_writing = true;
    }
  }
  // Taken before `merged` is moved into `out` below.
  result.record_count = merged.size();

  if (needs_writing) {
    // Saves building the bytes after a cancel; CommitFile asks the token again. A merge that has
    // nothing to write doesn't report a cancel.
    if (token != nullptr && token->IsCancelled()) {
      result.error = "cancelled";
      return result;
    }
    const bool set_aside = file_exists && cached_size != 0 && !usable;
    ParsedPipelineList out{list.kind_code, list.version, &kind, std::move(merged), true};
    const std::vector<uint8_t> bytes = WritePipelineList(out);
    WriteResult<void> committed = CommitFile(
        token, cache_file, AsChars(bytes),
        [&]() -> Result<void> { return set_aside ? SetAside(cache_file, {}) : Result<void>(); }, {});
    if (!committed) {
      result.error = std::move(committed.error().message);
      result.write_error = committed.error().error;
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
    // The pixel shader's id ends at byte 32, so a shorter record can't be read for both ids.
    if (record.size() < 32) continue;
    const uint64_t vertex = LoadU64LE(record.data() + 8);
    const uint64_t pixel = LoadU64LE(record.data() + 24);
    if (ids.contains(vertex) && (pixel == 0 || ids.contains(pixel))) ++count;
  }
  return count;
}

}  // namespace corvale::launcher
