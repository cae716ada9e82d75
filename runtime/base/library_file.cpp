#include "runtime/base/library_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "os/files.h"
#include "os/system.h"
#include "runtime/base/utility.h"

namespace qel::platform {

namespace {

// More headers than any library of ours has: a count above it is garbage,
// and the file is left to the loader.
constexpr uint64_t kMaxHeaders = 1u << 16;

// Reads little-endian numbers at offsets of a file held open.
class HeaderReader {
 public:
  HeaderReader(std::FILE* file, uint64_t size) : file_(file), size_(size) {}

  uint64_t size() const { return size_; }

  // The `bytes` bytes at `offset`, or nothing when the file does not hold
  // them all (or a read fails).
  std::optional<uint64_t> Number(uint64_t offset, size_t bytes) {
    std::array<uint8_t, 8> raw{};
    if (bytes > raw.size() || offset > size_ || size_ - offset < bytes) return std::nullopt;
    if (!Read(offset, raw.data(), bytes)) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = bytes; i-- > 0;) value = (value << 8) | raw[i];
    return value;
  }

  bool Read(uint64_t offset, void* out, size_t bytes) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
#if defined(_WIN32)
    if (::_fseeki64(file_, static_cast<int64_t>(offset), SEEK_SET) != 0) return false;
#else
    if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
#endif
    return std::fread(out, 1, bytes, file_) == bytes;
  }

 private:
  std::FILE* file_;
  uint64_t size_;
};

// The end of `count` records of `each` bytes from `offset`, saturated.
uint64_t TableEnd(uint64_t offset, uint64_t count, uint64_t each) {
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  if (each != 0 && count > (max - offset) / each) return max;
  return offset + count * each;
}

uint64_t PieceEnd(uint64_t offset, uint64_t length) {
  return length > std::numeric_limits<uint64_t>::max() - offset ? std::numeric_limits<uint64_t>::max()
                                                                 : offset + length;
}

// Where the contents of a 64-bit ELF file end: its header, program headers,
// the file parts of its segments, its section headers and the file parts of
// its sections. Nothing when the file is another kind of ELF file, whose
// parts the loader does not map here.
std::optional<uint64_t> ElfContentsEnd(HeaderReader& file) {
  constexpr uint64_t kHeaderBytes = 64;
  constexpr uint8_t kClass64 = 2;
  constexpr uint8_t kLittleEndian = 1;
  constexpr uint32_t kSectionWithoutBytes = 8;  // SHT_NOBITS
  uint8_t ident[6] = {};
  // Too short to say even its class: too short for any ELF header.
  if (file.size() < sizeof ident) return kHeaderBytes;
  if (!file.Read(0, ident, sizeof ident)) return std::nullopt;
  if (ident[4] != kClass64 || ident[5] != kLittleEndian) return std::nullopt;
  if (file.size() < kHeaderBytes) return kHeaderBytes;
  const uint64_t ph_offset = file.Number(32, 8).value_or(0);
  const uint64_t sh_offset = file.Number(40, 8).value_or(0);
  const uint64_t ph_size = file.Number(54, 2).value_or(0);
  const uint64_t ph_count = file.Number(56, 2).value_or(0);
  const uint64_t sh_size = file.Number(58, 2).value_or(0);
  const uint64_t sh_count = file.Number(60, 2).value_or(0);
  uint64_t end = kHeaderBytes;
  if (ph_count != 0) {
    const uint64_t table_end = TableEnd(ph_offset, ph_count, ph_size);
    end = std::max(end, table_end);
    if (table_end <= file.size() && ph_size >= 40) {
      for (uint64_t i = 0; i < ph_count; ++i) {
        const uint64_t at = ph_offset + i * ph_size;
        end = std::max(end, PieceEnd(file.Number(at + 8, 8).value_or(0), file.Number(at + 32, 8).value_or(0)));
      }
    }
  }
  if (sh_count != 0 && sh_offset != 0) {
    const uint64_t table_end = TableEnd(sh_offset, sh_count, sh_size);
    end = std::max(end, table_end);
    if (table_end <= file.size() && sh_size >= 40) {
      for (uint64_t i = 0; i < sh_count; ++i) {
        const uint64_t at = sh_offset + i * sh_size;
        if (file.Number(at + 4, 4).value_or(kSectionWithoutBytes) == kSectionWithoutBytes) continue;
        end = std::max(end, PieceEnd(file.Number(at + 24, 8).value_or(0), file.Number(at + 32, 8).value_or(0)));
      }
    }
  }
  return end;
}

