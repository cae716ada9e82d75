// Build tool: assembles a DXBC assembly file into a container and writes it
// as a C++ header holding the container's bytes.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"

namespace {

void Usage(std::FILE* out) {
  std::fputs(
      "usage: dxbc_embed <input.asm> <output.h> <name>\n"
      "Assembles the DXBC assembly text of <input.asm> into a container and writes <output.h>\n"
      "with the container's bytes as the array <name> (alignas(4) inline constexpr uint8_t).\n",
      out);
}

}  // namespace

// Exits with 0 on success or help, 2 on a wrong argument count and 1 when reading, assembling or
// writing fails, so a build step can stop on it.
int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    Usage(stdout);
    return 0;
  }
  if (argc != 4) {
    Usage(stderr);
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  auto container = qel::gpu::AssembleDXBC(text);
  if (!container) {
    std::fprintf(stderr, "%s: %s\n", argv[1], container.error().message.c_str());
    return 1;
  }
  std::ostringstream header;
  header << "// Assembled from " << argv[1] << " by dxbc_embed.\n#pragma once\n\n#include <cstdint>\n\n"
         << "alignas(4) inline constexpr uint8_t " << argv[3] << "[] = {";
  for (size_t i = 0; i < container->size(); ++i) {
    // Sixteen bytes to a row; the cast to unsigned makes the stream print a number, not a
    // character.
    header << (i % 16 ? " " : "\n    ") << "0x" << std::hex << std::uppercase << unsigned((*container)[i]) << ",";
  }
  header << "\n};\n";
  // Opened only now, so a failed assembly leaves an earlier header untouched.
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output << header.str();
  // Closing flushes the buffered bytes first, so the test below also catches a late write error
  // such as a full disk.
  output.close();
  if (!output) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
