#pragma once

// Temporary folders, whole-file reads and writes, and environment variables
// set for one test.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qel::testing {

// A path as UTF-8 text.
inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Creates a new folder named `prefix` and six random letters under `under`;
// empty when none could be made.
inline std::filesystem::path MakeUniqueFolder(const std::filesystem::path& under, std::string_view prefix) {
  static std::atomic<uint64_t> counter{0};
  uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                  (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ std::random_device{}();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      name += "abcdefghijklmnopqrstuvwxyz0123456789"[(seed >> 33) % 36];
    }
    std::error_code ec;
    if (std::filesystem::create_directory(under / name, ec)) return under / name;
    if (ec) return {};
  }
  return {};
}

// How test folders are removed once a test has made links the C++ library
// cannot walk (set by the link makers of fixtures.h under wine, where the
// library walks into a link to a folder and, once that folder is gone, never
// ends); null for std::filesystem::remove_all.
inline void (*g_remove_test_folder)(const std::filesystem::path& folder) = nullptr;

// Removes a test's folder with everything in it; errors are let be.
inline void RemoveTestFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty()) return;
  if (g_remove_test_folder != nullptr) {
    g_remove_test_folder(folder);
  } else {
    std::filesystem::remove_all(folder, ec);
  }
}

// A fresh folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() : path_(MakeUniqueFolder(std::filesystem::temp_directory_path(), "corvale-test-")) {}
  ~TempFolder() { RemoveTestFolder(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // The names of the folder's entries.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(Utf8(entry.path().filename()));
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes a file, making its folder first. A file that cannot be written (on
// Windows, one still open without write sharing) throws, so that the test
// fails naming it instead of reading what the file held before.
inline void WriteFile(const std::filesystem::path& path, std::string_view contents) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  out.close();
  if (!out) throw std::runtime_error("cannot write the test file " + Utf8(path));
}
inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The text of an error the system gives, in its own words: `posix` (an errno
// value) on Linux, `windows` (a system error code) on Windows.
inline std::string SystemErrorText([[maybe_unused]] int posix, [[maybe_unused]] unsigned long windows) {
#ifdef _WIN32
  return std::system_category().message(static_cast<int>(windows));
#else
  return std::generic_category().message(posix);
#endif
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) Put(name, value);
  }

  // Sets `name` to `value`, or unsets it for nullopt.
  void Set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    Put(name, value);
  }

 private:
  static void Put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
#endif
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace qel::testing
