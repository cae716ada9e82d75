#pragma once

// The world of the composite-record tests, over the script loading world: a
// registered record class under Class132 (id 960, 240 bytes, a tag word at
// +188 that its version-1 chunk, its clone and its deletion note), owners
// with their table of records, object records one word each (read in the
// heap that holds the field, or in the heap the legacy reader is given), and
// the archive forms of the composite record's chunk.
#include <string>
#include <vector>

#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::testing {

inline constexpr u32 kRecordClassId = 960;
inline constexpr u32 kRecordSize = 240;
inline constexpr u32 kRecordTag = 188;
inline constexpr u32 kRecordVtable = 0x82007900;

// The composite record's stored form; the defaults are a full record.
struct CompositeForm {
  u32 version = 7;
  u32 name_version = 1;
  std::string name = "rec";
  u32 word52 = 0x52525252;
  u32 id = 0x00010003;
  std::vector<u32> objects = {21, 22};  // leaf values of the owned array
  u32 words[6] = {0x80, 0x84, 0x88, 0x92, 0x96, 0x100};
  u16 halves[2] = {0x1041, 0x1061};
  u8 byte108 = 0x6C;
  float vectors[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  float scale = 1.75f;
  std::vector<u32> children = {31, 32};  // tags of records of the record class
  s32 count = -100;                      // the stored child count; -100: the children's
};

class RecordTest : public ScriptLoadTest {
 protected:
  void SetUp() override;

  // A record of `size` bytes as its constructor leaves it: zeroed, the
  // record table, the owner, the owned array owned by the record, the tag.
  u32 NewRecord(u32 owner, u32 tag = 0, u32 size = kRecordSize);
  // An owner whose table of records (+136) is empty.
  u32 NewOwner();
  // The tags of a record's children in ring order (at most 64).
  std::vector<u32> ChildTags(u32 record);
  // The owner's table of records.
  std::vector<u32> Table(u32 owner);
  // The leaf values of a counted pointer array.
  std::vector<u32> Leaves(u32 data);
  // The record events noted so far ("record T loaded", "clone T",
  // "record T deleted", "record T attach C F", "named").
  std::vector<std::string> RecordEvents();

  // Closes an archive opened by Open (at most five stay open at once).
  void Close(u32 handle);

  static void Composite(Writer& w, const CompositeForm& form = {});
  // An object record of the record class whose chunk holds the tag.
  static void RecordObject(Writer& w, u32 tag);
  // Expects the fields a load of `form` fills.
  void ExpectComposite(u32 record, const CompositeForm& form = {});


 public:
  std::vector<u32> object_record_heaps;  // the heap of each legacy object record read
  u32 clones = 0;                        // clones the record class made
};

// The test's record class (its bodies note through this world).
extern RecordTest* record_world;

}  // namespace corvale::guest::script::testing
