/*
 * Turns the title's camera by writing its heading and pitch straight into guest memory, which
 * holds floats big-endian. CurrentCameraEntry finds the address, Run takes it with the frame's
 * mouse motion, and Carry works out for each axis how much of the previous turn the title took
 * back. Run reads the camera before it writes, because Carry compares that reading with the last
 * written value. The axis records, the entry and the zoom flag persist between frames, and a
 * change of entry or zoom opens the settle window.
 */
#include "title/kbm/raw_aim.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "guest/kit/kit.h"
#include "runtime/base/log.h"

namespace corvale::kbm {

namespace {

// Guest bytes 41 20 00 00 give 0x41200000, which ReadGuestFloat returns as 10.0.
uint32_t ReadWord(const uint8_t* base, uint32_t address) {
  uint32_t v;
  std::memcpy(&v, base + address, 4);
  return __builtin_bswap32(v);
}


// An address outside the heaps and a failed query both count as not writable.
bool Writable(const qel::kernel::GuestAddressSpace& space, uint32_t address) {
  const qel::kernel::BaseHeap* heap = space.LookupHeap(address);
  uint32_t protect = 0;
  uint32_t state = 0;
  return heap != nullptr && heap->QueryProtect(address, &protect, &state) && (protect & qel::kernel::kProtectWrite);
}

// Into [-180, 180).
double Wrap(double degrees) { return degrees - 360.0 * std::floor((degrees + 180.0) / 360.0); }

}  // namespace

float ReadGuestFloat(const uint8_t* base, uint32_t address) { return std::bit_cast<float>(ReadWord(base, address)); }

void WriteGuestFloat(uint8_t* base, uint32_t address, float value) {
  const uint32_t v = __builtin_bswap32(std::bit_cast<uint32_t>(value));
  std::memcpy(base + address, &v, 4);
}

uint32_t CurrentCameraEntry(const uint8_t* base, const qel::kernel::GuestAddressSpace* space) {
  if (base == nullptr || space == nullptr) return 0;
  const uint32_t stack = ReadWord(base, kCameraStackPointer);
  // Summed in 64 bits, since a 32-bit sum could wrap to a low address and pass. Room is required
  // for 16 entries, whatever the count is.
  if (stack == 0 || uint64_t{stack} + kCameraStackEntries + 16 * kCameraEntrySize > 0x1'0000'0000) return 0;
  const uint32_t count = ReadWord(base, stack + kCameraStackCount);
  if (count < 1 || count > 16) return 0;
  const uint32_t entry = stack + kCameraStackEntries + (count - 1) * kCameraEntrySize;
  // The 24 bytes between these two ends can touch at most two pages, so testing the first and the
  // last byte covers them.
  if (!Writable(*space, entry + kCameraHeading) || !Writable(*space, entry + kCameraTargetPitch + 3)) return 0;
  return entry;
}

// Returns the degrees of the last turn to apply again. If the heading read 10, 13 was written and
// the title now shows 11, the loss of 2 comes back as +2; if it shows 9, the loss of 4 is capped
// at the 3 that were applied.
double RawAim::Carry(Axis& axis, double value, bool wrap, int64_t now_ms) {
  const bool steady = axis.has_read && std::fabs(value - axis.read) < 0.002;
  axis.read = value;
  axis.has_read = true;
  if (!axis.written || now_ms >= axis.deadline) return 0.0;
  double undone = axis.written_value - value;
  if (wrap) undone = Wrap(undone);
  if (std::fabs(undone) < 0.002) {
    // The third reading in a row that kept the written value closes the window before its
    // deadline.
    if (axis.kept >= 2) axis.deadline = now_ms;
    ++axis.kept;
    return 0.0;
  }
  axis.kept = 0;
  // The title shows the same value as before the write, so the whole turn was refused. Without
  // this exit it would be applied again each frame until the deadline.
  if (steady) {
    axis.carry = 0.0;
    return 0.0;
  }
  if (axis.carry != 0.0 && std::signbit(axis.carry) == std::signbit(undone)) {
    return std::copysign(std::min(std::fabs(axis.carry), std::fabs(undone)), undone);
  }
  return 0.0;
}

bool RawAim::Run(const KbmSettings& settings, uint8_t* base, uint32_t entry, const RawAimFrame& frame) {
  const int64_t now = frame.now_ms;
  heading_carry_ = pitch_carry_ = 0.0;
  if (frame.zoom != zoom_) {
    zoom_ = frame.zoom;
    heading_.deadline = pitch_.deadline = now + kSettleMs;
    heading_.kept = pitch_.kept = 0;
  }
  if (entry != entry_) {
    heading_.deadline = pitch_.deadline = now + kSettleMs;
    heading_.kept = pitch_.kept = 0;
    // The written values belong to the previous camera; compared with the new one's angles they
    // would give a false carry.
    heading_.written = pitch_.written = false;
    if (settings.debug_log.Get()) {
      QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_kbm: camera state {:08X} -> {:08X}", entry_, entry);
    }
    entry_ = entry;
    last_write_.wrote = false;
  }
  if (entry == 0) return false;

  const double k = settings.sensitivity.Get() * (frame.zoom ? settings.zoom_sensitivity.Get() : 1.0);
  double dp = (settings.invert_y.Get() ? 1.0 : -1.0) * frame.mouse_dy * k;
  const float h = ReadGuestFloat(base, entry + kCameraHeading);
  const float p = ReadGuestFloat(base, entry + kCameraPitch);
  const bool debug = settings.debug_log.Get();
  if (debug && last_write_.wrote && now >= heading_.deadline && now - last_undone_line_ >= 200) {
    const RawAimWrite& w = last_write_;
    const bool heading_undone = w.heading != w.heading_before && std::fabs(h - w.heading_before) <= 0.001;
    const bool pitch_undone = w.pitch != w.pitch_before && std::fabs(p - w.pitch_before) <= 0.001;
    if (heading_undone || pitch_undone) {
      last_undone_line_ = now;
      QEL_LOG(qel::log::Core(), qel::log::kInfo,
              "corvale_kbm: raw turn undone by the game: heading {:.2f} -> wrote {:.2f} -> {:.2f}, pitch {:.2f} -> "
              "wrote {:.2f} -> {:.2f}",
              w.heading_before, w.heading, h, w.pitch_before, w.pitch, p);
    }
  }
  last_write_.wrote = false;

  const double ch = Carry(heading_, h, true, now);
  const double cp = Carry(pitch_, p, false, now);
  heading_carry_ = ch;
  pitch_carry_ = cp;
  if (debug && (ch != 0.0 || cp != 0.0) && now - last_carry_line_ >= 100) {
    last_carry_line_ = now;
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_kbm: transition carry heading {:+.3f} pitch {:+.3f}", ch, cp);
  }

  const double dh = ch - k * frame.mouse_dx;
  dp += cp;
  double pitch = p + dp;
  // The limit stops motion towards it but does not pull the camera back: 88 + 3 ends at 89, while
  // a title pitch of 95 stays at 95.
  if (dp > 0 && pitch > 89.0) pitch = std::max(89.0, double{p});
  if (dp < 0 && pitch < -89.0) pitch = std::min(-89.0, double{p});
  const float new_pitch = static_cast<float>(pitch);

  bool wrote = false;
  if (dh == 0.0 && new_pitch == p) {
    // With nothing to write, the title's own angles become the reference, so its next movement is
    // not taken for an undone turn.
    heading_.written_value = h;
    pitch_.written_value = p;
    heading_.carry = pitch_.carry = 0.0;
  } else {
    const float new_heading = static_cast<float>(Wrap(h + dh));
    WriteGuestFloat(base, entry + kCameraHeading, new_heading);
    WriteGuestFloat(base, entry + kCameraPitch, new_pitch);
    // The target shifts by the same difference, keeping its distance from the current angle. A
    // wrap is included: 179 + 2 becomes -179, and a target of 179 also moves to -179.
    WriteGuestFloat(base, entry + kCameraTargetHeading,
               ReadGuestFloat(base, entry + kCameraTargetHeading) + static_cast<float>(double{new_heading} - h));
    WriteGuestFloat(base, entry + kCameraTargetPitch,
               ReadGuestFloat(base, entry + kCameraTargetPitch) + static_cast<float>(double{new_pitch} - p));
    last_write_ = {true, h, p, new_heading, new_pitch};
    heading_.written_value = new_heading;
    heading_.carry = dh;
    pitch_.written_value = new_pitch;
    // The change after the limit, so a part cut off at 89 degrees is never carried.
    pitch_.carry = double{new_pitch} - p;
    wrote = true;
  }
  heading_.written = pitch_.written = true;
  return wrote;
}

}  // namespace corvale::kbm
