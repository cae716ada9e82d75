/*
 * Turns DXBC assembly text into containers and back, and checks that neither direction loses
 * anything. AssembleDXBC builds a container, DisassembleDXBC prints one, and the tests compare the
 * resulting texts or containers for equality. Where text alone proves too little,
 * ReadDXBCContainer finds the SHEX chunk and ReadDXBCProgram yields its instructions and
 * statistics. The corpus programs drive the broad round trip, while short inline sources cover
 * chunks kept as bytes, raw dwords, error messages and comments. A result's has_value is asserted
 * before its value or error is used.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"
#include "gpu/d3d12/dxbc/dxbc_reader.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"
#include "gpu/d3d12/dxbc/tests/dxbc_corpus.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"

namespace qel::gpu {
namespace {

using testing::kCorpus;


// The text comparison is exact, so a corpus program has to be spelled and spaced just as the
// disassembler prints it. The loop also gathers the mnemonics and statistics that the checks after
// it need, which is why a failed ASSERT ends the whole test instead of going on with partial data.
TEST(DXBCAssembler, DisassemblyOfTheAssembledCorpusIsTheCorpus) {
  std::set<std::string> mnemonics;
  // One entry per program in corpus order, so the fixed indices used below are positions in
  // kCorpus; a program inserted before the end shifts them.
  std::vector<DXBCStatistics> statistics;
  for (const auto& program : kCorpus) {
    auto container = AssembleDXBC(program.text);
    ASSERT_TRUE(container.has_value()) << program.name << ": " << container.error().message;
    auto text = DisassembleDXBC(*container);
    ASSERT_TRUE(text.has_value()) << program.name << ": " << text.error().message;
    EXPECT_EQ(*text, program.text) << program.name;
    std::string oracle = d3d12::testing::CheckDXBCContainer(*container);
    // A program the oracle cannot take still has to fail for the expected reason, an opcode it
    // does not know. Any other complaint, or none at all, fails the test.
    if (program.vkd3d_accepts) {
      EXPECT_EQ(oracle, "") << program.name;
    } else {
      EXPECT_NE(oracle.find("Unrecognized opcode"), std::string::npos) << program.name << ": " << oracle;
    }
    std::istringstream lines(program.text);
    // The mnemonic is the text up to the first space. A line without a space, such as "ret", gives
    // npos and is kept whole.
    for (std::string line; std::getline(lines, line);) mnemonics.insert(line.substr(0, line.find(' ')));
    auto read = ReadDXBCContainer(*container);
    ASSERT_TRUE(read.has_value());
    auto program_read = ReadDXBCProgram(read->Find(dxbc::DXBC_FOURCC_SHEX)->data);
    ASSERT_TRUE(program_read.has_value());
    statistics.push_back(program_read->statistics);
  }

  // The corpus names every instruction and declaration the writer has.
  for (const DXBCOpcodeInfo& info : DXBCOpcodeInfos()) {
    std::string name = info.name;
    // An instruction counts as covered when it appears only with a suffix: "if", for example,
    // cannot be written without _z or _nz, so its bare name never reaches the set.
    bool found = mnemonics.contains(name) || mnemonics.contains(name + "_sat") || mnemonics.contains(name + "_nz") ||
                 mnemonics.contains(name + "_z");
    EXPECT_TRUE(found) << name;
  }
  for (int kind = 1; kind < int(DXBCAsmInstruction::Kind::kComment); ++kind) {
    std::string name = DXBCDeclarationName(DXBCAsmInstruction::Kind(kind));
    bool found = false;
    // A prefix is enough here because a declaration's mnemonic can go on after its name, as the
    // dimension does in "dcl_resource_buffer".
    for (const std::string& mnemonic : mnemonics) found |= mnemonic.starts_with(name);
    EXPECT_TRUE(found) << name;
  }
  for (const char* directive : {".rdef", ".rdef_type", ".rdef_variable", ".rdef_cbuffer", ".rdef_binding", ".isgn",
                                ".osgn", ".osg5", ".pcsg", ".element", ".sfi0", ".stat", ".chunk", ".raw", "comment"}) {
    EXPECT_TRUE(mnemonics.contains(directive)) << directive;
  }

  // What the declarations and instructions count.
  const DXBCStatistics& compute = statistics[0];
  EXPECT_EQ(compute.TempRegisterCount, 8u);
  EXPECT_EQ(compute.TempArrayCount, 16u);
  EXPECT_EQ(compute.DclCount, 1u);
  EXPECT_EQ(compute.cInterlockedInstructions, 9u);
  EXPECT_EQ(compute.ArrayInstructionCount, 2u);
  EXPECT_EQ(compute.DynamicFlowControlCount, 8u) << "loop, 3 conditional breaks and continues, 2 ifs, switch, retc";
  EXPECT_EQ(statistics[1].DclCount, 9u);
  EXPECT_EQ(statistics[3].GSMaxOutputVertexCount, 4u);
  EXPECT_EQ(statistics[3].GSOutputTopology, 5u);
  EXPECT_EQ(statistics[3].EmitInstructionCount, 2u);
  EXPECT_EQ(statistics[4].CutInstructionCount, 1u);
  EXPECT_EQ(statistics[5].cControlPoints, 3u);
  // Domain 2 is the triangle domain. In the next program, partitioning 4 is fractional even and
  // output primitive 3 is clockwise triangles.
  EXPECT_EQ(statistics[5].TessellatorDomain, 2u);
  EXPECT_EQ(statistics[6].HSPartitioning, 4u);
  EXPECT_EQ(statistics[6].HSOutputPrimitive, 3u);
  EXPECT_EQ(statistics[6].TessellatorDomain, 2u);
  EXPECT_EQ(statistics[6].cControlPoints, 1u) << "the output count, declared after the input count";
}

// A chunk the disassembler cannot print as directives comes back as bytes,
// so reassembling the text gives the same container.
TEST(DXBCAssembler, ForeignChunksComeBackAsBytes) {
  // Each chunk has a known name but data too short for its usual layout. The ISGN bytes are the
  // little-endian dwords 1 and 8: one element, said to start at offset 8, where the data already
  // ends. The STAT chunk follows the program to show that chunk order is kept too.
  auto container = AssembleDXBC(".chunk \"ISGN\" 0100000008000000\n.chunk \"SFI0\" 00000000\nps_5_0\nret\n.chunk \"STAT\" 00000000\n");
  ASSERT_TRUE(container.has_value()) << container.error().message;
  auto text = DisassembleDXBC(*container);
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(*text,
            ".chunk \"ISGN\" 0100000008000000\n.chunk \"SFI0\" 00000000\nps_5_0\nret\n.chunk \"STAT\" 00000000\n");
  auto again = AssembleDXBC(*text);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *container);

  // So does a program whose version the version line cannot say (minor
  // version 14).
  const char* two_digits = ".chunk \"SHEX\" 0E000500030000003E000001\n";
  // As little-endian dwords the bytes are 0x0005000E, whose low four bits hold the minor version
  // 14, then the program length of 3 dwords, then 0x0100003E, a ret.
  auto odd_version = AssembleDXBC(two_digits);
  ASSERT_TRUE(odd_version.has_value());
  auto odd_text = DisassembleDXBC(*odd_version);
  ASSERT_TRUE(odd_text.has_value());
  EXPECT_EQ(*odd_text, two_digits);

  // Raw dwords are written as they are; a damaged program they make is the
  // reader's error.
  auto damaged = AssembleDXBC("ps_5_0\n.raw 0x00000035\n");
  // Opcode 0x35 starts a data block whose length belongs in the following dword. The version and
  // the program length take dwords 0 and 1, so the block starts at dword 2 and the program ends
  // right after it. Assembly succeeds all the same; only reading finds the error.
  ASSERT_TRUE(damaged.has_value());
  auto refused = DisassembleDXBC(*damaged);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "SHEX chunk: the data block at dword 2 has no length");
}

// What the reader takes, the text says whole: the bits of a return-type
// token above its four types, and the statistics of raw dwords that hold an
// instruction the reader knows (they count as that instruction does, however
// the text wrote it).
TEST(DXBCAssembler, TextSaysEveryBitTheReaderTakes) {
  const char* high_bits = "cs_5_1\ndcl_resource_buffer (uint,uint,uint,uint,0x80010000) T0[0:0], space=0\n"
                          "dcl_uav_typed_buffer (float,sint,mixed,unorm,0x00020000) U0[0:0], space=0\nret\n";
  auto container = AssembleDXBC(high_bits);
  ASSERT_TRUE(container.has_value()) << container.error().message;
  auto read = ReadDXBCContainer(*container);
  ASSERT_TRUE(read.has_value());
  auto program = ReadDXBCProgram(read->Find(dxbc::DXBC_FOURCC_SHEX)->data);
  ASSERT_TRUE(program.has_value());
  ASSERT_EQ(program->instructions.size(), 3u);
  // The first type is in the lowest four bits. Four times uint (4) gives 0x4444, and the fifth
  // item, 0x80010000, is ORed in above. For the UAV, float 5, sint 3, mixed 6 and unorm 1 give
  // 0x1635, and its return-type token sits one place later in values.
  EXPECT_EQ(program->instructions[0].values[1], 0x80014444u);
  EXPECT_EQ(program->instructions[1].values[2], 0x00021635u);
  auto text = DisassembleDXBC(*container);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, high_bits);

  // ".raw" of a ret and an add, and the same as instructions: one container.
  auto raw = AssembleDXBC("cs_5_1\n.raw 0x0100003E\n.stat\n");
  // 0x0100003E is opcode 0x3E, ret, with length 1 in the bits from 24 up. Comparing whole
  // containers covers the STAT chunk as well, so the raw dword must have been counted like the
  // written ret.
  auto written = AssembleDXBC("cs_5_1\nret\n.stat\n");
  ASSERT_TRUE(raw.has_value() && written.has_value());
  EXPECT_EQ(*raw, *written);
  auto raw_text = DisassembleDXBC(*raw);
  ASSERT_TRUE(raw_text.has_value());
  EXPECT_EQ(*raw_text, "cs_5_1\nret\n.stat\n");
  // Raw dwords the reader keeps raw count nothing, as the reader counts them.
  auto unknown = AssembleDXBC("cs_5_1\n.raw 0x8100003E\nret\n.stat\n");
  // This dword differs from a ret only in bit 31, which announces an extended token, while the
  // length of 1 leaves no room for one. The reader therefore does not take it as a ret, and it
  // stays ".raw".
  ASSERT_TRUE(unknown.has_value());
  auto unknown_text = DisassembleDXBC(*unknown);
  ASSERT_TRUE(unknown_text.has_value());
  EXPECT_EQ(*unknown_text, "cs_5_1\n.raw 0x8100003E\nret\n.stat\n");
}

TEST(DXBCAssembler, MistakesNameTheirLine) {
  // Several rows go just past a limit: mask=0x100 needs nine bits, return type 16 needs five, and
  // class=70000 exceeds 65535. 99999999999 does not fit 32 bits and is refused rather than
  // wrapped. 0x10001 fails for its bit 0, which lies among the four return types.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"mov r0.x, r1.x", "line 1: an instruction outside a program (no version line before it)"},
      {"cs_5_1\n\nfrobnicate r0.x", "line 3: unknown instruction \"frobnicate\""},
      {"cs_5_1\nif r0.x", "line 2: \"if\" needs _z or _nz"},
      {"cs_5_1\nmov r0.x, q1.x", "line 2: expected an operand at \"q1.x\""},
      {"cs_5_1\nadd r0.x, r1.x", "line 2: expected ',' at \"\""},
      {"cs_5_1\nmov r0.yx, r1.x", "line 2: a write mask lists xyzw in order, each once"},
      {"cs_5_1\nmov r0.x, l(1.0, 2.0)", "line 2: an immediate has one or four values"},
      {"cs_5_1\nmov r0.x, l(1.0, 2.0, 3.0, 4.0, 5.0)", "line 2: an immediate has one or four values"},
      {"cs_5_1\nmov r0.x, l(1.0.0)", "line 2: bad value \"1.0.0\""},
      {"cs_5_1\ncomment \"abc", "line 2: a quoted text without its closing quote"},
      {"cs_5_1\ncomment \"\\q\"", "line 2: unknown escape \\q in a quoted text"},
      {"cs_5_1\nret ret", "line 2: unexpected text \"ret\""},
      {"cs_5_1\ndcl_temps 99999999999", "line 2: expected a number, found \"99999999999\""},
      {"cs_5_1\ndcl_resource_texture9d (float,float,float,float) T0[0:0], space=0",
       "line 2: unknown resource dimension in \"dcl_resource_texture9d\""},
      {"cs_5_1\ndcl_sampler S0[0:0], mode_default", "line 2: expected ',' at \"\""},
      {"cs_5_1\ndcl_resource_buffer (uint,uint,uint,16) T0[0:0], space=0", "line 2: return type 16 is wider than 4 bits"},
      {"cs_5_1\ndcl_resource_buffer (uint,uint,uint,uint,0x10001) T0[0:0], space=0",
       "line 2: the bits after the return types are bits 16 to 31"},
      {"cs_5_1\ncs_5_1", "line 2: a second program"},
      {".foo", "line 1: unknown directive \".foo\""},
      {".element \"A\" index=0", "line 1: \".element\" outside a signature section"},
      {".rdef\n.rdef_variable \"v\" type=3", "line 2: type 3 is not in the type list"},
      {".rdef\n.rdef_type \"t\" class=70000", "line 2: a type field is wider than 16 bits"},
      {".rdef\n.rdef_cbuffer \"b\" variables=0:4", "constant buffer \"b\" names variables past the 0 listed"},
      {".isgn\n.element \"A\" mask=0x100", "line 2: a signature mask is wider than 8 bits"},
      {".chunk \"XTRA\" 123", "line 1: chunk bytes are pairs of hexadecimal digits"},
      {".chunk \"XTRA\" 123456", "a chunk's bytes are a whole number of dwords"},
      {".chunk \"TOOLONG\"", "line 1: a chunk's name has four characters"},
  };
  for (const Case& c : cases) {
    auto result = AssembleDXBC(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    // The whole message is compared, so rewording an assembler error means changing its row here.
    EXPECT_EQ(result.error().message, c.message) << c.text;
  }

}

// Leading spaces, tabs, blank lines and trailing // comments must leave no trace in the container.
// The // inside the quoted text must survive: cutting there would remove the closing quote and
// make the line an error. The comment instruction itself is part of the program, so both sources
// have it.
TEST(DXBCAssembler, CommentsAndSpacesAreIgnored) {
  auto with_comments = AssembleDXBC("  // a compute shader\n\tcs_5_1  // version\n dcl_thread_group 1, 1, 1\n"
                                    "comment \"// not a comment\"  // a comment\n\nret\n");
  auto plain = AssembleDXBC("cs_5_1\ndcl_thread_group 1, 1, 1\ncomment \"// not a comment\"\nret\n");
  ASSERT_TRUE(with_comments.has_value()) << with_comments.error().message;
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*with_comments, *plain);
}

}  // namespace
}  // namespace qel::gpu
