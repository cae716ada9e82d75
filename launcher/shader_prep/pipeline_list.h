#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "gpu/core/storage_files.h"
#include "launcher/shaders.h"

namespace corvale::launcher {

// One kind of pipeline storage path of the GPU plug-ins.
using PipelinePathKind = qel::gpu::PipelineStorageKind;

// The four kinds in table order: "DXRT", "DXRO", 0, 1.
std::span<const PipelinePathKind> AllPathKinds();
// The row of a code; null for a code the table does not hold.
const PipelinePathKind* FindPathKind(uint32_t code);
// The back end's pipeline storage version (gpu/core/storage_files.h).
uint32_t PipelineStorageVersionFor(ShaderBackend backend);

// A whole pipeline description record, its checksum included: bytes 0-7 the
// XXH3-64 of bytes 8 to the end, 8-15 the vertex shader's id, 24-31 the pixel
// shader's id (0 for none), all little-endian; the rest is the plug-ins'.
using PipelineRecord = std::vector<uint8_t>;

struct ParsedPipelineList {
  uint32_t kind_code = 0;
  uint32_t version = 0;                     // in host order
  const PipelinePathKind* kind = nullptr;  // the row of kind_code
  std::vector<PipelineRecord> records;     // those before the first that fails its checksum
  bool recognised = false;
};

// Reads "XEPS", the kind code (LE) and the version (BE), then whole records of
// the kind's size while each verifies; the first that does not ends the list,
// as do bytes short of a whole record. Anything shorter than 12 bytes, with
// another magic or an unknown kind, is not recognised. Never fails.
ParsedPipelineList ParsePipelineList(std::span<const uint8_t> bytes);

// "XEPS", the kind code LE, the version BE, then every record in order.
std::vector<uint8_t> WritePipelineList(const ParsedPipelineList& list);

struct ListMergeResult {
  bool rejected = false;   // the shipped list can't be used; `error` says why
  bool set_aside = false;  // a cache file of no use here was moved to its name + ".old"
  bool written = false;
  uint64_t record_count = 0;  // records of the merged list
  uint64_t added = 0;         // records of the shipped list the cache file lacked
  std::string path_name;
  std::string error;
  std::error_code write_error;  // the system's, when the cache file's write failed
  std::vector<PipelineRecord> records;  // the merged list, when written or already current
};

// Merges a shipped list into the cache file of the same name: the cache file's
// records (when it is a list of the same kind and version) then the shipped
// ones, each record once. The file is rewritten through CommitFile only when
// that changes it (new records, duplicates or a damaged tail dropped, or a
// file of no use, which is first moved to its name + ".old" unless empty).
// Rejections leave the file alone: "not a pipeline list this version knows",
// "made for pipeline storage version {:08x}, this build uses {:08x}", "its
// records don't verify (a record size this build doesn't know)". A failed read
// of the file, a cancel ("cancelled") or a failed commit give `error` without
// `rejected`.
ListMergeResult MergePipelineList(std::span<const uint8_t> shipped, const std::filesystem::path& cache_file,
                                  CancelToken* token);

// Records whose vertex shader is in `ids` and whose pixel shader is 0 or in
// `ids`.
uint64_t CountUsablePipelines(const std::vector<PipelineRecord>& records, const std::set<uint64_t>& ids);

}  // namespace corvale::launcher
