// Loading guest textures through the Vulkan load shaders on lavapipe against
// vkCmdCopyBuffer of the same number of bytes on the same device, side by
// side. The goal is at least half the copy's throughput.
//
//   build/default/bench/corvale_bench_texture_load [repeats, default 20] [case name part]
//
// A 2048 x 2048 tiled k_8_8_8_8 texture (untiled, byte-swapped) and a
// 2048 x 2048 k_DXT1 one (decompressed to RGBA8). Each side is set up once,
// run once untimed (drivers may compile at first use), then records the work
// `repeats` times in one submission whose wall time is measured. Load and
// copy trials alternate so both see the same machine load; the printed times
// are the best trial's, the ratios the best, median and worst trial's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/vulkan/testing/texture_load_rig.h"
#include "gpu/vulkan/vulkan_instance.h"
#include "gpu/vulkan/vulkan_settings.h"

namespace {

using namespace qel::gpu;
using namespace qel::gpu::vulkan;
namespace xenos = qel::xenos;

void Fail(const std::string& error) {
  std::fprintf(stderr, "a run failed: %s\n", error.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t repeats = argc > 1 ? uint32_t(std::atoi(argv[1])) : 20;
  const std::string only = argc > 2 ? argv[2] : "";
  if (!qel::gpu::testing::SelectLavapipe()) {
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
    if (!std::string(c.name).contains(only)) continue;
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
    const uint64_t bytes = [&] {
      auto run = vulkan::testing::RunTextureLoad(*device, key, c.load_shader, false, guest, 0, &error);
      if (!run) Fail(error);
      return run->plan.scratch_size;
    }();
    constexpr int kTrials = 5;
    double best_load = 1e300, best_copy = 1e300;
    std::vector<double> ratios;
    for (int trial = 0; trial < kTrials; ++trial) {
      double load = 0, copy = 0;
      if (!vulkan::testing::RunTextureLoad(*device, key, c.load_shader, false, guest, 0, &error, 1, repeats, &load)) {
        Fail(error);
      }
      if (!vulkan::testing::RunBufferCopy(*device, bytes, repeats, &copy, &error)) Fail(error);
      best_load = std::min(best_load, load / repeats);
      best_copy = std::min(best_copy, copy / repeats);
      ratios.push_back(copy / load);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "%-18s %7.2f MiB written: load %8.3f ms, copy %8.3f ms; load/copy throughput best %.2fx, "
        "median %.2fx, worst %.2fx (goal 0.5x)\n",
        c.name, bytes / 1048576.0, best_load * 1e3, best_copy * 1e3, ratios.back(), ratios[kTrials / 2],
        ratios.front());
  }
  return 0;
}
