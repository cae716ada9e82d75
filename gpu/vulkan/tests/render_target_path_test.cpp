// The render target path choice over made-up device capabilities and format
// support: the path, the format flags and the exact messages.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gpu/vulkan/vulkan_render_target_cache.h"

namespace qel::gpu::vulkan {
namespace {

// Drives ChooseRenderTargetPath with plain structs and a lambda in place of a Vulkan device, so a
// case is pure data: capabilities, formats reported as unusable for rendering, settings and a
// descriptor count. The first test walks a table and compares the outcome, the path, the log
// messages and two format flags. The second keeps the formats fixed, varies the sample count masks
// to check the two 2x flags, then takes away one depth format. Both start from HostDevice and
// change the few fields a case is about, so editing that baseline affects both tests.
constexpr VkSampleCountFlags k14 = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
// The same mask with 2x added. The second test gives this to a whole device and then puts k14 back
// into a single mask to take 2x away from one kind of use.
constexpr VkSampleCountFlags k124 = k14 | VK_SAMPLE_COUNT_2_BIT;

// A device with every host render target need met, no interlock, no 2x.
RenderTargetDeviceCaps HostDevice() {
  RenderTargetDeviceCaps caps;
  caps.fragmentStoresAndAtomics = true;
  caps.sampleRateShading = true;
  caps.standardSampleLocations = true;
  // The limit binding_count is held against. A case passing 1 leaves room for the interlock path,
  // while the one passing 8 uses up the limit and has to stay on the host path although the device
  // has interlock.
  caps.maxPerStageDescriptorStorageBuffers = 8;
  // Eight masks get the same 1x and 4x bits. Cases may overwrite single masks afterwards because
  // the caps are returned by value.
  caps.framebufferColorSampleCounts = caps.framebufferDepthSampleCounts = caps.framebufferStencilSampleCounts =
      caps.framebufferNoAttachmentsSampleCounts = caps.sampledImageColorSampleCounts =
          caps.sampledImageIntegerSampleCounts = caps.sampledImageDepthSampleCounts =
              caps.sampledImageStencilSampleCounts = k14;
  return caps;
}

// Qualifies for both paths, so settings or missing formats decide between them. The sample
// interlock flag is not set here; the integer 4x case covers it.
RenderTargetDeviceCaps InterlockDevice() {
  RenderTargetDeviceCaps caps = HostDevice();
  caps.fragmentShaderPixelInterlock = true;
  return caps;
}

// Messages are compared as level and text in order, so a reworded, reordered or extra message
// fails the case. In rows with ok false the path is written down but not compared.
struct Expected {
  bool ok;
  RenderTargetPath path;
  std::vector<std::pair<log::Level, std::string>> messages;
};

constexpr auto kHost = RenderTargetPath::kHostRenderTargets;
constexpr auto kInterlock = RenderTargetPath::kPixelShaderInterlock;

// These texts are spelled out in full because the comparison is for equality; changing the wording
// in the cache means changing it here too.
const std::string kFallback16 =
    "VulkanRenderTargetCache: R16G16_SNORM render target support is unavailable, falling back to R16G16_SFLOAT for "
    "k_16_16";
const std::string kFallback16x4 =
    "VulkanRenderTargetCache: R16G16B16A16_SNORM render target support is unavailable, falling back to "
    "R16G16B16A16_SFLOAT for k_16_16_16_16";
const std::string kUint16 =
    "VulkanRenderTargetCache: R16G16/R16G16B16A16 UINT ownership transfer formats are not supported";
const std::string kUint32 = "VulkanRenderTargetCache: R32/R32G32 UINT ownership transfer formats are not supported";
const std::string kInteger4x = "VulkanRenderTargetCache: 4x integer sampled image support is unavailable";
// This text and the next close the same two causes, missing UINT formats or missing integer 4x
// sampling. With interlock the switch is a warning and the choice succeeds; without it the failure
// is an error. In both cases the warning that names the cause comes first.
const std::string kBitExactSwitch =
    "VulkanRenderTargetCache: Host render target ownership transfers can't be bit exact on this device. Switching to "
    "fragment shader interlock path for D3D12 parity";
const std::string kBitExactFail =
    "VulkanRenderTargetCache: Bit exact host render target ownership transfers require UINT transfer formats and "
    "integer sampled-image MSAA support, and fragment shader interlock fallback is unavailable";

TEST(RenderTargetPathTest, PathsFlagsAndMessages) {
  struct Case {
    const char* name;
    RenderTargetDeviceCaps caps;
    // Formats that lose attachment support in the query below but can still be sampled.
    std::set<VkFormat> missing;
    // Filled by position: the path name, then the switch for storing gamma as unorm16. The second
    // test also passes the native 2x switch as a third value.
    RenderTargetPathSettings settings;
    uint32_t binding_count;
    Expected expected;
  };
  // Only integer sampling drops to 1x while the other masks keep 4x, which isolates the loss of
  // bit exact 4x transfers from a general lack of 4x.
  RenderTargetDeviceCaps no_integer_4x = HostDevice();
  no_integer_4x.sampledImageIntegerSampleCounts = VK_SAMPLE_COUNT_1_BIT;
  // Uses the sample interlock flag where InterlockDevice uses the pixel one, so this row also
  // shows that either flag is enough for the interlock path.
  RenderTargetDeviceCaps interlock_no_integer_4x = no_integer_4x;
  interlock_no_integer_4x.fragmentShaderSampleInterlock = true;
  RenderTargetDeviceCaps interlock_no_rate_shading = InterlockDevice();
  interlock_no_rate_shading.sampleRateShading = false;
  // With both formats gone there is no SFLOAT to fall back to for R16G16, while R16G16B16A16 stays
  // usable. That is why the expected text reports one as unavailable and the other as available.
  const std::set<VkFormat> no_r16g16 = {VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16_SFLOAT};
  const Case cases[] = {
      {"fsi without interlock: host, silent", HostDevice(), {}, {"fsi"}, 1, {true, kHost, {}}},
      {"fsi without sample rate shading", interlock_no_rate_shading, {}, {"fsi"}, 1, {true, kHost, {}}},
      {"fsi with interlock", InterlockDevice(), {}, {"fsi"}, 1, {true, kInterlock, {}}},
      {"fsi with every storage buffer taken", InterlockDevice(), {}, {"fsi"}, 8, {true, kHost, {}}},
      {"fbo with interlock", InterlockDevice(), {}, {"fbo"}, 1, {true, kHost, {}}},
      {"16-bit SNORM as SFLOAT",
       HostDevice(),
       {VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16B16A16_SNORM},
       {""},
       1,
       {true, kHost, {{log::kWarning, kFallback16}, {log::kWarning, kFallback16x4}}}},
      {"no R16G16 at all, interlock",
       InterlockDevice(),
       no_r16g16,
       {""},
       1,
       {true,
        kInterlock,
        {{log::kWarning,
          "VulkanRenderTargetCache: Host render target 16-bit formats are unsupported (R16G16: unavailable, "
          "R16G16B16A16: available), switching to fragment shader interlock path for D3D12 parity"}}}},
      {"no R16G16 at all, no interlock",
       HostDevice(),
       no_r16g16,
       {"fbo"},
       1,
       {false,
        kHost,
        {{log::kError,
          "VulkanRenderTargetCache: Host render target 16-bit formats are unsupported (R16G16: unavailable, "
          "R16G16B16A16: available), and fragment shader interlock fallback is unavailable"}}}},
      {"gamma as unorm16 without R16G16B16A16_UNORM, interlock",
       InterlockDevice(),
       {VK_FORMAT_R16G16B16A16_UNORM},
       {"", true},
       1,
       {true,
        kInterlock,
        {{log::kWarning,
          "VulkanRenderTargetCache: R16G16B16A16_UNORM render target support is unavailable for k_8_8_8_8_GAMMA "
          "linear storage. Switching to fragment shader interlock path for D3D12 parity"}}}},
      {"gamma as unorm16 without R16G16B16A16_UNORM, no interlock",
       HostDevice(),
       {VK_FORMAT_R16G16B16A16_UNORM},
       {"", true},
       1,
       {false,
        kHost,
        {{log::kError,
          "VulkanRenderTargetCache: R16G16B16A16_UNORM render target support is unavailable for k_8_8_8_8_GAMMA "
          "linear storage, and fragment shader interlock fallback is unavailable"}}}},
      {"gamma as unorm16 off: R16G16B16A16_UNORM not needed",
       HostDevice(), {VK_FORMAT_R16G16B16A16_UNORM}, {"", false}, 1, {true, kHost, {}}},
      {"no 16-bit UINT, interlock",
       InterlockDevice(),
       {VK_FORMAT_R16G16B16A16_UINT},
       {""},
       1,
       {true, kInterlock, {{log::kWarning, kUint16}, {log::kWarning, kBitExactSwitch}}}},
      {"no 32-bit UINT, no interlock",
       HostDevice(),
       {VK_FORMAT_R32G32_UINT},
       {""},
       1,
       {false, kHost, {{log::kWarning, kUint32}, {log::kError, kBitExactFail}}}},
      {"no UINT on the interlock path: warned, not fatal",
       InterlockDevice(),
       {VK_FORMAT_R32_UINT},
       {"fsi"},
       1,
       {true, kInterlock, {{log::kWarning, kUint32}}}},
      {"no integer 4x, no interlock",
       no_integer_4x,
       {},
       {""},
       1,
       {false, kHost, {{log::kWarning, kInteger4x}, {log::kError, kBitExactFail}}}},
      {"no integer 4x, interlock",
       interlock_no_integer_4x,
       {},
       {""},
       1,
       {true, kInterlock, {{log::kWarning, kInteger4x}, {log::kWarning, kBitExactSwitch}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing format still returns a nonzero value, so a choice that tested for any feature
    // instead of the attachment bit would fail these rows.
    const auto query = [&](VkFormat format) -> VkFormatFeatureFlags {
      if (c.missing.contains(format)) return VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
      return VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
             VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    };
    const RenderTargetPathChoice choice = ChooseRenderTargetPath(c.caps, query, c.binding_count, c.settings);
    EXPECT_EQ(choice.ok, c.expected.ok);
    // A failed choice has no meaningful path to compare, but its messages and flags are still
    // checked below.
    if (choice.ok) {
      EXPECT_EQ(choice.path, c.expected.path);
    }
    EXPECT_EQ(choice.messages, c.expected.messages);
    // Taken from the actual path, not the expected one. With gamma as unorm16 requested but
    // R16G16B16A16_UNORM missing, an interlock device switches path, so the gamma flag must be
    // false although the setting is true.
    const bool host = choice.path == kHost;
    EXPECT_EQ(choice.gamma_as_unorm16, host && c.settings.gamma_render_target_as_unorm16);
    // Depends on the formats alone, not on the path. Missing SNORM with SFLOAT present gives true;
    // with both missing, as in no_r16g16, it must be false because nothing can stand in for SNORM.
    EXPECT_EQ(choice.r16g16_snorm_as_sfloat,
              c.missing.contains(VK_FORMAT_R16G16_SNORM) && !c.missing.contains(VK_FORMAT_R16G16_SFLOAT));
  }
}

TEST(RenderTargetPathTest, Native2xFlagsAndDepthFormat) {
  const auto all = [](VkFormat) -> VkFormatFeatureFlags {
    return VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
           VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
  };
  RenderTargetDeviceCaps native = HostDevice();
  native.framebufferColorSampleCounts = native.framebufferDepthSampleCounts = native.framebufferStencilSampleCounts =
      native.framebufferNoAttachmentsSampleCounts = native.sampledImageColorSampleCounts =
          native.sampledImageIntegerSampleCounts = native.sampledImageDepthSampleCounts =
              native.sampledImageStencilSampleCounts = k124;
  // Removing 2x from stencil sampling alone must clear the attachment flag and leave the flag for
  // rendering without attachments set, which shows that the two are worked out from different
  // masks.
  RenderTargetDeviceCaps no_stencil_2x = native;
  no_stencil_2x.sampledImageStencilSampleCounts = k14;
  RenderTargetDeviceCaps integer_lacks_2x = native;
  integer_lacks_2x.sampledImageIntegerSampleCounts = k14;
  // Interlock gives the choice a path to switch to once host transfers can't be bit exact, so this
  // row can expect ok together with kInterlock.
  integer_lacks_2x.fragmentShaderPixelInterlock = true;
  RenderTargetDeviceCaps interlock_native = native;
  interlock_native.fragmentShaderPixelInterlock = true;
  struct Case {
    const char* name;
    RenderTargetDeviceCaps caps;
    bool setting;
    const char* path;
    bool attachments, no_attachments;
    RenderTargetPath expected_path;
  } cases[] = {
      {"setting on, all 2x", native, true, "", true, true, kHost},
      {"setting off, all 2x", native, false, "", false, false, kHost},
      {"setting on, stencil sampling lacks 2x", no_stencil_2x, true, "", false, true, kHost},
      {"interlock path: never", interlock_native, true, "fsi", false, false, kInterlock},
      // 2x attachments without integer 2x sampling break bit-exact transfers.
      {"2x attachments without integer 2x", integer_lacks_2x, true, "", false, false, kInterlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderTargetPathChoice choice = ChooseRenderTargetPath(c.caps, all, 1, {c.path, false, c.setting});
    // Leaves the test at the first failed choice, since the flags compared below describe a chosen
    // path.
    ASSERT_TRUE(choice.ok);
    EXPECT_EQ(choice.path, c.expected_path);
    EXPECT_EQ(choice.msaa_2x_attachments_supported, c.attachments);
    EXPECT_EQ(choice.msaa_2x_no_attachments_supported, c.no_attachments);
    EXPECT_TRUE(choice.depth_unorm24_supported);
  }
  // Changes the answer for D24_UNORM_S8_UINT alone. It can still be sampled, so the flag has to
  // follow the depth attachment bit.
  const auto no_d24 = [&](VkFormat format) -> VkFormatFeatureFlags {
    return format == VK_FORMAT_D24_UNORM_S8_UINT ? VkFormatFeatureFlags{VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT} : all(format);
  };
  EXPECT_FALSE(ChooseRenderTargetPath(HostDevice(), no_d24, 1, {""}).depth_unorm24_supported);
}

}  // namespace
}  // namespace qel::gpu::vulkan
