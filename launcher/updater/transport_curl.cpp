// The HTTPS requests of the transport over libcurl.
#include <algorithm>
#include <mutex>
#include <optional>

#include <curl/curl.h>
#include <fmt/format.h>

#include "launcher/updater/transport.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHttps = "https://";
// The numeric options are long because curl_easy_setopt reads them as variadic arguments of that
// type; an int would be misread where the sizes differ.
constexpr long kConnectTimeoutMs = 10'000;
// A transfer that receives nothing for this long is given up; a slow but
// moving download has no time limit.
constexpr long kStallSeconds = 30;
constexpr long kMaxRedirects = 10;

// Guards `extra_ca_file`. ExtraCaFile returns a copy, so a request never reads the string while
// SetExtraCaFile changes it.
std::mutex extra_ca_mutex;
std::string extra_ca_file;

std::string ExtraCaFile() {
  std::lock_guard lock(extra_ca_mutex);
  return extra_ca_file;
}

std::string StepError(std::string_view step, int code) { return fmt::format("{} failed (error {})", step, code); }


CURLcode GlobalInit() {
  // The static makes the initialisation run once, even when several threads arrive together. A
  // failure is kept as well and returned to later calls.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Answers 0 when no response has arrived, which HttpsGet uses to tell "couldn't start" from
// "stopped".
long ResponseCode(CURL* curl) {
  long code = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
  return code;
}

// What the libcurl callbacks share with HttpsGet for one request. It lives on the stack of
// HttpsGet, which outlasts the transfer because curl_easy_perform blocks.
struct Receiver {
  CURL* curl = nullptr;
  uint64_t limit = 0;
  // Bytes accepted so far, never more than `limit`; the subtraction in Receive relies on that.
  uint64_t total = 0;
  const HttpsDataFunction* on_data = nullptr;
  const std::atomic<bool>* stop = nullptr;
  // Set by a callback that ends the transfer. libcurl itself would report only a general write or
  // abort error.
  std::optional<std::string> failure;
};

// libcurl's write callback. Returning a count other than the one received makes libcurl abort, so
// each refusal records its reason and returns 0.
size_t Receive(char* data, size_t size, size_t count, void* user) {
  auto& receiver = *static_cast<Receiver*>(user);
  const size_t bytes = size * count;
  // Bodies of redirects that are followed never get here; anything but the
  // final answer's body stops the transfer.
  if (const long code = ResponseCode(receiver.curl); code != 200) {
    receiver.failure = fmt::format("the server answered {}", code);
    return 0;
  }
  // Subtracting cannot wrap, while adding `bytes` to the total could. With a limit of 100 and 90
  // received, a piece of 10 passes and one of 11 is refused.
  if (bytes > receiver.limit - receiver.total) {
    receiver.failure = "the download is larger than expected";
    return 0;
  }
  receiver.total += bytes;
  if (!(*receiver.on_data)(data, bytes)) {
    receiver.failure = "cancelled";
    return 0;
  }
  return bytes;
}

// Called by libcurl while a transfer runs, also while it waits for data.
int KeepGoing(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& receiver = *static_cast<Receiver*>(user);
  // 0 lets the transfer go on; any other value here makes libcurl abort it.
  if (receiver.stop == nullptr || !receiver.stop->load()) return 0;
  receiver.failure = "cancelled";
  return 1;
}

}  // namespace

