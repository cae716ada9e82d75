/*
 * Runs the guest's path, file loading, language and naming routines against small files that the
 * tests write themselves. The fixture fills the title's format texts and root paths in guest
 * memory, and maps the test folder's data directory to the root the guest sees, so a file written
 * on the host can be opened by a path the guest builds. That path comes from the class's two
 * words, the object's id pair, its flags and the current language index, which is shared state and
 * has to be set before a path that depends on it is built. Loading tests write a file, register an
 * object with matching ids, call the routine and then read the object's fields.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/tests/graph_fixture.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"

namespace corvale::guest::core {
namespace {

using namespace graph_testing;

// The graph world with the title's path texts (test values): the test class
// keeps its files in "things" with the extension "thg", language i has the
// path text "p<i>" and the option name "n<i>", and the data root is the
// mounted folder's data directory.
class FileTest : public GraphTest {
 protected:
  // The base set-up goes first because the lines below use thing_type and folder, which this class
  // does not declare.
  void SetUp() override {
    GraphTest::SetUp();
    // The texts combine in steps. For ids 0x12 and 0xAB the directory is "game:/data/things/",
    // optional parts add "p3/" and "sub/", the id pair gives "12_ab" in hexadecimal, and the last
    // step joins name and extension into "12_ab.thg".
    env.PutTitleText(guest::core::title::kObjectDirectoryFormat, "%s%s/");
    env.PutTitleText(guest::core::title::kObjectFolderFormat, "%s/");
    env.PutTitleText(guest::core::title::kObjectSubFolderText, "sub");
    env.PutTitleText(guest::core::title::kIdPairFormat, "%x_%x");
    env.PutTitleText(guest::core::title::kObjectFileNameFormat, "%s.%s");
    env.PutTitleText(guest::core::title::kObjectAltExtension, "alt");
    env.PutTitleText(guest::core::title::kDescribeFormat, "%s%s/%s/%s.rec");
    env.PutTitleText(guest::core::title::kUniqueNumberFormat, "%u");
    env.PutTitleText(guest::core::title::kLocalisedFileFormat, "%s%s_%s.vid");
    env.PutTitleText(guest::core::title::kFallbackFileFormat, "%s%s.%s");
    env.PutTitleText(guest::core::title::kLanguageOptionText, "language");
    // Each language gets its own path text and option name, so a path or a chosen index shows
    // which one was used.
    for (u32 i = 0; i < 12; ++i) {
      env.PutTitleText(title::kLanguagePathTexts[i], "p" + std::to_string(i));
      env.PutTitleText(title::kLanguageOptionNames[i], "n" + std::to_string(i));
    }
    SetText(guest::core::title::kDataRoot, "game:/data/");
    SetText(guest::core::title::kAltRoot, "alt:/");
    g.At<TypeDescriptor>(thing_type).word_a = env.AddText("things");
    g.At<TypeDescriptor>(thing_type).word_b = env.AddText("thg");
    fs::create_directories(folder / "data" / "things");
  }
  // Copies the terminator too and does not check the room at the address, so the text must fit the
  // field it replaces.
  void SetText(u32 address, const std::string& text) {
    std::memcpy(g.Host(address), text.c_str(), text.size() + 1);
  }
  std::string Text(u32 address) { return reinterpret_cast<const char*>(g.Host(address)); }
  // Creates missing parent folders and replaces an existing file. The stream is a temporary,
  // closed at the end of the statement, so the bytes are on disk before the guest opens the file.
  void WriteAt(const fs::path& relative, const std::vector<u8>& bytes) {
    fs::create_directories((folder / "data" / relative).parent_path());
    std::ofstream(folder / "data" / relative, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Sets the index directly, without going through InitLanguage.
  void SetLanguage(u32 index) { g.Write<u32>(guest::core::title::kLanguageIndex, index); }
  ManagedObject& O(u32 object) { return g.At<ManagedObject>(object); }
};

// ---------------------------------------------------------------------------
// Paths

TEST_F(FileTest, ObjectFilePathsTakeLanguageAndSubFolderParts) {
  SetLanguage(3);
  const u32 object = Registered(0x12, 0xAB);
  const u32 out = env.Alloc(256);
  // When both flags are set, the language folder comes before the sub-folder.
  struct Case {
    u32 flags;
    const char* path;
  } cases[] = {
      {0, "game:/data/things/12_ab.thg"},
      {kObjectSubFolder, "game:/data/things/sub/12_ab.thg"},
      {kObjectLanguagePart, "game:/data/things/p3/12_ab.thg"},
      {kObjectSubFolder | kObjectLanguagePart, "game:/data/things/p3/sub/12_ab.thg"},
  };
  for (const Case& c : cases) {
    O(object).flags = c.flags;
    env.Call(AddressOf(guest::core::routine::ObjectFilePath), object, out);
    EXPECT_EQ(Text(out), c.path) << c.flags;
  }

  const u32 pair = Pair(0x12, 0xAB);
  // The two zeros before out leave out the language and sub-folder parts. After out, the first
  // byte drops the root and the second selects the alternative root and extension.
  env.Call(AddressOf(guest::core::routine::BuildObjectFilePath), thing_type, pair, u8{0}, u8{0}, out, u8{1}, u8{0});
  EXPECT_EQ(Text(out), "things/12_ab.thg") << "without a root";
  env.Call(AddressOf(guest::core::routine::BuildObjectFilePath), thing_type, pair, u8{0}, u8{0}, out, u8{0}, u8{1});
  EXPECT_EQ(Text(out), "alt:/things/12_ab.alt") << "the alternative root and extension";

  // A path longer than its text stops at 255 characters.
  g.At<TypeDescriptor>(thing_type).word_a = env.AddText(std::string(300, 'd'));
  // The path may use 256 bytes, 255 characters and a terminator; the 16 bytes after them are a
  // guard.
  const u32 guarded = env.Alloc(272);
  std::memset(g.Host(guarded), 0xAB, 272);
  env.Call(AddressOf(guest::core::routine::BuildObjectFilePath), thing_type, pair, u8{1}, u8{1}, guarded, u8{0}, u8{0});
  EXPECT_EQ(Text(guarded).size(), 255u);
  // A write past the path's 256 bytes would change one of these marker bytes.
  for (u32 i = 256; i < 272; ++i) ASSERT_EQ(g.Read<u8>(guarded + i), 0xAB) << i;
}

TEST_F(FileTest, AnObjectFileIsWritableUnlessExcludedOrReadOnly) {
  // Faking the query sets the attributes without real files, and its call log shows whether the
  // routine asked at all.
  auto& attributes = env.FakeAt(AddressOf(guest::console::routine::GetFileAttributes), "file attributes");
  const u32 object = Registered(0x12, 0xAB);
  // Bit 0x01 marks a read-only file, so 0x21 is refused and 0x80 is not. A missing file counts as
  // writable. The last three cases are decided by the object's or the class's flags alone, and
  // there the file system must not be asked.
  struct Case {
    const char* what;
    u32 flags;
    u32 type_flags;
    u32 attributes;
    u32 writable;
    bool asks;
  } cases[] = {
      {"no file yet", 0, kTypeOwnFile, platform::kNoAttributes, 1, true},
      {"a plain file", 0, kTypeOwnFile, 0x80, 1, true},
      {"a read-only file", 0, kTypeOwnFile, 0x01, 0, true},
      {"a read-only archived file", 0, kTypeOwnFile, 0x21, 0, true},
      {"no content", kObjectNoContent, kTypeOwnFile, 0x80, 0, false},
      {"excluded", kObjectExcludedA, kTypeOwnFile, platform::kNoAttributes, 0, false},
      {"a class without files", 0, 0, platform::kNoAttributes, 0, false},
  };
  for (const Case& c : cases) {
    O(object).flags = c.flags;
    g.At<TypeDescriptor>(thing_type).flags = c.type_flags;
    attributes.Returns(c.attributes);
    // The fake's log grows across the cases, so each case looks only at the difference.
    const size_t before = attributes.calls().size();
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::IsObjectFileWritable), object), c.writable) << c.what;
    ASSERT_EQ(attributes.calls().size() - before, c.asks ? 1u : 0u) << c.what;
    if (c.asks) {
      // The first argument is the guest address of the path; its text shows that the query was for
      // this object's own file.
      EXPECT_EQ(Text(static_cast<u32>(attributes.calls().back().r[0])), "game:/data/things/12_ab.thg") << c.what;
    }
  }
}

// ---------------------------------------------------------------------------
// Own files and record files

// An own file: the info record (stamp word 0x0001BEEF), then the object's
// Load chunk, then data the Load does not read.
std::vector<u8> OwnFile(u32 load_version, u32 word) {
  Writer w;
  w.Header();
  // Chunks nest and are closed from the inside out: info and body both lie within outer, whose End
  // comes last.
  const size_t outer = w.Begin(1);
  const size_t info = w.Begin(1);
  w.Word(0);
  w.Word(0x0001BEEF);
  w.Word(0x12);
  w.Word(0xAB);
  w.Name("own");
  w.Word(48);
  w.Word(60);
  w.End(info);
  // The version is a parameter so that a test can produce a file that is well formed but whose
  // body the object's Load refuses.
  const size_t body = w.Begin(load_version);
  w.Word(word);
  w.End(body);
  // Sits after body but still inside outer, so the loader has to cope with a chunk that is not
  // read to its end.
  w.Word(0xDDDDDDDD);
  w.End(outer);
  return w.bytes;
}

TEST_F(FileTest, AnObjectLoadsFromItsOwnFile) {
  WriteAt("things/12_ab.thg", OwnFile(1, 0x5151));
  const u32 object = Registered(0x12, 0xAB);
  // The starting flags cover two outcomes: kObjectFromSecondArchive must go and kObjectNoContent
  // must survive, while the load adds kObjectFromRecord.
  O(object).flags = kObjectFromSecondArchive | kObjectNoContent;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LoadObjectFromOwnFile), object), 1u);
  EXPECT_EQ(g.Read<u32>(object + kWordOffset), 0x5151u);
  // Only the low 16 bits of the stamp word 0x0001BEEF are kept.
  EXPECT_EQ(O(object).archive_info, 0xBEEF);
  EXPECT_EQ(O(object).flags, kObjectNoContent | kObjectFromRecord) << "0x01 cleared, 0x10 set";

  // A Load that refuses its chunk is reported; the object still counts as loaded.
  WriteAt("things/13_ab.thg", OwnFile(7, 0x6262));
  const u32 refused = Registered(0x13, 0xAB);
  // The return value is 0 here and also for a missing file. The flag tells them apart:
  // kObjectFromRecord is set after a refused Load, but an object without a file keeps its old
  // flags.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LoadObjectFromOwnFile), refused), 0u);
  EXPECT_EQ(g.Read<u32>(refused + kWordOffset), 0u);
  EXPECT_EQ(O(refused).flags & kObjectFromRecord, kObjectFromRecord);

  // No file: 0, and the object is as it was.
  const u32 missing = Registered(0x14, 0xAB);
  O(missing).flags = kObjectFromSecondArchive;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LoadObjectFromOwnFile), missing), 0u);
  EXPECT_EQ(O(missing).flags, kObjectFromSecondArchive);
  EXPECT_EQ(O(missing).archive_info, 0);

  // Every open was closed again: all stream slots are free for more.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LoadObjectFromOwnFile), object), 1u) << i;
}

TEST_F(FileTest, RecordFilesAreFoundByDescribedPathAndReadListByList) {
  SetLanguage(2);
  const u32 out = env.Alloc(256);
  // The parts are root, class word, language folder and id pair, so with language 2 the folder is
  // "p2".
  env.Call(AddressOf(guest::core::routine::DescribeTypedId), thing_type, Pair(0x12, 0xAB), out);
  EXPECT_EQ(Text(out), "game:/data/things/p2/12_ab.rec");

  // A byte of 1 announces another list, or another record within a list, and a byte of 0 ends the
  // sequence. The file holds two lists, with records 7 and 8 in the first and 9 in the second, so
  // reading must go on after the first list ends.
  Writer w;
  w.Header();
  const size_t outer = w.Begin(2);
  w.Byte(1);
  size_t list = w.Begin(1);
  w.Byte(1);
  Record(w, 7, 7, true, 0x77);
  w.Byte(1);
  Record(w, 8, 8, false, 0);
  w.Byte(0);
  w.End(list);
  w.Byte(1);
  list = w.Begin(1);
  w.Byte(1);
  Record(w, 9, 9, true, 0x99);
  w.Byte(0);
  w.End(list);
  w.Byte(0);
  w.End(outer);
  WriteAt("things/p2/12_ab.rec", w.bytes);

  const u32 owner = Registered(0x12, 0xAB);
  // Given only the owner, the routine has to work out the path itself; the file above lies exactly
  // where DescribeTypedId pointed.
  env.Call(AddressOf(guest::core::routine::LoadObjectRecordsOf), owner);
  std::vector<u32> ids;
  for (u32 o : Ring()) {
    // The ring also holds the owner, which was registered by hand and did not come from the file.
    if (o == owner) continue;
    ids.push_back(O(o).id_a);
    EXPECT_EQ(O(o).flags & kObjectListed, kObjectListed) << O(o).id_a;
    if (O(o).id_a == 7) {
      EXPECT_EQ(g.Read<u32>(o + kWordOffset), 0x77u);
    }
    // Record 8 was written with false for its content, and the object made from it carries that as
    // a flag.
    if (O(o).id_a == 8) {
      EXPECT_EQ(O(o).flags & kObjectNoContent, kObjectNoContent);
    }
  }
  // Sorted because the test is about which objects exist, not their order in the ring.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<u32>{7, 8, 9}));

  // Read again: the same objects are found; each read closes its file.
  const u32 path = env.AddText("game:/data/things/p2/12_ab.rec");
  for (int i = 0; i < 6; ++i) env.Call(AddressOf(guest::core::routine::LoadObjectRecordFile), owner, path);
  // The owner and three record objects: six more reads of the same file added no duplicates.
  EXPECT_EQ(Ring().size(), 4u);
  EXPECT_NE(OpenArchive(w.bytes, "again.arc"), 0u);
  // A missing file reads nothing.
  env.Call(AddressOf(guest::core::routine::LoadObjectRecordFile), owner, env.AddText("game:/data/things/none.rec"));
  EXPECT_EQ(Ring().size(), 4u);
}

// ---------------------------------------------------------------------------
// Languages

TEST_F(FileTest, TheLaunchOptionOverridesTheConsoleLanguage) {
  auto& console = env.FakeAt(AddressOf(guest::console::routine::GetConsoleLanguage), "console language");
  // The fake below captures this by reference, so assigning it in the loop changes the answer for
  // the next call.
  std::string option;
  auto& launch = env.FakeAt(AddressOf(guest::core::routine::FindLaunchOption), "launch option");
  // Stands in for the guest routine at register level: r4 holds the guest address of the buffer
  // for the value, base turns it into a host pointer, and r3 carries the result, 1 if the option
  // was given and 0 if not.
  launch.Does([&](PPCContext& c, u8* base) {
    if (option.empty()) {
      c.r3.u64 = 0;
      return;
    }
    std::memcpy(base + c.r4.u32, option.c_str(), option.size() + 1);
    c.r3.u64 = 1;
  });
  // The option wins when it names a known language. "N11" must match "n11" in spite of its case,
  // and must not stop at "n1", which is a prefix of it.
  struct Case {
    u32 console;
    const char* option;
    u32 index;
  } cases[] = {
      {3, "", 3},     // console language 3 is title language 3
      {2, "", 8},     // console language 2 is title language 8
      {2, "n5", 5},   // the option names language 5
      {2, "N11", 11},
      {2, "zz", 8},   // an unknown name leaves the console's language
  };
  for (const Case& c : cases) {
    console.Returns(c.console);
    option = c.option;
    // 99 is no valid index, so a routine that stored nothing would fail instead of passing on the
    // previous case's value.
    SetLanguage(99);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::InitLanguage)), 1u);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kLanguageIndex), c.index) << c.console << " " << c.option;
    EXPECT_EQ(launch.calls().back().r[0], guest::core::title::kLanguageOptionText);
  }
}

TEST_F(FileTest, LocalisedFilesFallBackToTheGivenName) {
  // One byte is enough, since the test looks at which files are found and not at their contents.
  WriteAt("intro_p2.vid", {1});
  WriteAt("outro.xx", {1});
  WriteAt("credits_p5.vid", {1});
  SetLanguage(2);
  // Differs from the index 2 set above, so the path shows which of the two words chose the
  // language.
  g.Write<u32>(guest::core::title::kLanguageValue, 5);
  const u32 fallback = env.AddText("xx");
  // The language's own file is tried first, then the name with the fallback extension. "credits"
  // exists only for language 5: with use_value it is found, and without it "credits_p2.vid" is
  // missing and so is "credits.xx". The path of the last attempt is written even when nothing is
  // found, and the index 0xFFFFFFFF says that the path belongs to no language.
  struct Case {
    const char* name;
    u8 use_value;
    u32 found;
    const char* path;
    u32 index;
  } cases[] = {
      {"intro", 0, 1, "game:/data/intro_p2.vid", 2},
      {"outro", 0, 1, "game:/data/outro.xx", 0xFFFFFFFF},
      {"none", 0, 0, "game:/data/none.xx", 0xFFFFFFFF},
      {"credits", 1, 1, "game:/data/credits_p5.vid", 5},
      {"credits", 0, 0, "game:/data/credits.xx", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    const u32 out = env.Alloc(256);
    const u32 index = env.Alloc(8);
    // Both out words start with a marker, so a value the routine failed to write cannot pass.
    g.Write<u32>(index, 0x77);
    g.Write<u32>(index + 4, 0x77);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindLocalisedFile), env.AddText(c.name), fallback, out, c.use_value, index,
                            index + 4),
              c.found)
        << c.name;
    EXPECT_EQ(Text(out), c.path) << c.name;
    EXPECT_EQ(g.Read<u32>(index), c.index) << c.name;
    EXPECT_EQ(g.Read<u32>(index + 4), 0xFFFFFFFFu) << c.name;
  }
  // The out words are optional.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindLocalisedFile), env.AddText("intro"), fallback, env.Alloc(256), u8{0}, 0u, 0u),
            1u);
}

// ---------------------------------------------------------------------------
// Object names

TEST_F(FileTest, NamesFromIdPairs) {
  const u32 object = NewThing();
  // The name is embedded in the object at offset 8, and the routine is given that address.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::ObjectNameFormatFromPair), Pair(0x12, 0xAB), object + 8), 1u);
  const ObjectName& name = O(object).name;
  EXPECT_EQ(std::string(name.text), "12_ab");
  EXPECT_EQ(name.length, 5);
  // Characters are weighted 7 and 3 in turn and summed: 343 + 150 + 665 + 291 + 686 = 2135.
  // Because of the weights, swapping two different neighbours changes the key.
  EXPECT_EQ(name.key, '1' * 7 + '2' * 3 + '_' * 7 + 'a' * 3 + 'b' * 7);
}

TEST_F(FileTest, UniqueNamesReplaceTrailingDigitsWithANumber) {
  // A fixed random number makes the names predictable; only its last three digits, 456, appear in
  // them.
  env.FakeAt(AddressOf(guest::core::routine::RandomInt)).Returns(123456);
  const u32 object = NewThing();
  struct Case {
    const char* what;
    std::string base;
    bool no_base;
    std::string name;
  };
  // Only digits at the end are removed, so "ab1c" keeps its 1. A long base is cut to 32 characters
  // before the number is added, which gives 35. The base must be copied as plain text: used as a
  // format, its "%s" and "%n" would read or write through arguments that were never passed.
  const std::vector<Case> cases = {
      {"letters and digits", "abcd12", false, "abcd456"},
      {"only digits", "123", false, "456"},
      {"no base", "", true, "456"},
      {"digits inside", "ab1c", false, "ab1c456"},
      {"a long base", std::string(40, 'x'), false, std::string(32, 'x') + "456"},
      {"format characters", "a%sb%n7", false, "a%sb%n456"},
  };
  // One object serves all the cases, so each name must fully replace the one before it.
  for (const Case& c : cases) {
    const size_t changed = name_changed.calls().size();
    env.Call(AddressOf(guest::core::routine::ObjectNameMakeUnique), object, c.no_base ? 0u : env.AddText(c.base));
    EXPECT_EQ(std::string(O(object).name.text), c.name) << c.what;
    EXPECT_EQ(O(object).name.length, static_cast<s16>(c.name.size())) << c.what;
    // Each renaming must report the change exactly once, with the object as first argument.
    ASSERT_EQ(name_changed.calls().size(), changed + 1) << c.what;
    EXPECT_EQ(name_changed.calls().back().r[0], object);
  }
}

}  // namespace
}  // namespace corvale::guest::core

namespace corvale::guest::core {
namespace {

TEST_F(FileTest, NamesReadFromABitStreamKeepTheirFormatCharacters) {
  const u32 object = NewThing();
  const u32 buffer = env.Alloc(64);
  const Ptr<BitStream> stream{env.Alloc(sizeof(BitStream))};
  // Starts from a cleared stream, so buffer and capacity are the only fields the test has to fill.
  std::memset(&g[stream], 0, sizeof(BitStream));
  g[stream].buffer = buffer;
  g[stream].capacity = 64;
  env.Call(AddressOf(guest::core::routine::BitStreamWriteString), stream, env.AddText("a%sb%d"));
  // Writing moved the cursor past the text; reading has to start from the beginning again.
  g[stream].cursor = 0;
  env.Call(AddressOf(guest::core::routine::ReadObjectNameBits), object + 8, stream);
  // The text comes from stream data, so it must be stored as it is and never treated as a format.
  EXPECT_EQ(std::string(O(object).name.text), "a%sb%d");
  EXPECT_EQ(O(object).name.length, 6);
}

}  // namespace
}  // namespace corvale::guest::core
