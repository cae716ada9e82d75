/*
 * Asks Windows for the user's known folders and for the running program's own path. Both lookups
 * report failure as an empty result, nullopt or an empty string, and the executable's folder is
 * derived from its path, so it is empty too when that lookup fails.
 */
#include "os/folders.h"

#include "os/detail/folders.h"

#include "os/windows/detail.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace corvale::os {

namespace fs = std::filesystem;

std::optional<fs::path> detail::SystemKnownFolder(KnownFolder folder) {
  const KNOWNFOLDERID* id = nullptr;
  switch (folder) {
    case KnownFolder::kRoamingAppData:
      id = &FOLDERID_RoamingAppData;
      break;
    case KnownFolder::kLocalAppData:
      id = &FOLDERID_LocalAppData;
      break;
    case KnownFolder::kDownloads:
      id = &FOLDERID_Downloads;
      break;
    case KnownFolder::kDesktop:
      id = &FOLDERID_Desktop;
      break;
    case KnownFolder::kDocuments:
      id = &FOLDERID_Documents;
      break;
    case KnownFolder::kHome:
      id = &FOLDERID_Profile;
      break;
  }
  if (id == nullptr) return std::nullopt;
  PWSTR found = nullptr;
  // DONT_VERIFY returns the path without checking that the folder exists, so a result may name a
  // missing folder.
  const HRESULT result = ::SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &found);
  std::optional<fs::path> path;
  // Copies the text before the buffer is freed; the free must run on failure too.
  if (SUCCEEDED(result) && found != nullptr && found[0] != L'\0') path = fs::path(found);
  ::CoTaskMemFree(found);
  return path;
}

namespace detail {

std::wstring ExecutablePath() {
  // Paths can be longer than MAX_PATH; grow until the name fits (up to the
  // longest path Windows has).
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    // A truncated name returns the full buffer size, so only a smaller length is complete: 259
    // characters fit in 260, with the terminator.
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    // Doubling from 260 reaches 33280, the last size tried.
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
}

}  // namespace detail

fs::path GetExecutablePath() { return fs::path(detail::ExecutablePath()); }

fs::path GetExecutableFolder() { return GetExecutablePath().parent_path(); }

}  // namespace corvale::os
