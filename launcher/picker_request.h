#pragma once

#include <cstdint>
#include <optional>

namespace corvale::launcher {

// The install wizard's record of an open request to the file picker: it notices
// a picker window that never appeared and matches the picker's answer to the
// request that asked for it. No lock of its own: the wizard calls it under its
// lock. `Ticket` identifies a request to the wizard.
template <class Ticket>
class FilePickerRequest {
 public:
  // A picker window not seen this long after the start counts as missing.
  static constexpr int64_t kMissingAfterNs = 5'000'000'000;

  // Opens a request (replacing an open one) and clears the missing flag.
  void Start(int32_t kind, const Ticket& ticket, int64_t now_ns) {
    request_ = Request{kind, ticket, now_ns};
    picker_missing_ = false;
  }

  // While a request is open: a seen window clears the missing flag; otherwise,
  // once kMissingAfterNs have passed since the start, the flag is set.
  void Observe(bool window_seen, int64_t now_ns) {
    if (!request_) return;
    if (window_seen) {
      picker_missing_ = false;
    } else if (now_ns - request_->start_ns >= kMissingAfterNs) {
      picker_missing_ = true;
    }
  }

  // Drops the request; the missing flag keeps its value.
  void Clear() { request_.reset(); }

  // Drops the request in every case; gives its ticket only when one was open
  // for this kind.
  std::optional<Ticket> Take(int32_t kind) {
    std::optional<Request> request = request_;
    request_.reset();
    if (!request || request->kind != kind) return std::nullopt;
    return request->ticket;
  }

  bool IsOpen() const { return request_.has_value(); }
  bool PickerMissing() const { return picker_missing_; }

 private:
  struct Request {
    int32_t kind;
    Ticket ticket;
    int64_t start_ns;
  };
  std::optional<Request> request_;
  bool picker_missing_ = false;
};

}  // namespace corvale::launcher
