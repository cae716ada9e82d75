/*
 * Checks DXBC containers by handing them to command line tools and turning what those leave in a
 * scratch folder into one string a container, empty when it was accepted. The public functions all
 * end in CheckAll, with a batch of one or many and a flag for the SPIR-V step. CheckAll writes the
 * containers and a shell script, starts the script once through Run, then looks for the marker
 * files the script left. Run and ToolPath have one form for wine and one for a POSIX system, so
 * the rest is shared.
 */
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
#include <vector>

#include <fmt/format.h>

#include "runtime/base/testing/files.h"

namespace qel::gpu::d3d12::testing {

namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty string; the wine form of Run relies on this when no
  // status file has appeared.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#if defined(_WIN32)

// The tools are Linux programs: under wine, which starts them for a Windows
// program, they are reached through their Linux paths; elsewhere they are not
// there. A shell runs each one and writes its exit status and its output to
// files, since wine hands a Linux program's exit status back as 0.
using WinePathName = char*(__cdecl*)(const WCHAR*);
using WineDosName = WCHAR*(__cdecl*)(const char*);

std::string UnixPath(const std::filesystem::path& path) {
  // Looked up at run time because only wine's kernel32 exports it. Without it the path comes back
  // empty, which Run takes as the sign that it can't reach a shell.
  static const auto unix_name = reinterpret_cast<WinePathName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return {};
  char* name = unix_name(path.wstring().c_str());
  if (!name) return {};
  // The name is copied first, since wine allocates it on the process heap and the caller has to
  // free it there.
  std::string out = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}

int Run(const std::string& command, std::string& output, const std::filesystem::path& folder) {
  output.clear();
  static const auto dos_name = reinterpret_cast<WineDosName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  const std::string log = UnixPath(folder / "tool.log"), status = UnixPath(folder / "tool.status"),
                    written = UnixPath(folder / "tool.status.part");
  {
    std::error_code error;
    // A status file left by an earlier run in the same folder would end the wait below at once,
    // with the old exit status.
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
  // The status goes to a second name and is then renamed, so the wait never finds a status file
  // that exists but is still empty. The whole command stands between double quotes, so it must
  // hold none itself; the paths in it use single quotes.
  for (char c : command + " >'" + log + "' 2>&1; echo $? >'" + written + "'; mv '" + written + "' '" + status + "'") {
    line += wchar_t(c);
  }
  line += L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write to its command line, hence the mutable buffer of the string and not a
  // literal.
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
  // No status after 120 seconds reads as an empty string and gives -1, with whatever the log holds
  // by then as the output. Otherwise atoi stops at the newline that echo added, so "1\n" gives 1.
  return code.empty() ? -1 : std::atoi(code.c_str());
}

std::string ToolPath(const std::filesystem::path& path) { return UnixPath(path); }

#else

// Runs a command line; the exit status and what it wrote (both streams).
int Run(const std::string& command, std::string& output, const std::filesystem::path&) {
  output.clear();
  // The redirection is appended to the text, so it covers just the last command of a compound
  // line; CheckAll passes a single one.
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    output = "cannot run: " + command;
    return -1;
  }
  char buffer[4096];
  size_t read;
  while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, read);
  // The loop above reads to the end of the stream before this waits, so a tool with much output
  // doesn't block on a full pipe. A command ended by a signal has no exit status and gives -1.
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ToolPath(const std::filesystem::path& path) { return path.string(); }

#endif

// Single quotes keep spaces and dollar signs from the shell, provided that the path holds no
// single quote.
std::string Quoted(const std::filesystem::path& path) { return "'" + ToolPath(path) + "'"; }

// Every container through the tools in one run of a shell script, which
// notes for each the first tool that refused it and what that tool said: a
// start of a program costs some 70 ms under wine, two a container.
std::vector<std::string> CheckAll(std::span<const std::span<const uint8_t>> containers, bool validate) {
  // An empty string stands for acceptance throughout, so a container without a marker or an error
  // needs no further step.
  std::vector<std::string> results(containers.size());
  qel::testing::TempFolder folder;
  if (folder.path().empty()) {
    std::fill(results.begin(), results.end(), "cannot make a scratch folder");
    return results;
  }
  std::string script;
  for (size_t i = 0; i < containers.size(); ++i) {
    const std::filesystem::path input = folder / fmt::format("shader-{}.dxbc", i);
    std::ofstream file(input, std::ios::binary);
    file.write(reinterpret_cast<const char*>(containers[i].data()), std::streamsize(containers[i].size()));
    if (!file) {
      // The container gets no lines in the script, and the loops below leave a filled result
      // alone, so this message is what the caller sees.
      results[i] = "cannot write " + input.string();
      continue;
    }
    const std::string output = Quoted(folder / fmt::format("shader-{}.spv", i));
    const std::string said = Quoted(folder / fmt::format("said-{}", i));
    const std::string refused = Quoted(folder / fmt::format("refused-{}", i));
    // A non-zero exit status of the compiler runs the echo, which creates the refusal marker. For
    // container 3, refused-3 then holds the tool's name and said-3 its output.
    script += fmt::format("{} -x dxbc-tpf -b spirv-binary -o {} {} >{} 2>&1 || echo vkd3d-compiler >{}\n", VKD3D_COMPILER,
                          output, Quoted(input), said, refused);
    if (validate) {
      // The marker's existence skips both the validator and its echo, so said keeps the compiler's
      // message and no missing SPIR-V is checked. If the compiler succeeded, the validator's
      // output replaces the compiler's in said.
      script += fmt::format("[ -e {} ] || {} --target-env vulkan1.0 {} >{} 2>&1 || echo spirv-val >{}\n", refused,
                            SPIRV_VAL, output, said, refused);
    }
  }
  const std::filesystem::path script_file = folder / "check.sh";
  {
    // The inner scope closes the file, so the script is wholly written before the shell reads it.
    std::ofstream file(script_file, std::ios::binary);
    file << script;
    if (!file) {
      std::fill(results.begin(), results.end(), "cannot write " + script_file.string());
      return results;
    }
  }
  std::string said;
  // A refused container doesn't lead here: its line ends in an echo that succeeds. A non-zero
  // status therefore concerns the script as a whole, and goes to every container without an
  // earlier message.
  if (Run("sh " + Quoted(script_file), said, folder.path()) != 0) {
    for (std::string& result : results) {
      if (result.empty()) result = "the tools' script did not run: " + said;
    }
    return results;
  }
  for (size_t i = 0; i < containers.size(); ++i) {
    std::error_code error;
    const std::filesystem::path refused = folder / fmt::format("refused-{}", i);
    if (!results[i].empty() || !std::filesystem::exists(refused, error)) continue;
    // Echo ends the name with a newline, removed here so that the result reads as "spirv-val: "
    // and the message on one line.
    std::string tool = ReadText(refused);
    while (!tool.empty() && (tool.back() == '\n' || tool.back() == '\r')) tool.pop_back();
    results[i] = tool + ": " + ReadText(folder / fmt::format("said-{}", i));
  }
  return results;
}

std::vector<std::span<const uint8_t>> Bytes(std::span<const std::vector<uint8_t>> containers) {
  // The spans point into the caller's vectors and copy no bytes, so those vectors must stay
  // unchanged until CheckAll returns.
  return {containers.begin(), containers.end()};
}

}  // namespace

// The parameter itself serves as a batch of one, so the result has exactly one entry and front()
// is valid.
std::string CheckDXBCContainer(std::span<const uint8_t> container) { return CheckAll({&container, 1}, true).front(); }

std::vector<std::string> CheckDXBCContainers(std::span<const std::vector<uint8_t>> containers) {
  return CheckAll(Bytes(containers), true);
}

std::string CompileDXBCContainer(std::span<const uint8_t> container) { return CheckAll({&container, 1}, false).front(); }

}  // namespace qel::gpu::d3d12::testing
