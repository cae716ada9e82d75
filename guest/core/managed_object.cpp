// The managed-object base: construction, the copy of the base part, the
// visit step, the searches along the context chain, and object names.
#include <algorithm>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {

namespace {

// The searches climb from an object to its context, the word at offset 4, until a cast or type
// test succeeds or the chain ends. A name is a fixed text with a length and a 16-bit key, and
// Equals depends on that key and on zeros behind the text. Format and ReadFromChunk therefore cap
// the length and finish with UpdateKey, and MakeUnique and FormatFromPair go through Format, while
// CopyFrom moves a finished name as one block.
inline constexpr u32 kFormatBufferSize = 72;

u32 NameOf(u32 object) { return object + static_cast<u32>(offsetof(ManagedObject, name)); }

}  // namespace

void ManagedObject::Construct(Guest& g, Ptr<ManagedObject> object_ptr, u32 context) {
  ManagedObject& object = g[object_ptr];
  object.vtable = guest::core::title::kManagedObjectVtable;
  object.context = context;
  object.name.length = 0;
  object.name.key = 0;
  object.name.text[0] = 0;
  object.id_a = 0;
  object.id_b = 0;
  object.flags = 0;
  object.archive_info = 0;
  object.load_size = 0;
  // While the handle is 0, InvokeCallbackAndFlag sets no marks on the object.
  object.handle = 0;
  object.ring_next = 0;
  object.ring_previous = 0;
  object.id_next = 0;
  object.id_previous = 0;
}
GUEST_FUNCTION(0x820928B0, ManagedObject::Construct);

u32 ManagedObject::CopyFrom(Guest& g, Ptr<ManagedObject> destination, Ptr<ManagedObject> source) {
  std::memmove(&g[destination].name, &g[source].name, sizeof(ObjectName));
  // Flags are only added, and only those in kObjectKeptByCopies; ids, handle and ring links stay
  // the destination's own.
  g[destination].flags = g[destination].flags | (g[source].flags & kObjectKeptByCopies);
  return destination.address;
}
GUEST_FUNCTION(0x82092900, ManagedObject::CopyFrom);

u32 InvokeCallbackAndFlag(Guest& g, u32 object, u32 mask, u32 referrer, u32 callback, u32 extra) {
  // Without a callback the referrer comes back unchanged; otherwise the callback's answer replaces
  // it.
  u32 result = referrer;
  if (callback != 0) result = g.CallAt<u32>(callback, referrer, object, extra);
  // Read after the callback, so the handle tested is the one the callback left. Mask bits outside
  // kObjectMarks are dropped.
  ManagedObject& o = g.At<ManagedObject>(object);
  if (o.handle != 0) o.flags = o.flags | (mask & kObjectMarks);
  return result;
}
GUEST_FUNCTION(0x82092990, InvokeCallbackAndFlag);

u32 FindManagedInOwnerChain(Guest& g, u32 object) {
  // The object itself is tested first, unlike in FindCoreClassBOwner, which begins with its
  // context.
  for (u32 o = object; o != 0; o = g.Read<u32>(o + 4)) {
    if (const u32 managed = g.Call(guest::core::routine::SharedBaseDynamicCast, o)) return managed;
  }
  return 0;
}
GUEST_FUNCTION(0x8209CAE0, FindManagedInOwnerChain);

u32 FindScopeInOwnerChain(Guest& g, u32 object) {
  for (u32 o = object; o != 0; o = g.Read<u32>(o + 4)) {
    const u32 managed = g.Call(guest::core::routine::SharedBaseDynamicCast, o);
    // An object that is not managed does not end the search, since a managed one may follow
    // further up.
    if (managed == 0) continue;
    const u32 type = g.CallVirtual<u32>(managed, kSlotObjectType);
    if (type != 0 && (g.At<TypeDescriptor>(type).flags & kTypeOwnFile)) return managed;
  }
  return 0;
}
GUEST_FUNCTION(0x8209CB30, FindScopeInOwnerChain);

u32 FindCoreClassBOwner(Guest& g, u32 object) {
  for (u32 o = g.Read<u32>(object + 4); o != 0; o = g.Read<u32>(o + 4)) {
    const u32 wanted = g.Call(guest::core::routine::CoreClassBGetType);
    if (g.CallAt<u32>(address::kIsKindOf, o, wanted) & 0xFF) return o;
  }
  return 0;
}
GUEST_FUNCTION(0x8209B698, FindCoreClassBOwner);

