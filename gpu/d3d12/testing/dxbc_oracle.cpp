#include "gpu/d3d12/testing/dxbc_oracle.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qel::gpu::d3d12::testing {

namespace {

// Runs a command line; the exit status and what it wrote (both streams).
int Run(const std::string& command, std::string& output) {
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

class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/dxbc_oracle_XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string Check(std::span<const uint8_t> container, bool validate) {
  ScratchFolder folder;
  if (folder.path().empty()) return "cannot make a scratch folder";
  std::filesystem::path input = folder.path() / "shader.dxbc";
  std::filesystem::path output = folder.path() / "shader.spv";
  {
    std::ofstream file(input, std::ios::binary);
    file.write(reinterpret_cast<const char*>(container.data()), std::streamsize(container.size()));
    if (!file) return "cannot write " + input.string();
  }
  std::string said;
  if (Run(std::string(VKD3D_COMPILER) + " -x dxbc-tpf -b spirv-binary -o " + output.string() + " " + input.string(),
          said) != 0) {
    return "vkd3d-compiler: " + said;
  }
  if (!validate) return {};
  if (Run(std::string(SPIRV_VAL) + " --target-env vulkan1.0 " + output.string(), said) != 0) {
    return "spirv-val: " + said;
  }
  return {};
}

}  // namespace

std::string CheckDXBCContainer(std::span<const uint8_t> container) { return Check(container, true); }

std::string CompileDXBCContainer(std::span<const uint8_t> container) { return Check(container, false); }

}  // namespace qel::gpu::d3d12::testing
