#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/common/result.h"
#include "launcher/download_progress.h"

namespace corvale::launcher {

// The updater's only way to reach release files: "https://" addresses over
// libcurl, "file://" addresses from the local file system (for testing).
// Every operation blocks; call it on an update thread, never on the UI thread.
class Transport {
 public:
  virtual ~Transport() = default;

  // The whole body of a small text (the feed, its signature), refused once it
  // grows past `limit` bytes.
  virtual Result<std::string> Fetch(const std::string& address, uint64_t limit) = 0;

  // Writes the body to `destination` (created or emptied), reporting the bytes
  // written so far; a progress function answering false stops it. A failed
  // download leaves the partly written file for the caller; a failed write
  // of it carries the system's error.
  virtual WriteResult<void> Download(const std::string& address, const std::filesystem::path& destination,
                                     uint64_t limit, const TransportProgress& progress) = 0;
};

// The transport; its only state is a stop request, so it is safe to use
// from several threads.
class DefaultTransport final : public Transport {
 public:
  Result<std::string> Fetch(const std::string& address, uint64_t limit) override;
  WriteResult<void> Download(const std::string& address, const std::filesystem::path& destination, uint64_t limit,
                             const TransportProgress& progress) override;

  // Every transfer, running or later, ends at its next piece of data
  // ("cancelled"). Any thread.
  void RequestStop() { stop_.store(true); }

 private:
  std::atomic<bool> stop_{false};
};

std::unique_ptr<Transport> MakeDefaultTransport();

// `name` itself when it is an "https://" or "file://" address; otherwise
// `location` and `name` with exactly one '/' added between them when the
// location does not end in one (none for an empty location).
std::string ResolveUrl(std::string_view location, std::string_view name);

// The local path of a "file://" address (the caller has checked the scheme):
// percent escapes decoded, and the '/' before a drive letter ("/C:") dropped.
std::filesystem::path FileUrlToPath(std::string_view address);

// Called with each piece of a body as it arrives; false stops the transfer.
using HttpsDataFunction = std::function<bool(const char* data, size_t count)>;

// One GET of an "https://" address: only https (redirects too), the server's
// certificate and name checked, 10 s to connect, at most 30 s without any data
// arriving, status 200 only. Messages: "only https is allowed" (nothing is sent),
// "the server answered {}", "the download is larger than expected" (the piece
// that passes the limit is not handed on), "cancelled", and "{step} failed
// (error {libcurl's code})" for the steps "curl_easy_init", "curl_easy_setopt",
// "The request" and "Reading the response". A set `stop` ends the request
// within about a second, also while it waits ("cancelled").
Result<void> HttpsGet(const std::string& address, uint64_t limit, const HttpsDataFunction& on_data,
                      const std::atomic<bool>* stop = nullptr);

// The user agent of every request: "CorvalePC/" and the built-in version.
std::string UserAgent();

namespace testing {
// Trusts the certificates in `ca_file` besides the system's for the HTTPS
// requests of this process; an empty path puts the system's alone back. Tests only.
void SetExtraCaFile(const std::filesystem::path& ca_file);
}  // namespace testing

// Why a request failed in the network library (libcurl, WinHTTP).
enum class NetworkCause {
  kNameNotFound,
  kProxyNameNotFound,
  kUnreachable,
  kTimedOut,
  kUntrusted,
  kSecureSetup,
  kClosed,
  kOutOfMemory,
  kNotKept,
  kOther,
};

// What the player reads when a request fails for `cause`, after the server
// `answered` or before: the cause in words and what to do about it, never a
// code; a cause without words (kOther) keeps `library_words`.
std::string NetworkFailureText(NetworkCause cause, bool answered, std::string_view library_words);

#ifndef _WIN32
// The same for a failure with `code` (a CURLcode).
std::string NetworkFailureText(int code, bool answered);
#endif

}  // namespace corvale::launcher