Result<void> HttpsGet(const std::string& address, uint64_t limit, const HttpsDataFunction& on_data,
                      const std::atomic<bool>* stop) {
  if (address.size() < kHttps.size() || !address.starts_with(kHttps)) return Fail("only https is allowed");
  if (const CURLcode init = GlobalInit(); init != CURLE_OK) return Fail(StepError("curl_global_init", init));

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return Fail(StepError("curl_easy_init", CURLE_FAILED_INIT));
  CURL* const curl = handle.get();

  Receiver receiver{
      .curl = curl, .limit = limit, .total = 0, .on_data = &on_data, .stop = stop, .failure = std::nullopt};
  const std::string user_agent = UserAgent();
  const std::string ca_file = ExtraCaFile();
  // curl_off_t is signed, so a limit above INT64_MAX is clamped rather than turned negative.
  // Receive still checks the full limit, also when no length was announced.
  const auto max_size = static_cast<curl_off_t>(std::min<uint64_t>(limit, INT64_MAX));

  CURLcode set = CURLE_OK;
  // After the first failure the remaining options are skipped, so `set` keeps the code of the
  // option that failed.
  const auto option = [&](CURLoption name, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(curl, name, value);
  };
  option(CURLOPT_URL, address.c_str());
  option(CURLOPT_PROTOCOLS_STR, "https");
  option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  option(CURLOPT_FOLLOWLOCATION, 1L);
  option(CURLOPT_MAXREDIRS, kMaxRedirects);
  option(CURLOPT_USERAGENT, user_agent.c_str());
  option(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // Together with the next line: less than 1 byte per second for 30 seconds ends the transfer as a
  // timeout.
  option(CURLOPT_LOW_SPEED_LIMIT, 1L);
  option(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which do not suit a process with several
  // threads.
  option(CURLOPT_NOSIGNAL, 1L);
  // An announced length above the limit fails before any of the body arrives.
  option(CURLOPT_MAXFILESIZE_LARGE, max_size);
  option(CURLOPT_WRITEFUNCTION, &Receive);
  option(CURLOPT_WRITEDATA, static_cast<void*>(&receiver));
  if (stop != nullptr) {
    option(CURLOPT_XFERINFOFUNCTION, &KeepGoing);
    option(CURLOPT_XFERINFODATA, static_cast<void*>(&receiver));
    // libcurl leaves the progress callback uncalled by default; without this line a stop would go
    // unnoticed while no data arrives.
    option(CURLOPT_NOPROGRESS, 0L);
  }
  if (!ca_file.empty()) option(CURLOPT_CAINFO, ca_file.c_str());
  if (set != CURLE_OK) return Fail(StepError("curl_easy_setopt", set));

  const CURLcode performed = curl_easy_perform(curl);
  // Comes first because the callbacks know the precise reason; `performed` holds just libcurl's
  // general code then.
  if (receiver.failure) return Fail(std::move(*receiver.failure));
  if (performed == CURLE_FILESIZE_EXCEEDED) return Fail("the download is larger than expected");
  const long code = ResponseCode(curl);
  // A redirect that is not followed (to another scheme, or one too many) ends
  // as that redirect's answer.
  if (code != 200 && (performed == CURLE_OK || code != 0)) return Fail(fmt::format("the server answered {}", code));
  // Reached with status 200 or with no answer at all. A connection cut halfway through the body
  // has code 200 and reads "The download stopped: the connection was closed."
  if (performed != CURLE_OK) return Fail(NetworkFailureText(performed, code != 0));
  return {};
}

// Sorts libcurl's codes into the shared causes. Codes not listed become kOther, the one cause
// whose text includes the words from curl_easy_strerror.
std::string NetworkFailureText(int code, bool answered) {
  const NetworkCause cause = [code] {
    switch (code) {
      case CURLE_COULDNT_RESOLVE_HOST:
        return NetworkCause::kNameNotFound;
      case CURLE_COULDNT_RESOLVE_PROXY:
        return NetworkCause::kProxyNameNotFound;
      case CURLE_COULDNT_CONNECT:
        return NetworkCause::kUnreachable;
      case CURLE_OPERATION_TIMEDOUT:
        return NetworkCause::kTimedOut;
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_ISSUER_ERROR:
        return NetworkCause::kUntrusted;
      case CURLE_SSL_CONNECT_ERROR:
        return NetworkCause::kSecureSetup;
      case CURLE_PARTIAL_FILE:
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
      case CURLE_GOT_NOTHING:
        return NetworkCause::kClosed;
      case CURLE_OUT_OF_MEMORY:
        return NetworkCause::kOutOfMemory;
      case CURLE_WRITE_ERROR:
        return NetworkCause::kNotKept;
      default:
        return NetworkCause::kOther;
    }
  }();
  return NetworkFailureText(cause, answered, curl_easy_strerror(static_cast<CURLcode>(code)));
}

namespace testing {
// Takes effect with the next request; a running one has already copied the name. With an empty
// path HttpsGet leaves CURLOPT_CAINFO unset.
void SetExtraCaFile(const fs::path& ca_file) {
  std::lock_guard lock(extra_ca_mutex);
  extra_ca_file = ca_file.string();
}
}  // namespace testing

}  // namespace corvale::launcher