// Where the contents of a PE file end: its headers, section table, the raw
// data of its sections, its COFF symbol and string tables and its
// certificates. Nothing when the file has no PE header where its DOS header
// points.
std::optional<uint64_t> PeContentsEnd(HeaderReader& file) {
  constexpr uint64_t kDosHeaderBytes = 64;
  constexpr uint64_t kFileHeaderBytes = 24;  // the signature and the COFF header
  constexpr uint64_t kSectionHeaderBytes = 40;
  if (file.size() < kDosHeaderBytes) return kDosHeaderBytes;
  const uint64_t pe = file.Number(0x3C, 4).value_or(0);
  if (PieceEnd(pe, kFileHeaderBytes) > file.size()) return PieceEnd(pe, kFileHeaderBytes);
  if (file.Number(pe, 4) != 0x00004550u) return std::nullopt;  // "PE\0\0"
  const uint64_t sections = file.Number(pe + 6, 2).value_or(0);
  const uint64_t optional_bytes = file.Number(pe + 20, 2).value_or(0);
  const uint64_t optional_header = pe + kFileHeaderBytes;
  const uint64_t table = optional_header + optional_bytes;
  uint64_t end = TableEnd(table, sections, kSectionHeaderBytes);
  // SizeOfHeaders sits at the same place in both forms of the optional header.
  if (optional_bytes >= 64) end = std::max(end, file.Number(optional_header + 60, 4).value_or(0));
  if (TableEnd(table, sections, kSectionHeaderBytes) <= file.size() && sections <= kMaxHeaders) {
    for (uint64_t i = 0; i < sections; ++i) {
      const uint64_t at = table + i * kSectionHeaderBytes;
      end = std::max(end, PieceEnd(file.Number(at + 20, 4).value_or(0), file.Number(at + 16, 4).value_or(0)));
    }
  }
  // The symbol table's records of 18 bytes, then the string table, whose
  // first 4 bytes are its size.
  constexpr uint64_t kSymbolBytes = 18;
  if (const uint64_t symbols = file.Number(pe + 12, 4).value_or(0); symbols != 0) {
    const uint64_t strings = TableEnd(symbols, file.Number(pe + 16, 4).value_or(0), kSymbolBytes);
    end = std::max(end, PieceEnd(strings, 4));
    if (const std::optional<uint64_t> size = file.Number(strings, 4)) end = std::max(end, PieceEnd(strings, *size));
  }
  // The certificates: the fifth data directory, a place in the file.
  constexpr uint16_t kPe32Plus = 0x20B;
  const uint64_t directories = optional_header + (file.Number(optional_header, 2) == kPe32Plus ? 112 : 96);
  constexpr uint64_t kCertificates = 4;
  if (optional_bytes >= directories - optional_header + (kCertificates + 1) * 8) {
    const uint64_t at = directories + kCertificates * 8;
    end = std::max(end, PieceEnd(file.Number(at, 4).value_or(0), file.Number(at + 4, 4).value_or(0)));
  }
  return end;
}

}  // namespace

Expected<> CheckLibraryFile(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::FILE* stream = corvale::os::OpenRegularFile(path);
  if (stream == nullptr) {
    return MakeError(kErrorLibrary, fmt::format("{} can't be read ({})", name, corvale::os::LastErrorText()));
  }
  const ScopeGuard close([stream] { std::fclose(stream); });
  const std::expected<uint64_t, std::error_code> size = corvale::os::FileSize(path);
  if (!size) return MakeError(kErrorLibrary, fmt::format("{} can't be read ({})", name, size.error().message()));
  if (*size == 0) return MakeError(kErrorLibrary, fmt::format("{} is empty: its copy holds none of its bytes", name));
  HeaderReader file(stream, *size);
  // The signature, as much of it as the file holds: a file of the bare
  // signature is one too short for its header.
  uint8_t magic[4] = {};
  const size_t magic_bytes = static_cast<size_t>(std::min<uint64_t>(*size, sizeof magic));
  std::optional<uint64_t> end;
  if (file.Read(0, magic, magic_bytes)) {
    // Past the file's end the bytes stay 0, which neither signature holds.
    if (std::memcmp(magic, "\x7f" "ELF", sizeof magic) == 0) {
      end = ElfContentsEnd(file);
    } else if (magic[0] == 'M' && magic[1] == 'Z') {
      end = PeContentsEnd(file);
    }
  }
  if (end && *end > *size) {
    return MakeError(kErrorLibrary,
                     fmt::format("{} is cut short: {} of its {} bytes are there (a copy that was interrupted, or made "
                                 "on a full disk)",
                                 name, *size, *end));
  }
  return {};
}

}  // namespace qel::platform
