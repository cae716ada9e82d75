// IssueDraw on the Direct3D 12 back end against the Vulkan back end, side by
// side in the same run, both on lavapipe (Direct3D 12 through vkd3d).
//
//   build/default/bench/corvale_bench_draw_issue [trials] [draws]
//
// Each back end's command processor is set up headless and runs the first
// triangle's PM4 stream (its shaders, the state of a k_8_8_8_8 host render
// target and one draw, which makes the pipeline). Each trial then times
// `draws` calls of IssueDraw for that same triangle with no register changed
// in between: side a on Direct3D 12, side b on Vulkan. Ending the submission and waiting for it are outside the
// timed part. Before timing, every call must record exactly one draw on
// both back ends and no draw may make a second pipeline. The verdict is the
// median of the per-trial ratios a / b.
//
// Goal: a draw costs at most 1.5 times the Vulkan back end's (ratio <= 1.5).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/tests/triangle_packets.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_graphics_driver.h"
#include "gpu/vulkan/vulkan_pipeline_cache.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/testing/test_support.h"

namespace {

namespace gpu = qel::gpu;
namespace d3d12 = qel::gpu::d3d12;
namespace vulkan = qel::gpu::vulkan;
namespace fakes = qel::app::testing;
using gpu::testing::Pm4Builder;

constexpr uint32_t kStream = 0x10000;
constexpr uint32_t kTriangleList = 4;

// The processor with IssueDraw callable from here.
template <class Processor>
class Exposed : public Processor {
 public:
  using Processor::Processor;
  using gpu::CommandProcessor::IssueDraw;
};

// The number of draw records in a recorded command list: both back ends'
// lists hold records of a kind byte and a length in words.
template <class List, class Kind>
size_t DrawRecords(const List& list, Kind draw, Kind indexed_draw) {
  size_t count = 0;
  const auto& words = list.words();
  for (size_t i = 0; i < words.size(); i += 1 + (words[i] >> 32)) {
    const auto kind = static_cast<Kind>(words[i] & 0xFF);
    count += kind == draw || kind == indexed_draw;
  }
  return count;
}

// One back end's command processor over guest memory of its own, set up on
// this thread (which stands in for "GPU Commands").
template <class Driver, class Processor>
struct Side {
  fakes::FakePhysicalMemory memory;
  fakes::FakeWriteWatch watch;
  fakes::FakeGuestInterrupts interrupts;
  Driver driver;
  std::unique_ptr<Exposed<Processor>> processor;
  bool set_up = false;

