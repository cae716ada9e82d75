/*
 * Checks two helpers against fixed expectations: raw buffer view descriptions, which are computed
 * without a device, and root signature creation, which goes through the fixture's provider. The
 * second test first creates a valid signature, then spoils the same description and reads the
 * captured log for the failure.
 */
#include <gtest/gtest.h>

#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/tests/d3d12_device_fixture.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12DeviceTest;

TEST(D3D12UtilTest, RawViewsCoverWholeElementsOfFourBytes) {
  struct Case {
    uint32_t size;
    uint64_t offset;
    uint64_t first;
    uint32_t count;
  };
  // Offset and size are each divided by 4 and rounded down: 6 bytes at 6 give element 1 and count
  // 1, while 3 bytes at 5 give element 1 and count 0.
  const Case cases[] = {{6, 6, 1, 1}, {16, 0, 0, 4}, {3, 5, 1, 0}, {1 << 20, 1 << 12, 1 << 10, 1 << 18}};
  for (const Case& c : cases) {
    const D3D12_SHADER_RESOURCE_VIEW_DESC srv = MakeBufferRawSRVDesc(c.size, c.offset);
    EXPECT_EQ(srv.Format, DXGI_FORMAT_R32_TYPELESS);
    // The identity swizzle, 0 | 1 << 3 | 2 << 6 | 3 << 9, plus the always-set bit 1 << 12.
    EXPECT_EQ(srv.Shader4ComponentMapping, 0x1688u);
    EXPECT_EQ(srv.Buffer.Flags, D3D12_BUFFER_SRV_FLAG_RAW);
    EXPECT_EQ(srv.Buffer.FirstElement, c.first) << c.size << " at " << c.offset;
    EXPECT_EQ(srv.Buffer.NumElements, c.count) << c.size << " at " << c.offset;
    const D3D12_UNORDERED_ACCESS_VIEW_DESC uav = MakeBufferRawUAVDesc(c.size, c.offset);
    EXPECT_EQ(uav.Buffer.Flags, D3D12_BUFFER_UAV_FLAG_RAW);
    EXPECT_EQ(uav.Buffer.FirstElement, c.first);
    EXPECT_EQ(uav.Buffer.NumElements, c.count);
  }
}

class D3D12RootSignatureTest : public D3D12DeviceTest {};

TEST_F(D3D12RootSignatureTest, AnInvalidDescriptionGivesNoneAndTheSerialisersMessageAsASecondLine) {
  D3D12_DESCRIPTOR_RANGE range = {};
  range.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
  range.NumDescriptors = 1;
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameter.DescriptorTable.NumDescriptorRanges = 1;
  parameter.DescriptorTable.pDescriptorRanges = &range;
  D3D12_ROOT_SIGNATURE_DESC desc = {};
  desc.NumParameters = 1;
  desc.pParameters = &parameter;
  // Shows that the table is valid with one range, so the failure below comes from the mixed
  // ranges.
  EXPECT_TRUE(CreateRootSignature(provider(), desc));

  // Samplers and views in one table cannot be serialised.
  D3D12_DESCRIPTOR_RANGE mixed[2] = {range, range};
  mixed[1].RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
  // desc points at parameter, so these edits reach it without being assigned again.
  parameter.DescriptorTable.NumDescriptorRanges = 2;
  parameter.DescriptorTable.pDescriptorRanges = mixed;
  qel::testing::LogCapture log;
  EXPECT_FALSE(CreateRootSignature(provider(), desc));
  const std::vector<std::string> lines = log.Lines();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "5: Failed to serialize a root signature");
  ASSERT_EQ(lines.size(), 2u) << "the serialiser says why";
  // A prefix such as "5: " takes three characters, so a longer line has text after it.
  EXPECT_GT(lines[1].size(), 3u);
  EXPECT_NE(lines[1].back(), '\0') << "the text without its terminating zero";
}

}  // namespace
}  // namespace qel::gpu::d3d12
