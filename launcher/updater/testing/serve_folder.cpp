// Serves the files of a folder over the loopback HTTPS test server, for runs
// of the updater's transport by another program (the Windows build under
// wine):
//   serve_folder <folder> <work folder>
// Prints "url <address of the folder>/" and "certificate <file>", then serves
// until its standard input ends. Each regular file of the folder is served
// under its name; anything else answers 404.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "launcher/common/files.h"
#include "launcher/updater/testing/https_server.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: serve_folder <folder> <work folder>\n");
    return 2;
  }
  std::error_code error;
  fs::create_directories(argv[2], error);
  auto started = corvale::launcher::testing::TestHttpsServer::Start(argv[2]);
  if (!started) {
    std::fprintf(stderr, "serve_folder: %s\n", started.error().c_str());
    return 1;
  }
  auto& server = **started;
  for (const fs::directory_entry& entry : fs::directory_iterator(argv[1], error)) {
    if (!entry.is_regular_file(error)) continue;
    auto bytes = corvale::launcher::ReadFileCapped(entry.path(), 64u << 20);
    if (bytes) server.Set("/" + entry.path().filename().string(), std::string(bytes->begin(), bytes->end()));
  }
  std::printf("url %s\ncertificate %s\n", server.Url("/").c_str(), server.CertificateFile().string().c_str());
  std::fflush(stdout);
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
