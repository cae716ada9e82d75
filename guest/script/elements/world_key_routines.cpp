// Routines over 8-byte world keys: the description of a record holding two
// keys, the lookup that ties an object to the world entry of its key, and the
// load of a per-world object (Class101) from the file its key names.
#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

namespace cr = guest::core::routine;

// The record's two keys.
constexpr u32 kKeys[] = {8, 16};

// The object that ResolveWorldEntryObject ties: its key, the found object
// and the byte set when none was found.
constexpr u32 kObjectKey = 76, kFoundObject = 2096, kNotFound = 2116;

// Class101's registration id; its type's descriptor names the files.
constexpr u32 kClass101Id = 101;
constexpr u32 kPathRoom = 256;

}  // namespace

// (record, text): the text emptied, then the name of each key; the first
// name that goes into an empty text has a format of its own.
void KeyPairRecordDescribe(Guest& g, u32 record, u32 text) {
  g.Write<u8>(text, 0);
  for (const u32 key : kKeys) {
    GuestFrame frame(g, sizeof(core::ObjectName));
    const Ptr<core::ObjectName> name(frame.Locals());
    for (u32 at = 0; at < sizeof(core::ObjectName); at += 4) g.Write<u32>(name.address + at, 0);
    g.Call(cr::ObjectNameFormatFromPair, record + key, name);
    const u32 format = g.Read<u8>(text) == 0 ? guest::script::title::kVariantValueFormat : guest::script::ops::title::kKindThreeText;
    describe::AppendFormat(g, text, format, name.address);
  }
}
GUEST_FUNCTION(0x822260A0, KeyPairRecordDescribe);

// (object): the cinematic manager of the world entry that matches the
// object's key, or 0 with the not-found byte set (it is never cleared here).
void ResolveWorldEntryObject(Guest& g, u32 object) {
  const u32 entry = g.Call(guest::script::routine::ForEachWorldEntry, object + kObjectKey);
  const u32 found =
      entry != 0 ? g.Call(guest::script::routine::FindOrCreateCineManager, g.Read<u32>(guest::core::title::kCurrentSession), entry) : 0;
  g.Write<u32>(object + kFoundObject, found);
  if (found == 0) g.Write<u8>(object + kNotFound, 1);
}
GUEST_FUNCTION(0x82226368, ResolveWorldEntryObject);

// (key) -> the object that the file of Class101's type for the key loads, or
// 0 when the file cannot be loaded. Class101's type getter has no address
// here: its descriptor is the registered type of its id (none gives 0).
u32 LoadClass101FromFile(Guest& g, u32 key) {
  const u32 type = g.Call(cr::FindTypeById, kClass101Id);
  if (type == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: Class101 is not registered; no per-world object is loaded from a file");
    return 0;
  }
  GuestFrame frame(g, kPathRoom + sizeof(core::ArchiveInfo));
  const u32 path = frame.Locals();
  const Ptr<core::ArchiveInfo> record(path + kPathRoom);
  g.Write<u8>(path, 0);
  g.Call(cr::BuildObjectFilePath, type, key, u8{0}, u8{0}, path, u8{0}, u8{0});
  for (u32 at = 0; at < sizeof(core::ArchiveInfo); at += 4) g.Write<u32>(record.address + at, 0);
  if ((g.Call(cr::LoadArchiveInfo, path, record) & 0xFF) == 0) return 0;
  return g[record].word60;
}
GUEST_FUNCTION(0x82228098, LoadClass101FromFile);

}  // namespace corvale::guest::script::elements
