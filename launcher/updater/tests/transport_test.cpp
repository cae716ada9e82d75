/*
 * Checks the updater's transport from address handling up to whole downloads. Table tests pin how
 * addresses are joined, how file addresses become paths and how network failures are worded. The
 * HttpsTransport tests each start a loopback server, script its answers with Set, call Fetch or
 * Download, and compare the body, the error words or the requests the server saw. The
 * FileTransport tests send file addresses through the same DefaultTransport. Messages are compared
 * literally, so rewording one in the transport means changing it here too.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/tests/test_support.h"
#include "launcher/updater/testing/https_server.h"
#include "launcher/updater/transport.h"
#include "os/files.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
using Answer = testing::TestHttpsServer::Answer;

TEST(TransportAddresses, ResolveUrlJoinsWithOneSlash) {
  struct Case {
    const char* location;
    const char* name;
    const char* url;
  };
  const Case cases[] = {
      {"https://host/dl", "update.toml", "https://host/dl/update.toml"},
      {"https://host/dl/", "update.toml", "https://host/dl/update.toml"},
      {"", "update.toml", "update.toml"},
      {"https://host/dl", "https://other/x.zip", "https://other/x.zip"},
      {"https://host/dl", "file:///tmp/x.zip", "file:///tmp/x.zip"},
      {"https://host/dl", "https:/", "https://host/dl/https:/"},
      {"https://host/dl", "HTTPS://other/x.zip", "https://host/dl/HTTPS://other/x.zip"},
      {"file:///srv/feed", "update.toml.minisig", "file:///srv/feed/update.toml.minisig"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveUrl(c.location, c.name), c.url) << c.location << " + " << c.name;
}

// The leading slash goes when a letter and a colon follow it, so "/a:" becomes "a:" while "/a"
// stays. An escape needs two hex digits, in either case; "%", "%2" and "%zz" are kept as written
// instead of failing. "%2f" becomes a real separator, so "a%2fb" names b inside a.
TEST(TransportAddresses, FileUrlToPathDecodesPercentEscapes) {
  struct Case {
    const char* url;
    const char* path;
  };
  const Case cases[] = {
      {"file:///tmp/feed/update.toml", "/tmp/feed/update.toml"},
      {"file:///C:/Program%20Files/Corvale/update.toml", "C:/Program Files/Corvale/update.toml"},
      {"file:///tmp/%c3%a9t%C3%A9", "/tmp/\xc3\xa9t\xc3\xa9"},
      {"file:///tmp/100%", "/tmp/100%"},
      {"file:///tmp/a%2", "/tmp/a%2"},
      {"file:///tmp/a%zz", "/tmp/a%zz"},
      {"file:///tmp/a%2fb", "/tmp/a/b"},
      {"file://", ""},
      {"file:///a", "/a"},
      {"file:///a:", "a:"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileUrlToPath(c.url).string(), c.path) << c.url;
}

class HttpsTransport : public ::testing::Test {
 protected:
  // A skip or a failed assertion in SetUp keeps the test body from running, so the tests use
  // server_ without checking it for null.
  void SetUp() override {
    if (!testing::TestReleaseToolsMissing().empty()) GTEST_SKIP() << testing::TestReleaseToolsMissing();
    Result<std::unique_ptr<testing::TestHttpsServer>> started = testing::TestHttpsServer::Start(dir_.path());
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
  }

  // Declared before the server that works in it: members are destroyed in reverse order, so the
  // server ends before its folder is removed.
  TempFolder dir_;
  std::unique_ptr<testing::TestHttpsServer> server_;
  DefaultTransport transport_;
};

TEST_F(HttpsTransport, FetchesBodiesWithTheUserAgentAndFollowsHttpsRedirects) {
  server_->Set("/update.toml", "[update]\nschema = 1\n");
  server_->Set("/latest/update.toml", Answer::Redirect(302, server_->Url("/update.toml")));

  for (const char* path : {"/update.toml", "/latest/update.toml"}) {
    const Result<std::string> body = transport_.Fetch(server_->Url(path), 1 << 20);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, "[update]\nschema = 1\n");
  }
  const std::vector<std::string> requests = server_->Requests();
  // One request for the direct address and two for the redirected one: /latest/update.toml, then
  // the address it points to.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], "GET /update.toml HTTP/1.1 | CorvalePC/0.1.0-playtest.2");
  EXPECT_EQ(UserAgent(), "CorvalePC/0.1.0-playtest.2");
}

// The first three addresses are refused by their text, before anything is sent. A redirect to
// another scheme isn't followed, and the error then gives the redirect's own status, 302 or 301,
// as the server's answer.
TEST_F(HttpsTransport, RefusalsAndFailures) {
  server_->Set("/to-http", Answer::Redirect(302, "http://127.0.0.1:1/update.toml"));
  server_->Set("/to-file", Answer::Redirect(301, "file:///etc/passwd"));
  Answer missing_empty(404);
  server_->Set("/gone", missing_empty);

  struct Case {
    // Owns its text, because some addresses are built at run time and a pointer into a temporary
    // string would dangle.
    std::string url;
    const char* message;
  };
  const Case cases[] = {
      {"http://127.0.0.1/update.toml", "only https is allowed"},
      {server_->Url("/x").replace(0, 5, "HTTPS"), "only https is allowed"},
      {"https:/", "only https is allowed"},
      {server_->Url("/missing"), "the server answered 404"},
      {server_->Url("/gone"), "the server answered 404"},
      {server_->Url("/to-http"), "the server answered 302"},
      {server_->Url("/to-file"), "the server answered 301"},
  };
  for (const Case& c : cases) {
    const Result<std::string> body = transport_.Fetch(c.url, 1 << 20);
    ASSERT_FALSE(body) << c.url;
    EXPECT_EQ(body.error(), c.message) << c.url;
  }
  // Neither refused scheme reached the network: the server saw only the four
  // https requests, and no one asked for the redirect targets.
  EXPECT_EQ(server_->Requests().size(), 4u);

  // The server's certificate is checked: without the test's certificate authority
  // the request fails before anything is sent. (Wine's system chain engine
  // keeps the root store it first read, the test's certificate with it.)
  testing::SetExtraCaFile({});
  if (test::RunningUnderWine()) {
    test::NoteLeftOut("a request without the test's certificate authority",
                      "wine keeps trusting a root certificate removed after its first check");
  } else {
    // The same address answered 404 while the certificate was trusted, so the new error comes from
    // the changed trust alone.
    const Result<std::string> untrusted = transport_.Fetch(server_->Url("/missing"), 1 << 20);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error(),
              "The download couldn't start: the server's certificate is not trusted. Check that this computer's date "
              "and time are right. On a network that checks secure connections (at work or school), ask the people "
              "who run it.");
    EXPECT_EQ(server_->Requests().size(), 4u);
  }

  // This connection fails before a certificate matters, so it gives the same result although the
  // test's authority is still unset here.
  const Result<std::string> refused = transport_.Fetch("https://127.0.0.1:1/update.toml", 1 << 20);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The download couldn't start: the update server couldn't be reached. Check that this computer is "
            "connected to the internet, then try again.");

  // The server closes the connection before the length it announced.
  testing::SetExtraCaFile(server_->CertificateFile());
  // 1000 bytes go out under a header that promises 5000, so 4000 are still due when the connection
  // closes. An answer had begun, hence "stopped" and not "couldn't start" in the message.
  Answer cut(200, std::string(1000, 'x'));
  cut.send_length = false;
  cut.headers = {{"Content-Length", "5000"}};
  server_->Set("/cut", cut);
  const Result<std::string> closed = transport_.Fetch(server_->Url("/cut"), 1 << 20);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(),
            "The download stopped: the connection was closed. Check that this computer is connected to the internet, "
            "then try again.");
}

#ifndef _WIN32
// The words for failures a loopback server can't cause; none shows the code.
// (The libcurl transport's; the WinHTTP transport names the failing step.)
TEST(NetworkFailureText, NamesTheCauseAndWhatToDoWithoutTheCode) {
  struct Case {
    int code;
    // Whether the server had begun to answer. It picks the opening words, as the two rows for code
    // 28 show.
    bool answered;
    const char* start;
  };
  const Case cases[] = {
      {28, true, "The download stopped: timed out. "},
      {28, false, "The download couldn't start: timed out. "},
      {6, false, "The download couldn't start: the update server's name couldn't be found. Check that"},
      {56, true, "The download stopped: the connection was closed. "},
      {35, false, "The download couldn't start: the secure connection couldn't be set up. "},
      {3, false, "The download couldn't start: the network failed. Check that this computer is connected to the "
                 "internet, then try again. (The network library says: "},
  };
  for (const Case& c : cases) {
    const std::string text = NetworkFailureText(c.code, c.answered);
    EXPECT_TRUE(text.starts_with(c.start)) << text;
    EXPECT_EQ(text.find("error"), std::string::npos) << text;
    // The digits are looked for anywhere in the text, so for code 3 the message may hold no 3 at
    // all, the library's own words included.
    EXPECT_EQ(text.find(std::to_string(c.code)), std::string::npos) << text;
  }
}
#endif

// The limit is inclusive: 100,000 bytes pass a limit of 100,000 and fail one of 99,999. Without an
// announced length the excess shows only as the bytes arrive, yet the error must be the same.
TEST_F(HttpsTransport, TheLimitHoldsWithAndWithoutAnAnnouncedLength) {
  const std::string body(100'000, 'x');
  Answer unannounced(200, body);
  unannounced.send_length = false;
  server_->Set("/announced", body);
  server_->Set("/unannounced", unannounced);

  for (const char* path : {"/announced", "/unannounced"}) {
    SCOPED_TRACE(path);
    const Result<std::string> exact = transport_.Fetch(server_->Url(path), body.size());
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->size(), body.size());
    const Result<std::string> over = transport_.Fetch(server_->Url(path), body.size() - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "the download is larger than expected");

    // A download keeps nothing of the piece that passes the limit.
    const fs::path file = dir_ / "package.zip.part";
    const WriteResult<void> downloaded = transport_.Download(server_->Url(path), file, body.size() - 1, {});
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message, "the download is larger than expected");
    // This file_size throws when the file doesn't exist, so the refused download must also leave
    // its partial file behind.
    EXPECT_LE(fs::file_size(file), body.size() - 1);

    // The second download goes to the same file. Its content must equal the body, so the earlier
    // partial bytes have to be replaced and not appended to.
    std::vector<uint64_t> reports;
    ASSERT_TRUE(transport_.Download(server_->Url(path), file, body.size(), [&reports](uint64_t written) {
      reports.push_back(written);
      return true;
    }));
    EXPECT_EQ(ReadFile(file), body);
    ASSERT_FALSE(reports.empty());
    // Reports carry the running total, not the size of each piece, so they never fall and they end
    // at 100,000.
    EXPECT_EQ(reports.back(), body.size());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  }
}

// One false answer ends the download: progress isn't called again, and fewer than 300,000 bytes
// reach the file. The partial file stays, so a caller that doesn't want it must remove it.
TEST_F(HttpsTransport, ADownloadStopsWhenProgressAnswersFalse) {
  server_->Set("/package.zip", std::string(300'000, 'p'));
  const fs::path file = dir_ / "package.zip";
  int calls = 0;
  const WriteResult<void> downloaded =
      transport_.Download(server_->Url("/package.zip"), file, 1 << 20, [&calls](uint64_t) {
        ++calls;
        return false;
      });
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().message, "cancelled");
  EXPECT_EQ(calls, 1);
  EXPECT_LT(fs::file_size(file), 300'000u);

  // Download doesn't make missing parent folders: "no" doesn't exist, so creating the file fails.
  const WriteResult<void> no_folder =
      transport_.Download(server_->Url("/package.zip"), dir_ / "no" / "x.zip", 1 << 20, {});
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().message.starts_with("can't create '")) << no_folder.error().message;
}

// A download whose file can't be made or written carries the system's
// error beside its words, whatever the transfer made of the failed write.
TEST_F(HttpsTransport, ADownloadsFailedWriteCarriesTheSystemsError) {
  server_->Set("/package.zip", std::string(300'000, 'p'));
  for (const os::FileStep step : {os::FileStep::kCreate, os::FileStep::kWrite, os::FileStep::kFlush}) {
    SCOPED_TRACE(static_cast<int>(step));
    const os::ScopedFileFault fault(step, ENOSPC);
    const WriteResult<void> downloaded = transport_.Download(server_->Url("/package.zip"), dir_ / "x.zip", 1 << 20, {});
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().error, std::errc::no_space_on_device) << downloaded.error().message;
    // One hit shows that the chosen step was reached and not tried again after it failed.
    EXPECT_EQ(fault.Hits(), 1);
  }
}

TEST(FileTransport, ADownloadsFailedWriteCarriesTheSystemsError) {
  TempFolder dir;
  DefaultTransport transport;
  WriteFile(dir / "package.zip", std::string(4096, 'f'));
  const std::string folder = dir.path().generic_string();
  const std::string address = std::string("file://") + (folder.starts_with('/') ? "" : "/") + folder + "/package.zip";
  const struct {
    os::FileStep step;
    // The write step has the same words as a cancelled copy, so there the error code alone tells a
    // full disk from a stop.
    const char* said;
  } cases[] = {
      {os::FileStep::kCreate, "can't create '"},
      {os::FileStep::kWrite, "cancelled or write error"},
      {os::FileStep::kFlush, "can't write '"},
      {os::FileStep::kClose, "can't write '"},
  };
  for (const auto& [step, said] : cases) {
    SCOPED_TRACE(static_cast<int>(step));
    const os::ScopedFileFault fault(step, ENOSPC);
    const WriteResult<void> downloaded = transport.Download(address, dir / "copy.zip", 4096, {});
    ASSERT_FALSE(downloaded);
    EXPECT_TRUE(downloaded.error().message.starts_with(said)) << downloaded.error().message;
    EXPECT_EQ(downloaded.error().error, std::errc::no_space_on_device);
    EXPECT_EQ(fault.Hits(), 1);
  }
  // A failure of no write carries none.
  const WriteResult<void> missing = transport.Download(address + ".missing", dir / "copy.zip", 4096, {});
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().error) << missing.error().message;
}

TEST(FileTransport, ReadsAndCopiesLocalFiles) {
  TempFolder dir;
  DefaultTransport transport;
  // Three pieces of 1 MiB and 5 bytes, 3,145,733 in all, so that the copy ends with a short piece.
  const std::string body(3 * (1 << 20) + 5, 'f');
  WriteFile(dir / "feed dir" / "package.zip", body);
  WriteFile(dir / "feed dir" / "empty.zip", "");
  WriteFile(dir / "feed dir" / "update.toml", "schema = 1\n");
  // A file address as each system writes one (file:///tmp/..., file:///C:/...)
  // and the path it names.
  const std::string folder = dir.path().generic_string();
  const std::string location = std::string("file://") + (folder.starts_with('/') ? "" : "/") + folder + "/feed%20dir";
  const std::string feed_folder = folder + "/feed dir";

  // The text is 11 bytes with its line end: a limit of 11 just fits, and 10 is one short.
  const Result<std::string> text = transport.Fetch(ResolveUrl(location, "update.toml"), 11);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "schema = 1\n");
  const Result<std::string> too_long = transport.Fetch(ResolveUrl(location, "update.toml"), 10);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "'" + feed_folder + "/update.toml' is too large");

  std::vector<uint64_t> reports;
  const fs::path copy = dir / "copy.zip";
  ASSERT_TRUE(transport.Download(ResolveUrl(location, "package.zip"), copy, body.size(), [&reports](uint64_t written) {
    reports.push_back(written);
    return true;
  }));
  EXPECT_EQ(ReadFile(copy), body);
  // One report after each 1 MiB piece and one for the last 5 bytes. A change of the piece size in
  // the transport breaks this line.
  EXPECT_EQ(reports, (std::vector<uint64_t>{1 << 20, 2 << 20, 3 << 20, body.size()}));

  // An empty source passes a limit of 0 and still makes the file. The target held the 3 MiB copy
  // until now, so a size of 0 also shows that the old content was dropped.
  ASSERT_TRUE(transport.Download(ResolveUrl(location, "empty.zip"), copy, 0, {}));
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(fs::file_size(copy), 0u);

  struct Case {
    const char* name;
    uint64_t limit;
    bool stop;
    // The start of the expected message; for missing.zip a reason follows the colon, and its words
    // aren't fixed here.
    std::string message;
  };
  const Case cases[] = {
      {"package.zip", body.size() - 1, false, "the download is larger than expected"},
      {"package.zip", body.size(), true, "cancelled or write error"},
      {"missing.zip", body.size(), false, "can't read '" + feed_folder + "/missing.zip': "},
  };
  for (const Case& c : cases) {
    const WriteResult<void> copied =
        transport.Download(ResolveUrl(location, c.name), copy, c.limit, [&c](uint64_t) { return !c.stop; });
    ASSERT_FALSE(copied) << c.name;
    EXPECT_TRUE(copied.error().message.starts_with(c.message)) << copied.error().message;
  }
}

}  // namespace
}  // namespace corvale::launcher
