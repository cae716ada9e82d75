/*
 * Serves the test server's answers over TLS with OpenSSL and POSIX sockets. Start makes and loads
 * a certificate, listens on a loopback port and only then starts the thread, which takes one
 * connection at a time, reads one request head and writes one answer. The context and the listener
 * are set before the thread begins, so it uses them without a lock. The destructor joins the
 * thread before it closes and frees them.
 */
#include "launcher/updater/testing/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>


namespace corvale::launcher::testing {

namespace fs = std::filesystem;

namespace {

// The longest an idle serving loop waits before it looks at `stop_` again, and so about the delay
// of a shutdown.
constexpr int kPollMs = 50;
// Connections are served in turn, so a client that goes silent would otherwise hold up the next
// one and the final join.
constexpr int kSocketTimeoutSeconds = 10;
// Tested before each read of up to 4096 bytes, so a request can reach 16383 + 4096 = 20479 bytes.
constexpr size_t kMaxRequest = 16 << 10;

bool WriteAll(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    // SSL_write takes its length as an int, so a call gets at most 1 MiB; a body of 2.5 MiB goes
    // out in three calls.
    const int written = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Whether both numbers of the ECDSA signature of the PEM certificate in
// `path` are 32 bytes long.
bool SignatureHasFullNumbers(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (certificate == nullptr) return false;
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, certificate);
  // These bytes belong to the certificate, so they are parsed before it is freed.
  const unsigned char* at = signature == nullptr ? nullptr : ASN1_STRING_get0_data(signature);
  ECDSA_SIG* numbers = at == nullptr ? nullptr : d2i_ECDSA_SIG(nullptr, &at, ASN1_STRING_length(signature));
  bool full = false;
  if (numbers != nullptr) {
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(numbers, &r, &s);
    // BN_num_bytes leaves out leading zero bytes: a number below 2^248 counts as 31 bytes or fewer
    // and fails the test.
    full = BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
  }
  ECDSA_SIG_free(numbers);
  X509_free(certificate);
  return full;
}

}  // namespace

Result<std::unique_ptr<TestHttpsServer>> TestHttpsServer::Start(const fs::path& folder) {
  // A client that stops reading (a cancelled download) closes the connection while
  // the server still writes; the write must fail, not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  // An early return below destroys the half-built server, which works because the destructor copes
  // with no thread, no listener and a null context.
  std::unique_ptr<TestHttpsServer> server(new TestHttpsServer());
  server->certificate_ = folder / "cert.pem";
  const fs::path key = folder / "key.pem";
  // Made again until both numbers of the signature take the key's full 32
  // bytes: wine's check of a certificate whose signature has a leading zero
  // byte in either number (about one in 128) fails, and with it every
  // handshake of a Windows client with this server.
  for (int attempt = 0;; ++attempt) {
    const int made = RunTool(fmt::format(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '{}' -out '{}' 2>/dev/null",
        key.string(), server->certificate_.string()));
    if (made != 0) return Fail(fmt::format("openssl req exited with {}", made));
    // Attempts count from 0, so at most 64 certificates are made, and the last one is used
    // whatever its signature looks like.
    if (SignatureHasFullNumbers(server->certificate_) || attempt == 63) break;
  }

  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  server->context_ = context;
  if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, server->certificate_.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    return Fail("the test server's certificate does not load");
  }

  server->listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one; getsockname then writes it back into
  // `address`.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (server->listener_ < 0 || ::bind(server->listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(server->listener_, 16) != 0 ||
      ::getsockname(server->listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return Fail("the test server cannot listen");
  }
  server->port_ = ntohs(address.sin_port);
  server->StartServing();
  return server;
}

TestHttpsServer::~TestHttpsServer() {
  StopServing();
  if (listener_ >= 0) ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void TestHttpsServer::Serve() {
  while (!stop_) {
    pollfd waiting{.fd = listener_, .events = POLLIN, .revents = 0};
    if (::poll(&waiting, 1, kPollMs) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const timeval timeout{.tv_sec = kSocketTimeoutSeconds, .tv_usec = 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    HandleConnection(static_cast<std::uintptr_t>(client));
    ::close(client);
  }
}

void TestHttpsServer::HandleConnection(std::uintptr_t client) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  if (ssl == nullptr) return;
  SSL_set_fd(ssl, static_cast<int>(client));
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buffer[4096];
    // Stops at the blank line that ends the head. If the client closes or times out earlier,
    // whatever arrived is still answered.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
      const int got = SSL_read(ssl, buffer, sizeof(buffer));
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
    }
    const auto [head, body] = Respond(request);
    // The shutdown notice is sent only after a complete answer; OpenSSL doesn't allow it after a
    // failed write.
    if (WriteAll(ssl, head) && WriteAll(ssl, body)) SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  // The error queue belongs to the thread, so a failed handshake's entries would otherwise carry
  // over to the next connection.
  ERR_clear_error();
}

}  // namespace corvale::launcher::testing
