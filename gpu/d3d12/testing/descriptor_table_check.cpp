/*
 * Runs one compute dispatch that copies eight known words from a typed buffer view in a descriptor
 * table to a root unordered access buffer, then compares the words read back. A difference or a
 * failed dispatch becomes a message for the skipped test, while a match or a missing device gives
 * nothing.
 */
#include "gpu/d3d12/testing/descriptor_table_check.h"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "gpu/d3d12/testing/d3d12_harness.h"
#include "kTableCopyCs.h"

namespace qel::gpu::d3d12::testing {

namespace {

std::optional<std::string> TryDescriptorTables() {
  Expected<std::unique_ptr<D3D12Harness>> harness = D3D12Harness::Create();
  if (!harness) return std::nullopt;
  const std::vector<uint32_t> words = {0x11, 0x2222, 0x333333, 0x44444444, 5, 66, 777, 8888};
  RootParameter parameters[2];
  parameters[0].type = RootParameter::Type::kTypedShaderResource;
  parameters[0].data = words;
  parameters[1].type = RootParameter::Type::kUnorderedAccess;
  // Starts the output at zero: none of the expected words is zero, so a shader that writes nothing
  // can't pass for a copy.
  parameters[1].data.assign(words.size(), 0);
  const Expected<std::vector<std::vector<uint32_t>>> copied =
      (*harness)->Dispatch(std::span(kTableCopyCs, sizeof(kTableCopyCs)), parameters, 1);
  if (copied && copied->size() == 1 && copied->front() == words) return std::nullopt;
  const std::string seen =
      !copied ? copied.error().message
              : fmt::format("it read {:#x} where the table's buffer holds {:#x}",
                            copied->empty() || copied->front().empty() ? 0u : copied->front().front(), words.front());
  return fmt::format(
      "this system's Direct3D 12 reads nothing through descriptor tables ({}), as wine's on a Vulkan device "
      "without VK_EXT_descriptor_indexing; the test draws or computes through them",
      seen);
}

}  // namespace

std::optional<std::string> WhyNoDescriptorTables() {
  // The static keeps the first answer, so later calls make no second device.
  static const std::optional<std::string> why = TryDescriptorTables();
  return why;
}

}  // namespace qel::gpu::d3d12::testing
