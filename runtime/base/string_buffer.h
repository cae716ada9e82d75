#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qel::string {

// A growable text buffer that is reused between texts: Reset keeps the memory.
class StringBuffer {
 public:
  explicit StringBuffer(size_t initial_capacity = 0) { text_.reserve(initial_capacity); }

  void Reset() { text_.clear(); }
  void Append(char c) { text_.push_back(c); }
  void Append(std::string_view text) { text_.append(text); }
  template <class... Args>
  void AppendFormat(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(text_), format, std::forward<Args>(args)...);
  }

  size_t length() const { return text_.size(); }
  const char* buffer() const { return text_.c_str(); }
  std::string_view to_string_view() const { return text_; }
  std::string to_string() const { return text_; }

 private:
  std::string text_;
};

// A path as UTF-8 text (paths hold UTF-8 on this platform), for log lines.
inline std::string PathToUTF8(const std::filesystem::path& path) { return path.string(); }

}  // namespace qel::string
