#include "os/system.h"

#include "os/windows/detail.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace corvale::os {

std::string ErrorText(int error) { return std::generic_category().message(error); }

bool ErrorOutputIsSeen() {
  const HANDLE output = ::GetStdHandle(STD_ERROR_HANDLE);
  return output != nullptr && output != INVALID_HANDLE_VALUE && ::GetFileType(output) != FILE_TYPE_UNKNOWN;
}

void ShowErrorBox(std::string_view title, std::string_view text) {
  std::wstring wide_title;
  std::wstring wide_text;
  if (!detail::Utf8ToUtf16(title, wide_title)) wide_title = L"Error";
  if (!detail::Utf8ToUtf16(text, wide_text)) wide_text.assign(text.begin(), text.end());
  ::MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::string LastErrorText() {
  // The system's own error comes first; calls of the C runtime that failed
  // without one leave errno.
  if (const DWORD error = ::GetLastError(); error != 0) {
    return std::system_category().message(static_cast<int>(error));
  }
  return ErrorText(errno);
}

int CurrentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

std::optional<int> StarterProcessId() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<int> starter;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      starter = static_cast<int>(entry.th32ParentProcessID);
      break;
    }
  }
  ::CloseHandle(snapshot);
  return starter;
}

namespace {

struct WindowSearch {
  DWORD process;
  HWND found = nullptr;
};

// A visible top-level window of the process that no other window owns: its
// main window, not a tool window or a dialog's.
BOOL CALLBACK FindMainWindow(HWND window, LPARAM search_address) {
  auto* search = reinterpret_cast<WindowSearch*>(search_address);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process != search->process || !::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

}  // namespace

bool BringWindowForward(int process_id) {
  WindowSearch search{static_cast<DWORD>(process_id)};
  ::EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  if (::IsIconic(search.found)) ::ShowWindow(search.found, SW_RESTORE);
  // The player just started this process: the system lets it hand the
  // foreground on.
  return ::SetForegroundWindow(search.found) != 0;
}

namespace detail {

bool Utf8ToUtf16(std::string_view text, std::wstring& out) {
  out.clear();
  if (text.empty()) return true;
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  out.resize(static_cast<size_t>(length));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(),
                        length);
  return true;
}

namespace {

void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (auto it = argument.begin();; ++it) {
    size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      line.append(backslashes * 2, L'\\');  // the closing quote must stay a quote
      break;
    }
    if (*it == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

}  // namespace

std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  // The program's name is read up to the next quote, never with escapes: it
  // is always quoted and cannot hold a quote.
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) {
    line += L' ';
    AppendQuoted(line, argument);
  }
  return line;
}

}  // namespace detail

bool OpenUrl(std::string_view url) {
  std::wstring wide;
  if (url.empty() || !detail::Utf8ToUtf16(url, wide)) return false;
  const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

std::expected<int, std::error_code> StartProcess(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments,
                                                 const std::filesystem::path& working_folder) {
  const std::wstring name = program.wstring();
  if (name.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::vector<std::wstring> wide(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (!detail::Utf8ToUtf16(arguments[i], wide[i])) {
      return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
  }
  std::wstring line = detail::CommandLine(name, wide);
  const std::wstring folder = working_folder.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(name.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &process) == 0) {
    return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  const int id = static_cast<int>(process.dwProcessId);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return id;
}

bool StartProgramAgain(const std::vector<std::string>& arguments) {
  const std::wstring program = detail::ExecutablePath();
  return !program.empty() && StartProcess(program, arguments, {}).has_value();
}

namespace {

// The volume and file index of an open file; false when they cannot be read.
bool FileIdentity(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
  return file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info) != 0;
}

HANDLE OpenForIdentity(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool IsRunningExecutable(const std::filesystem::path& path) {
  // The module's name stays the one it was started from after a rename, so
  // the running file is held open from the first call on: the handle follows
  // the file wherever it is moved.
  static const HANDLE running = OpenForIdentity(detail::ExecutablePath());
  const HANDLE named = OpenForIdentity(path.wstring());
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const bool same = FileIdentity(running, a) && FileIdentity(named, b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                    a.nFileIndexLow == b.nFileIndexLow;
  if (named != INVALID_HANDLE_VALUE) ::CloseHandle(named);
  return same;
}

std::error_code ReplaceProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const std::filesystem::path& working_folder) {
  // Windows has no way to run another program in this process: the new one
  // starts, and this one ends at once.
  const std::expected<int, std::error_code> started = StartProcess(program, arguments, working_folder);
  if (!started) return started.error();
  ::ExitProcess(0);
}

}  // namespace corvale::os
