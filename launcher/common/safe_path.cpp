/*
 * Judges names and relative paths by their text alone, without looking at the disk and with the
 * same rules on every system, and joins an accepted path to a root. ResolveUnderRoot first puts
 * the path through IsSafeRelativePath, which checks it piece by piece, then compares the joined
 * result with the root. IsPlainEntryName stands apart with a looser test.
 */
#include "launcher/common/safe_path.h"

#include <array>

#include "launcher/common/text.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxComponentBytes = 255;
constexpr size_t kMaxPathBytes = 1024;

bool IsForbiddenByte(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '/': case '\\': case ':': case '<': case '>': case '"': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

bool IsDeviceName(std::string_view base) {
  static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (StringEquals(base, device)) return true;
  }
  if (base.size() == 4 && (StringEquals(base.substr(0, 3), "COM") || StringEquals(base.substr(0, 3), "LPT"))) {
    return base[3] >= '0' && base[3] <= '9';
  }
  return false;
}

}  // namespace

bool IsSafePathComponent(std::string_view name) {
  if (name.empty() || name.size() > kMaxComponentBytes) return false;
  if (name == "." || name == "..") return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  for (char c : name) {
    if (IsForbiddenByte(static_cast<unsigned char>(c))) return false;
  }
  // Only the part before the first dot counts, less its trailing spaces: "NUL.txt" and "NUL .txt"
  // both come down to "NUL" and are refused.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return !IsDeviceName(base);
}

bool IsSafeRelativePath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes) return false;
  for (;;) {
    size_t slash = path.find('/');
    // An empty piece fails here, so "/a", "a//b" and "a/" are all refused.
    if (!IsSafePathComponent(path.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::optional<fs::path> ResolveUnderRoot(const fs::path& root, std::string_view relative) {
  if (!IsSafeRelativePath(relative)) return std::nullopt;
  fs::path tail = Utf8ToWide(relative);
  if (tail.has_root_name() || tail.has_root_directory()) return std::nullopt;

  const fs::path base = root.lexically_normal();
  fs::path joined = (root / tail).lexically_normal();
  auto b = base.begin();
  auto j = joined.begin();
  for (;; ++b, ++j) {
    if (b == base.end()) return joined;
    // A root of "/games/" ends in an empty element, which would not equal the "a" of "/games/a".
    if (b->empty() && std::next(b) == base.end()) return joined;  // the root ended in a separator
    if (j == joined.end() || *b != *j) return std::nullopt;
  }
}

// Colons, trailing dots and device names pass here, so a name this test accepts may still fail
// IsSafePathComponent.
bool IsPlainEntryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == '/' || byte == '\\') return false;
  }
  return true;
}

}  // namespace corvale::launcher
