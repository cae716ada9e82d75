// Paths of the files that objects of own-file classes keep their content in,
// the test whether such a file may be written, and the stamp of an object's
// file block.
#include "guest/core/archive.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/platform/platform_calls.h"

namespace corvale::guest::core {

void BuildObjectFilePath(Guest& g, u32 type, u32 pair, u8 sub, u8 lang, u32 out, u8 no_root, u8 alt) {
  const TypeDescriptor& t = g.At<TypeDescriptor>(type);
  const u32 directory = t.word_a;
  const u32 extension_b = t.word_b;
  if (no_root) {
    g.Call(address::kStrFormat256, out, title::kObjectFolderFormat, directory);
  } else {
    const u32 root = alt ? globals::kAltRoot : globals::kDataRoot;
    g.Call(address::kStrFormat256, out, title::kObjectDirectoryFormat, root, directory);
  }
  if (lang) {
    const u32 text = g.Call<u32>(address::kLanguagePathText, g.Read<u32>(globals::kLanguageIndex));
    g.Call(address::kStrCatFormat256, out, title::kObjectFolderFormat, text);
  }
  if (sub) g.Call(address::kStrCatFormat256, out, title::kObjectFolderFormat, title::kObjectSubFolderText);
  GuestFrame frame(g, kFormatRoom);
  const u32 id_text = frame.Locals();
  g.Call(address::kStrFormatAlt, id_text, title::kIdPairFormat, g.Read<u32>(pair), g.Read<u32>(pair + 4));
  const u32 extension = alt ? title::kObjectAltExtension : extension_b;
  g.Call(address::kStrCatFormat256, out, title::kObjectFileNameFormat, id_text, extension);
}
GUEST_FUNCTION(0x820984D8, BuildObjectFilePath);

void ObjectFilePath(Guest& g, u32 object, u32 out) {
  const u32 type = g.CallVirtual<u32>(object, kSlotObjectType);
  const u32 flags = g.At<ManagedObject>(object).flags;
  g.Call(address::kBuildObjectFilePath, type, object + static_cast<u32>(offsetof(ManagedObject, id_a)),
         static_cast<u8>((flags & kObjectSubFolder) ? 1 : 0), static_cast<u8>((flags & kObjectLanguagePart) ? 1 : 0),
         out, u8{0}, u8{0});
}
GUEST_FUNCTION(0x820985E8, ObjectFilePath);

u32 IsObjectFileWritable(Guest& g, u32 object) {
  const u32 flags = g.At<ManagedObject>(object).flags;
  if (flags & (kObjectExcludedA | kObjectNoContent)) return 0;
  const u32 type = g.CallVirtual<u32>(object, kSlotObjectType);
  if (type == 0 || (g.At<TypeDescriptor>(type).flags & kTypeOwnFile) == 0) return 0;
  GuestFrame frame(g, kFormatRoom);
  g.Call(address::kObjectFilePath, object, frame.Locals());
  const u32 attributes = g.Call<u32>(platform::kGetFileAttributes, frame.Locals());
  if (attributes == platform::kNoAttributes) return 1;
  return (attributes & 1) == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x82099E20, IsObjectFileWritable);

void StreamHandlePreparePath(Guest& g, Ptr<StreamHandle> handle, u32 path) {
  g.Call(address::kCreateDirectoryPath, path);
  g.Call(address::kStrFormat256, handle.address + static_cast<u32>(offsetof(StreamHandle, path)), path);
  g[handle].stream = 0;
}
GUEST_FUNCTION(0x82094E10, StreamHandlePreparePath);

u32 RecordObjectBlock(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, sizeof(ChunkReader) + 8);
  const u32 reader = frame.Locals();
  const u32 pair = frame.Locals() + sizeof(ChunkReader);
  g.Call(address::kChunkReaderBeginSized, reader, handle, 1u);
  const u32 position = g.Call<u32>(address::kStreamTell, g.At<StreamHandle>(handle).stream.value());
  g.Call(address::kMakeRandomIdPair, pair);
  g.At<ManagedObject>(object).archive_info = static_cast<u16>(g.Read<u32>(pair + 4));
  g.CallVirtual<u32>(object, kSlotObjectType);
  g.CallVirtual(object, kSlotStamped);
  g.Call(address::kChunkReaderEndSized, reader);
  return position;
}
GUEST_FUNCTION(0x82099EC8, RecordObjectBlock);

}  // namespace corvale::guest::core
