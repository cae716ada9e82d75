// The loopback HTTPS test server on Windows, over Winsock and Mbed TLS: the
// same certificate as the Linux server's (an EC P-256 key, self-signed, a
// certificate authority for 127.0.0.1 and localhost) and the same answers.
// (Wine's own TLS, under its schannel, has no server side.)
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mbedtls/asn1.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <fmt/format.h>

#include <cstring>
#include <ctime>
#include <fstream>

#include "launcher/updater/testing/https_server.h"

namespace corvale::launcher::testing {

namespace fs = std::filesystem;

namespace {

// Windows takes these socket timeouts as a DWORD of milliseconds, passed by address, so both the
// type and the unit matter: 10'000 is ten seconds.
constexpr DWORD kSocketTimeoutMs = 10'000;
// Microseconds: an idle Serve looks at stop_ again after at most about 50 ms.
constexpr long kPollUs = 50'000;
// 16,384 bytes, checked before each read and not after: a request of 16,383 bytes still gets one
// more read of up to 4,096.
constexpr size_t kMaxRequest = 16 << 10;

// What a server holds of Winsock and Mbed TLS.
struct TlsState {
  // Every context is initialised here, so that the destructor can free them all even when Start
  // gave up before seeding or parsing anything.
  TlsState() {
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&random);
    mbedtls_pk_init(&key);
    mbedtls_x509_crt_init(&certificate);
    mbedtls_ssl_config_init(&config);
  }
  // The listener is closed while Winsock is still up, and the configuration goes before the
  // certificate, key and generator it points to.
  ~TlsState() {
    if (listener != INVALID_SOCKET) ::closesocket(listener);
    if (winsock_started) ::WSACleanup();
    mbedtls_ssl_config_free(&config);
    mbedtls_x509_crt_free(&certificate);
    mbedtls_pk_free(&key);
    mbedtls_ctr_drbg_free(&random);
    mbedtls_entropy_free(&entropy);
  }
  // A copy would free the same contexts and close the same socket twice.
  TlsState(const TlsState&) = delete;
  TlsState& operator=(const TlsState&) = delete;

  // Set only once WSAStartup has succeeded, because each WSACleanup must match a successful start.
  bool winsock_started = false;
  SOCKET listener = INVALID_SOCKET;
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context random;
  mbedtls_pk_context key;
  mbedtls_x509_crt certificate;
  mbedtls_ssl_config config;
};

std::string TlsError(int code) {
  char text[200] = {};
  mbedtls_strerror(code, text, sizeof(text));
  // Mbed TLS errors are negative, so the code is negated for the hex digits: -80 prints as
  // "(-0x0050)".
  return fmt::format("{} (-0x{:04x})", text, -code);
}

// "YYYYMMDDhhmmss" in UTC, `days` from now.
std::string X509Time(int days) {
  const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm utc{};
  ::gmtime_s(&utc, &when);
  // Fourteen digits and the terminating zero need 15 bytes.
  char text[16] = {};
  std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &utc);
  return text;
}

Result<void> WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The text may sit in the stream's buffer until the flush, so a full drive may show only here. A
  // file that did not open fails this check too.
  if (!out.flush()) return Fail(fmt::format("cannot write {}", path.string()));
  return {};
}

// Whether both numbers of the ECDSA signature of the PEM certificate
// `pem` are 32 bytes long without their sign byte.
bool SignatureHasFullNumbers(const char* pem) {
  mbedtls_x509_crt parsed;
  mbedtls_x509_crt_init(&parsed);
  bool full = false;
  // For PEM the length must count the terminating zero. Text that does not parse leaves `full`
  // false.
  if (mbedtls_x509_crt_parse(&parsed, reinterpret_cast<const unsigned char*>(pem), std::strlen(pem) + 1) == 0) {
    // Points into memory that `parsed` owns, so `parsed` is freed only after both numbers are
    // read.
    unsigned char* at = parsed.sig.p;
    const unsigned char* const end = parsed.sig.p + parsed.sig.len;
    size_t length = 0;
    mbedtls_mpi r, s;
    mbedtls_mpi_init(&r);
    mbedtls_mpi_init(&s);
    // Each call moves `at` past what it read, so r must be read before s. mbedtls_mpi_size leaves
    // out leading zeros: a number stored as 33 bytes with a zero sign byte counts as 32, while one
    // below 2^248 counts as 31 or less and is refused.
    full = mbedtls_asn1_get_tag(&at, end, &length, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) == 0 &&
           mbedtls_asn1_get_mpi(&at, end, &r) == 0 && mbedtls_asn1_get_mpi(&at, end, &s) == 0 &&
           mbedtls_mpi_size(&r) == 32 && mbedtls_mpi_size(&s) == 32;
    mbedtls_mpi_free(&r);
    mbedtls_mpi_free(&s);
  }
  mbedtls_x509_crt_free(&parsed);
  return full;
}

