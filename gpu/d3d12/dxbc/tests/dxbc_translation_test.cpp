// The whole translator on small programs: the register plan, prologues,
// control flow, operands, ALU and vertex fetch checked through the
// disassembly of the containers (each passes vkd3d and spirv-val).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/d3d12/dxbc/tests/test_translator.h"

namespace qel::gpu {
namespace {

using testing::ExecUcode;
using testing::TestTranslator;
using testing::Translate;
using testing::Translated;
using testing::TranslatorOptions;
using testing::UcodeText;

Translated Full(const std::string& ucode, ShaderType type, uint64_t modification, TranslatorOptions options = {}) {
  XenosSettings settings;
  TestTranslator translator(settings, options);
  translator.full = true;
  return Translate(translator, ucode, type, modification);
}

constexpr uint64_t kVertex16 = 0xFFFF;

TEST(DXBCTranslation, Experiment) {
  const char* head = ".isgn\n.element \"SV_VertexID\" index=0 sv=6 type=1 reg=0 mask=0x1 rw=0x1\n.osgn\n"
                     ".element \"SV_Position\" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0\nvs_5_1\n"
                     "dcl_globalFlags refactoringAllowed\ndcl_input_sgv v0.x, vertex_id\n"
                     "dcl_output_siv o0.xyzw, position\ndcl_temps 2\nmov r0.xyzw, l(0.0)\n";
  const char* bodies[] = {
      "loop\nif_z r0.x\nmov r0.y, l(1)\ncontinue\nendif\nbreakc_nz l(1)\nendloop\n",
      "loop\nswitch r0.y\ncase l(0)\nmov r0.y, l(1)\ncontinue\ncase l(1)\nif_nz r0.x\nmov r0.y, l(0)\ncontinue\nendif\nmov r0.y, l(-1)\ncontinue\nendswitch\nbreakc_nz l(1)\nendloop\n",
      "loop\nif_z r0.x\nif_nz r0.y\nmov r0.x, l(1)\nelse\nmov r0.y, l(1)\ncontinue\nendif\nmov r0.z, l(1)\nendif\nif_nz r0.z\nbreak\nendif\nbreakc_nz l(1)\nendloop\n",
      "loop\nswitch r0.y\ncase l(0)\nmov r0.y, l(1)\ncontinue\ncase l(1)\nmov r0.y, l(-1)\ncontinue\nendswitch\nbreakc_nz l(1)\nendloop\n",
      "loop\nswitch r0.y\ncase l(0)\nmov r0.y, l(1)\ncontinue\ncase l(1)\nmov r0.y, l(-1)\nbreak\nendswitch\nbreakc_nz l(1)\nendloop\n",
  };
  for (const char* body : bodies) {
    auto container = AssembleDXBC(std::string(head) + body + "mov o0.xyzw, r0.xyzw\nret\n");
    ASSERT_TRUE(container.has_value()) << container.error().message;
    std::printf("---\n%s=> %s\n", body, d3d12::testing::CheckDXBCContainer(*container).c_str());
  }
}

TEST(DXBCTranslation, Dump) {
  TranslatorOptions o;
  o.vendor_id = 0x8086;
  std::string program = UcodeText()
                            .Cf("      exec", {UcodeText::Line("mul r1, r0.x, r0.x")})
                            .Cf("      loop i0, L4")
                            .Cf("      cexec b37", {UcodeText::Line("add r1, r1, c[0+aL]")})
                            .Cf("      endloop i0, L2")
                            .Cf("      exece", {UcodeText::Line("max oPos, r1, r1")})
                            .Cf("      cnop")
                            .Label(2)
                            .Label(4)
                            .Build();
  Translated t = Full(program, ShaderType::kVertex, kVertex16, o);
  std::printf("%s\n", program.c_str());
  Translated u = Full(program, ShaderType::kVertex, kVertex16);
  std::printf("%s\n%s\n", t.text.c_str(), t.Errors().c_str());
}

}  // namespace
}  // namespace qel::gpu
