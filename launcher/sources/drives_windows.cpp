// The Windows side of drives and volumes: CD/DVD-type drives by their
// letters, their labels, and the image behind a mounted one from its
// virtual-disk dependency information.
#include "launcher/sources/drives.h"

#include <windows.h>
#include <virtdisk.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/common/text.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

std::string VolumeLabel(const std::wstring& root) {
  wchar_t label[MAX_PATH + 1] = {};
  if (::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0) == 0) return {};
  return WideToUtf8(fs::path(label));
}

// The image file behind a mounted volume ("D:\"), from the storage it depends
// on: the host volume's name and the image's path on it. Empty for a real
// drive or when the system can't say.
fs::path BackingImage(const std::wstring& root) {
  std::wstring device = L"\\\\.\\" + root.substr(0, 2);
  const HANDLE volume = ::CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
  if (volume == INVALID_HANDLE_VALUE) return {};
  ULONG size = sizeof(STORAGE_DEPENDENCY_INFO) + 1024;
  std::unique_ptr<unsigned char[]> buffer;
  DWORD status = ERROR_INSUFFICIENT_BUFFER;
  for (int tries = 0; tries < 3 && status == ERROR_INSUFFICIENT_BUFFER; ++tries) {
    buffer = std::make_unique<unsigned char[]>(size);
    auto* info = reinterpret_cast<STORAGE_DEPENDENCY_INFO*>(buffer.get());
    info->Version = STORAGE_DEPENDENCY_INFO_VERSION_2;
    ULONG used = 0;
    status = ::GetStorageDependencyInformation(volume, GET_STORAGE_DEPENDENCY_FLAG_HOST_VOLUMES, size, info, &used);
    if (status == ERROR_INSUFFICIENT_BUFFER) size = used > size ? used : size * 2;
  }
  ::CloseHandle(volume);
  if (status != ERROR_SUCCESS) return {};
  const auto* info = reinterpret_cast<const STORAGE_DEPENDENCY_INFO*>(buffer.get());
  if (info->NumberEntries == 0) return {};
  const STORAGE_DEPENDENCY_INFO_TYPE_2& entry = info->Version2Entries[0];
  if (entry.HostVolumeName == nullptr || entry.DependentVolumeRelativePath == nullptr) return {};
  std::wstring host = entry.HostVolumeName;
  std::wstring relative = entry.DependentVolumeRelativePath;
  if (!host.empty() && host.back() != L'\\' && !relative.starts_with(L"\\")) host += L'\\';
  if (!host.empty() && host.back() == L'\\' && relative.starts_with(L"\\")) host.pop_back();
  return fs::path(host + relative);
}

}  // namespace

std::vector<OpticalVolume> ScanOpticalVolumes(const SystemViews&) {
  std::vector<OpticalVolume> volumes;
  wchar_t roots[4 * 26 + 2] = {};
  const DWORD length = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(roots)), roots);
  if (length == 0 || length >= std::size(roots)) return volumes;
  // "A:\", "B:\"... each ended by a null, in letter order.
  for (const wchar_t* root = roots; *root != L'\0'; root += std::wcslen(root) + 1) {
    if (::GetDriveTypeW(root) != DRIVE_CDROM) continue;
    OpticalVolume volume = InspectVolumeRoot(fs::path(root));
    volume.label = VolumeLabel(root);
    volume.image_path = BackingImage(root);
    volume.is_virtual = !volume.image_path.empty();
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

std::string DriveDisplayName(const fs::path& path, const fs::path&) {
  // The volume's root ("D:\", or the folder a volume is mounted on).
  wchar_t root[MAX_PATH + 1] = {};
  if (::GetVolumePathNameW(path.c_str(), root, MAX_PATH) == 0) return WideToUtf8(path);
  return WideToUtf8(fs::path(root));
}

}  // namespace corvale::launcher
