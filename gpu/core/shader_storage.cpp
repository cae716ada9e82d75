#include "gpu/core/shader_storage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "gpu/core/gpu_log.h"

namespace qel::gpu {

namespace {

// The file from its start when its header is `header`, else nothing more
// than the header's bytes: a file of another kind is not read on.
template <size_t N>
std::vector<uint8_t> ReadIfHeader(platform::StorageFile& stream, const std::array<uint8_t, N>& header, bool& good) {
  std::vector<uint8_t> bytes(N);
  bytes.resize(platform::ReadStorageFile(stream, bytes.data(), N));
  good = bytes.size() == N && std::equal(header.begin(), header.end(), bytes.begin());
  if (!good) return bytes;
  // The rest, until a read that fails ends it.
  constexpr size_t kChunk = size_t{1} << 20;
  while (true) {
    const size_t at = bytes.size();
    bytes.resize(at + kChunk);
    const size_t read = platform::ReadStorageFile(stream, bytes.data() + at, kChunk);
    bytes.resize(at + read);
    if (read < kChunk) return bytes;
  }
}

// The whole file, or nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The version in a shader file's header; nothing for a missing file or one
// that is no shader file.
std::optional<uint32_t> ShaderFileVersion(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<uint8_t, kShaderStorageHeaderSize> header{};
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  return ShaderStorageVersion(header);
}

bool Exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) || error;
}

// Moves `from` to `to`, which must not exist (a file standing there is
// removed first when `replace`).
bool MoveTo(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
  std::error_code error;
  if (replace) std::filesystem::remove(to, error);
  if (Exists(to)) return false;
  std::filesystem::rename(from, to, error);
  return !error;
}

// Sets the shader file at `path`, of `version`, aside; a good set-aside file
// of that version already there keeps its records and takes the ones it
// lacks, and `path` goes.
bool SetShaderFileAside(const std::filesystem::path& path, uint32_t version) {
  const std::filesystem::path aside = SetAsideShaderStoragePath(path, version);
  if (ShaderFileVersion(aside) != version) return MoveTo(path, aside, true);
  std::optional<std::vector<uint8_t>> kept = ReadWholeFile(aside);
  std::optional<std::vector<uint8_t>> current = ReadWholeFile(path);
  if (!kept || !current) return false;
  const ShaderRecords kept_records = ReadShaderRecords(*kept);
  std::set<uint64_t> ids;
  for (const StoredShaderRecord& record : kept_records.records) ids.insert(record.id);
  std::vector<uint8_t> missing;
  for (const StoredShaderRecord& record : ReadShaderRecords(*current).records) {
    if (ids.insert(record.id).second) missing.insert(missing.end(), record.record.begin(), record.record.end());
  }
  platform::StorageFile stream;
  // Appended after the set-aside file's good part: what follows it is cut.
  if (!platform::ResetStorageFile(stream, aside, kept_records.valid_bytes)) return false;
  if (!missing.empty() && !platform::AppendStorageFile(stream, missing.data(), missing.size())) return false;
  stream.Close();
  std::error_code error;
  std::filesystem::remove(path, error);
  return !error;
}

}  // namespace

bool ShaderStorage::SwitchShaderFile(const std::filesystem::path& path, uint32_t version) {
  const std::optional<uint32_t> current = ShaderFileVersion(path);
  if (current == version) return true;
  if (current && !SetShaderFileAside(path, *current)) return false;
  // This version's own file, from before a start of another back end; a
  // file at the path that is no shader file (or none at all) gives way to
  // it, as it would to a fresh header.
  const std::filesystem::path aside = SetAsideShaderStoragePath(path, version);
  if (ShaderFileVersion(aside) == version) MoveTo(aside, path, true);
  return true;
}

