#pragma once

// What the Vulkan presenter hands the command processor when the guest
// output is refreshed: the image of the mailbox slot to draw into.

#include <cstdint>

#include "gpu/core/presenter.h"
#include "gpu/vulkan/vulkan_api.h"

namespace qel::gpu::vulkan {

class VulkanGuestOutputRefreshContext final : public GuestOutputRefreshContext {
 public:
  VulkanGuestOutputRefreshContext(bool& is_8bpc, VkImage image, VkImageView view, uint64_t view_key,
                                  bool image_written_before)
      : is_8bpc_(is_8bpc),
        image_(image),
        view_(view),
        view_key_(view_key),
        image_written_before_(image_written_before) {}

  // Whether the output holds 8 bits per channel (no PWL ramp, no FXAA).
  void SetIs8bpc(bool is_8bpc) { is_8bpc_ = is_8bpc; }
  VkImage image() const { return image_; }
  VkImageView view() const { return view_; }
  // Names the view across images that reuse a handle value.
  uint64_t view_key() const { return view_key_; }
  // The image holds an earlier refresh that the painter read.
  bool image_written_before() const { return image_written_before_; }

 private:
  bool& is_8bpc_;
  VkImage image_;
  VkImageView view_;
  uint64_t view_key_;
  bool image_written_before_;
};

}  // namespace qel::gpu::vulkan