// The key and the certificate in PEM, valid from a day back for two days.
Result<std::pair<std::string, std::string>> MakeCertificate() {
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context random;
  mbedtls_pk_context key;
  mbedtls_x509write_cert writer;
  mbedtls_mpi serial;
  mbedtls_entropy_init(&entropy);
  mbedtls_ctr_drbg_init(&random);
  mbedtls_pk_init(&key);
  mbedtls_x509write_crt_init(&writer);
  mbedtls_mpi_init(&serial);
  static constexpr char kPersonal[] = "corvale test https certificate";
  // subjectAltName: IP 127.0.0.1 ([7]) and DNS localhost ([2]).
  static constexpr unsigned char kNames[] = {0x30, 0x11, 0x87, 0x04, 127, 0, 0, 1, 0x82, 0x09,
                                             'l',  'o',  'c',  'a',  'l', 'h', 'o', 's', 't'};
  unsigned char certificate[4096] = {};
  unsigned char key_text[1024] = {};
  // From here each step that can fail runs only while `code` is 0. The first error is therefore
  // the one reported, and every path still reaches the frees at the end.
  int code = mbedtls_ctr_drbg_seed(&random, mbedtls_entropy_func, &entropy,
                                   reinterpret_cast<const unsigned char*>(kPersonal), sizeof(kPersonal));
  if (code == 0) code = mbedtls_pk_setup(&key, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY));
  // mbedtls_pk_ec gives the EC part of `key`, which exists only after mbedtls_pk_setup has chosen
  // the key's type.
  if (code == 0) code = mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key), mbedtls_ctr_drbg_random, &random);
  mbedtls_x509write_crt_set_version(&writer, MBEDTLS_X509_CRT_VERSION_3);
  mbedtls_x509write_crt_set_md_alg(&writer, MBEDTLS_MD_SHA256);
  // The writer keeps the key's address, not a copy. Subject and issuer get the same key, which
  // makes the certificate self-signed.
  mbedtls_x509write_crt_set_subject_key(&writer, &key);
  mbedtls_x509write_crt_set_issuer_key(&writer, &key);
  if (code == 0) code = mbedtls_x509write_crt_set_subject_name(&writer, "CN=127.0.0.1");
  if (code == 0) code = mbedtls_x509write_crt_set_issuer_name(&writer, "CN=127.0.0.1");
  if (code == 0) code = mbedtls_x509write_crt_set_validity(&writer, X509Time(-1).c_str(), X509Time(2).c_str());
  // 1 marks a certificate authority, and -1 sets no limit on the length of the chain below it.
  if (code == 0) code = mbedtls_x509write_crt_set_basic_constraints(&writer, 1, -1);
  // Both identifiers are hashes of the keys set above, so they cannot be made before those calls.
  if (code == 0) code = mbedtls_x509write_crt_set_subject_key_identifier(&writer);
  if (code == 0) code = mbedtls_x509write_crt_set_authority_key_identifier(&writer);
  if (code == 0) {
    code = mbedtls_x509write_crt_set_extension(&writer, MBEDTLS_OID_SUBJECT_ALT_NAME,
                                               MBEDTLS_OID_SIZE(MBEDTLS_OID_SUBJECT_ALT_NAME), 0, kNames,
                                               sizeof(kNames));
  }
  // Made again with another serial number until both numbers of the
  // signature (the same for the same contents) take the key's full 32 bytes:
  // under wine, a certificate whose signature has a leading zero byte in
  // either number (about one in 128) fails its signature check, and every
  // handshake of the process with it.
  for (int attempt = 0; code == 0; ++attempt) {
    // A new serial number changes the signed contents, and with them the signature; without it
    // each attempt would give the same one.
    code = mbedtls_mpi_fill_random(&serial, 16, mbedtls_ctr_drbg_random, &random);
    if (code == 0) code = mbedtls_x509write_crt_set_serial(&writer, &serial);
    if (code == 0) {
      code = mbedtls_x509write_crt_pem(&writer, certificate, sizeof(certificate), mbedtls_ctr_drbg_random, &random);
    }
    // The 64th attempt (attempt == 63) ends the loop with whatever certificate it made, so the
    // search is bounded.
    if (code != 0 || SignatureHasFullNumbers(reinterpret_cast<const char*>(certificate)) || attempt == 63) break;
  }
  if (code == 0) code = mbedtls_pk_write_key_pem(&key, key_text, sizeof(key_text));
  mbedtls_mpi_free(&serial);
  mbedtls_x509write_crt_free(&writer);
  mbedtls_pk_free(&key);
  mbedtls_ctr_drbg_free(&random);
  mbedtls_entropy_free(&entropy);
  if (code != 0) return Fail("the test server's certificate cannot be made: " + TlsError(code));
  return std::pair<std::string, std::string>(reinterpret_cast<const char*>(certificate),
                                             reinterpret_cast<const char*>(key_text));
}

