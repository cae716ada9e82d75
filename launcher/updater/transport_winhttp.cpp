// The HTTPS requests of the transport over WinHTTP, with the rules of the
// libcurl side: https only (redirects too), the server's certificate and name
// checked by the system, 10 s to connect, at most 30 s without data, status
// 200 only, the size limit checked against the announced length and the bytes
// received.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "launcher/updater/transport.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHttps = "https://";
constexpr int kConnectTimeoutMs = 10'000;
constexpr int kStallMs = 30'000;
constexpr DWORD kMaxRedirects = 10;
constexpr DWORD kPieceSize = 64 * 1024;

std::string StepError(std::string_view step, DWORD code) { return fmt::format("{} failed (error {})", step, code); }

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(count, 0)), L'\0');
  if (count > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count);
  return out;
}

struct InternetHandle {
  HINTERNET handle = nullptr;
  explicit InternetHandle(HINTERNET h) : handle(h) {}
  ~InternetHandle() {
    if (handle) ::WinHttpCloseHandle(handle);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
};

// Closes the request when `stop` is set, which ends a call that waits on it.
class StopWatcher {
 public:
  StopWatcher(const std::atomic<bool>* stop, HINTERNET request) {
    if (stop == nullptr) return;
    thread_ = std::thread([this, stop, request] {
      std::unique_lock lock(mutex_);
      while (!done_) {
        if (stop->load()) {
          stopped_ = true;
          ::WinHttpCloseHandle(request);
          return;
        }
        cv_.wait_for(lock, std::chrono::milliseconds(100));
      }
    });
  }
  ~StopWatcher() { Finish(); }

  // Ends the watching; true when the request was closed for the stop (its
  // handle is gone then).
  bool Stopped() {
    Finish();
    return stopped_;
  }
  void Finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool stopped_ = false;
};

}  // namespace

namespace {

// The player's words for a WinHTTP failure (`answered`: after the server's
// answer began).
std::string WinHttpFailureText(DWORD error, bool answered) {
  const NetworkCause cause = [error] {
    switch (error) {
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return NetworkCause::kNameNotFound;
      case ERROR_WINHTTP_CANNOT_CONNECT:
        return NetworkCause::kUnreachable;
      case ERROR_WINHTTP_TIMEOUT:
        return NetworkCause::kTimedOut;
      case ERROR_WINHTTP_SECURE_FAILURE:
      case ERROR_WINHTTP_SECURE_INVALID_CA:
      case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      case ERROR_WINHTTP_SECURE_INVALID_CERT:
      case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        return NetworkCause::kUntrusted;
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return NetworkCause::kSecureSetup;
      case ERROR_WINHTTP_CONNECTION_ERROR:
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return NetworkCause::kClosed;
      case ERROR_NOT_ENOUGH_MEMORY:
      case ERROR_OUTOFMEMORY:
        return NetworkCause::kOutOfMemory;
      default:
        return NetworkCause::kOther;
    }
  }();
  return NetworkFailureText(cause, answered, fmt::format("WinHTTP error {}", error));
}

// The address a redirect's Location names: itself when it is an https
// address, a path alone on the request's host and port; empty otherwise.
std::string RedirectTarget(const std::wstring& host, INTERNET_PORT port, const std::string& location) {
  if (location.starts_with(kHttps)) return location;
  if (location.starts_with('/') && !location.starts_with("//")) {
    std::string name(host.size(), '\0');
    std::transform(host.begin(), host.end(), name.begin(), [](wchar_t c) { return static_cast<char>(c); });
    return fmt::format("https://{}:{}{}", name, port, location);
  }
  return {};
}

std::string Narrow(const wchar_t* text, DWORD bytes) {
  const int count = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(bytes / sizeof(wchar_t)), nullptr, 0,
                                          nullptr, nullptr);
  std::string out(static_cast<size_t>(std::max(count, 0)), '\0');
  if (count > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(bytes / sizeof(wchar_t)), out.data(), count, nullptr,
                          nullptr);
  }
  return out;
}

}  // namespace

