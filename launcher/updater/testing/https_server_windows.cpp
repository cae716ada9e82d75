// The Windows build's side of the updater's test tools: the loopback HTTPS
// server is built on OpenSSL and the release keys are made and used with the
// minisign tool, neither of which the Windows build has. Each says so, and the
// tests that need them skip with TestReleaseToolsMissing() as the reason.
#include "launcher/updater/testing/https_server.h"

namespace corvale::launcher::testing {

namespace fs = std::filesystem;

std::string_view TestReleaseToolsMissing() {
  return "the loopback HTTPS test server (OpenSSL) and the minisign tool are Linux test tools";
}

Result<std::unique_ptr<TestHttpsServer>> TestHttpsServer::Start(const fs::path&) {
  return Fail(std::string(TestReleaseToolsMissing()));
}

TestHttpsServer::~TestHttpsServer() = default;

void TestHttpsServer::Set(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::string TestHttpsServer::Url(std::string_view path) const { return "https://127.0.0.1:" + std::to_string(port_) + std::string(path); }

std::vector<std::string> TestHttpsServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int RunTool(const std::string&) { return -1; }

Result<MinisignKeyPair> MakeMinisignKeyPair(const fs::path&, std::string_view) {
  return Fail(std::string(TestReleaseToolsMissing()));
}

Result<std::string> SignWithMinisign(const MinisignKeyPair&, const fs::path&, std::string_view, bool) {
  return Fail(std::string(TestReleaseToolsMissing()));
}

}  // namespace corvale::launcher::testing