// ---------------------------------------------------------------------------
// Object names

void ObjectName::UpdateKey(Guest& g, Ptr<ObjectName> name_ptr) {
  ObjectName& name = g[name_ptr];
  const s32 length = name.length;
  u32 sum = 0;
  for (s32 i = 0; i < static_cast<s32>(kNameTextSize); ++i) {
    if (i < length) {
      // Characters count as signed bytes, weighted 7 at even and 3 at odd positions: "Ab" gives 65
      // * 7 + 98 * 3 = 749.
      sum += static_cast<u32>(static_cast<s32>(static_cast<s8>(name.text[i])) * ((i & 1) == 0 ? 7 : 3));
    } else {
      // Clears everything behind the length, because Equals compares whole words and would
      // otherwise see leftover bytes.
      name.text[i] = 0;
    }
  }
  // Only the low 16 bits are kept, so a large or negative sum wraps.
  name.key = static_cast<u16>(sum);
}
GUEST_FUNCTION(0x82092858, ObjectName::UpdateKey);

// (name, format or 0, format arguments...).
void ObjectName::Format(PPCContext& ctx, u8* base) {
  const u32 list = SpillVariadicArguments(ctx, base, 2);
  Guest g(ctx, base);
  const u32 name_address = ctx.r3.u32;
  u32 format = ctx.r4.u32;
  if (format == 0) format = guest::core::title::kEmptyText;
  GuestFrame frame(g, kFormatBufferSize);
  const u32 buffer = frame.Locals();
  g.Call(guest::console::routine::FormatBounded, buffer, kFormatBufferSize, format, list);
  // Ends the text even if the formatter filled the whole buffer, so that the length count below
  // stops inside it.
  g.Write<u8>(buffer + kFormatBufferSize - 1, 0);
  const u32 n = g.Call(guest::core::routine::StrLen, buffer);
  ObjectName& name = g.At<ObjectName>(name_address);
  u32 copied = 0;
  while (copied < kNameMaxLength) {
    const char c = static_cast<char>(g.Read<u8>(buffer + copied));
    name.text[copied] = c;
    if (c == 0) break;
    ++copied;
  }
  name.text[std::min(copied + 1, kNameMaxLength)] = 0;
  if (copied == kNameMaxLength) name.text[kNameMaxLength] = 0;
  // n counts the whole formatted text, which may be longer than what was copied; the cap keeps the
  // length in step with the cut text.
  name.length = static_cast<s16>(n < kNameTextSize ? n : kNameMaxLength);
  g.Call(guest::core::routine::ObjectNameUpdateKey, name_address);
}
GUEST_FUNCTION(0x82095C80, ObjectName::Format);

u32 ObjectName::FormatFromPair(Guest& g, u32 pair, Ptr<ObjectName> name) {
  GuestFrame frame(g, kFormatRoom);
  const u32 buffer = frame.Locals();
  g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), buffer, guest::core::title::kIdPairFormat, g.Read<u32>(pair), g.Read<u32>(pair + 4));
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), name, buffer);
  return 1;
}
GUEST_FUNCTION(0x82095E48, ObjectName::FormatFromPair);

void ObjectName::MakeUnique(Guest& g, u32 object, u32 base_text) {
  GuestFrame frame(g, 64 + 16);
  // The first 64 bytes build the new name; the 16 behind them hold the small format string used at
  // the end.
  const u32 buffer = frame.Locals();
  g.Write<u8>(buffer, 0);
  if (base_text != 0) {
    const s32 n = static_cast<s32>(g.Call(guest::core::routine::StrLen, base_text));
    // Steps back over trailing digits, so that a new number replaces an old one: "door12" leaves k
    // at 3 and keeps "door".
    s32 k = n - 1;
    while (k >= 0) {
      const u8 c = g.Read<u8>(base_text + static_cast<u32>(k));
      if (c < '0' || c > '9') break;
      --k;
    }
    // At most 32 bytes of the base are kept; a base made only of digits leaves k at -1 and keeps
    // none.
    const u32 keep = static_cast<u32>(std::min<s32>(k + 1, 32));
    std::memmove(g.Host(buffer), g.Host(base_text), keep);
    g.Write<u8>(buffer + keep, 0);
  }
  const u32 number = g.Call(guest::core::routine::RandomInt) % 1000;
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, guest::core::title::kUniqueNumberFormat, number);
  // The base is a name from data: it goes in as the argument of a plain text
  // format, so a '%' in it is kept as it is and never read as a conversion.
  const u32 plain = buffer + 64;
  g.Write<u8>(plain, '%');
  g.Write<u8>(plain + 1, 's');
  g.Write<u8>(plain + 2, 0);
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), NameOf(object), plain, buffer);
  // Called last, so the object sees its new text, length and key.
  g.CallVirtual(object, kSlotNameChanged);
}
GUEST_FUNCTION(0x820983A8, ObjectName::MakeUnique);

