#pragma once

// The host occlusion query that answers the guest's sample-count events, as
// the back ends share it: which event begins, ends or abandons the query,
// and the query's parts across submissions. One query is open at a time, for
// one guest record. A query open when its submission ends is ended with it
// and resumed, under a new index, when the next submission begins; its count
// is the sum of its parts. The back ends record the begins and ends in their
// own command lists.
//
// A simpler rule would turn host queries off (the fake counts answering from
// then on) whenever a query's end lands in another submission than its
// begin. Submissions end for the host's reasons (the end of a primary buffer
// under submit_on_primary_buffer_end, a wait for the GPU such as a resolve's
// readback), not the guest's: the guest's begins and ends still pair, and
// summing the parts keeps its counts real where that rule would lose them
// for the rest of the context.

#include <cstdint>
#include <vector>

namespace qel::gpu {

class HostOcclusionQuery {
 public:
  static constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

  // What a sample-count event does with the query.
  enum class Event {
    // Begin (or, for a begin while the query is open at the same record, the
    // begin that finds one open).
    kBegin,
    // End and read the query open for the record.
    kEnd,
    // The events do not pair: end any open query and stop using host queries.
    kAbandon,
  };
  // The event of a record at `guest_address`, in end form (`finished`) or not.
  Event Decide(uint32_t guest_address, bool finished) const;

  // `max_parts`: the indices there are; each part holds one until the end
  // reads them all.
  explicit HostOcclusionQuery(uint32_t max_parts) : max_parts_(max_parts) {}

  bool active() const { return active_; }
  uint32_t guest_address() const { return guest_address_; }
  // The index of its part in the open submission; kNoIndex while suspended.
  uint32_t index() const { return index_; }
  // The indices of its parts in earlier submissions.
  const std::vector<uint32_t>& parts() const { return parts_; }

  void Begin(uint32_t guest_address, uint32_t index);
  // Forgets the query; the index of its part open in the current submission
  // (kNoIndex for none), which the caller ends.
  uint32_t Reset();
  // At the end of a submission: the index of the part to end in it (kNoIndex:
  // nothing to end). The query is then suspended.
  uint32_t Suspend();
  // At the start of the next: whether a suspended query goes on in a new
  // part. One that has used up all but one of the indices stays suspended,
  // and its end gets the fixed count.
  bool WantsResume() const;
  void Resume(uint32_t index);
  // The end: the indices of every part, the one open in this submission last,
  // and the query forgotten. Empty (the query forgotten too) when no part is
  // open in this submission, as for a query that could not be resumed.
  std::vector<uint32_t> TakeParts();

 private:
  uint32_t max_parts_;
  bool active_ = false;
  uint32_t guest_address_ = 0;
  uint32_t index_ = kNoIndex;
  std::vector<uint32_t> parts_;
};

}  // namespace qel::gpu
