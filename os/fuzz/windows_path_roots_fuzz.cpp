// Fuzzes Windows' rules for the roots of paths on a share and in the long
// and the device namespace, which are text alone and so run here too. The
// input is a folder and a path, split at its first line feed (without one,
// the folder is empty), each byte a character. A root read alone reads as
// itself and the rest after it never starts with a separator. A path from a
// folder with such a root keeps that root as it is written (its own, where
// it has one), whatever is joined to it, has no name "." or ".." nor a
// doubled separator below it, and reads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/detail/files.h"

namespace {

using corvale::os::detail::WindowsPrefixPathFromFolder;
using corvale::os::detail::WindowsPrefixRootEnd;

bool Separator(wchar_t c) { return c == L'\\' || c == L'/'; }

void CheckRoot(std::wstring_view text) {
  const size_t end = WindowsPrefixRootEnd(text);
  if (end > text.size() || (end != 0 && end < 3)) __builtin_trap();
  if (end == 0) return;
  if (!Separator(text[0]) || !Separator(text[1])) __builtin_trap();
  if (end < text.size() && Separator(text[end])) __builtin_trap();
  if (WindowsPrefixRootEnd(text.substr(0, end)) != end) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  const std::wstring input(data, data + size);
  const size_t split = input.find(L'\n');
  const std::wstring folder = split == std::wstring::npos ? std::wstring() : input.substr(0, split);
  const std::wstring path = split == std::wstring::npos ? input : input.substr(split + 1);
  CheckRoot(folder);
  CheckRoot(path);

  const std::optional<std::wstring> joined = WindowsPrefixPathFromFolder(folder, path);
  const size_t own = WindowsPrefixRootEnd(path);
  const size_t folders = WindowsPrefixRootEnd(folder);
  const bool own_drive = path.size() >= 2 && path[1] == L':' && !Separator(path[0]);
  // Whose root it keeps: the path's, else the folder's; none where neither
  // has such a root or the path names its own drive.
  std::wstring_view root;
  if (own > 0) {
    root = std::wstring_view(path).substr(0, own);
  } else if (folders > 0 && !own_drive) {
    root = std::wstring_view(folder).substr(0, folders);
  }
  if (root.empty()) {
    if (joined) __builtin_trap();
    return 0;
  }
  if (!joined || !joined->starts_with(root)) __builtin_trap();
  const size_t end = WindowsPrefixRootEnd(*joined);
  if (end < root.size()) __builtin_trap();
  // Below the root: names joined by single backslashes, none "." or "..",
  // and at most one separator at the end.
  const std::wstring_view rest = std::wstring_view(*joined).substr(end);
  if (rest.find(L'/') != std::wstring_view::npos || rest.find(L"\\\\") != std::wstring_view::npos) __builtin_trap();
  for (size_t at = 0; at < rest.size();) {
    const size_t next = std::min(rest.find(L'\\', at), rest.size());
    const std::wstring_view name = rest.substr(at, next - at);
    if (name.empty() || name == L"." || name == L"..") __builtin_trap();
    at = next + 1;
  }
  CheckRoot(*joined);
  // Made normal once, it stays so.
  if (WindowsPrefixPathFromFolder(L"", *joined) != joined) __builtin_trap();
  return 0;
}
