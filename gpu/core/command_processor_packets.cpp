// The PM4 buffer walks and packet handlers of the command processor.

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "gpu/core/command_processor.h"
#include "gpu/core/gpu_log.h"
#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "runtime/base/platform.h"

namespace qel::gpu {

namespace reg = xenos::reg;
namespace pm4 = xenos::pm4;

namespace {

// Function 0 never holds and 7 always does; the rest compare as unsigned, so 0xFFFFFFFF is the
// largest value and not -1. Callers pass the whole condition word, and the mask with 7 drops their
// other flag bits.
bool CompareHolds(uint32_t function, uint32_t value, uint32_t reference) {
  switch (function & 7) {
    case 1: return value < reference;
    case 2: return value <= reference;
    case 3: return value == reference;
    case 4: return value != reference;
    case 5: return value >= reference;
    case 6: return value > reference;
    case 7: return true;
    default: return false;
  }
}

// Guest word addresses are 4-byte aligned, so packets use the two low bits of an address word to
// carry the byte-swap mode.
pm4::Endian ModeOf(uint32_t address_word) { return static_cast<pm4::Endian>(address_word & 3); }

}  // namespace

// Buffer walks.

uint32_t CommandProcessor::ExecutePrimaryBuffer(uint32_t read_index, uint32_t write_index) {
  // The early exits still return write_index, so the caller sees everything up to it as consumed
  // and does not come back to the same packets.
  if (!ring_size_) {
    QEL_LOG(g_log, log::kError, "CommandProcessor: no usable ring buffer; packets up to {} dropped", write_index);
    return write_index;
  }
  // The mask keeps the low 29 bits of the address, so 0xA0001000 and 0x00001000 reach the same
  // physical memory.
  auto view = memory_.GetReadView({ring_base_ & 0x1FFFFFFF, ring_size_});
  if (!view || !*view) {
    QEL_LOG(g_log, log::kError, "CommandProcessor: primary ring buffer is outside physical memory");
    return write_index;
  }
  // Indices count words and the ring works in bytes. The product is taken in 64 bits because a
  // large index times 4 would overflow 32, and the modulo folds an index at the ring's end back to
  // offset 0.
  const uint32_t read = static_cast<uint32_t>((uint64_t{read_index} * 4) % ring_size_);
  const uint32_t write = static_cast<uint32_t>((uint64_t{write_index} * 4) % ring_size_);
  // When the writer has wrapped, the data is the tail plus the head. In a ring of 0x1000 bytes
  // with read at 0xFC0 and write at 0x40, that is 0x1000 - 0xFC0 + 0x40 = 0x80 bytes. Equal
  // offsets mean an empty ring, not a full one.
  const uint32_t available = write >= read ? write - read : ring_size_ - read + write;
  PacketRing ring(*view, ring_size_, read, available);
  // The packet budget and the log-once flag are counted per batch, so they start afresh here,
  // before the first packet can enter an indirect buffer.
  indirect_packets_ = 0;
  batch_over_budget_ = false;
  nesting_refusal_logged_ = false;
  in_primary_batch_ = true;
  while (ring.available()) {
    if (!ExecutePacket(ring)) {
      QEL_LOG(g_log, log::kError, "CommandProcessor: primary ring buffer failed to execute a packet");
      break;
    }
    // An INDIRECT_BUFFER packet reports success even when its buffer stopped early, so running
    // over the budget has to be noticed through this flag rather than through the result of
    // ExecutePacket.
    if (batch_over_budget_) {
      QEL_LOG(g_log, log::kError,
              "CommandProcessor: indirect buffers ran more than {} packets in one batch; the rest of the batch is "
              "dropped",
              indirect_packet_budget_);
      break;
    }
  }
  // Reached after a failed packet as well as after a complete walk, so OnPrimaryBufferEnd runs in
  // both cases, with the batch flag already cleared.
  in_primary_batch_ = false;
  OnPrimaryBufferEnd();
  return write_index;
}

// Runs packets until the buffer is empty or one fails. The caller owns the ring and, for indirect
// buffers, raises indirect_depth_ first, which is what makes the packets count against the budget.
bool CommandProcessor::RunBuffer(PacketRing& ring, const char* failed_message) {
  while (ring.available()) {
    if (indirect_depth_ != 0) {
      // Once a nested buffer has used up the budget, each enclosing indirect buffer stops here at
      // its next packet instead of running its remainder.
      if (batch_over_budget_) return false;
      // Counting before the comparison lets exactly indirect_packet_budget_ packets run: with a
      // budget of 3, the fourth sets the flag and is not executed.
      if (++indirect_packets_ > indirect_packet_budget_) {
        batch_over_budget_ = true;
        return false;
      }
    }
    if (!ExecutePacket(ring)) {
      // Running over the budget also unwinds as a failure, but ExecutePrimaryBuffer reports that
      // once for the batch, so the message is held back here.
      if (!batch_over_budget_) QEL_LOG(g_log, log::kError, "CommandProcessor: {}", failed_message);
      return false;
    }
  }
  return true;
}

void CommandProcessor::ExecuteIndirectBuffer(uint32_t guest_address, uint32_t word_count) {
  if (!word_count || batch_over_budget_) return;
  // The depth limit bounds recursion on the host stack, since each nested buffer goes through
  // ExecutePacket and RunBuffer again. The budget bounds the total work, which depth alone does
  // not: a shallow tree of buffers can still fan out widely.
  if (indirect_depth_ >= kMaxIndirectBufferDepth) {
    // Logged once per batch: buffers that call themselves refuse many times.
    if (!nesting_refusal_logged_) {
      nesting_refusal_logged_ = true;
      QEL_LOG(g_log, log::kError, "CommandProcessor: indirect buffer at {:08X} nested deeper than {}, dropped",
              guest_address, kMaxIndirectBufferDepth);
    }
    return;
  }
  auto view = memory_.GetReadView({guest_address & 0x1FFFFFFF, word_count * 4});
  if (!view || !*view) {
    QEL_LOG(g_log, log::kError, "CommandProcessor: indirect buffer is outside physical memory");
    return;
  }
  PacketRing ring(*view, word_count * 4, 0, word_count * 4);
  // The depth must be raised around RunBuffer and lowered on each way out. The result is ignored,
  // so a bad indirect buffer ends only itself and the calling buffer goes on with its next packet.
  ++indirect_depth_;
  RunBuffer(ring, "indirect buffer failed to execute a packet");
  --indirect_depth_;
}

// Runs a run of guest words directly, without a ring to wrap around. It leaves indirect_depth_
// alone, so when called at depth 0 its own packets are not counted against the budget.
void CommandProcessor::ExecutePacket(uint32_t guest_address, uint32_t word_count) {
  if (!word_count) return;
  auto view = memory_.GetReadView({guest_address & 0x1FFFFFFF, word_count * 4});
  if (!view || !*view) {
    QEL_LOG(g_log, log::kError, "CommandProcessor: ExecutePacket buffer is outside physical memory");
    return;
  }
  PacketRing ring(*view, word_count * 4, 0, word_count * 4);
  RunBuffer(ring, "ExecutePacket failed to execute a packet");
}

// Reads one header and hands the payload to the handler for its type. A handler must consume its
// whole payload when it succeeds, because the next call takes the very next word as a header.
bool CommandProcessor::ExecutePacket(PacketRing& ring) {
  const uint32_t packet = ring.ReadWord();
  if (ring.overrun()) return false;
  // A zero word is passed over as padding. Decoded normally it would be a type 0 packet that
  // writes register 0.
  if (packet == 0) return true;
  // This only warns; the word is still decoded as a packet like any other.
  if (packet == 0xCDCDCDCD) {
    QEL_LOG(g_log, log::kWarning, "GPU packet is CDCDCDCD, which probably means uninitialized memory was read");
  }
  bool ok = false;
  switch (pm4::PacketType(packet)) {
    case 0: ok = ExecutePacketType0(ring, packet); break;
    case 1: ok = ExecutePacketType1(ring, packet); break;
    case 2: ok = ExecutePacketType2(ring, packet); break;
    default: ok = ExecutePacketType3(ring, packet); break;
  }
  // Some handlers read without testing for an overrun themselves, so this check turns their result
  // into a failure when the buffer was too short.
  if (ring.overrun()) {
    QEL_LOG(g_log, log::kError, "CommandProcessor: packet {:08X} reads past the end of its buffer", packet);
    return false;
  }
  return ok;
}

bool CommandProcessor::ExecutePacketType0(PacketRing& ring, uint32_t packet) {
  const uint32_t count = pm4::PacketCount(packet);
  if (ring.available() < count * 4) {
    QEL_LOG(g_log, log::kError, "CommandProcessor: ExecutePacketType0 overflow (read count {:08X}, packet count {:08X})",
            ring.available(), count * 4);
    return false;
  }
  // Bit 15 selects between consecutive registers and one register written repeatedly. With base
  // 0x2000 and three values, a clear bit targets 0x2000 to 0x2002, while a set bit writes all
  // three to 0x2000 in order.
  const uint32_t base = packet & 0x7FFF;
  if (!(packet & 0x8000) && count > 1) {
    WriteRegisterRangeFromRing(ring, base, count);
  } else {
    for (uint32_t i = 0; i < count; ++i) WriteRegister(base, ring.ReadWord());
  }
  return true;
}

bool CommandProcessor::ExecutePacketType1(PacketRing& ring, uint32_t packet) {
  // Both values are read before either register is written, so a packet cut off by the end of the
  // buffer changes nothing.
  const uint32_t first = ring.ReadWord();
  const uint32_t second = ring.ReadWord();
  if (ring.overrun()) return false;
  WriteRegister(packet & 0x7FF, first);
  WriteRegister((packet >> 11) & 0x7FF, second);
  return true;
}

// Type 2 is a bare filler header with no payload, so there is nothing to consume.
bool CommandProcessor::ExecutePacketType2(PacketRing&, uint32_t) { return true; }

bool CommandProcessor::ExecutePacketType3(PacketRing& ring, uint32_t packet) {
  const uint32_t opcode = pm4::Type3Opcode(packet);
  const uint32_t count = pm4::PacketCount(packet);
  // This guarantees that the declared payload lies in the buffer. It does not guarantee that count
  // is as large as a handler expects, so handlers that need more words than that must check for
  // themselves.
  if (ring.available() < count * 4) {
    QEL_LOG(g_log, log::kError, "CommandProcessor: ExecutePacketType3 overflow (read count {:08X}, packet count {:08X})",
            ring.available(), count * 4);
    return false;
  }
  // Bit 0 marks a predicated packet. It is dropped when the bin select and bin mask share no bit,
  // and a predicated XE_SWAP is dropped whatever they hold. Dropping still skips the payload and
  // succeeds, so the walk stays aligned.
  if (packet & 1) {
    if (opcode == pm4::XE_SWAP || !(bin_select_ & bin_mask_)) {
      ring.Skip(count);
      return true;
    }
  }
  switch (opcode) {
    case pm4::NOP:
      ring.Skip(count);
      return true;
    case pm4::REG_RMW: return ExecutePacketType3_REG_RMW(ring, count);
    case pm4::DRAW_INDX: {
      // Unlike DRAW_INDX_2, this packet has one word ahead of the draw initiator, hence count - 1
      // for what remains.
      ring.ReadWord();  // the visibility query token
      return ExecuteDraw(ring, "PM4_DRAW_INDX", count - 1);
    }
    case pm4::VIZ_QUERY: return ExecutePacketType3_VIZ_QUERY(ring, count);
    case pm4::WAIT_FOR_IDLE: {
      const uint32_t value = ring.ReadWord();
      QEL_LOG(g_log, log::kTrace, "GPU wait for idle = {:08X}", value);
      return true;
    }
    case pm4::IM_LOAD: return ExecutePacketType3_IM_LOAD(ring, count);
    case pm4::IM_LOAD_IMMEDIATE: return ExecutePacketType3_IM_LOAD_IMMEDIATE(ring, count);
    case pm4::SET_CONSTANT: return ExecutePacketType3_SET_CONSTANT(ring, count);
    case pm4::LOAD_ALU_CONSTANT: return ExecutePacketType3_LOAD_ALU_CONSTANT(ring, count);
    case pm4::DRAW_INDX_2: return ExecuteDraw(ring, "PM4_DRAW_INDX_2", count);
    case pm4::INDIRECT_BUFFER:
    case pm4::INDIRECT_BUFFER_PFD: return ExecutePacketType3_INDIRECT_BUFFER(ring, count);
    case pm4::INVALIDATE_STATE:
      ring.ReadWord();
      return true;
    case pm4::WAIT_REG_MEM: return ExecutePacketType3_WAIT_REG_MEM(ring, count);
    case pm4::MEM_WRITE: return ExecutePacketType3_MEM_WRITE(ring, count);
    case pm4::REG_TO_MEM: return ExecutePacketType3_REG_TO_MEM(ring, count);
    case pm4::COND_WRITE: return ExecutePacketType3_COND_WRITE(ring, count);
    case pm4::EVENT_WRITE: return ExecutePacketType3_EVENT_WRITE(ring, count);
    case pm4::ME_INIT:
      // The list is cleared first, so a repeated ME_INIT replaces the earlier words instead of
      // appending to them.
      me_init_data_.clear();
      for (uint32_t i = 0; i < count; ++i) me_init_data_.push_back(ring.ReadWord());
      return true;
    case pm4::SET_BIN_MASK: {
      // The high half comes first in the packet: the words 1 and 2 give 0x0000000100000002.
      // Reading it in its own statement fixes the order, which two ReadWord calls in one
      // expression would not.
      const uint64_t high = ring.ReadWord();
      bin_mask_ = high << 32 | ring.ReadWord();
      return true;
    }
    case pm4::SET_BIN_SELECT: {
      const uint64_t high = ring.ReadWord();
      bin_select_ = high << 32 | ring.ReadWord();
      return true;
    }
    case pm4::INTERRUPT: return ExecutePacketType3_INTERRUPT(ring, count);
    case pm4::SET_CONSTANT2:
    case pm4::SET_SHADER_CONSTANTS: return ExecutePacketType3_SET_CONSTANT2(ring, count);
    case pm4::EVENT_WRITE_SHD: return ExecutePacketType3_EVENT_WRITE_SHD(ring, count);
    case pm4::EVENT_WRITE_EXT: return ExecutePacketType3_EVENT_WRITE_EXT(ring, count);
    case pm4::EVENT_WRITE_ZPD: return ExecutePacketType3_EVENT_WRITE_ZPD(ring, packet, count);
    case pm4::CONTEXT_UPDATE: {
      const uint32_t value = ring.ReadWord();
      QEL_LOG(g_log, log::kTrace, "GPU context update = {:08X}", value);
      return true;
    }
    case pm4::SET_BIN_MASK_LO:
      // The LO and HI forms replace one half and keep the other, so a 64-bit value can be set by
      // two packets in either order.
      bin_mask_ = (bin_mask_ & 0xFFFFFFFF00000000ull) | ring.ReadWord();
      return true;
    case pm4::SET_BIN_MASK_HI:
      bin_mask_ = (bin_mask_ & 0xFFFFFFFFull) | uint64_t{ring.ReadWord()} << 32;
      return true;
    case pm4::SET_BIN_SELECT_LO:
      bin_select_ = (bin_select_ & 0xFFFFFFFF00000000ull) | ring.ReadWord();
      return true;
    case pm4::SET_BIN_SELECT_HI:
      bin_select_ = (bin_select_ & 0xFFFFFFFFull) | uint64_t{ring.ReadWord()} << 32;
      return true;
    case pm4::XE_SWAP: return ExecutePacketType3_XE_SWAP(ring, count);
    default:
      QEL_LOG(g_log, log::kDetail, "Unimplemented GPU opcode 0x{:02X} with count {}\n", opcode, count);
      // The payload is skipped, but the false result still ends the walk of the buffer that holds
      // the packet.
      ring.Skip(count);
      return false;
  }
}

bool CommandProcessor::ExecutePacketType3_INDIRECT_BUFFER(PacketRing& ring, uint32_t) {
  const uint32_t address = ring.ReadWord() & 0x1FFFFFFF;
  const uint32_t words = ring.ReadWord() & 0xFFFFF;
  if (ring.overrun()) return false;
  // The call returns only when the nested buffer is done, so its packets take effect before the
  // next one in this buffer. Success is reported even if the buffer was refused or failed.
  ExecuteIndirectBuffer(address, words);
  return true;
}

// Memory and registers as packets see them.

uint32_t CommandProcessor::LoadGuestWord(uint32_t address_word) {
  // LoadBE32 yields the big-endian value, so the byteswap brings back the word as a little-endian
  // reader sees it before the packet's mode applies. Guest bytes 11 22 33 44 load as 0x11223344,
  // become 0x44332211, and a mode that reverses all four bytes gives 0x11223344 again. An
  // unreadable address counts as 0.
  auto loaded = memory_.LoadBE32(address_word & 0x1FFFFFFC);
  if (!loaded) return 0;
  return pm4::SwapByMode(std::byteswap(*loaded), ModeOf(address_word));
}

void CommandProcessor::StoreGuestWordWithMode(uint32_t address_word, uint32_t value) {
  // Undoes LoadGuestWord in reverse order: the mode's swap first, then the byteswap that cancels
  // the big-endian store. The mode bits are stripped from the address.
  StoreGuestWord(address_word & ~3u, std::byteswap(pm4::SwapByMode(value, ModeOf(address_word))));
}

uint32_t CommandProcessor::ReadRegisterForPacket(uint32_t index) const { return ReadRegisterValue(index); }

// Register, memory and synchronisation packets.

bool CommandProcessor::ExecutePacketType3_REG_RMW(PacketRing& ring, uint32_t) {
  const uint32_t info = ring.ReadWord();
  const uint32_t and_word = ring.ReadWord();
  const uint32_t or_word = ring.ReadWord();
  if (ring.overrun()) return false;
  const uint32_t target = info & 0x1FFF;
  // Bits 31 and 30 of the info word turn the AND and OR operands from literal values into register
  // numbers.
  const uint32_t and_value = (info & 0x80000000u) ? register_file_.Get(and_word & 0x1FFF) : and_word;
  const uint32_t or_value = (info & 0x40000000u) ? register_file_.Get(or_word & 0x1FFF) : or_word;
  // AND comes before OR, so OR bits end up set whatever the mask clears: 0xF0F0 with AND 0xFF00
  // and OR 0x000F becomes 0xF00F.
  WriteRegister(target, (register_file_.Get(target) & and_value) | or_value);
  return true;
}

bool CommandProcessor::ExecutePacketType3_REG_TO_MEM(PacketRing& ring, uint32_t) {
  const uint32_t index = ring.ReadWord();
  const uint32_t address = ring.ReadWord();
  if (ring.overrun()) return false;
  StoreGuestWordWithMode(address, ReadRegisterForPacket(index));
  return true;
}

bool CommandProcessor::ExecutePacketType3_MEM_WRITE(PacketRing& ring, uint32_t count) {
  const uint32_t address = ring.ReadWord();
  for (uint32_t i = 1; i < count; ++i) {
    const uint32_t value = ring.ReadWord();
    if (ring.overrun()) return false;
    // The mode bits are taken off before the offset is added and then put back for each word. With
    // address 0x1002, the values go to 0x1000, 0x1004 and so on, all with mode 2.
    StoreGuestWordWithMode((address & 3) | ((address & ~3u) + (i - 1) * 4), value);
  }
  return true;
}

bool CommandProcessor::ExecutePacketType3_COND_WRITE(PacketRing& ring, uint32_t) {
  const uint32_t condition = ring.ReadWord();
  const uint32_t poll = ring.ReadWord();
  const uint32_t reference = ring.ReadWord();
  const uint32_t mask = ring.ReadWord();
  const uint32_t target = ring.ReadWord();
  const uint32_t data = ring.ReadWord();
  if (ring.overrun()) return false;
  // In the condition word, bit 4 polls memory instead of a register, bit 8 sends the write to
  // memory, and the low three bits pick the comparison.
  const uint32_t value = (condition & 0x10) ? LoadGuestWord(poll) : ReadRegisterForPacket(poll);
  // The mask applies to the polled value only. A reference with bits outside it can never compare
  // equal: mask 0xFF against reference 0x100 fails for any value.
  if (CompareHolds(condition, value & mask, reference)) {
    if (condition & 0x100) {
      StoreGuestWordWithMode(target, data);
    } else {
      WriteRegister(target, data);
    }
  }
  return true;
}

// Blocks the calling thread until the condition holds or the processor stops running. The words
// are all read up front, so the ring already stands at the next packet while it waits.
bool CommandProcessor::ExecutePacketType3_WAIT_REG_MEM(PacketRing& ring, uint32_t) {
  const uint32_t condition = ring.ReadWord();
  const uint32_t poll = ring.ReadWord();
  const uint32_t reference = ring.ReadWord();
  const uint32_t mask = ring.ReadWord();
  const uint32_t interval = ring.ReadWord();
  if (ring.overrun()) return false;
  const bool memory = condition & 0x10;
  for (uint32_t i = 0;;) {
    uint32_t value;
    if (memory) {
      value = LoadGuestWord(poll);
    } else {
      value = ReadRegisterForPacket(poll);
      if (poll == reg::COHER_STATUS_HOST) {
        // Polling this register is what triggers the coherency work. The value is read again
        // afterwards, since the one read before the sync would be stale and cost another round of
        // waiting.
        SyncCoherency();
        value = ReadRegisterForPacket(poll);
      }
    }
    if (CompareHolds(condition, value & mask, reference)) return true;
    PrepareForWait(memory, poll, i);
    // The first 16 failed polls only yield, which keeps short waits quick. After that the sleep
    // doubles from 50 microseconds through 100, 200, 400 and 800, and is then capped at 1000.
    if (i <= 15) {
      platform::MaybeYield();
    } else {
      const uint32_t step = std::min(i - 16, 5u);
      wait_sleep_(std::chrono::microseconds(std::min(50u << step, 1000u)));
    }
    // The packet's interval decides only whether memory is synchronised between polls; it does not
    // change the length of the sleep.
    if (interval >= 0x100) platform::SyncMemory();
    ++i;
    ReturnFromWait(memory, poll, i);
    // Without this exit a condition that never comes true would keep the thread here during
    // shutdown. The false result also ends the buffer walk.
    if (!IsRunning()) return false;
    // What other threads queued for this thread may be what the wait is for
    // (a frame counter, a register): run it between polls.
    RunPendingFns();
  }
}

// Turns a constant location into a register index: bits 16 to 23 choose the bank and the low 11
// bits the offset, so 0x00010010 gives 0x4810. For an unknown bank, first is left unset and must
// not be used.
bool CommandProcessor::ConstantRangeFirst(uint32_t location, uint32_t& first) const {
  const uint32_t index = location & 0x7FF;
  switch ((location >> 16) & 0xFF) {
    case 0: first = 0x4000 + index; return true;
    case 1: first = 0x4800 + index; return true;
    case 2: first = 0x4900 + index; return true;
    case 3: first = 0x4908 + index; return true;
    case 4: first = 0x2000 + index; return true;
    default: return false;
  }
}

bool CommandProcessor::ExecutePacketType3_SET_CONSTANT(PacketRing& ring, uint32_t count) {
  const uint32_t location = ring.ReadWord();
  uint32_t first;
  if (ConstantRangeFirst(location, first)) {
    WriteRegisterRangeFromRing(ring, first, count - 1);
  } else {
    // An unknown bank is not an error: its values are skipped so that the next header is found.
    ring.Skip(count - 1);
  }
  return true;
}

bool CommandProcessor::ExecutePacketType3_SET_CONSTANT2(PacketRing& ring, uint32_t count) {
  // Here the low 16 bits are the register index itself, with no bank to translate.
  const uint32_t first = ring.ReadWord() & 0xFFFF;
  WriteRegisterRangeFromRing(ring, first, count - 1);
  return true;
}

bool CommandProcessor::ExecutePacketType3_LOAD_ALU_CONSTANT(PacketRing& ring, uint32_t) {
  const uint32_t address = ring.ReadWord();
  const uint32_t location = ring.ReadWord();
  // The size counts words. The values come from guest memory rather than the packet, so the exits
  // below have no payload left to skip and can simply succeed without writing.
  const uint32_t size = ring.ReadWord() & 0xFFF;
  if (ring.overrun()) return false;
  auto view = memory_.GetReadView({address & 0x1FFFFFFF, size * 4});
  if (!view || !*view) return true;
  uint32_t first;
  if (!ConstantRangeFirst(location, first)) return true;
  WriteRegistersFromMem(first, reinterpret_cast<const uint32_t*>(*view), size);
  return true;
}

bool CommandProcessor::ExecutePacketType3_EVENT_WRITE(PacketRing& ring, uint32_t count) {
  const uint32_t initiator = ring.ReadWord();
  WriteRegister(reg::VGT_EVENT_INITIATOR, initiator & 0x3F);
  ring.Skip(count - 1);
  return true;
}

bool CommandProcessor::ExecutePacketType3_EVENT_WRITE_SHD(PacketRing& ring, uint32_t) {
  const uint32_t initiator = ring.ReadWord();
  const uint32_t address = ring.ReadWord();
  const uint32_t value = ring.ReadWord();
  if (ring.overrun()) return false;
  WriteRegister(reg::VGT_EVENT_INITIATOR, initiator & 0x3F);
  // Bit 31 of the initiator stores the current counter in place of the value from the packet.
  StoreGuestWordWithMode(address, (initiator & 0x80000000u) ? GetCounter() : value);
  return true;
}

bool CommandProcessor::ExecutePacketType3_EVENT_WRITE_EXT(PacketRing& ring, uint32_t) {
  const uint32_t initiator = ring.ReadWord();
  const uint32_t address = ring.ReadWord();
  if (ring.overrun()) return false;
  WriteRegister(reg::VGT_EVENT_INITIATOR, initiator & 0x3F);
  auto view = memory_.GetWriteView({address & 0x1FFFFFFC, 12});
  if (view && *view) {
    // The answer is a fixed record that does not depend on what was drawn. Each halfword is stored
    // high byte first, so 1024 is written as the bytes 04 00.
    const uint16_t values[6] = {0, 1024, 0, 1024, 0, 1};
    for (int i = 0; i < 6; ++i) {
      const uint16_t be = std::byteswap(values[i]);
      std::memcpy(*view + i * 2, &be, 2);
    }
  }
  return true;
}

bool CommandProcessor::ExecutePacketType3_INTERRUPT(PacketRing& ring, uint32_t) {
  const uint32_t cpu_mask = ring.ReadWord();
  if (ring.overrun()) return false;
  for (uint32_t cpu = 0; cpu < 6; ++cpu) {
    // One callback for each set bit among the lowest six, in rising order: a mask of 0x5
    // interrupts processors 0 and 2. Higher bits are ignored.
    if (cpu_mask & (1u << cpu)) driver_.DispatchInterruptCallback(1, cpu);
  }
  return true;
}

// Draw, shader-load, swap and query packets.

bool CommandProcessor::ExecuteDraw(PacketRing& ring, const char* name, uint32_t remaining) {
  // Here remaining counts the payload words from the initiator on. Paths that succeed must use up
  // exactly that many, which consumed keeps track of; failing paths may leave words behind because
  // the walk stops.
  if (remaining == 0) {
    QEL_LOG(g_log, log::kError, "CommandProcessor: {} packet is too small to read VGT_DRAW_INITIATOR", name);
    return false;
  }
  const uint32_t initiator = ring.ReadWord();
  uint32_t consumed = 1;
  WriteRegister(reg::VGT_DRAW_INITIATOR, initiator);
  // As an example, 0x00060084 decodes to primitive type 4, source select 2, major mode 0 and 6
  // indices.
  const uint32_t primitive_type = initiator & 0x3F;
  const uint32_t source_select = (initiator >> 6) & 3;
  const uint32_t major_mode = (initiator >> 8) & 3;
  const uint32_t index_count = initiator >> 16;
  IndexBufferInfo index_buffer;
  bool indexed = false;
  switch (source_select) {
    case 0: {
      if (remaining < 2) {
        QEL_LOG(g_log, log::kError, "CommandProcessor: {} packet is too small to read VGT_DMA_BASE", name);
        return false;
      }
      const uint32_t base = ring.ReadWord();
      ++consumed;
      WriteRegister(reg::VGT_DMA_BASE, base);
      if (remaining < 3) {
        QEL_LOG(g_log, log::kError, "CommandProcessor: {} packet is too small to read VGT_DMA_SIZE", name);
        return false;
      }
      const uint32_t size = ring.ReadWord();
      ++consumed;
      WriteRegister(reg::VGT_DMA_SIZE, size);
      const bool is32 = initiator & (1u << 11);
      index_buffer.format = is32 ? IndexBufferInfo::k32Bit : IndexBufferInfo::k16Bit;
      // The size word packs the endianness in its top two bits and the length, in indices, in its
      // low 24. With 16-bit indices, 0x40000006 means endianness 1 and 12 bytes. The draw's own
      // count comes from the initiator and is kept apart from this length.
      index_buffer.endianness = size >> 30;
      index_buffer.count = index_count;
      index_buffer.guest_base = base & (is32 ? ~3u : ~1u);
      index_buffer.length = uint64_t{size & 0xFFFFFF} << (is32 ? 2 : 1);
      indexed = true;
      break;
    }
    case 1:
      QEL_LOG(g_log, log::kError,
              "CommandProcessor: {}: Using immediate vertex indices, which are not supported yet. Report the title to "
              "QelGlue developers!",
              name);
      ring.Skip(remaining - consumed);
      return true;
    // The indices are implied, so no index buffer is set up and IssueDraw receives a null pointer.
    case 2:
      break;
    default:
      ring.Skip(remaining - consumed);
      return true;
  }
  ring.Skip(remaining - consumed);
  const uint32_t viz = register_file_.Get(reg::PA_SC_VIZ_QUERY);
  // With bits 0 and 7 both set the draw is not issued, but it counts as executed and its register
  // writes stay.
  if ((viz & 1) && (viz & 0x80)) return true;
  const bool major_explicit = primitive_type >= 0x10 || major_mode != 0;
  // A draw that the driver rejects is logged and still returns true, so one bad draw does not cost
  // the rest of the buffer.
  if (!IssueDraw(primitive_type, index_count, indexed ? &index_buffer : nullptr, major_explicit)) {
    QEL_LOG(g_log, log::kError,
            "CommandProcessor: {}({}, {}, {}) failed in the driver (major_mode={}, explicit_major={}, path_select={}, "
            "tess_mode={}, edram_mode={})",
            name, index_count, primitive_type, source_select, major_mode, major_explicit ? 1 : 0,
            register_file_.Get(reg::VGT_OUTPUT_PATH_CNTL) & 3, register_file_.Get(reg::VGT_HOS_CNTL) & 3,
            register_file_.Get(reg::RB_MODECONTROL) & 7);
  }
  return true;
}

bool CommandProcessor::ExecutePacketType3_IM_LOAD(PacketRing& ring, uint32_t) {
  const uint32_t address_word = ring.ReadWord();
  const uint32_t start_size = ring.ReadWord();
  if (ring.overrun()) return false;
  // The low two bits of the address word give the shader type here, not a swap mode: 0 is vertex
  // and 1 is pixel.
  const uint32_t type = address_word & 3;
  const uint32_t size = start_size & 0xFFFF;
  auto view = memory_.GetReadView({address_word & 0x1FFFFFFC, size * 4});
  // If the microcode cannot be read, the packet succeeds and the previously active shader stays
  // bound.
  if (!view || !*view) return true;
  Shader* shader = LoadShader(type, address_word & ~3u, reinterpret_cast<const uint32_t*>(*view), size);
  if (type == 0) {
    active_vertex_shader_ = shader;
  } else if (type == 1) {
    active_pixel_shader_ = shader;
  } else {
    return false;
  }
  return true;
}

bool CommandProcessor::ExecutePacketType3_IM_LOAD_IMMEDIATE(PacketRing& ring, uint32_t count) {
  const uint32_t type = ring.ReadWord();
  const uint32_t start_size = ring.ReadWord();
  if (ring.overrun()) return false;
  const uint32_t size = start_size & 0xFFFF;
  // Two words precede the microcode. The test for count < 2 must come first, since count - 2 would
  // wrap to a huge number and let any size pass. With a count of 10, a size of 8 fits and 9 does
  // not.
  if (count < 2 || size > count - 2) {
    QEL_LOG(g_log, log::kError, "CommandProcessor: IM_LOAD_IMMEDIATE of {} words does not fit its packet of {} words",
            size, count);
    ring.Skip(count >= 2 ? count - 2 : 0);
    return false;
  }
  PacketRing::Pieces pieces;
  // Peek leaves the read position alone, so the microcode can be used in place; the Skip at the
  // end is what consumes it.
  if (!ring.Peek(size, pieces)) return false;
  const uint32_t* microcode = reinterpret_cast<const uint32_t*>(pieces.first);
  std::vector<uint32_t> joined;
  if (pieces.second) {
    // Microcode that wraps around the end of the ring is joined into one piece.
    joined.resize(size);
    std::memcpy(joined.data(), pieces.first, pieces.first_bytes);
    std::memcpy(reinterpret_cast<uint8_t*>(joined.data()) + pieces.first_bytes, pieces.second, pieces.second_bytes);
    microcode = joined.data();
  }
  // Immediate microcode comes with no guest address, so the low 32 bits of its place in host
  // memory are passed instead. The joined copy lives only until this method returns.
  Shader* shader =
      LoadShader(type, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pieces.first)), microcode, size);
  // A shader of any other type is loaded but fails the packet, its microcode
  // left unread.
  if (type > 1) return false;
  (type == 0 ? active_vertex_shader_ : active_pixel_shader_) = shader;
  ring.Skip(size);
  return true;
}

