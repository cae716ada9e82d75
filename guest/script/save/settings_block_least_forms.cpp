// Least forms of the coders that the settings block and its carry-over part
// hand the world player-slot block's parts to. Their layouts and stream
// forms are not known: each writes and reads nothing, so that a block's
// writer and reader stay in step, and logs once that it ran.
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/script/save/settings_record.h"

namespace corvale::guest::script::save {

void FlagBlockWrite(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: writing a player-slot flag block is a least form; nothing written");
}
void FlagBlockRead(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: reading a player-slot flag block is a least form; nothing read");
}


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(FlagBlockWrite, "asked for by the multiple-inheritance script classes' settings blocks (the world's +6272 member's +24 settings part and +44 carry-over part); the element record helpers name FlagBlock::Write (bit stream, block: a 16-bit count and bits) among their services but give neither its address nor its bit form; searched by name, by the world's +6272 member and its sub-blocks, and by the typed value arrays' byte array coder (ByteArray::Write, and ByteArray::ReadBits 0x821CB788): those are the multiple-inheritance classes' own routines, not an element record helpers' service, take (array, stream) where this takes (stream, block), and write a 32-bit compact count and 8-bit elements, while the world record's own layout makes +24 and +44 its handle arrays C and F, counted arrays of 32-bit handles (ReadRawArrayA), of which a byte array's coder would carry only the first count bytes; searched besides by the element record helpers' own bit-stream descriptions (the session records, the message packers and receivers, the slot-table state packer, the two state records' packing) and by the save-slot directory's routines (its ring removal 0x8216A278 and slot lists): none writes a player-slot block's count and bits");
GUEST_HOST_LEAST_FORM(FlagBlockRead, "asked for by the multiple-inheritance script classes' settings blocks (the world's +6272 member's +24 settings part and +44 carry-over part); the element record helpers name FlagBlock::Read (bit stream, block: a 16-bit count and bits) among their services but give neither its address nor its bit form; searched by name, by the world's +6272 member and its sub-blocks, and by the typed value arrays' byte array reader ByteArray::ReadBits 0x821CB788 (array, stream; a 32-bit compact count, then 8-bit elements): it is the multiple-inheritance classes' own routine, not an element record helpers' service, its arguments come the other way round, and the world record's own layout makes +24 and +44 counted arrays of 32-bit handles (ReadRawArrayA), which a byte array's reader would resize and fill as bytes; searched besides by the element record helpers' own bit-stream descriptions (the session records, the message packers and receivers, the slot-table state packer, the two state records' packing) and by the save-slot directory's routines: none reads a player-slot block's count and bits");

}  // namespace corvale::guest::script::save
