#pragma once

// Raw mouse aim: the frame's mouse motion turns the title's current camera
// directly (heading and pitch in degrees), and for a short settle window
// after a zoom or camera change the part of the last turn the title took back
// is applied again.

#include <atomic>
#include <cstdint>

#include "guest/script/services/services.h"
#include "runtime/kernel/guest_services.h"
#include "title/kbm/kbm.h"
#include "guest/core/title_data.h"

namespace corvale::kbm {

// u32: the guest address of the title's camera stack, or 0.
inline constexpr uint32_t kCameraStackPointer = ::corvale::guest::core::title::kCameraStacks;
inline constexpr uint32_t kCameraStackCount = 48;     // u32, valid 1-16
inline constexpr uint32_t kCameraStackEntries = 64;   // 576-byte entries
inline constexpr uint32_t kCameraEntrySize = 576;
inline constexpr uint32_t kCameraHeading = 256;       // f32 degrees
inline constexpr uint32_t kCameraPitch = 260;
inline constexpr uint32_t kCameraTargetHeading = 272;
inline constexpr uint32_t kCameraTargetPitch = 276;
inline constexpr int64_t kSettleMs = 1500;

// The current (last) camera entry, or 0 when the stack pointer is 0 (or the
// stack would pass the top of the address space), the count is outside 1-16, there is no address space, or the fields (entry+256
// to entry+279) are not on writable pages of a guest heap at both ends.
uint32_t CurrentCameraEntry(const uint8_t* base, const qel::kernel::GuestAddressSpace* space);

// Big-endian f32 fields of guest memory.
float ReadGuestFloat(const uint8_t* base, uint32_t address);
void WriteGuestFloat(uint8_t* base, uint32_t address, float value);

struct RawAimFrame {
  float mouse_dx = 0.0f;
  float mouse_dy = 0.0f;
  bool zoom = false;
  int64_t now_ms = 0;
};

// The last write, for the debug check of a turn the title undid.
struct RawAimWrite {
  bool wrote = false;
  float heading_before = 0.0f;
  float pitch_before = 0.0f;
  float heading = 0.0f;
  float pitch = 0.0f;
};

class RawAim {
 public:
  // One frame over the current camera entry (0: none). Returns whether the
  // camera was written.
  bool Run(const KbmSettings& settings, uint8_t* base, uint32_t entry, const RawAimFrame& frame);

  uint32_t entry() const { return entry_; }
  const RawAimWrite& last_write() const { return last_write_; }
  int64_t heading_deadline() const { return heading_.deadline; }
  // The carries of the last run (degrees).
  double heading_carry() const { return heading_carry_; }
  double pitch_carry() const { return pitch_carry_; }

 private:
  struct Axis {
    int64_t deadline = 0;
    int kept = 0;
    bool written = false;
    double written_value = 0.0;
    double carry = 0.0;  // the change applied last frame
    double read = 0.0;
    bool has_read = false;
  };
  static double Carry(Axis& axis, double value, bool wrap, int64_t now_ms);

  uint32_t entry_ = 0;
  bool zoom_ = false;
  Axis heading_;
  Axis pitch_;
  RawAimWrite last_write_;
  double heading_carry_ = 0.0;
  double pitch_carry_ = 0.0;
  // Rate limits of the debug lines (ms).
  int64_t last_undone_line_ = INT64_MIN / 2;
  int64_t last_carry_line_ = INT64_MIN / 2;
};

}  // namespace corvale::kbm