bool CommandProcessor::ExecutePacketType3_XE_SWAP(PacketRing& ring, uint32_t count) {
  if (count < 4) {
    QEL_LOG(g_log, log::kError, "CommandProcessor: XE_SWAP packet of {} words is too small", count);
    ring.Skip(count);
    return false;
  }
  ring.ReadWord();
  const uint32_t frontbuffer = ring.ReadWord();
  const uint32_t width = ring.ReadWord();
  const uint32_t height = ring.ReadWord();
  ring.Skip(count - 4);
  // The counter goes up only after the swap is issued and the driver notified, so a reader that
  // sees the new count is not ahead of this thread's call to IssueSwap in program order.
  IssueSwap(frontbuffer, width, height);
  driver_.NotifySwap();
  counter_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool CommandProcessor::ExecutePacketType3_VIZ_QUERY(PacketRing& ring, uint32_t) {
  const uint32_t word = ring.ReadWord();
  if (ring.overrun()) return false;
  const uint32_t id = word & 0x3F;
  if (word & 0x100) {
    WriteRegister(reg::VGT_EVENT_INITIATOR, 8);
    QEL_LOG(g_log, log::kTrace, "End viz query ID {:02X}", id);
    // Ending a query marks it visible at once, without any measurement. The 64 IDs are spread over
    // two status registers: ID 37 sets bit 5 of the second one.
    register_file_.Or(id < 32 ? reg::PA_SC_VIZ_QUERY_STATUS_0 : reg::PA_SC_VIZ_QUERY_STATUS_1, 1u << (id & 31));
  } else {
    WriteRegister(reg::VGT_EVENT_INITIATOR, 7);
    QEL_LOG(g_log, log::kTrace, "Begin viz query ID {:02X}", id);
  }
  return true;
}

bool CommandProcessor::ExecutePacketType3_EVENT_WRITE_ZPD(PacketRing& ring, uint32_t, uint32_t) {
  const uint32_t initiator = ring.ReadWord();
  if (ring.overrun()) return false;
  WriteRegister(reg::VGT_EVENT_INITIATOR, initiator & 0x3F);
  const bool host = driver_.occlusion_query_enable.Get() && host_queries_usable_;
  const uint32_t address = register_file_.Get(reg::RB_SAMPLE_COUNT_ADDR);
  auto view = memory_.GetWriteView({address & 0x1FFFFFFF, 32});
  if (!view || !*view) {
    // Nothing to answer into: the guest keeps what it wrote.
    if (host) AbandonHostOcclusionQueries();
    return true;
  }
  uint8_t* record = *view;
  // Whether the guest's record is already marked finished tells an end from a begin, so it has to
  // be read before anything below writes to the record.
  const bool finished = IsSampleCountRecordFinished(record);
  if (host) {
    // Begins and ends pair by the register's whole value.
    switch (host_occlusion_query_.Decide(address, finished)) {
      case HostOcclusionQuery::Event::kEnd:
        // If the host query gives no result, the code falls through to the configured fake count,
        // so the guest still gets an answer.
        if (const std::optional<uint64_t> samples = EndHostOcclusionQuery()) {
          WriteClampedSampleCount(record, *samples);
          return true;
        }
        break;
      case HostOcclusionQuery::Event::kBegin:
        // When the host query starts, the record is left as the guest wrote it; a failed start
        // falls back to the fake count.
        if (BeginHostOcclusionQuery(address)) return true;
        break;
      case HostOcclusionQuery::Event::kAbandon: AbandonHostOcclusionQueries(); break;
    }
  }
  const int32_t samples = driver_.query_occlusion_fake_sample_count.Get();
  // A begin is answered with 0 and an end with the configured count, so the difference between the
  // two is that count. A negative setting leaves the record untouched.
  if (samples >= 0) WriteSampleCounts(record, finished ? static_cast<uint32_t>(samples) : 0);
  return true;
}

}  // namespace qel::gpu
