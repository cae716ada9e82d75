#include "gpu/d3d12/testing/dxbc_oracle.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "runtime/base/testing/files.h"

namespace qel::gpu::d3d12::testing {

namespace {

#if defined(_WIN32)

// The tools are Linux programs: under wine, which starts them for a Windows
// program, they are reached through their Linux paths; elsewhere they are not
// there. A shell runs each one and writes its exit status and its output to
// files, since wine hands a Linux program's exit status back as 0.
using WinePathName = char*(__cdecl*)(const WCHAR*);
using WineDosName = WCHAR*(__cdecl*)(const char*);

std::string UnixPath(const std::filesystem::path& path) {
  static const auto unix_name = reinterpret_cast<WinePathName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return {};
  char* name = unix_name(path.wstring().c_str());
  if (!name) return {};
  std::string out = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Run(const std::string& command, std::string& output, const std::filesystem::path& folder) {
  output.clear();
  static const auto dos_name = reinterpret_cast<WineDosName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  const std::string log = UnixPath(folder / "tool.log"), status = UnixPath(folder / "tool.status"),
                    written = UnixPath(folder / "tool.status.part");
  {
    std::error_code error;
    std::filesystem::remove(folder / "tool.status", error);
    std::filesystem::remove(folder / "tool.log", error);
  }
  WCHAR* shell = dos_name ? dos_name("/bin/sh") : nullptr;
  if (!shell || log.empty() || status.empty()) {
    if (shell) ::HeapFree(::GetProcessHeap(), 0, shell);
    output = "the tool is a Linux program, reached only under wine: cannot run " + command;
    return -1;
  }
  std::wstring line = L"/bin/sh -c \"";
  for (char c : command + " >'" + log + "' 2>&1; echo $? >'" + written + "'; mv '" + written + "' '" + status + "'") {
    line += wchar_t(c);
  }
  line += L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  const BOOL started =
      ::CreateProcessW(shell, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  ::HeapFree(::GetProcessHeap(), 0, shell);
  if (!started) {
    output = "cannot run: " + command;
    return -1;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // wine does not wait for a Linux program's end: the status file, moved
  // into place last, says that it has ended.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::error_code error;
  while (!std::filesystem::exists(folder / "tool.status", error) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  output = ReadText(folder / "tool.log");
  const std::string code = ReadText(folder / "tool.status");
  return code.empty() ? -1 : std::atoi(code.c_str());
}

std::string ToolPath(const std::filesystem::path& path) { return UnixPath(path); }

#else

// Runs a command line; the exit status and what it wrote (both streams).
int Run(const std::string& command, std::string& output, const std::filesystem::path&) {
  output.clear();
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    output = "cannot run: " + command;
    return -1;
  }
  char buffer[4096];
  size_t read;
  while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, read);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ToolPath(const std::filesystem::path& path) { return path.string(); }

#endif

std::string Check(std::span<const uint8_t> container, bool validate) {
  qel::testing::TempFolder folder;
  if (folder.path().empty()) return "cannot make a scratch folder";
  std::filesystem::path input = folder.path() / "shader.dxbc";
  std::filesystem::path output = folder.path() / "shader.spv";
  {
    std::ofstream file(input, std::ios::binary);
    file.write(reinterpret_cast<const char*>(container.data()), std::streamsize(container.size()));
    if (!file) return "cannot write " + input.string();
  }
  std::string said;
  if (Run(std::string(VKD3D_COMPILER) + " -x dxbc-tpf -b spirv-binary -o " + ToolPath(output) + " " +
              ToolPath(input),
          said, folder.path()) != 0) {
    return "vkd3d-compiler: " + said;
  }
  if (!validate) return {};
  if (Run(std::string(SPIRV_VAL) + " --target-env vulkan1.0 " + ToolPath(output), said, folder.path()) != 0) {
    return "spirv-val: " + said;
  }
  return {};
}

}  // namespace

std::string CheckDXBCContainer(std::span<const uint8_t> container) { return Check(container, true); }

std::string CompileDXBCContainer(std::span<const uint8_t> container) { return Check(container, false); }

}  // namespace qel::gpu::d3d12::testing
