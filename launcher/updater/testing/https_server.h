#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/common/result.h"

namespace corvale::launcher::testing {

// A small HTTPS server on a free loopback port for tests, with a self-signed
// certificate for 127.0.0.1 and localhost (made by the `openssl` tool and
// served over OpenSSL on Linux, made and served by Mbed TLS on Windows).
// Serves one connection at a time from a table of answers; every socket wait
// is bounded, and destruction stops and joins the server thread.
class TestHttpsServer {
 public:
  struct Answer {
    Answer(int status_code = 200, std::string text = {}) : status(status_code), body(std::move(text)) {}
    // A redirect to `location`.
    static Answer Redirect(int status_code, std::string location) {
      Answer answer(status_code, "moved");
      answer.headers = {{"Location", std::move(location)}};
      return answer;
    }

    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Without a length the body ends when the connection closes.
    bool send_length = true;
  };

  // Makes the certificate ("cert.pem", "key.pem") in `folder` and starts; the
  // transport trusts the certificate until the server is destroyed.
  static Result<std::unique_ptr<TestHttpsServer>> Start(const std::filesystem::path& folder);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  // What GET `path` ("/update.toml") answers; unknown paths answer 404.
  void Set(const std::string& path, Answer answer);
  void Set(const std::string& path, std::string body) { Set(path, Answer(200, std::move(body))); }

  // "https://127.0.0.1:{port}" followed by `path`; "https://localhost:{port}"
  // on Windows, whose WinHTTP (wine's) matches the server's name with the
  // certificate's DNS names only.
  std::string Url(std::string_view path = "/") const;
  const std::filesystem::path& CertificateFile() const { return certificate_; }
  // The request lines and User-Agent headers seen so far, one entry per request.
  std::vector<std::string> Requests() const;

 private:
  TestHttpsServer() = default;
  // Trusts the certificate and starts the thread; stops and joins it and
  // trusts the system's certificates alone again.
  void StartServing();
  void StopServing();
  void Serve();
  // Serves one accepted connection (a socket descriptor; a SOCKET on Windows).
  void HandleConnection(std::uintptr_t client);
  // Records the request (its head, as read) and gives the answer's head and
  // body.
  std::pair<std::string, std::string> Respond(const std::string& request);

  std::filesystem::path certificate_;
  int listener_ = -1;
  int port_ = 0;
  void* context_ = nullptr;  // the TLS library's state (SSL_CTX on Linux)
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Why the server and the minisign tool can't run in this build (the tests
// that need them skip with it as the reason); empty where they can.
std::string_view TestReleaseToolsMissing();

// Runs a shell command with a time limit of 60 seconds; its exit status.
int RunTool(const std::string& command);

// A minisign key pair made with the `minisign` tool, without a password.
struct MinisignKeyPair {
  std::filesystem::path public_key;
  std::filesystem::path secret_key;
  std::string public_key_text;
};
Result<MinisignKeyPair> MakeMinisignKeyPair(const std::filesystem::path& folder, std::string_view name);

// Signs `file` into `file`.minisig with the trusted comment; prehashed, or in
// the legacy form. The signature file's text.
Result<std::string> SignWithMinisign(const MinisignKeyPair& keys, const std::filesystem::path& file,
                                     std::string_view trusted_comment, bool legacy);

// The SHA-256 of `file` in hex, from a hash of its own (the `sha256sum` tool
// on Linux, libsodium's on Windows, where the program hashes with BCrypt);
// empty when it cannot be read.
std::string IndependentSha256(const std::filesystem::path& file);

}  // namespace corvale::launcher::testing