bool ShaderStorage::PrepareFolder(const std::filesystem::path& folder, std::error_code& error) {
  error.clear();
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  bool ready = std::filesystem::is_directory(status);
  if (status.type() == std::filesystem::file_type::not_found) {
    error.clear();
    std::filesystem::create_directories(folder, error);
    ready = !error;
  } else if (!ready && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  return ready;
}

bool ShaderStorage::OpenPipelines(const std::filesystem::path& path, const PipelineStorageKind& kind) {
  pipeline_path_ = path;
  kind_ = &kind;
  pipelines_ = {};
  pipeline_bytes_.clear();
  pipeline_header_good_ = false;
  descriptions_written_ = false;
  if (!platform::OpenStorageFile(pipeline_stream_, path)) return false;
  pipeline_bytes_ =
      ReadIfHeader(pipeline_stream_, PipelineStorageHeader(kind.code, kind.storage_version), pipeline_header_good_);
  if (pipeline_header_good_) pipelines_ = ReadPipelineRecords(pipeline_bytes_);
  stored_descriptions_.clear();
  for (std::span<const uint8_t> record : pipelines_.records) {
    stored_descriptions_.emplace(record.begin() + kPipelineRecordChecksumSize, record.end());
  }
  return true;
}

bool ShaderStorage::OpenShaders(const std::filesystem::path& path, uint32_t version) {
  shader_path_ = path;
  shader_version_ = version;
  shaders_ = {};
  shader_bytes_.clear();
  shader_header_good_ = false;
  stored_shader_ids_.clear();
  if (!SwitchShaderFile(path, version) || !platform::OpenStorageFile(shader_stream_, path)) {
    pipeline_stream_.Close();
    return false;
  }
  ++storage_index_;
  shaders_written_ = false;
  shader_bytes_ = ReadIfHeader(shader_stream_, ShaderStorageHeader(version), shader_header_good_);
  if (shader_header_good_) shaders_ = ReadShaderRecords(shader_bytes_);
  // What a damaged file loses when it is trimmed (a file of another version
  // was set aside above).
  if (!shader_header_good_ && !shader_bytes_.empty()) {
    QEL_LOG(g_log, log::kWarning, "Shader storage: {} is damaged at its start; its shaders are dropped and it starts again",
            path.string());
  } else if (shader_header_good_ && shaders_.valid_bytes < shader_bytes_.size()) {
    QEL_LOG(g_log, log::kWarning, "Shader storage: {} is damaged after its first {} shaders; the {} bytes after them are dropped",
            path.string(), shaders_.records.size(), shader_bytes_.size() - shaders_.valid_bytes);
  }
  for (const StoredShaderRecord& record : shaders_.records) stored_shader_ids_.insert(record.id);
  return true;
}

void ShaderStorage::KeepShaderRecords(size_t count) {
  if (count >= shaders_.records.size()) return;
  for (size_t i = count; i < shaders_.records.size(); ++i) stored_shader_ids_.erase(shaders_.records[i].id);
  shaders_.records.resize(count);
  shaders_.valid_bytes =
      count ? uint64_t(shaders_.records.back().record.data() - shader_bytes_.data()) + shaders_.records.back().record.size()
            : kShaderStorageHeaderSize;
}

void ShaderStorage::TrimShaders() {
  platform::ResetStorageFile(shader_stream_, shader_path_, shader_header_good_ ? shaders_.valid_bytes : 0);
  if (!shader_header_good_) {
    const auto header = ShaderStorageHeader(shader_version_);
    platform::AppendStorageFile(shader_stream_, header.data(), header.size());
  }
}

void ShaderStorage::TrimPipelines() {
  if (pipeline_header_good_ && !pipelines_.records.empty()) {
    platform::ResetStorageFile(pipeline_stream_, pipeline_path_,
                               kPipelineStorageHeaderSize + uint64_t(pipelines_.records.size()) * kind_->record_size);
  } else {
    platform::ResetStorageFile(pipeline_stream_, pipeline_path_, 0);
    const auto header = PipelineStorageHeader(kind_->code, kind_->storage_version);
    platform::AppendStorageFile(pipeline_stream_, header.data(), header.size());
  }
}

void ShaderStorage::StartWriter(const char* thread_name) {
  // What was read is used by now.
  shaders_ = {};
  pipelines_ = {};
  shader_bytes_ = {};
  pipeline_bytes_ = {};
  {
    std::lock_guard lock(mutex_);
    flush_shaders_ = flush_descriptions_ = shutdown_ = false;
  }
  platform::Thread::CreationParameters parameters;
  parameters.stack_size = 4 * 1024 * 1024;
  writer_ = platform::Thread::Create(parameters, [this] { WriterLoop(); });
  if (writer_) writer_->SetName(thread_name);
}

void ShaderStorage::WriterLoop() {
  std::vector<uint8_t> bytes;
  while (true) {
    // Appends go straight to the file: a flush has nothing left to push.
    bool flush_shaders = false;
    std::unique_lock lock(mutex_);
    if (shutdown_) return;
    const Shader* shader = nullptr;
    if (!shader_queue_.empty()) {
      shader = shader_queue_.front();
      shader_queue_.pop_front();
    } else if (flush_shaders_) {
      flush_shaders_ = false;
      flush_shaders = true;
    }
    std::vector<uint8_t> description;
    bool has_description = false;
    if (!description_queue_.empty()) {
      description = std::move(description_queue_.front());
      description_queue_.pop_front();
      has_description = true;
    } else if (flush_descriptions_) {
      flush_descriptions_ = false;
    } else if (!shader && !flush_shaders) {
      request_.wait(lock);
      continue;
    }
    lock.unlock();
    if (shader) {
      // The microcode as the guest holds it: big-endian words.
      const std::vector<uint32_t>& microcode = shader->GetUcodeData();
      std::vector<uint32_t> words(microcode.size());
      std::transform(microcode.begin(), microcode.end(), words.begin(), [](uint32_t w) {
        return std::endian::native == std::endian::big ? w : std::byteswap(w);
      });
      // One append per record: a shutdown never leaves half a record.
      bytes.clear();
      AppendShaderRecord(bytes, shader->GetUcodeDataHash(), shader->GetType() == xenos::ShaderType::kPixel,
                         std::span(reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4));
      platform::AppendStorageFile(shader_stream_, bytes.data(), bytes.size());
    }
    if (has_description) platform::AppendStorageFile(pipeline_stream_, description.data(), description.size());
  }
}

void ShaderStorage::EnqueueShader(Shader& shader) {
  if (!shader_stream_.IsOpen()) return;
  if (shader.GetUcodeStorageIndex() == storage_index_) return;
  shader.SetUcodeStorageIndex(storage_index_);
  // A shader made again (after its stored translations failed) is in the
  // file already.
  if (!stored_shader_ids_.insert(shader.GetUcodeDataHash()).second) return;
  shaders_written_ = true;
  {
    std::lock_guard lock(mutex_);
    shader_queue_.push_back(&shader);
  }
  request_.notify_all();
}

void ShaderStorage::EnqueueDescription(std::span<const uint8_t> description) {
  if (!pipeline_stream_.IsOpen()) return;
  // A stored pipeline that could not be made from the file (its shaders
  // gone, say) is described again by the draw that needs it: the file keeps
  // the one record.
  if (!stored_descriptions_.emplace(description.begin(), description.end()).second) return;
  descriptions_written_ = true;
  std::vector<uint8_t> record;
  record.reserve(kPipelineRecordChecksumSize + description.size());
  AppendPipelineRecord(record, description);
  {
    std::lock_guard lock(mutex_);
    description_queue_.push_back(std::move(record));
  }
  request_.notify_all();
}

void ShaderStorage::Flush() {
  if (!shaders_written_ && !descriptions_written_) return;
  {
    std::lock_guard lock(mutex_);
    if (shaders_written_) flush_shaders_ = true;
    if (descriptions_written_) flush_descriptions_ = true;
  }
  request_.notify_one();
  shaders_written_ = descriptions_written_ = false;
}

void ShaderStorage::Close() {
  if (writer_) {
    {
      std::lock_guard lock(mutex_);
      shutdown_ = true;
    }
    request_.notify_all();
    // The thread's destructor waits for it to end.
    writer_.reset();
  }
  {
    std::lock_guard lock(mutex_);
    shader_queue_.clear();
    description_queue_.clear();
  }
  if (pipeline_stream_.IsOpen()) pipeline_stream_.Close();
  descriptions_written_ = false;
  if (shader_stream_.IsOpen()) shader_stream_.Close();
  shaders_written_ = false;
  shaders_ = {};
  pipelines_ = {};
  shader_bytes_.clear();
  pipeline_bytes_.clear();
  stored_shader_ids_.clear();
  stored_descriptions_.clear();
}

}  // namespace qel::gpu
