// The slot bodies of the coded classes: each class answers the address of its
// static record, its numeric code and (most of them) one word of the settings
// object; and the shared constant bodies of the same run.
#include "guest/objects/objects.h"
#include "guest/core/title_data.h"

namespace corvale::guest::objects {

namespace {

template <u32 Record>
u32 StaticRecord(Guest&) {
  return Record;
}

template <u32 Code>
u32 ClassCode(Guest&) {
  return Code;
}

u32 SettingsWord(Guest& g, u32 offset) { return g.Read<u32>(g.Read<u32>(guest::core::title::kSceneServices) + offset); }

// The word goes into the result record, whose address is the result. The
// settings object is read afresh on every call.
template <u32 Offset>
u32 StoreSettingsWord(Guest& g, u32 result) {
  g.Write<u32>(result, SettingsWord(g, Offset));
  return result;
}

// The value body of the class of code 20: +172, or +176 when its third
// argument asks for the second word.
u32 StoreCode20SettingsWord(Guest& g, u32 result, u32, u32 second) {
  g.Write<u32>(result, SettingsWord(g, second != 0 ? 176 : 172));
  return result;
}

}  // namespace

// One row per class, in the order the bodies lie in the image:
//   RECORD(record body, static record)
//   CODED(record body, static record, code body, code)
//   VALUED(record body, static record, code body, code, value body, settings offset)
#define CODED_CLASS_ROWS(RECORD, CODED, VALUED)                                  \
  RECORD(0x820AC0F0, 0x82002AF4)                                                 \
  CODED(0x820AC100, 0x82002B44, 0x820AC110, 12)                                  \
  CODED(0x820AC118, 0x82002B9C, 0x820AC128, 20)                                  \
  CODED(0x820AC158, 0x82002BF4, 0x820AC168, 30)                                  \
  CODED(0x820AC170, 0x82002C44, 0x820AC180, 500)                                 \
  VALUED(0x820AC188, 0x82002C9C, 0x820AC198, 510, 0x820AC1A0, 260)               \
  VALUED(0x820AC1B8, 0x82002CF4, 0x820AC1C8, 515, 0x820AC1D0, 264)               \
  VALUED(0x820AC1E8, 0x82002D44, 0x820AC1F8, 520, 0x820AC200, 272)               \
  VALUED(0x820AC218, 0x82002D9C, 0x820AC228, 530, 0x820AC230, 276)               \
  VALUED(0x820AC248, 0x82002DEC, 0x820AC258, 540, 0x820AC260, 280)               \
  CODED(0x820AC278, 0x82002E3C, 0x820AC288, 40)                                  \
  VALUED(0x820AC290, 0x82002E94, 0x820AC2A0, 600, 0x820AC2A8, 200)               \
  VALUED(0x820AC2C0, 0x82002EE4, 0x820AC2D0, 610, 0x820AC2D8, 204)               \
  VALUED(0x820AC2F0, 0x82002F34, 0x820AC300, 620, 0x820AC308, 208)               \
  VALUED(0x820AC320, 0x82002F8C, 0x820AC330, 630, 0x820AC348, 212)               \
  CODED(0x820AC360, 0x82002FE4, 0x820AC370, 650)                                 \
  VALUED(0x820AC378, 0x8200303C, 0x820AC388, 660, 0x820AC390, 268)               \
  VALUED(0x820AC3A8, 0x820030A4, 0x820AC3B8, 670, 0x820AC3C0, 252)

#define CODED_CLASS_RECORD(record_body, record) GUEST_FUNCTION(record_body, StaticRecord<record>);
#define CODED_CLASS_CODED(record_body, record, code_body, code) \
  CODED_CLASS_RECORD(record_body, record)                       \
  GUEST_FUNCTION(code_body, ClassCode<code>);
#define CODED_CLASS_VALUED(record_body, record, code_body, code, value_body, offset) \
  CODED_CLASS_CODED(record_body, record, code_body, code)                            \
  GUEST_FUNCTION(value_body, StoreSettingsWord<offset>);

CODED_CLASS_ROWS(CODED_CLASS_RECORD, CODED_CLASS_CODED, CODED_CLASS_VALUED)

GUEST_FUNCTION(0x820AC130, StoreCode20SettingsWord);
// A class whose only body in this run is its value body.
GUEST_FUNCTION(0x820AC3D8, StoreSettingsWord<256>);

u32 CopyNameByIndex(Guest& g, u32 index, u32 text) {
  constexpr u32 kNames = 16, kNameSize = 48;
  if (index >= kNames || (g.Read<u16>(guest::core::title::kSlotNameMask) & (1u << index)) == 0) return 0;
  for (u32 b = 0; b < kNameSize; ++b) g.Write<u8>(text + b, g.Read<u8>(guest::core::title::kSlotNames + kNameSize * index + b));
  return 1;
}

u32 ReturnZero(Guest&) { return 0; }
GUEST_FUNCTION(0x820AC338, ReturnZero);

u32 ReturnOne(Guest&) { return 1; }
GUEST_FUNCTION(0x820AC340, ReturnOne);

u32 SetAudioInitWord(Guest& g, u32 word) {
  g.Write<u32>(guest::core::title::kAudioQueryRecord, word);
  return word;
}
GUEST_FUNCTION(0x820ACDA8, SetAudioInitWord);

}  // namespace corvale::guest::objects
