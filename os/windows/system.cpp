#include "os/system.h"

#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace corvale::os {

std::string ErrorText(int error) { return std::generic_category().message(error); }

std::string LastErrorText() {
  // The system's own error comes first; calls of the C runtime that failed
  // without one leave errno.
  if (const DWORD error = ::GetLastError(); error != 0) {
    return std::system_category().message(static_cast<int>(error));
  }
  return ErrorText(errno);
}

bool OpenUrl(std::string_view url) {
  if (url.empty()) return false;
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(),
                                           static_cast<int>(url.size()), nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()), wide.data(),
                        length);
  const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace corvale::os
