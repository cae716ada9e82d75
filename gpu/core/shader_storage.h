#pragma once

// A title's open shader and pipeline storage files: what a back end's
// pipeline cache reads when a title attaches, and the writer thread that then
// appends the new shaders and pipeline descriptions. The back end decides what
// the stored descriptions mean; this only keeps their bytes.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <system_error>
#include <vector>

#include "gpu/core/shader.h"
#include "gpu/core/storage_files.h"
#include "runtime/base/platform.h"

namespace qel::gpu {

class ShaderStorage {
 public:
  ShaderStorage() = default;
  ~ShaderStorage() { Close(); }
  ShaderStorage(const ShaderStorage&) = delete;
  ShaderStorage& operator=(const ShaderStorage&) = delete;

  // "shaders/shareable" under the storage root, made when missing; false with
  // `error` set when it is not a folder or cannot be made.
  static bool PrepareFolder(const std::filesystem::path& folder, std::error_code& error);

  // Opens the pipeline file for `kind` and reads its records. False when it
  // cannot be opened.
  bool OpenPipelines(const std::filesystem::path& path, const PipelineStorageKind& kind);
  // The records of the pipeline file as opened; valid until Close.
  const PipelineRecords& pipelines() const { return pipelines_; }
  bool pipeline_header_good() const { return pipeline_header_good_; }

  // Opens the shader file of `version` and reads its records; the next
  // storage index is taken. The back ends share the title's shader file,
  // told apart by its version: a file of another version is first set aside
  // (SetAsideShaderStoragePath), and this version's, set aside by an earlier
  // start of another back end, is brought back; neither is overwritten (a
  // set-aside file already there takes the records it lacks). False when it
  // cannot be opened, or another version's file cannot be set aside (which
  // then stays as it is); the pipeline file is closed too.
  bool OpenShaders(const std::filesystem::path& path, uint32_t version);
  // The shader records of the file as opened; valid until Close.
  const ShaderRecords& shaders() const { return shaders_; }
  // Ends the file's good part before record `count` (a record the back end
  // refuses ends it as a damaged one does).
  void KeepShaderRecords(size_t count);
  // Cuts the shader file after its good records (starting it anew when its
  // header was not this version's), and the pipeline file before its first
  // record that fails its checksum (starting it anew when no record verifies
  // or its header was not this kind's).
  void TrimShaders();
  void TrimPipelines();

  // Starts the thread that appends what is queued; what was read goes.
  void StartWriter(const char* thread_name);
  // Queues a shader not yet stored in this storage index and not already in
  // the file.
  void EnqueueShader(Shader& shader);
  // Queues a description (the record's bytes after its checksum) that the
  // file does not hold yet: a description read from the file, or queued
  // before, is never appended again.
  void EnqueueDescription(std::span<const uint8_t> description);
  void Flush();
  // Ends the writer (appends already made stay) and closes the files.
  void Close();

  bool IsOpen() const { return pipeline_stream_.IsOpen() && shader_stream_.IsOpen(); }
  uint32_t storage_index() const { return storage_index_; }
  // Shaders marked with an earlier index are taken as not stored again.
  void ResetStorageIndex() { storage_index_ = 0; }

 private:
  void WriterLoop();
  // Sets another version's file at `path` aside and brings this version's
  // back; false when the other version's file had to stay.
  static bool SwitchShaderFile(const std::filesystem::path& path, uint32_t version);

  platform::StorageFile shader_stream_;
  std::filesystem::path shader_path_;
  uint32_t shader_version_ = 0;
  std::vector<uint8_t> shader_bytes_;
  ShaderRecords shaders_;
  bool shader_header_good_ = false;
  uint32_t storage_index_ = 0;
  bool shaders_written_ = false;
  // The ids of the shaders the file holds (read or queued).
  std::set<uint64_t> stored_shader_ids_;

  platform::StorageFile pipeline_stream_;
  std::filesystem::path pipeline_path_;
  const PipelineStorageKind* kind_ = nullptr;
  std::vector<uint8_t> pipeline_bytes_;
  PipelineRecords pipelines_;
  bool pipeline_header_good_ = false;
  bool descriptions_written_ = false;
  // The descriptions the file holds (read or queued).
  std::set<std::vector<uint8_t>> stored_descriptions_;

  std::mutex mutex_;
  std::condition_variable request_;
  std::deque<const Shader*> shader_queue_;
  std::deque<std::vector<uint8_t>> description_queue_;
  bool flush_shaders_ = false, flush_descriptions_ = false, shutdown_ = false;
  std::unique_ptr<platform::Thread> writer_;
};

}  // namespace qel::gpu