u32 ObjectName::Equals(Guest& g, Ptr<ObjectName> a_ptr, Ptr<ObjectName> b_ptr) {
  const ObjectName& a = g[a_ptr];
  const ObjectName& b = g[b_ptr];
  // Two empty names are equal whatever their keys.
  if (a.length == 0 && b.length == 0) return 1;
  // Differing lengths or keys settle most cases without touching the text, which needs both keys
  // to be up to date.
  if (a.length != b.length || a.key != b.key) return 0;
  // Word compare over the text; the zero fill behind it compares equal.
  const u32 bytes = std::min<u32>(static_cast<u32>((a.length + 3) & ~3), kNameTextSize);
  // With a length of 5 this compares 8 bytes, so bytes 5 to 7 must be the zeros that UpdateKey
  // writes.
  return std::memcmp(a.text, b.text, bytes) == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x8209DFE0, ObjectName::Equals);

// Stored as u32 n, n text bytes, u16 length, u16 key. The text holds at most
// 36 bytes: bytes past that are stepped over but not stored, never past the
// end of the file (a damaged n ends the archive), and the length is kept to
// what the text can hold.
void ObjectName::ReadFromChunk(Guest& g, Ptr<ObjectName> name, u32 reader) {
  GuestFrame frame(g, 8);
  const u32 word = frame.Locals();
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
  const s32 n = g.Read<s32>(word);
  if (n > 0) {
    const Ptr<BlockStream> stream(g.Read<u32>(g.Read<u32>(reader)));
    const u32 stored = std::min<u32>(static_cast<u32>(n), kNameTextSize);
    g.Call(guest::core::routine::BlockStreamRead, stream, name.address, static_cast<s32>(stored));
    const u32 here = g.Call(guest::core::routine::Stream_Tell, stream);
    const u32 size = g[stream].file_size;
    // With n = 50, 36 bytes are stored and 14 are stepped over, or fewer if the file ends sooner.
    const u32 rest = std::min<u32>(static_cast<u32>(n) - stored, here < size ? size - here : 0);
    if (rest > 0) g.Call(guest::core::routine::Stream_Seek, stream, here + rest);
  }
  g.Call(guest::core::routine::ChunkReaderReadU16, reader, name.address + static_cast<u32>(offsetof(ObjectName, length)));
  g.Call(guest::core::routine::ChunkReaderReadU16, reader, name.address + static_cast<u32>(offsetof(ObjectName, key)));
  ObjectName& block = g[name];
  // The length must be in range before UpdateKey runs, since it decides which text bytes count and
  // which are cleared. The key read from the chunk is then replaced by a computed one.
  if (block.length > static_cast<s16>(kNameMaxLength)) block.length = static_cast<s16>(kNameMaxLength);
  if (block.length < 0) block.length = 0;
  g.Call(guest::core::routine::ObjectNameUpdateKey, name);
}
GUEST_FUNCTION(0x82098328, ObjectName::ReadFromChunk);

void DescribeTypedId(Guest& g, u32 type, u32 pair, u32 out) {
  GuestFrame frame(g, kFormatRoom);
  const u32 buffer = frame.Locals();
  g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), buffer, guest::core::title::kIdPairFormat, g.Read<u32>(pair), g.Read<u32>(pair + 4));
  // The language index is read at the time of the call, so the same id can give another text after
  // SelectLanguage.
  const u32 language = g.Read<u32>(guest::core::title::kLanguageIndex);
  const u32 path = g.Call(guest::core::routine::LanguagePathText, language);
  g.CallAt(AddressOf(guest::core::routine::StrFormat256), out, guest::core::title::kDescribeFormat, guest::core::title::kDataRoot,
         g.At<TypeDescriptor>(type).word_a.value(), path, buffer);
}
GUEST_FUNCTION(0x82095DC0, DescribeTypedId);

}  // namespace corvale::guest::core
