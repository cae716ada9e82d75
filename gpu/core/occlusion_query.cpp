/*
 * Tracks one query as a small state machine told by active_ and index_: closed, open in this
 * submission, or suspended (active_ with kNoIndex). Suspend moves the current index to parts_, and
 * Resume supplies the next one. No GPU commands are issued here, so callers act on the returned
 * indices.
 */
#include "gpu/core/occlusion_query.h"

#include <utility>

namespace qel::gpu {

HostOcclusionQuery::Event HostOcclusionQuery::Decide(uint32_t guest_address, bool finished) const {
  const bool open_here = active_ && guest_address_ == guest_address;
  if (finished) return open_here ? Event::kEnd : Event::kAbandon;
  return !active_ || open_here ? Event::kBegin : Event::kAbandon;
}

void HostOcclusionQuery::Begin(uint32_t guest_address, uint32_t index) {
  active_ = true;
  guest_address_ = guest_address;
  index_ = index;
  parts_.clear();
}

uint32_t HostOcclusionQuery::Reset() {
  const uint32_t open = active_ ? index_ : kNoIndex;
  active_ = false;
  guest_address_ = 0;
  index_ = kNoIndex;
  parts_.clear();
  return open;
}

uint32_t HostOcclusionQuery::Suspend() {
  if (!active_ || index_ == kNoIndex) return kNoIndex;
  const uint32_t index = index_;
  parts_.push_back(index);
  index_ = kNoIndex;
  return index;
}

bool HostOcclusionQuery::WantsResume() const {
  // With max_parts_ at 4, a query with 2 stored parts resumes (3 < 4), while one with 3 does not.
  return active_ && index_ == kNoIndex && parts_.size() + 1 < max_parts_;
}

void HostOcclusionQuery::Resume(uint32_t index) {
  if (active_ && index_ == kNoIndex) index_ = index;
}

std::vector<uint32_t> HostOcclusionQuery::TakeParts() {
  std::vector<uint32_t> parts;
  if (active_ && index_ != kNoIndex) {
    parts = std::move(parts_);
    parts.push_back(index_);
  }
  Reset();
  return parts;
}

}  // namespace qel::gpu
