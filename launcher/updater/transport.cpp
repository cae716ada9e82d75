/*
 * Brings a release file into memory or onto the disk, and holds the address helpers and failure
 * texts that go with it. Fetch and Download look at the address first: a file address is read
 * locally, anything else goes to HttpsGet, which hands the body back piece by piece through a
 * callback. Both give HttpsGet the same stop flag, which nothing here clears, so a stopped
 * transport stays stopped. Download reports a failed write with the system's error beside the
 * message, so that error has to be read before another file call can replace it.
 */
#include "launcher/updater/transport.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "launcher/updater/version.h"
#include "os/files.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kFile = "file://";
constexpr size_t kCopyBufferSize = 1 << 20;

// The comparison is exact, so a scheme in capitals does not count as a file address.
bool IsFileUrl(std::string_view address) { return address.size() >= kFile.size() && address.starts_with(kFile); }

// Answers -1 for anything but a hex digit, which FileUrlToPath uses to leave a malformed escape as
// it stands.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string UserAgent() { return "CorvalePC/" + BuiltInVersion().ToString(); }

Result<std::string> DefaultTransport::Fetch(const std::string& address, uint64_t limit) {
  if (IsFileUrl(address)) return ReadTextFileLimited(FileUrlToPath(address), limit);
  std::string body;
  // HttpsGet blocks until the transfer ends, so the callback may hold `body` by reference. The
  // callback sees a stop only when data arrives; the flag passed as the last argument also covers
  // the waiting.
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

WriteResult<void> DefaultTransport::Download(const std::string& address, const fs::path& destination, uint64_t limit,
                                             const TransportProgress& progress) {
  // The destination is created before the source is opened, so a transfer that fails at once still
  // leaves an empty file behind.
  FileWriter writer;
  if (WriteResult<void> created = writer.Create(destination); !created) return created;

  Result<void> result;
  uint64_t written = 0;
  // The system's error of a write that failed.
  std::error_code write_error;
  if (IsFileUrl(address)) {
    FileReader reader;
    result = reader.Open(FileUrlToPath(address));
    const auto size = static_cast<uint64_t>(reader.Size());
    // A file of exactly `limit` bytes is accepted; a larger one is refused before anything is
    // copied.
    if (result && size > limit) result = Fail("the download is larger than expected");
    std::vector<char> buffer(result && size > 0 ? std::min<uint64_t>(size, kCopyBufferSize) : 0);
    while (result && written < size) {
      // With 2,500,000 bytes the pieces are 1,048,576, 1,048,576 and 402,848. An empty file skips
      // the loop and succeeds.
      const uint64_t piece = std::min<uint64_t>(size - written, kCopyBufferSize);
      if (!reader.ReadAt(written, buffer.data(), piece)) {
        result = Fail("read error");
        break;
      }
      const bool stored = writer.Write(buffer.data(), piece);
      if (!stored) write_error = os::LastFileError();
      written += piece;
      // The order matters: after a failed write or a stop, the progress function is not called
      // again. The message is the same for all three cases; only a failed write also fills
      // `write_error`.
      if (!stored || stop_.load() || (progress && !progress(written))) result = Fail("cancelled or write error");
    }
  } else {
    result = HttpsGet(
        address, limit,
        [&](const char* data, size_t count) {
          // Answering false makes HttpsGet report "cancelled", so `write_error` is what tells the
          // caller that the disk was the cause.
          if (!writer.Write(data, count)) {
            write_error = os::LastFileError();
            return false;
          }
          written += count;
          return !stop_.load() && (!progress || progress(written));
        },
        &stop_);
  }

  if (!result) return Fail(std::move(result.error()), write_error);
  // Data can still fail to reach the disk here, so success needs both calls. When one fails, its
  // error is taken before the second Close below, which could overwrite it.
  if (writer.Flush() && writer.Close()) return {};
  write_error = os::LastFileError();
  writer.Close();
  return Fail(fmt::format("can't write '{}'", WideToUtf8(destination)), write_error);
}

std::unique_ptr<Transport> MakeDefaultTransport() { return std::make_unique<DefaultTransport>(); }

std::string ResolveUrl(std::string_view location, std::string_view name) {
  // A complete address in `name` wins over the location. Otherwise "rel" and "rel/" with "x.zip"
  // both give "rel/x.zip".
  if ((name.size() >= kHttps.size() && name.starts_with(kHttps)) || IsFileUrl(name)) return std::string(name);
  std::string url(location);
  if (!url.empty() && url.back() != '/') url += '/';
  url += name;
  return url;
}

fs::path FileUrlToPath(std::string_view address) {
  // The min keeps substr from throwing when the address is shorter than the scheme.
  const std::string_view encoded = address.substr(std::min(address.size(), kFile.size()));
  std::string decoded;
  decoded.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    // An escape needs two hex digits after the '%'; "%zz" or a final "%4" is copied literally.
    // "%20" becomes 2 << 4 | 0 = 32, a space.
    if (encoded[i] == '%' && i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 &&
        HexValue(encoded[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(encoded[i + 1]) << 4 | HexValue(encoded[i + 2]));
      i += 2;
    } else {
      decoded += encoded[i];
    }
  }
  // Runs after the decoding, so an escaped colon is recognised too: "/C%3A/a" becomes "C:/a". The
  // text turns into a path only as a whole, since one UTF-8 character may span several escapes.
  if (decoded.size() > 2 && decoded[0] == '/' && decoded[2] == ':') decoded.erase(0, 1);
  return Utf8ToWide(decoded);
}

std::string NetworkFailureText(NetworkCause cause, bool answered, std::string_view library_words) {
  static constexpr std::string_view kCheckConnection =
      "Check that this computer is connected to the internet, then try again.";
  struct Words {
    std::string_view what;
    std::string_view advice;
  };
  // Each cause but kOther returns its own words; kOther leaves the switch for the general ones
  // below. The views point at string literals, so they outlive the lambda.
  const Words words = [cause]() -> Words {
    switch (cause) {
      case NetworkCause::kNameNotFound:
        return {"the update server's name couldn't be found", kCheckConnection};
      case NetworkCause::kProxyNameNotFound:
        return {"the proxy's name couldn't be found", "Check the proxy settings of this computer, then try again."};
      case NetworkCause::kUnreachable:
        return {"the update server couldn't be reached", kCheckConnection};
      case NetworkCause::kTimedOut:
        return {"timed out", "The connection may be slow or down. Try again in a moment."};
      case NetworkCause::kUntrusted:
        return {"the server's certificate is not trusted",
                "Check that this computer's date and time are right. On a network that checks secure connections (at "
                "work or school), ask the people who run it."};
      case NetworkCause::kSecureSetup:
        return {"the secure connection couldn't be set up",
                "Check that this computer's date and time are right, then try again."};
      case NetworkCause::kClosed:
        return {"the connection was closed", kCheckConnection};
      case NetworkCause::kOutOfMemory:
        return {"this computer ran out of memory", "Close other programs, then try again."};
      case NetworkCause::kNotKept:
        return {"the downloaded data couldn't be kept", "Check that there is free space, then try again."};
      case NetworkCause::kOther:
        break;
    }
    return {"the network failed", kCheckConnection};
  }();
  // A timeout before any answer reads "The download couldn't start: timed out. The connection may
  // be slow or down. Try again in a moment."
  std::string text = fmt::format("The download {}: {}. {}", answered ? "stopped" : "couldn't start", words.what,
                                 words.advice);
  // A failure the launcher has no words for keeps the library's own words.
  if (cause == NetworkCause::kOther) text += fmt::format(" (The network library says: {}.)", library_words);
  return text;
}

}  // namespace corvale::launcher
