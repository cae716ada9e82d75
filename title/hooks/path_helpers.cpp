/*
 * Joins a name to a folder by appending the native strings, so dot segments in either part stay as
 * written.
 */
#include "title/hooks/path_helpers.h"

#include <string>

namespace corvale {

namespace fs = std::filesystem;

fs::path JoinWidePath(const fs::path& left, const fs::path& right) {
  if (right.empty()) return left;
  if (right.has_root_directory()) return right;
  fs::path::string_type joined = left.native();
  // A plain slash also counts as an ending separator, so "a/" and "b" give "a/b".
  if (!joined.empty() && joined.back() != '/' && joined.back() != fs::path::preferred_separator) {
    joined += fs::path::preferred_separator;
  }
  joined += right.native();
  return fs::path(std::move(joined));
}

}  // namespace corvale