  ~Side() {
    if (processor && set_up) processor->ShutdownContext();
    processor.reset();
    driver.Shutdown();
  }
  // Makes the provider and the processor and runs the triangle's stream.
  bool Start() {
    driver.async_shader_compilation.Set(false);
    driver.CreateProvider(false);
    if (!driver.GetProvider()) return false;
    processor = std::make_unique<Exposed<Processor>>(driver, qel::TitleInfo{}, memory, watch, interrupts);
    if (!(set_up = processor->SetupContext())) return false;
    Pm4Builder pm4(memory.data(), kStream);
    if (!gpu::testing::AppendTrianglePackets(pm4, {1.0f, 0.6f, 0.2f, 1.0f})) return false;
    processor->ExecutePacket(kStream, pm4.words());
    return processor->IsSubmissionOpen();
  }
  // `draws` draws of the triangle; false when one fails.
  bool Draw(int draws) {
    bool ok = true;
    for (int i = 0; i < draws; ++i) ok &= processor->IssueDraw(kTriangleList, 3, nullptr, false);
    return ok;
  }
};

struct D3D12Side : Side<d3d12::D3D12XenosGraphicsDriver, d3d12::D3D12CommandProcessor> {
  bool Start() {
    // Bindful: lavapipe faults executing draws of the bindless layout under
    // vkd3d 1.2.
    if (!driver.d3d12_settings().adapter.Set(-2) || !driver.d3d12_settings().bindless.Set(false)) return false;
    return Side::Start();
  }
  size_t RecordedDraws() {
    using Kind = d3d12::RecordedCommandList::Kind;
    return DrawRecords(processor->GetDeferredCommandList(), Kind::kDrawInstanced, Kind::kDrawIndexedInstanced);
  }
  size_t Pipelines() { return processor->GetPipelineCache()->GetPipelineCount(); }
  bool Finish() {
    if (!processor->EndSubmission(false)) return false;
    processor->CheckSubmissionFence(processor->GetCurrentSubmission() - 1);
    return true;
  }
};

struct VulkanSide : Side<vulkan::VulkanXenosGraphicsDriver, vulkan::VulkanCommandProcessor> {
  size_t RecordedDraws() {
    using Command = vulkan::RecordedCommandList::Command;
    return DrawRecords(processor->command_list(), Command::kVkDraw, Command::kVkDrawIndexed);
  }
  size_t Pipelines() { return processor->pipeline_cache()->GetPipelineCount(); }
  bool Finish() { return processor->EndSubmission(false) && processor->AwaitAllSubmissionsCompletion(); }
};

// Every one of `draws` calls records one draw and makes no pipeline; the
// submission is ended. The first check also sees the stream's own draw.
template <class S>
bool DrawsAsExpected(S& side, int draws, const char* name) {
  const size_t before = side.RecordedDraws();
  const size_t pipelines = side.Pipelines();
  const bool drawn = side.Draw(draws);
  const size_t recorded = side.RecordedDraws() - before;
  if (!drawn || recorded != size_t(draws) || side.Pipelines() != pipelines || pipelines != 1 || !side.Finish()) {
    std::fprintf(stderr, "%s: %d draws recorded %zu draw calls with %zu pipelines%s\n", name, draws, recorded,
                 side.Pipelines(), drawn ? "" : " (a draw failed)");
    return false;
  }
  return true;
}

// A trial timer: the draws timed, the submission ended and awaited after.
template <class S>
auto Trial(S& side, int draws) {
  return [&side, draws] {
    const corvale::bench::Stopwatch watch;
    if (!side.Draw(draws)) return corvale::bench::Times::Failed();
    const corvale::bench::Times times = watch.Elapsed();
    return side.Finish() ? times : corvale::bench::Times::Failed();
  };
}

}  // namespace

int main(int argc, char** argv) {
  namespace bench = corvale::bench;
  const char* about =
      "Times IssueDraw for a long stream of draws of one triangle with unchanged state on the Direct3D 12 back end\n"
      "against the Vulkan back end on the same stream, both on lavapipe, in the same run. Goal: a draw costs at\n"
      "most 1.5 times the Vulkan back end's (ratio a/b <= 1.5).";
  bench::Argument arguments[] = {bench::Trials(31),
                                 bench::Number("draws", "draws in each trial's stream", 5000, 1, 1000000)};
  if (!bench::ReadArguments(argc, argv, about, arguments)) return bench::kUsageExit;
  const int trials = int(arguments[0].number);
  const int draws = int(arguments[1].number);

  if (!gpu::testing::SelectLavapipe()) {
    std::fprintf(stderr, "lavapipe (mesa-vulkan-drivers) is not installed\n");
    return bench::kRunFailed;
  }
  qel::testing::ScopedSettingsRegistry registry;
  D3D12Side direct3d;
  VulkanSide vk;
  if (!direct3d.Start() || !vk.Start()) {
    std::fprintf(stderr, "a back end could not be set up or did not take the triangle's stream\n");
    return bench::kRunFailed;
  }
  if (!DrawsAsExpected(direct3d, draws, "Direct3D 12") || !DrawsAsExpected(vk, draws, "Vulkan")) {
    return bench::kRunFailed;
  }
  auto result = bench::MedianOfTrials(Trial(direct3d, draws), Trial(vk, draws), trials);
  if (!result) {
    std::fprintf(stderr, "a draw or a submission failed while timing\n");
    return bench::kRunFailed;
  }
  std::printf("%d draws: Direct3D 12 %.1f us, Vulkan %.1f us a trial (%.0f ns, %.0f ns a draw)\n", draws,
              result->a_ns / 1000, result->b_ns / 1000, result->a_ns / draws, result->b_ns / draws);
  return bench::Report("Direct3D 12 / Vulkan IssueDraw", *result, bench::AtMost(1.5)) ? bench::kGoalsMet
                                                                                      : bench::kGoalMissed;
}
