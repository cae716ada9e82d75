/*
 * Builds DXBC containers and the chunks inside them, then holds the checksum, writers, readers and
 * disassembler against each other and against vkd3d-compiler. Containers come either from
 * BuildContainer, which lays out bytes without the container writer, or from DXBCContainerWriter,
 * and ComputeProgram supplies the shader for both. Signatures and resource definitions are
 * written, read back and compared whole, while damaged input must give an exact error message. The
 * fixed offsets used throughout are the checksum at byte 4, version at 20, total size at 24, chunk
 * count at 28 and offset table at 32. A change from byte 20 on makes the stored checksum stale, so
 * a test must recompute it or tell the reader not to check it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_code_writer.h"
#include "gpu/d3d12/dxbc/dxbc_container.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"
#include "gpu/d3d12/dxbc/dxbc_reader.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"

namespace qel::gpu {
namespace {

using namespace dxbc;
using Bytes = std::vector<uint8_t>;

// Overwrites four bytes in place in the host's byte order. The buffer must already reach offset +
// 4, since nothing here grows it or checks the range.
void Put32(Bytes& bytes, size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

// A container put together byte by byte (chunks of any length), its checksum
// from DxbcChecksum.
Bytes BuildContainer(const std::vector<std::pair<uint32_t, Bytes>>& chunks) {
  // 32 header bytes, a 4-byte table entry for each chunk, then an 8-byte chunk header before each
  // chunk's data. One 40-byte chunk gives 32 + 4 + 8 + 40 = 84 bytes, with the chunk starting at
  // 36. Data is not padded, so a chunk of odd length leaves the total odd too.
  size_t size = 32 + 4 * chunks.size();
  for (const auto& chunk : chunks) size += 8 + chunk.second.size();
  Bytes bytes(size, 0);
  Put32(bytes, 0, DXBC_FOURCC_CONTAINER);
  Put32(bytes, 20, 1);
  Put32(bytes, 24, uint32_t(size));
  Put32(bytes, 28, uint32_t(chunks.size()));
  size_t offset = 32 + 4 * chunks.size();
  for (size_t i = 0; i < chunks.size(); ++i) {
    Put32(bytes, 32 + 4 * i, uint32_t(offset));
    Put32(bytes, offset, chunks[i].first);
    Put32(bytes, offset + 4, uint32_t(chunks[i].second.size()));
    std::memcpy(bytes.data() + offset + 8, chunks[i].second.data(), chunks[i].second.size());
    offset += 8 + chunks[i].second.size();
  }
  // The checksum goes in last because it covers everything from byte 20 on, the size, count and
  // table included. EXPECT is used since ASSERT returns without a value, which does not compile in
  // a function that returns Bytes.
  uint32_t checksum[4];
  EXPECT_TRUE(DxbcChecksum(bytes.data(), uint32_t(size), checksum));
  std::memcpy(bytes.data() + 4, checksum, 16);
  return bytes;
}

// A compute program of 40 bytes.
Bytes ComputeProgram() {
  // The second word holds the program length, which is unknown until the instructions have been
  // appended behind it.
  std::vector<uint32_t> words = {D3D11_SB_COMPUTE_SHADER << 16 | 0x51, 0};
  DXBCStatistics stat{};
  DXBCCodeWriter writer(words, stat);
  writer.EmitDclGlobalFlags(0);
  writer.EmitDclTemps(1);
  writer.EmitDclThreadGroup(1, 1, 1);
  writer.EmitRet();
  // The length counts dwords, including the version and length words themselves: 2 + 1 (global
  // flags) + 2 (temps) + 4 (thread group) + 1 (ret) = 10, the 40 bytes that other tests rely on
  // for their offsets.
  words[1] = uint32_t(words.size());
  Bytes bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// The checksum's padding on both sides of its branch (n = L mod 64 below or
// at 56), checked by vkd3d-compiler, which refuses a container whose
// checksum does not match. One flipped byte makes each container refused.
TEST(DxbcChecksum, AcceptedByVkd3dAtEveryPaddingCase) {
  Bytes program = ComputeProgram();
  ASSERT_EQ(program.size(), 40u);
  // Hashing skips the first 20 bytes, and an added chunk costs 12 bytes (table entry and chunk
  // header) besides its data. With 43 extra bytes the container is 84 + 12 + 43 = 139 bytes, of
  // which 119 are hashed, and 119 mod 64 = 55. If ComputeProgram changes length, every row here
  // has to be worked out again.
  struct Case {
    int extra;  // bytes of an added chunk; -1 for none
    uint32_t size;
    uint32_t hashed_mod_64;
  } cases[] = {{-1, 84, 0}, {43, 139, 55}, {44, 140, 56}, {51, 147, 63}, {52, 148, 0}};
  for (const Case& c : cases) {
    std::vector<std::pair<uint32_t, Bytes>> chunks = {{DXBC_FOURCC_SHEX, program}};
    if (c.extra >= 0) {
      Bytes extra(size_t(c.extra));
      for (size_t i = 0; i < extra.size(); ++i) extra[i] = uint8_t(i * 7 + 1);
      chunks.emplace_back(MakeFourCC('X', 'T', 'R', 'A'), extra);
    }
    Bytes container = BuildContainer(chunks);
    ASSERT_EQ(container.size(), c.size);
    ASSERT_EQ((container.size() - 20) % 64, c.hashed_mod_64);
    // The oracle answers with an empty string when it accepts the container and with the refusal's
    // text otherwise.
    EXPECT_EQ(d3d12::testing::CompileDXBCContainer(container), "") << c.size << " bytes";
    // The reader takes chunks of whole dwords only (its checksum is checked
    // first).
    EXPECT_EQ(ReadDXBCContainer(container).has_value(), c.size % 4 == 0) << c.size;
    // Byte 21 lies in the version field, just inside the hashed range, and the last byte lies in
    // the tail that is hashed next to the padding. Neither belongs to the stored checksum in bytes
    // 4 to 19.
    for (size_t flip : {size_t(21), container.size() - 1}) {
      Bytes damaged = container;
      damaged[flip] ^= 0x10;
      std::string refusal = d3d12::testing::CompileDXBCContainer(damaged);
      EXPECT_NE(refusal.find("checksum"), std::string::npos) << c.size << " bytes, byte " << flip << ": " << refusal;
      auto read = ReadDXBCContainer(damaged);
      // The reader refuses the 139-byte and 147-byte containers even undamaged, so the message,
      // not the refusal alone, shows that the checksum was what failed.
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message, "DXBC container: the checksum does not match the contents");
    }
  }
}

// The oracle over many containers at once answers for each in its place: a
// damaged container among sound ones is refused, and only it.
TEST(DxbcChecksum, TheOracleOverManyContainersAnswersForEachInItsPlace) {
  // The damaged container stands between two sound ones, so an answer given to the wrong place, or
  // a failure spreading to its neighbours, would show.
  const Bytes sound = BuildContainer({{DXBC_FOURCC_SHEX, ComputeProgram()}});
  Bytes damaged = sound;
  damaged[21] ^= 0x10;
  const std::vector<Bytes> containers = {sound, damaged, sound};
  const std::vector<std::string> said = d3d12::testing::CheckDXBCContainers(containers);
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0], "");
  EXPECT_TRUE(said[1].starts_with("vkd3d-compiler: ") && said[1].find("checksum") != std::string::npos) << said[1];
  EXPECT_EQ(said[2], "");
  // An empty list gives an empty list of answers, not an error.
  EXPECT_TRUE(d3d12::testing::CheckDXBCContainers({}).empty());
}

// 19 bytes cannot hold the 20-byte prefix, so the call fails, and the output's first and last
// words must keep their old values. A null pointer fails whatever length comes with it. At exactly
// 20 bytes the hashed part is empty and the call succeeds.
TEST(DxbcChecksum, RefusesContainersShorterThanItsPrefix) {
  Bytes bytes(19, 0x5A);
  uint32_t out[4] = {1, 2, 3, 4};
  EXPECT_FALSE(DxbcChecksum(bytes.data(), 19, out));
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[3], 4u);
  EXPECT_FALSE(DxbcChecksum(nullptr, 100, out));
  bytes.push_back(0);
  EXPECT_TRUE(DxbcChecksum(bytes.data(), 20, out)) << "nothing to hash is still a checksum";
}

// The hash takes its bytes in any pieces.
TEST(DxbcChecksum, AppendsInPiecesEqualOneAppend) {
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 5);
  // The lengths sit around the points where padding changes in the first 64-byte block (55, 56,
  // 63, 64, 65) and in the second (119 = 64 + 55, 120 = 64 + 56).
  for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
    DxbcChecksumHash whole;
    whole.Append(data.data(), length);
    uint32_t expected[4];
    whole.Finish(expected);
    // Pieces of 3 and 17 bytes straddle block boundaries (the fourth piece of 17 covers bytes 51
    // to 67), while pieces of 64 fill blocks exactly.
    for (size_t piece : {1u, 3u, 17u, 64u}) {
      DxbcChecksumHash pieces;
      // The last piece is cut to what is left. For length 0 the loop does not run, so Finish
      // without any Append must equal Finish after an Append of zero bytes.
      for (size_t at = 0; at < length; at += piece) pieces.Append(data.data() + at, std::min(piece, length - at));
      uint32_t got[4];
      pieces.Finish(got);
      EXPECT_EQ(std::memcmp(got, expected, 16), 0) << length << " in pieces of " << piece;
    }
  }
}

// A string takes its bytes, one zero, then 0xAB up to a whole dword. "abc" with its zero fills 4
// bytes and needs no padding; "abcd" takes 5 and is padded to 8. The return value is the padded
// length in bytes.
TEST(DXBCContainer, ChunkStringsArePaddedWithAB) {
  struct Case {
    const char* text;
    uint32_t padded;
    Bytes bytes;
  } cases[] = {
      {"", 4, {0, 0xAB, 0xAB, 0xAB}},
      {"abc", 4, {'a', 'b', 'c', 0}},
      {"abcd", 8, {'a', 'b', 'c', 'd', 0, 0xAB, 0xAB, 0xAB}},
      {"QelGlue", 8, {'Q', 'e', 'l', 'G', 'l', 'u', 'e', 0}},
  };
  for (const Case& c : cases) {
    // A word already present shows that the string is appended after existing contents; the checks
    // below start from the word behind it.
    std::vector<uint32_t> words = {0x11111111};
    EXPECT_EQ(AppendChunkString(words, c.text), c.padded) << c.text;
    ASSERT_EQ(words.size(), 1 + c.padded / 4) << c.text;
    EXPECT_EQ(std::memcmp(words.data() + 1, c.bytes.data(), c.bytes.size()), 0) << c.text;
  }
}

// The container writer's header, table and chunk sizes, read back.
TEST(DXBCContainer, WriterAndReaderAgree) {
  // The vector is not empty when the writer starts. The 104 bytes checked below leave no room for
  // these three words, so Finish must return the container alone, with offsets counted from the
  // container's own start.
  std::vector<uint32_t> words = {1, 2, 3};
  DXBCContainerWriter writer(words, 2);
  writer.BeginChunk(DXBC_FOURCC_SFI0);
  words.insert(words.end(), {0x1000, 0});
  writer.EndChunk();
  writer.BeginChunk(DXBC_FOURCC_SHEX);
  Bytes program = ComputeProgram();
  // Chunk data goes straight into the shared vector between BeginChunk and EndChunk. No size is
  // passed to the writer; the reader must find 8 and 40 bytes as the chunk sizes.
  size_t start = words.size();
  words.resize(start + program.size() / 4);
  std::memcpy(words.data() + start, program.data(), program.size());
  writer.EndChunk();
  Bytes container = writer.Finish();
  // Header 32, two table entries 8, SFI0 with its chunk header 8 + 8, SHEX with its chunk header 8
  // + 40: 104 bytes.
  ASSERT_EQ(container.size(), 32u + 8 + 16 + 48);
  auto read = ReadDXBCContainer(container);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_EQ(read->chunks.size(), 2u);
  EXPECT_EQ(read->chunks[0].fourcc, DXBC_FOURCC_SFI0);
  EXPECT_EQ(read->chunks[0].data.size(), 8u);
  EXPECT_EQ(read->chunks[1].data.size(), 40u);
  EXPECT_EQ(d3d12::testing::CheckDXBCContainer(container), "");
}

TEST(DXBCContainer, SignatureLayout) {
  // Two clip distances and a cull distance in one register: names shared.
  std::vector<DXBCSignatureElement> elements = {
      {"SV_Position", 0, D3D_NAME_POSITION, D3D_REGISTER_COMPONENT_FLOAT32, 0, 0xF, 0},
      {"SV_ClipDistance", 0, D3D_NAME_CLIP_DISTANCE, D3D_REGISTER_COMPONENT_FLOAT32, 1, 0x3, 0xC},
      {"SV_CullDistance", 0, D3D_NAME_CULL_DISTANCE, D3D_REGISTER_COMPONENT_FLOAT32, 1, 0x4, 0xB},
      {"SV_ClipDistance", 1, D3D_NAME_CLIP_DISTANCE, D3D_REGISTER_COMPONENT_FLOAT32, 2, 0x1, 0xE},
  };
  std::vector<uint32_t> words;
  WriteSignature(words, elements, false);
  // Two header words, six words for each of the four elements, then three distinct names of 12, 16
  // and 16 bytes with their terminators: 37 words. The elements end at byte 8 + 4 * 24 = 104, so
  // the names start at 104, 116 and 132.
  ASSERT_EQ(words.size(), 2u + 4 * 6 + 3 + 4 + 4);
  EXPECT_EQ(words[0], 4u);
  EXPECT_EQ(words[1], 8u);
  EXPECT_EQ(words[2], 104u) << "the first name right after the elements";
  EXPECT_EQ(words[2 + 6], 116u);
  EXPECT_EQ(words[2 + 12], 132u);
  EXPECT_EQ(words[2 + 18], 116u) << "a shared name once";
  // The last word of the second element packs its two masks: 0x3 in the low byte and 0xC in the
  // byte above.
  EXPECT_EQ(words[2 + 6 + 5], 0x0C03u);
  Bytes bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  auto read = ReadDXBCSignature(bytes, false);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, elements);

  // With the flag set, each element gains a leading word for its stream, which moves its other
  // fields one word on. The reader must be given the same flag, as it decides the element size.
  std::vector<DXBCSignatureElement> streamed = {{"SV_Position", 0, 1, 3, 0, 0xF, 0, 2}};
  words.clear();
  WriteSignature(words, streamed, true);
  EXPECT_EQ(words[2], 2u) << "OSG5: the stream first";
  bytes.resize(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  auto read5 = ReadDXBCSignature(bytes, true);
  ASSERT_TRUE(read5.has_value());
  EXPECT_EQ(*read5, streamed);
}

TEST(DXBCContainer, ResourceDefinitionsRoundTrip) {
  // The tables are cross-linked on purpose: the buffers are listed in the opposite order to their
  // variables, and two types share the name "uint4" but differ in another field. A reader that
  // matched types by name, or assumed buffers and variables run in parallel, would not reproduce
  // the structure.
  DXBCResourceDefinitions rdef;
  rdef.version = 0xFFFF0501;
  rdef.compile_flags = 0x2500;
  rdef.creator = "QelGlue";
  rdef.types = {{0, D3D_SVT_FLOAT, 1, 1, 0, "float"}, {1, D3D_SVT_UINT, 1, 4, 0, "uint4"},
                {1, D3D_SVT_UINT, 1, 4, 2, "uint4"}};
  rdef.variables = {{"a", 0, 4, D3D_SVF_USED, 0}, {"b", 16, 16, 0, 1}, {"c", 0, 32, D3D_SVF_USED, 2}};
  rdef.constant_buffers = {{"second", 2, 1, 32, 0, 0}, {"first", 0, 2, 32, 0, 0}};
  rdef.bindings = {{"first", D3D_SIT_CBUFFER, 0, 0, 0, 0, 1, D3D_SIF_USERPACKED, 0, 1},
                   {"tex", D3D_SIT_TEXTURE, D3D_RETURN_TYPE_FLOAT, D3D_SRV_DIMENSION_TEXTURE2DARRAY, 0xFFFFFFFF, 0, 0,
                    D3D_SIF_TEXTURE_COMPONENTS, 1, 0}};
  std::vector<uint32_t> words;
  WriteResourceDefinitions(words, rdef);
  // The header is 15 words, so the first free byte is 60.
  EXPECT_EQ(words[6], 60u) << "the creator right after the header";
  EXPECT_EQ(words[7], RDEF_RD11_MAGIC);
  Bytes bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  auto read = ReadDXBCResourceDefinitions(bytes);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, rdef);

  // Variables named as the creator and as a type: their names are written
  // again after the types, where the reader finds the type list's end.
  rdef.variables[0].name = "QelGlue";
  rdef.variables[1].name = "uint4";
  rdef.variables[2].name = "uint4";
  rdef.bindings[1].name = "float";
  words.clear();
  WriteResourceDefinitions(words, rdef);
  bytes.resize(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  read = ReadDXBCResourceDefinitions(bytes);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, rdef);
}

// A container the reader takes but whose layout the text cannot say (a
// version the writer does not write, room between chunks or after the last,
// chunks out of the table's order) is refused by the disassembler, so that
// what it prints always assembles to the same bytes.
TEST(DXBCDisassembler, RefusesLayoutsTheTextCannotSay) {
  // The sound container has its table end at 40, SFI0 at 40 (8 + 8 bytes), SHEX at 56 (8 + 40
  // bytes) and a total of 104 bytes. The offsets in the cases below follow from these.
  Bytes program = ComputeProgram();
  Bytes flags = {0, 0, 0, 0, 0, 0, 0, 0};
  Bytes good = BuildContainer({{DXBC_FOURCC_SFI0, flags}, {DXBC_FOURCC_SHEX, program}});
  ASSERT_TRUE(DisassembleDXBC(good).has_value());
  // Recomputes the checksum after an edit. Without it the reader would stop at the checksum, and
  // the layout check under test would not be reached.
  auto rechecked = [](Bytes bytes) {
    uint32_t checksum[4];
    DxbcChecksum(bytes.data(), uint32_t(bytes.size()), checksum);
    std::memcpy(bytes.data() + 4, checksum, 16);
    return bytes;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"version", [&] {
         Bytes b = good;
         Put32(b, 20, 2);
         return rechecked(b);
       }(),
       "DXBC container: version 2 has no text form"},
      {"room after the last chunk", [&] {
         Bytes b = good;
         b.insert(b.end(), 4, 0);
         // The header's size must follow the buffer's, or the reader refuses the container for the
         // mismatch before its layout matters.
         Put32(b, 24, uint32_t(b.size()));
         return rechecked(b);
       }(),
       "DXBC container: 4 bytes follow the last chunk, which the text cannot say"},
      {"room between chunks", [&] {
         // SFI0 moved 4 bytes on, into room made after the table.
         Bytes b(good.begin(), good.begin() + 40);
         b.insert(b.end(), 4, 0);
         b.insert(b.end(), good.begin() + 40, good.end());
         Put32(b, 24, uint32_t(b.size()));
         // Both entries move by the 4 inserted bytes: 40 becomes 44 and 56 becomes 60.
         Put32(b, 32, 44);
         Put32(b, 36, 60);
         return rechecked(b);
       }(),
       "DXBC container: chunk 0 starts at 44, not right after what comes before it (40), which the text cannot "
       "say"},
      {"out of order", [&] {
         Bytes b = good;
         uint32_t first, second;
         std::memcpy(&first, b.data() + 32, 4);
         std::memcpy(&second, b.data() + 36, 4);
         // Only the table entries are swapped; the chunks stay where they are. Chunk 0 is then the
         // one at 56, although the table ends at 40.
         Put32(b, 32, second);
         Put32(b, 36, first);
         return rechecked(b);
       }(),
       "DXBC container: chunk 0 starts at 56, not right after what comes before it (40), which the text cannot "
       "say"},
  };
  for (const Case& c : cases) {
    // The reader has to accept each case first, so that the refusal below comes from the
    // disassembler's own layout check.
    ASSERT_TRUE(ReadDXBCContainer(c.bytes).has_value()) << c.what;
    auto text = DisassembleDXBC(c.bytes);
    ASSERT_FALSE(text.has_value()) << c.what;
    EXPECT_EQ(text.error().message, c.message) << c.what;
  }
}

// Damaged containers come back as errors that say what is wrong.
TEST(DXBCReader, DamagedContainers) {
  // With one 40-byte program the table entry is at 32, the chunk at 36, its size field at 40 and
  // the end at 84. A size of 41 therefore ends at 36 + 8 + 41 = 85, one byte too far, while 38
  // fits but is no whole number of dwords. In the table case, 0x40000000 entries of 4 bytes make
  // 2^32, which wraps to 0 in 32 bits, so the bounds check must not multiply in that width.
  Bytes good = BuildContainer({{DXBC_FOURCC_SHEX, ComputeProgram()}});
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* message;
  } cases[] = {
      {"short", [](Bytes& b) { b.resize(31); }, "DXBC container: 31 bytes is shorter than the 32-byte header"},
      {"magic", [](Bytes& b) { b[0] = 'X'; }, "DXBC container: the data does not start with \"DXBC\""},
      {"size", [](Bytes& b) { b.push_back(0); }, "DXBC container: the header gives 84 bytes, the data holds 85"},
      {"table", [](Bytes& b) { Put32(b, 28, 0x40000000); },
       "DXBC container: the table of 1073741824 chunks runs past the container"},
      {"offset", [](Bytes& b) { Put32(b, 32, 80); }, "DXBC container: chunk 0 starts at 80, past the container"},
      {"chunk size", [](Bytes& b) { Put32(b, 40, 41); },
       "DXBC container: chunk 0 (SHEX) of 41 bytes runs past the container"},
      {"part of a dword", [](Bytes& b) { Put32(b, 40, 38); },
       "DXBC container: chunk 0 (SHEX) of 38 bytes is not a whole number of dwords"},
      {"offset off a dword", [](Bytes& b) { Put32(b, 32, 37); },
       "DXBC container: chunk 0 starts at 37, not at a whole dword"},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.damage(bytes);
    // The false turns off the checksum check. The damage leaves the stored checksum stale, and
    // that error would otherwise hide the structural one being tested.
    auto read = ReadDXBCContainer(bytes, false);
    ASSERT_FALSE(read.has_value()) << c.what;
    EXPECT_EQ(read.error().message, c.message) << c.what;
  }
}

TEST(DXBCReader, DamagedChunks) {
  auto as_bytes = [](std::vector<uint32_t> words) {
    Bytes bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
  };
  // Signatures.
  EXPECT_EQ(ReadDXBCSignature(as_bytes({1}), false).error().message, "signature chunk: 4 bytes is shorter than its header");
  EXPECT_EQ(ReadDXBCSignature(as_bytes({0x10000000, 8}), false).error().message,
            "signature chunk: 268435456 elements at 8 run past the chunk");
  EXPECT_EQ(ReadDXBCSignature(as_bytes({1, 8, 400, 0, 0, 0, 0, 0}), false).error().message,
            "signature chunk: a name offset (400) is past the chunk's 32 bytes");
  // The name starts at byte 32, right after the single 24-byte element, and its four bytes hold no
  // zero. The search for the terminator must stop at the chunk's end.
  EXPECT_EQ(ReadDXBCSignature(as_bytes({1, 8, 32, 0, 0, 0, 0, 0, 0x41414141}), false).error().message,
            "signature chunk: the name at offset 32 has no end within the chunk");
  // Resource definitions.
  std::vector<uint32_t> rdef(15, 0);
  // Word 6 is the creator's offset and points just behind the 60-byte header, at the zero word
  // added below. That makes the chunk 64 bytes, so an offset of 64 is the first one out of range.
  rdef[7] = RDEF_RD11_MAGIC;
  rdef[6] = 60;
  rdef.push_back(0);  // an empty creator
  // Changes one word in a fresh copy, so damage does not add up from call to call.
  auto damaged_rdef = [&](uint32_t index, uint32_t value) {
    std::vector<uint32_t> words = rdef;
    words[index] = value;
    return ReadDXBCResourceDefinitions(as_bytes(words));
  };
  // The undamaged chunk must be accepted; otherwise the errors below could come from something
  // other than the changed word.
  EXPECT_TRUE(ReadDXBCResourceDefinitions(as_bytes(rdef)).has_value());
  EXPECT_EQ(damaged_rdef(7, 0).error().message, "RDEF chunk: not the shader model 5 form (no \"RD11\")");
  EXPECT_EQ(damaged_rdef(0, 3).error().message, "RDEF chunk: 3 constant buffers at 0 run past the chunk");
  EXPECT_EQ(damaged_rdef(2, 2).error().message, "RDEF chunk: 2 bindings at 0 run past the chunk");
  EXPECT_EQ(damaged_rdef(6, 64).error().message, "RDEF chunk: a name offset (64) is past the chunk's 64 bytes");
  EXPECT_EQ(ReadDXBCResourceDefinitions(as_bytes({1, 2})).error().message,
            "RDEF chunk: 8 bytes is shorter than its header");

  // Programs: lengths that do not fit, and a zero length that would not
  // advance.
  const uint32_t version = D3D11_SB_COMPUTE_SHADER << 16 | 0x51;
  // An instruction's length in dwords sits in the top byte of its first word, so 0x0200003E at
  // dword 2 claims to end at dword 4 of a 3-dword program. Opcode 0x35 starts a data block, which
  // keeps its length in the next word instead. That length counts the block's own two leading
  // words, so 1 is too small.
  struct Program {
    std::vector<uint32_t> words;
    const char* message;
  } programs[] = {
      {{version}, "SHEX chunk: 4 bytes is shorter than the version and length"},
      {{version, 1}, "SHEX chunk: the program length of 1 dwords does not fit the chunk's 2"},
      {{version, 3}, "SHEX chunk: the program length of 3 dwords does not fit the chunk's 2"},
      {{version, 3, 0x0000003E}, "SHEX chunk: the instruction at dword 2 has length 0"},
      {{version, 3, 0x0200003E}, "SHEX chunk: the instruction at dword 2 (2 dwords) runs past the program"},
      {{version, 3, 0x00000035}, "SHEX chunk: the data block at dword 2 has no length"},
      {{version, 4, 0x00000035, 1}, "SHEX chunk: the data block at dword 2 is 1 dwords long"},
      {{version, 4, 0x00000035, 0x10000}, "SHEX chunk: the instruction at dword 2 (65536 dwords) runs past the program"},
  };
  for (const Program& p : programs) {
    auto read = ReadDXBCProgram(as_bytes(p.words));
    ASSERT_FALSE(read.has_value()) << p.message;
    EXPECT_EQ(read.error().message, p.message);
  }
  // Instructions the writer would not write stay raw: an unknown opcode, and
  // a mov whose source would run past its length.
  auto read = ReadDXBCProgram(as_bytes({version, 7, 0x010000FF, 0x03000036, 0x00100012, 0, 0x0100003E}));
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_EQ(read->instructions.size(), 3u);
  // The seven words split into version and length (2), the unknown opcode (1), the mov (3) and ret
  // (1). Reading goes on past what it cannot decode by using the length in the instruction's first
  // word.
  EXPECT_EQ(read->instructions[0].kind, DXBCAsmInstruction::Kind::kRaw);
  EXPECT_EQ(read->instructions[1].kind, DXBCAsmInstruction::Kind::kRaw);
  // A raw instruction keeps all of its words, the opcode word included, so it can be written back
  // unchanged.
  EXPECT_EQ(read->instructions[1].raw, (std::vector<uint32_t>{0x03000036, 0x00100012, 0}));
  EXPECT_EQ(read->instructions[2].kind, DXBCAsmInstruction::Kind::kTable);
  EXPECT_EQ(read->statistics.InstructionCount, 1u) << "raw instructions count in nothing";
}

}  // namespace
}  // namespace qel::gpu
