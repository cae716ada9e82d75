#include "launcher/updater/transport.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "launcher/updater/version.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kFile = "file://";
constexpr long kConnectTimeoutMs = 10'000;
// A transfer that receives nothing for this long is given up; a slow but
// moving download has no time limit.
constexpr long kStallSeconds = 30;
constexpr long kMaxRedirects = 10;
constexpr size_t kCopyBufferSize = 1 << 20;

std::mutex extra_ca_mutex;
std::string extra_ca_file;

std::string ExtraCaFile() {
  std::lock_guard lock(extra_ca_mutex);
  return extra_ca_file;
}

std::string StepError(std::string_view step, int code) { return fmt::format("{} failed (error {})", step, code); }

CURLcode GlobalInit() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

long ResponseCode(CURL* curl) {
  long code = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
  return code;
}

struct Receiver {
  CURL* curl = nullptr;
  uint64_t limit = 0;
  uint64_t total = 0;
  const HttpsDataFunction* on_data = nullptr;
  const std::atomic<bool>* stop = nullptr;
  std::optional<std::string> failure;
};

size_t Receive(char* data, size_t size, size_t count, void* user) {
  auto& receiver = *static_cast<Receiver*>(user);
  const size_t bytes = size * count;
  // Bodies of redirects that are followed never get here; anything but the
  // final answer's body stops the transfer.
  if (const long code = ResponseCode(receiver.curl); code != 200) {
    receiver.failure = fmt::format("the server answered {}", code);
    return 0;
  }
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
  if (receiver.stop == nullptr || !receiver.stop->load()) return 0;
  receiver.failure = "cancelled";
  return 1;
}

bool IsFileUrl(std::string_view address) { return address.size() >= kFile.size() && address.starts_with(kFile); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string UserAgent() { return "CorvalePC/" + BuiltInVersion().ToString(); }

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
  const auto max_size = static_cast<curl_off_t>(std::min<uint64_t>(limit, INT64_MAX));

  CURLcode set = CURLE_OK;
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
  option(CURLOPT_LOW_SPEED_LIMIT, 1L);
  option(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  option(CURLOPT_NOSIGNAL, 1L);
  // An announced length above the limit fails before any of the body arrives.
  option(CURLOPT_MAXFILESIZE_LARGE, max_size);
  option(CURLOPT_WRITEFUNCTION, &Receive);
  option(CURLOPT_WRITEDATA, static_cast<void*>(&receiver));
  if (stop != nullptr) {
    option(CURLOPT_XFERINFOFUNCTION, &KeepGoing);
    option(CURLOPT_XFERINFODATA, static_cast<void*>(&receiver));
    option(CURLOPT_NOPROGRESS, 0L);
  }
  if (!ca_file.empty()) option(CURLOPT_CAINFO, ca_file.c_str());
  if (set != CURLE_OK) return Fail(StepError("curl_easy_setopt", set));

  const CURLcode performed = curl_easy_perform(curl);
  if (receiver.failure) return Fail(std::move(*receiver.failure));
  if (performed == CURLE_FILESIZE_EXCEEDED) return Fail("the download is larger than expected");
  const long code = ResponseCode(curl);
  // A redirect that is not followed (to another scheme, or one too many) ends
  // as that redirect's answer.
  if (code != 200 && (performed == CURLE_OK || code != 0)) return Fail(fmt::format("the server answered {}", code));
  if (performed != CURLE_OK) return Fail(StepError(code == 0 ? "The request" : "Reading the response", performed));
  return {};
}

Result<std::string> DefaultTransport::Fetch(const std::string& address, uint64_t limit) {
  if (IsFileUrl(address)) return ReadTextFileLimited(FileUrlToPath(address), limit);
  std::string body;
  Result<void> got = HttpsGet(
      address, limit,
      [this, &body](const char* data, size_t count) {
        body.append(data, count);
        return !stop_.load();
      },
      &stop_);
  if (!got) return Fail(std::move(got.error()));
  return body;
}

Result<void> DefaultTransport::Download(const std::string& address, const fs::path& destination, uint64_t limit,
                                        const TransportProgress& progress) {
  FileWriter writer;
  if (Result<void> created = writer.Create(destination); !created) return created;

  Result<void> result;
  uint64_t written = 0;
  if (IsFileUrl(address)) {
    FileReader reader;
    result = reader.Open(FileUrlToPath(address));
    const auto size = static_cast<uint64_t>(reader.Size());
    if (result && size > limit) result = Fail("the download is larger than expected");
    std::vector<char> buffer(result && size > 0 ? std::min<uint64_t>(size, kCopyBufferSize) : 0);
    while (result && written < size) {
      const uint64_t piece = std::min<uint64_t>(size - written, kCopyBufferSize);
      if (!reader.ReadAt(written, buffer.data(), piece)) {
        result = Fail("read error");
        break;
      }
      const bool stored = writer.Write(buffer.data(), piece);
      written += piece;
      if (!stored || stop_.load() || (progress && !progress(written))) result = Fail("cancelled or write error");
    }
  } else {
    result = HttpsGet(
        address, limit,
        [&](const char* data, size_t count) {
          if (!writer.Write(data, count)) return false;
          written += count;
          return !stop_.load() && (!progress || progress(written));
        },
        &stop_);
  }

  if (!result) return result;
  if (writer.Flush() && writer.Close()) return result;
  writer.Close();
  return Fail(fmt::format("can't write '{}'", WideToUtf8(destination)));
}

std::unique_ptr<Transport> MakeDefaultTransport() { return std::make_unique<DefaultTransport>(); }

std::string ResolveUrl(std::string_view location, std::string_view name) {
  if ((name.size() >= kHttps.size() && name.starts_with(kHttps)) || IsFileUrl(name)) return std::string(name);
  std::string url(location);
  if (!url.empty() && url.back() != '/') url += '/';
  url += name;
  return url;
}

fs::path FileUrlToPath(std::string_view address) {
  const std::string_view encoded = address.substr(std::min(address.size(), kFile.size()));
  std::string decoded;
  decoded.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 &&
        HexValue(encoded[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(encoded[i + 1]) << 4 | HexValue(encoded[i + 2]));
      i += 2;
    } else {
      decoded += encoded[i];
    }
  }
  if (decoded.size() > 2 && decoded[0] == '/' && decoded[2] == ':') decoded.erase(0, 1);
  return Utf8ToWide(decoded);
}

namespace testing {
void SetExtraCaFile(const fs::path& ca_file) {
  std::lock_guard lock(extra_ca_mutex);
  extra_ca_file = ca_file.string();
}
}  // namespace testing

}  // namespace corvale::launcher
