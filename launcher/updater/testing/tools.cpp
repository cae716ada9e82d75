/*
 * Makes release keys, signatures and digests for the updater's tests by running the minisign and
 * sha256sum programs through the shell. The key and signing functions quote their paths, run the
 * command with RunTool and read back the file the tool wrote, while the digest comes through a
 * pipe. Signing needs the secret key file that the key step left on disk.
 */
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/updater/testing/https_server.h"

namespace corvale::launcher::testing {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kTextLimit = 1 << 20;

// One shell word: the text in single quotes.
std::string Quote(std::string_view text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string_view TestReleaseToolsMissing() { return {}; }

int RunTool(const std::string& command) {
  // A tool that hangs is ended after 60 seconds, and timeout then exits with 124. The empty input
  // keeps a prompt from waiting.
  const int status = std::system(("timeout 60 " + command + " </dev/null").c_str());
  // -1 stands for a shell that was ended by a signal or could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result<MinisignKeyPair> MakeMinisignKeyPair(const fs::path& folder, std::string_view name) {
  MinisignKeyPair keys;
  keys.public_key = folder / (std::string(name) + ".pub");
  keys.secret_key = folder / (std::string(name) + ".key");
  const int made = RunTool(fmt::format("minisign -G -W -p {} -s {} >/dev/null 2>&1", Quote(keys.public_key.string()),
                                       Quote(keys.secret_key.string())));
  if (made != 0) return Fail(fmt::format("minisign -G exited with {}", made));
  Result<std::string> text = ReadTextFileLimited(keys.public_key, kTextLimit);
  if (!text) return Fail(text.error());
  keys.public_key_text = std::move(*text);
  return keys;
}

Result<std::string> SignWithMinisign(const MinisignKeyPair& keys, const fs::path& file,
                                     std::string_view trusted_comment, bool legacy) {
  const fs::path signature = file.string() + ".minisig";
  const int signed_ = RunTool(fmt::format("minisign -S {} -s {} -m {} -x {} -t {} >/dev/null 2>&1",
                                          legacy ? "-l" : "", Quote(keys.secret_key.string()), Quote(file.string()),
                                          Quote(signature.string()), Quote(trusted_comment)));
  if (signed_ != 0) return Fail(fmt::format("minisign -S exited with {}", signed_));
  return ReadTextFileLimited(signature, kTextLimit);
}

std::string IndependentSha256(const fs::path& file) {
  std::FILE* pipe = ::popen(("sha256sum " + Quote(file.string()) + " </dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  char line[512] = {};
  const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
  const int status = ::pclose(pipe);
  // The line begins with the digest's 64 hex digits, and the file name follows.
  return read && status == 0 ? std::string(line).substr(0, 64) : std::string();
}

}  // namespace corvale::launcher::testing
