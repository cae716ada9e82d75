// The program the updater's tests start on Windows, where the Linux tests
// start a shell script: it writes "started.txt" into its working folder with
// its version, that folder and each argument it was given in brackets, one a
// line. The version is the text after the last "CORVALE-TEST-VERSION=" in its
// own file (the tests append it to a copy), "?" when there is none. Linked
// without the compiler's DLLs, so that a copy runs in any folder.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? static_cast<size_t>(size) : 1, '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();
  return out;
}

std::string OwnVersion() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::FILE* self = length ? ::_wfopen(path, L"rb") : nullptr;
  if (!self) return "?";
  std::string bytes;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), self)) > 0;) bytes.append(buffer, got);
  std::fclose(self);
  const std::string marker = "CORVALE-TEST-VERSION=";
  const size_t at = bytes.rfind(marker);
  if (at == std::string::npos) return "?";
  std::string version = bytes.substr(at + marker.size());
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  return version;
}

}  // namespace

int main() {
  std::string text = OwnVersion() + "\n";
  wchar_t folder[MAX_PATH * 4];
  text += (::GetCurrentDirectoryW(MAX_PATH * 4, folder) ? Utf8(folder) : std::string()) + "\n";
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 1; arguments && i < count; ++i) text += "[" + Utf8(arguments[i]) + "]\n";
  if (arguments) ::LocalFree(arguments);
  std::FILE* out = std::fopen("started.txt", "wb");
  if (!out) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
