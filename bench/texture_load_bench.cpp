// Loading guest textures through the Vulkan load shaders on lavapipe against
// vkCmdCopyBuffer of the same number of bytes on the same device, side by
// side. The goal is at least half the copy's throughput.
//
//   build/default/bench/corvale_bench_texture_load [repeats, default 20]
//
// A 2048 x 2048 tiled k_8_8_8_8 texture (untiled, byte-swapped) and a
// 2048 x 2048 k_DXT1 one (decompressed to RGBA8). Each side records the work
// `repeats` times in one submission; the set-up is timed alone (one repeat)
// and taken off, and the best of three trials is kept.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "gpu/vulkan/testing/texture_load_rig.h"
#include "gpu/vulkan/vulkan_instance.h"
#include "gpu/vulkan/vulkan_settings.h"

namespace {

using namespace qel::gpu;
using namespace qel::gpu::vulkan;
namespace xenos = qel::xenos;
using Clock = std::chrono::steady_clock;

bool SelectLavapipe() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/vulkan/icd.d", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("lvp_icd") && name.ends_with(".json")) {
      setenv("VK_DRIVER_FILES", entry.path().c_str(), 1);
      setenv("VK_ICD_FILENAMES", entry.path().c_str(), 1);
      return true;
    }
  }
  return false;
}

template <class F>
double Seconds(F&& f) {
  const auto start = Clock::now();
  if (!f()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds per repeat, the one-repeat set-up taken off, best of three.
template <class F>
double PerRepeat(F&& run, uint32_t repeats) {
  double best = 1e300;
  for (int trial = 0; trial < 3; ++trial) {
    const double one = Seconds([&] { return run(1); });
    const double many = Seconds([&] { return run(repeats + 1); });
    best = std::min(best, std::max(many - one, 1e-9) / repeats);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t repeats = argc > 1 ? uint32_t(std::atoi(argv[1])) : 20;
  if (!SelectLavapipe()) {
    std::fprintf(stderr, "lavapipe is not installed\n");
    return 1;
  }
  VulkanApiInstance::Options options;
  auto instance = VulkanApiInstance::Create(options);
  if (!instance) return 1;
  const auto devices = instance->EnumeratePhysicalDevices();
  if (devices.empty()) return 1;
  VulkanSettings settings;
  auto device = VulkanLogicalDevice::Create(*instance, devices[0], true, false, settings);
  if (!device) return 1;

  struct Case {
    const char* name;
    xenos::TextureFormat format;
    uint32_t load_shader;
  } cases[] = {{"k_8_8_8_8 tiled", xenos::TextureFormat::k_8_8_8_8, 2},
               {"k_DXT1 to RGBA8", xenos::TextureFormat::k_DXT1, 26}};
  std::mt19937 random(1);
  for (const Case& c : cases) {
    TextureKey key;
    key.format = uint32_t(c.format);
    key.dimension = uint32_t(xenos::DataDimension::k2DOrStacked);
    key.width_minus_1 = key.height_minus_1 = 2047;
    key.pitch = 2048 / 32;
    key.tiled = 1;
    key.endianness = 2;
    key.base_page = 1;
    key.is_valid = 1;
    std::vector<uint8_t> guest(key.GetGuestLayout().base.level_data_extent_bytes);
    for (uint8_t& byte : guest) byte = uint8_t(random());
    std::string error;
    uint64_t bytes = 0;
    const double load = PerRepeat(
        [&](uint32_t n) {
          auto run = testing::RunTextureLoad(*device, key, c.load_shader, false, guest, 0, &error, n);
          if (run) bytes = run->plan.scratch_size;
          return run.has_value();
        },
        repeats);
    const double copy = PerRepeat([&](uint32_t n) { return testing::RunBufferCopy(*device, bytes, n, &error); },
                                  repeats);
    std::printf("%-18s %7.2f MiB written: load %8.3f ms, copy %8.3f ms, load/copy throughput %.2fx (goal 0.5x)\n",
                c.name, bytes / 1048576.0, load * 1e3, copy * 1e3, copy / load);
  }
  return 0;
}