// The certificate of every server of the process, made once: wine's system
// chain engine keeps the root store as it first read it, so a certificate
// put there after the first check is never trusted.
const Result<std::pair<std::string, std::string>>& ProcessCertificate() {
  // A local static is initialised once, even when several threads arrive together. A failure is
  // kept as well: every later Start then gets the same error.
  static const Result<std::pair<std::string, std::string>> made = MakeCertificate();
  return made;
}

// `context` is the address of the SOCKET given to mbedtls_ssl_set_bio. The size is capped at 1 MiB
// so that it fits Winsock's int; Mbed TLS calls again for the rest after a short count.
int SendToSocket(void* context, const unsigned char* bytes, size_t size) {
  const int sent = ::send(*static_cast<SOCKET*>(context), reinterpret_cast<const char*>(bytes),
                          static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
  return sent < 0 ? MBEDTLS_ERR_NET_SEND_FAILED : sent;
}

int ReceiveFromSocket(void* context, unsigned char* bytes, size_t size) {
  const int got = ::recv(*static_cast<SOCKET*>(context), reinterpret_cast<char*>(bytes),
                         static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
  // 0, the peer's orderly close, passes through as the end of the stream. A timeout is negative
  // like other failures, so it ends the connection instead of being retried.
  return got < 0 ? MBEDTLS_ERR_NET_RECV_FAILED : got;
}

// One mbedtls_ssl_write may take only a part, at most one record: with records of 16,384 bytes,
// 40,000 bytes go as 16,384, 16,384 and 7,232. Empty input succeeds without a write.
bool WriteAll(mbedtls_ssl_context* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int written = mbedtls_ssl_write(ssl, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<TestHttpsServer>> TestHttpsServer::Start(const fs::path& folder) {
  std::unique_ptr<TestHttpsServer> server(new TestHttpsServer());
  auto* tls = new TlsState();
  // From here the server owns the state, so every early return below frees it through the
  // destructor. StopServing is then called on a server that never started serving.
  server->context_ = tls;
  server->certificate_ = folder / "cert.pem";
  static constexpr char kPersonal[] = "corvale test https server";
  const Result<std::pair<std::string, std::string>>& made = ProcessCertificate();
  if (!made) return Fail(made.error());
  const auto& [certificate, key] = *made;
  if (Result<void> written = WriteText(server->certificate_, certificate); !written) return Fail(written.error());
  if (Result<void> written = WriteText(folder / "key.pem", key); !written) return Fail(written.error());
  int code = mbedtls_ctr_drbg_seed(&tls->random, mbedtls_entropy_func, &tls->entropy,
                                   reinterpret_cast<const unsigned char*>(kPersonal), sizeof(kPersonal));
  if (code == 0) {
    code = mbedtls_x509_crt_parse(&tls->certificate, reinterpret_cast<const unsigned char*>(certificate.c_str()),
                                  certificate.size() + 1);
  }
  if (code == 0) {
    code = mbedtls_pk_parse_key(&tls->key, reinterpret_cast<const unsigned char*>(key.c_str()), key.size() + 1,
                                nullptr, 0);
  }
  if (code != 0) return Fail("the test server's certificate does not load: " + TlsError(code));
  code = mbedtls_ssl_config_defaults(&tls->config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                         MBEDTLS_SSL_PRESET_DEFAULT);
  if (code == 0) {
    // The configuration keeps the addresses of the generator, certificate and key, so all of them
    // must stay in place as long as it is used.
    mbedtls_ssl_conf_rng(&tls->config, mbedtls_ctr_drbg_random, &tls->random);
    code = mbedtls_ssl_conf_own_cert(&tls->config, &tls->certificate, &tls->key);
  }
  if (code != 0) return Fail("the test server's TLS setup failed: " + TlsError(code));

  WSADATA winsock{};
  if (::WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return Fail("the test server cannot start Winsock");
  tls->winsock_started = true;
  tls->listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The port stays 0, which lets the system pick a free one; getsockname then writes the chosen
  // port back into `address`.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  // The chain stops at the first call that fails, so WSAGetLastError still tells of that call.
  if (tls->listener == INVALID_SOCKET ||
      ::bind(tls->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(tls->listener, 16) != 0 ||
      ::getsockname(tls->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return Fail(fmt::format("the test server cannot listen (Winsock error {})", ::WSAGetLastError()));
  }
  server->port_ = ntohs(address.sin_port);
  // Comes last because Serve reads the listener from the finished state. The socket already
  // listens, so a client can connect as soon as Start returns.
  server->StartServing();
  return server;
}

TestHttpsServer::~TestHttpsServer() {
  // Serve uses the listener and the TLS configuration, so it must have ended before they are
  // deleted.
  StopServing();
  delete static_cast<TlsState*>(context_);
}

void TestHttpsServer::Serve() {
  const SOCKET listener = static_cast<TlsState*>(context_)->listener;
  while (!stop_) {
    // Built anew each turn, because select overwrites the set with its result.
    fd_set waiting;
    FD_ZERO(&waiting);
    FD_SET(listener, &waiting);
    timeval poll{.tv_sec = 0, .tv_usec = kPollUs};
    // A timeout (0) and an error (negative) both lead back to the check of stop_.
    if (::select(0, &waiting, nullptr, nullptr, &poll) <= 0) continue;
    const SOCKET client = ::accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&kSocketTimeoutMs),
                 sizeof(kSocketTimeoutMs));
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&kSocketTimeoutMs),
                 sizeof(kSocketTimeoutMs));
    // Clients are handled one at a time while others wait in the listen queue. A stop therefore
    // waits for the current connection, and this loop, not the handler, closes its socket.
    HandleConnection(client);
    ::closesocket(client);
  }
}

void TestHttpsServer::HandleConnection(std::uintptr_t client) {
  // The TLS callbacks get this variable's address, so it must outlive their use of `ssl`.
  SOCKET socket = client;
  mbedtls_ssl_context ssl;
  mbedtls_ssl_init(&ssl);
  if (mbedtls_ssl_setup(&ssl, &static_cast<TlsState*>(context_)->config) == 0) {
    mbedtls_ssl_set_bio(&ssl, &socket, SendToSocket, ReceiveFromSocket, nullptr);
    if (mbedtls_ssl_handshake(&ssl) == 0) {
      std::string request;
      unsigned char buffer[4096];
      // Reads up to the blank line that ends the request's head; a close, an error or the size
      // limit ends it sooner, and Respond then gets what has arrived.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
        const int got = mbedtls_ssl_read(&ssl, buffer, sizeof(buffer));
        if (got <= 0) break;
        request.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
      }
      const auto [head, body] = Respond(request);
      // The close notice tells the client that the answer is complete, so it is sent only after
      // both parts went out.
      if (WriteAll(&ssl, head) && WriteAll(&ssl, body)) mbedtls_ssl_close_notify(&ssl);
    }
  }
  mbedtls_ssl_free(&ssl);
}

}  // namespace corvale::launcher::testing
