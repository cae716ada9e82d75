// Paths of the files that objects of own-file classes keep their content in,
// the test whether such a file may be written, and the stamp of an object's
// file block.
#include "guest/core/archive.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {

// Builds the file path of an object from its type record and id pair, checks whether that file can
// be written, and stamps an object's block in a stream. The path grows by appending, so the order
// of the steps is the folder order: root and class directory, language, subfolder, then id pair
// with extension. ObjectFilePath takes these choices from an object's flags, and
// IsObjectFileWritable builds on it. RecordObjectBlock works on an open stream handle and needs no
// path.
void BuildObjectFilePath(Guest& g, u32 type, u32 pair, u8 sub, u8 lang, u32 out, u8 no_root, u8 alt) {
  const TypeDescriptor& t = g.At<TypeDescriptor>(type);
  const u32 directory = t.word_a;
  const u32 extension_b = t.word_b;
  if (no_root) {
    g.CallAt(AddressOf(guest::core::routine::StrFormat256), out, guest::core::title::kObjectFolderFormat, directory);
  } else {
    const u32 root = alt ? guest::core::title::kAltRoot : guest::core::title::kDataRoot;
    g.CallAt(AddressOf(guest::core::routine::StrFormat256), out, guest::core::title::kObjectDirectoryFormat, root, directory);
  }
  if (lang) {
    const u32 text = g.Call(guest::core::routine::LanguagePathText, g.Read<u32>(guest::core::title::kLanguageIndex));
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat256), out, guest::core::title::kObjectFolderFormat, text);
  }
  if (sub) g.CallAt(AddressOf(guest::core::routine::StrCatFormat256), out, guest::core::title::kObjectFolderFormat, guest::core::title::kObjectSubFolderText);
  GuestFrame frame(g, kFormatRoom);
  const u32 id_text = frame.Locals();
  g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), id_text, guest::core::title::kIdPairFormat, g.Read<u32>(pair), g.Read<u32>(pair + 4));
  const u32 extension = alt ? guest::core::title::kObjectAltExtension : extension_b;
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat256), out, guest::core::title::kObjectFileNameFormat, id_text, extension);
}
GUEST_FUNCTION(0x820984D8, BuildObjectFilePath);

void ObjectFilePath(Guest& g, u32 object, u32 out) {
  const u32 type = g.CallVirtual<u32>(object, kSlotObjectType);
  const u32 flags = g.At<ManagedObject>(object).flags;
  // The two id words lie next to each other, so the address of id_a serves as the pair. The type
  // is read without a null test, so the object must have one.
  g.Call(guest::core::routine::BuildObjectFilePath, type, object + static_cast<u32>(offsetof(ManagedObject, id_a)),
         static_cast<u8>((flags & kObjectSubFolder) ? 1 : 0), static_cast<u8>((flags & kObjectLanguagePart) ? 1 : 0),
         out, u8{0}, u8{0});
}
GUEST_FUNCTION(0x820985E8, ObjectFilePath);

u32 IsObjectFileWritable(Guest& g, u32 object) {
  const u32 flags = g.At<ManagedObject>(object).flags;
  if (flags & (kObjectExcludedA | kObjectNoContent)) return 0;
  const u32 type = g.CallVirtual<u32>(object, kSlotObjectType);
  // The type is tested here because building the path reads the type record.
  if (type == 0 || (g.At<TypeDescriptor>(type).flags & kTypeOwnFile) == 0) return 0;
  GuestFrame frame(g, kFormatRoom);
  g.Call(guest::core::routine::ObjectFilePath, object, frame.Locals());
  const u32 attributes = g.Call(guest::console::routine::GetFileAttributes, frame.Locals());
  // A missing file counts as writable, since nothing stands in the way of creating it. This must
  // be settled before bit 0 is read as the read-only attribute: 0x21 then gives 0 and 0x20 gives
  // 1.
  if (attributes == platform::kNoAttributes) return 1;
  return (attributes & 1) == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x82099E20, IsObjectFileWritable);

void StreamHandlePreparePath(Guest& g, Ptr<StreamHandle> handle, u32 path) {
  g.Call(guest::core::routine::CreateDirectoryPath, path);
  g.CallAt(AddressOf(guest::core::routine::StrFormat256), handle.address + static_cast<u32>(offsetof(StreamHandle, path)), path);
  // The old value is overwritten, not closed.
  g[handle].stream = 0;
}
GUEST_FUNCTION(0x82094E10, StreamHandlePreparePath);

u32 RecordObjectBlock(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, sizeof(ChunkReader) + 8);
  const u32 reader = frame.Locals();
  const u32 pair = frame.Locals() + sizeof(ChunkReader);
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, 1u);
  // Taken after the begin call and before the virtual calls, so the result is where the block's
  // content starts, not where it ends.
  const u32 position = g.Call(guest::core::routine::Stream_Tell, g.At<StreamHandle>(handle).stream.value());
  g.Call(guest::core::routine::MakeRandomIdPair, pair);
  // Keeps the low 16 bits of the second random word: 0x12345678 is stored as 0x5678. It is set
  // before the kSlotStamped call, so that the object's routine finds the new stamp.
  g.At<ManagedObject>(object).archive_info = static_cast<u16>(g.Read<u32>(pair + 4));
  g.CallVirtual<u32>(object, kSlotObjectType);
  g.CallVirtual(object, kSlotStamped);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
  return position;
}
GUEST_FUNCTION(0x82099EC8, RecordObjectBlock);

}  // namespace corvale::guest::core
