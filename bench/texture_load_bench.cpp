// Loading guest textures through the Vulkan load shaders on lavapipe against
// vkCmdCopyBuffer of the same bytes (see kAbout).
//   build/default/bench/corvale_bench_texture_load [repeats] [case] [trials]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/vulkan/testing/texture_load_rig.h"
#include "gpu/vulkan/vulkan_instance.h"
#include "gpu/vulkan/vulkan_settings.h"

namespace {

using namespace qel::gpu;
using namespace qel::gpu::vulkan;
namespace xenos = qel::xenos;
namespace bench = corvale::bench;

// Compares the Vulkan texture load shaders with a plain buffer copy of as many bytes on one
// device. After reading the arguments, main selects the driver, creates the instance and then the
// device from it, and picks the goal by the device's type. For each chosen case it builds a
// texture key and random guest bytes, does one load to learn the output size, then hands a copy
// closure and a load closure to MedianOfTrials. The closures share the device, the byte count and
// the error string, and a failed step ends the program with kRunFailed.
constexpr char kAbout[] =
    "Loading guest textures through the Vulkan load shaders on lavapipe against vkCmdCopyBuffer of the same\n"
    "number of bytes on the same device: a 2048 x 2048 tiled k_8_8_8_8 texture (untiled, byte-swapped) and\n"
    "a 2048 x 2048 k_DXT1 one (decompressed to RGBA8). Each side is set up once, run once untimed (drivers\n"
    "may compile at first use), then records the work `repeats` times in one submission whose wall time is\n"
    "measured. Goal, on a hardware device only: at least half the copy's throughput. A CPU device (lavapipe,\n"
    "as here) runs the load shader as its own compiled code, which then takes most of the time: the figure\n"
    "is printed with no goal.";


}  // namespace

int main(int argc, char** argv) {
  bench::Argument arguments[] = {bench::Number("repeats", "loads (and copies) recorded in one submission", 20, 1, 1000),
                                 bench::Text("case", "only the cases whose name holds this text", ""),
                                 bench::Trials(15)};
  if (!bench::ReadArguments(argc, argv, kAbout, arguments)) return bench::kUsageExit;
  const auto repeats = static_cast<uint32_t>(arguments[0].number);
  const std::string only = arguments[1].text;
  const int trials = static_cast<int>(arguments[2].number);
  // The driver must be selected before the instance is created, since the devices enumerated below
  // come from that instance.
  if (!qel::gpu::testing::SelectLavapipe()) {
    std::fprintf(stderr, "lavapipe is not installed\n");
    return bench::kRunFailed;
  }
  VulkanApiInstance::Options options;
  auto instance = VulkanApiInstance::Create(options);
  if (!instance) return bench::kRunFailed;
  const auto devices = instance->EnumeratePhysicalDevices();
  if (devices.empty()) return bench::kRunFailed;
  VulkanSettings settings;
  auto device = VulkanLogicalDevice::Create(*instance, devices[0], true, false, settings);
  if (!device) return bench::kRunFailed;
  VkPhysicalDeviceProperties properties = {};
  instance->functions().vkGetPhysicalDeviceProperties(devices[0], &properties);
  const bool hardware = properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU;
  // The goal is a ratio of throughputs: on hardware, a copy of 2 ms against a load of 4 ms gives
  // 0.5 and just meets it.
  const bench::Goal goal = hardware ? bench::AtLeast(0.5) : bench::NoGoal();
  std::printf("device: %s (%s)\n", properties.deviceName,
              hardware ? "hardware: held to the goal" : "a CPU device: no goal, the figure alone");
  bool met = true;

  struct Case {
    const char* name;
    xenos::TextureFormat format;
    uint32_t load_shader;
  } cases[] = {{"k_8_8_8_8 tiled", xenos::TextureFormat::k_8_8_8_8, 2},
               {"k_DXT1 to RGBA8", xenos::TextureFormat::k_DXT1, 26}};
  // The fixed seed gives the same guest bytes on each run with the same case selection; a skipped
  // case draws nothing from the generator.
  std::mt19937 random(1);
  for (const Case& c : cases) {
    if (!std::string(c.name).contains(only)) continue;
    TextureKey key;
    key.format = uint32_t(c.format);
    key.dimension = uint32_t(xenos::DataDimension::k2DOrStacked);
    // The key stores sizes less one, so 2047 means 2048 texels, and the pitch in units of 32
    // texels, so 2048 is written as 64.
    key.width_minus_1 = key.height_minus_1 = 2047;
    key.pitch = 2048 / 32;
    key.tiled = 1;
    key.endianness = 2;
    key.base_page = 1;
    key.is_valid = 1;
    std::vector<uint8_t> guest(key.GetGuestLayout().base.level_data_extent_bytes);
    for (uint8_t& byte : guest) byte = uint8_t(random());
    std::string error;
    auto first = vulkan::testing::RunTextureLoad(*device, key, c.load_shader, false, guest, 0, &error);
    if (!first) {
      std::fprintf(stderr, "a run failed: %s\n", error.c_str());
      return bench::kRunFailed;
    }
    // The copy moves as many bytes as the load's plan writes, not as many as the guest texture
    // holds: a decompressed texture is larger than its source.
    const uint64_t bytes = first->plan.scratch_size;
    // Seconds of `repeats` loads or copies, as nanoseconds of one; the ratio
    // is the copy's time over the load's: the load's throughput over the copy's.
    const auto r = bench::MedianOfTrials(
        [&] {
          // A failed copy is reported as -1.0, which no real time can be. With 20 repeats, 0.04 s
          // for the submission becomes 2,000,000 ns a copy.
          double copy = 0;
          return bench::Times::WallOnly(
              vulkan::testing::RunBufferCopy(*device, bytes, repeats, &copy, &error) ? copy * 1e9 / repeats : -1.0);
        },
        [&] {
          // Same key, bytes and shader as the untimed load, but recorded `repeats` times; dividing
          // by `repeats` makes it comparable with the copy.
          double load = 0;
          return bench::Times::WallOnly(
              vulkan::testing::RunTextureLoad(*device, key, c.load_shader, false, guest, 0, &error, 1, repeats, &load)
                  ? load * 1e9 / repeats
                  : -1.0);
        },
        trials, bench::Clock::kWall);
    if (!r) {
      std::fprintf(stderr, "a run failed: %s\n", error.c_str());
      return bench::kRunFailed;
    }
    std::printf("%-18s %7.2f MiB written: load %8.3f ms, copy %8.3f ms\n", c.name, bytes / 1048576.0, r->b_ns * 1e-6,
                r->a_ns * 1e-6);
    const std::string what = std::string(c.name) + ": load throughput / copy throughput";
    // Report stands left of && so that it still runs, and prints its case, after an earlier case
    // has missed the goal.
    met = bench::Report(what.c_str(), *r, goal) && met;
  }
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}