Result<void> HttpsGet(const std::string& address, uint64_t limit, const HttpsDataFunction& on_data,
                      const std::atomic<bool>* stop) {
  if (address.size() < kHttps.size() || !address.starts_with(kHttps)) return Fail("only https is allowed");
  if (stop != nullptr && stop->load()) return Fail("cancelled");
  InternetHandle session(::WinHttpOpen(Wide(UserAgent()).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.handle) return Fail(StepError("WinHttpOpen", ::GetLastError()));
  ::WinHttpSetTimeouts(session.handle, kConnectTimeoutMs, kConnectTimeoutMs, kStallMs, kStallMs);
  // Redirects are followed here, to https addresses only, ten at most; any
  // other ends the request as that redirect's answer. (WinHTTP's own
  // following fails a refused one with an error, and some systems' take a
  // Location of another scheme for a path on the same server.)
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(session.handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));

  std::string current = address;
  for (DWORD redirects = 0;; ++redirects) {
    const std::wstring url = Wide(current);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
        parts.nScheme != INTERNET_SCHEME_HTTPS) {
      return Fail(StepError("WinHttpCrackUrl", ::GetLastError()));
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";

    InternetHandle connection(::WinHttpConnect(session.handle, host.c_str(), parts.nPort, 0));
    if (!connection.handle) return Fail(WinHttpFailureText(::GetLastError(), false));
    InternetHandle request(::WinHttpOpenRequest(connection.handle, L"GET", object.c_str(), nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request.handle) return Fail(WinHttpFailureText(::GetLastError(), false));

    StopWatcher watcher(stop, request.handle);
    // Once the watching ends, a handle the watcher closed is not closed again.
    const auto finish = [&] {
      if (watcher.Stopped()) request.handle = nullptr;
    };
    auto ended = [&](bool answered) -> Result<void> {
      const DWORD error = ::GetLastError();
      if (watcher.Stopped()) {
        request.handle = nullptr;
        return Fail("cancelled");
      }
      return Fail(WinHttpFailureText(error, answered));
    };

    if (!::WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.handle, nullptr)) {
      return ended(false);
    }
    DWORD status = 0;
    DWORD status_size = sizeof(status);
    if (!::WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
      return ended(true);
    }
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect && redirects < kMaxRedirects) {
      wchar_t location[2048] = {};
      DWORD location_size = sizeof(location);
      if (::WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location,
                                &location_size, WINHTTP_NO_HEADER_INDEX)) {
        const std::string target = RedirectTarget(host, parts.nPort, Narrow(location, location_size));
        if (!target.empty()) {
          finish();
          current = target;
          continue;
        }
      }
    }
    if (status != 200) {
      finish();
      return Fail(fmt::format("the server answered {}", status));
    }
    // An announced length above the limit fails before any of the body arrives.
    wchar_t length_text[32] = {};
    DWORD length_size = sizeof(length_text);
    std::optional<uint64_t> announced;
    if (::WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                              &length_size, WINHTTP_NO_HEADER_INDEX)) {
      announced = std::wcstoull(length_text, nullptr, 10);
      if (*announced > limit) {
        finish();
        return Fail("the download is larger than expected");
      }
    }

    std::vector<char> buffer(kPieceSize);
    uint64_t total = 0;
    for (;;) {
      DWORD read = 0;
      if (!::WinHttpReadData(request.handle, buffer.data(), kPieceSize, &read)) return ended(true);
      if (read == 0) break;
      if (read > limit - total) {
        finish();
        return Fail("the download is larger than expected");
      }
      total += read;
      if (!on_data(buffer.data(), read) || (stop != nullptr && stop->load())) {
        finish();
        return Fail("cancelled");
      }
    }
    if (watcher.Stopped()) {
      request.handle = nullptr;
      return Fail("cancelled");
    }
    // A connection closed before the announced length ends the reading
    // as the whole body does (wine's WinHTTP gives no error for it).
    if (announced && total < *announced) return Fail(NetworkFailureText(NetworkCause::kClosed, true, {}));
    return {};
  }
}

namespace testing {

// WinHTTP trusts the system's certificate store only: the test certificate
// goes into the current user's root store (a test's own system, such as a
// wine prefix), and out of it again when the path is emptied.
void SetExtraCaFile(const fs::path& ca_file) {
  static std::mutex lock;
  static std::vector<BYTE> added;  // the certificate put into the store, DER
  std::lock_guard guard(lock);
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
  if (!store) return;
  if (!added.empty()) {
    if (PCCERT_CONTEXT found = ::CertFindCertificateInStore(
            store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING,
            ::CertCreateCertificateContext(X509_ASN_ENCODING, added.data(), static_cast<DWORD>(added.size())),
            nullptr)) {
      ::CertDeleteCertificateFromStore(found);
    }
    added.clear();
  }
  if (!ca_file.empty()) {
    std::ifstream file(ca_file, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    if (::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                               &size, nullptr, nullptr)) {
      std::vector<BYTE> der(size);
      if (::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                 der.data(), &size, nullptr, nullptr) &&
          ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        added = std::move(der);
      }
    }
  }
  ::CertCloseStore(store, 0);
}

}  // namespace testing

}  // namespace corvale::launcher
