/*
 * Runs CheckForUpdate against a local HTTPS server and compares its status, error text and feed
 * location with what each published folder should give. The fixture starts a server and makes a
 * key pair for each test. Publish signs a feed on disk and hands feed and signature to the server,
 * and Check then asks for that folder through ctx_. Tests spoil a folder by replacing one of its
 * answers, which has to happen after Publish, since Publish sets both answers.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "launcher/tests/test_support.h"
#include "launcher/updater/check.h"
#include "launcher/updater/testing/https_server.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;
using test::WriteFile;

// The texts go into quoted TOML strings unescaped, so a quote or backslash in them would change
// the feed. The digests have the right length but belong to no real data: the server is never
// given a corvale.zip.
std::string FeedText(std::string_view version, std::string_view min_from = "0.0.0", std::string_view notes = "") {
  return fmt::format(
      "[update]\nschema = 1\nversion = \"{}\"\nmin_from = \"{}\"\nnotes = \"{}\"\n"
      "[package]\nurl = \"corvale.zip\"\nsize = 10\nsha256 = \"{}\"\n"
      "[[file]]\npath = \"corvale\"\nsize = 10\nsha256 = \"{}\"\n",
      version, min_from, notes, std::string(64, 'a'), std::string(64, 'b'));
}

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies use
    // server_ and keys_ without checking them.
    if (!testing::TestReleaseToolsMissing().empty()) GTEST_SKIP() << testing::TestReleaseToolsMissing();
    Result<std::unique_ptr<testing::TestHttpsServer>> started = testing::TestHttpsServer::Start(dir_.path());
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    Result<testing::MinisignKeyPair> keys = testing::MakeMinisignKeyPair(dir_.path(), "release");
    ASSERT_TRUE(keys) << keys.error();
    keys_ = *keys;
    ctx_.root = dir_ / "program";
    ctx_.release_key = ReleaseKeyFromText(keys_.public_key_text);
    ASSERT_FALSE(ctx_.release_key.IsAbsent());
    // ctx_ keeps a plain pointer to the fixture's own transport, and copies of ctx_ made in a test
    // share it. transport_ is declared before ctx_ and so is destroyed after it.
    ctx_.transport = &transport_;
    ctx_.version = *Version::Parse("1.0.0");
  }

  // Publishes a feed and its signature under /{folder}/; gives the signature.
  std::string Publish(std::string_view folder, const std::string& feed,
                      const testing::MinisignKeyPair* keys = nullptr) {
    // The folder name is part of the path on disk too, so signing one case does not overwrite the
    // files of another.
    const fs::path file = dir_ / "sign" / folder / "update.toml";
    WriteFile(file, feed);
    Result<std::string> signature = testing::SignWithMinisign(keys ? *keys : keys_, file, "release", false);
    // ASSERT_TRUE needs a function returning void, so a signing failure is recorded here and the
    // test goes on with an empty signature.
    EXPECT_TRUE(signature) << signature.error();
    server_->Set(fmt::format("/{}/update.toml", folder), feed);
    server_->Set(fmt::format("/{}/update.toml.minisig", folder), signature.value_or(""));
    return signature.value_or("");
  }

  // The address names the folder, without a closing slash or file name; the answers are found
  // under /{folder}/update.toml and its .minisig. feed_location is expected to hold this same
  // folder address.
  CheckResult Check(std::string_view folder, bool allow_prerelease = false) {
    return CheckForUpdate(ctx_, server_->Url(fmt::format("/{}", folder)), allow_prerelease);
  }

  // Members are destroyed in reverse order, so the server goes before the folder it was started
  // in.
  TempFolder dir_;
  std::unique_ptr<testing::TestHttpsServer> server_;
  testing::MinisignKeyPair keys_;
  DefaultTransport transport_;
  UpdaterContext ctx_;
};

TEST_F(UpdateCheck, DecidesTheStatusFromTheVerifiedFeed) {
  struct Case {
    const char* running;
    const char* offered;
    const char* min_from;
    bool allow_prerelease;
    CheckStatus status;
  };
  // min_from is an inclusive bound: 1.0.0 may take 2.0.0 when min_from is 1.0.0, but not when it
  // is 1.5.0. An older version or an unwanted pre-release counts as up to date, not as a failure.
  // In the last row 1.3.0 is newer than 1.3.0-beta.1, yet the running version also sorts before
  // min_from 1.3.0, and that decides.
  const Case cases[] = {
      {"1.0.0", "1.2.0", "0.0.0", false, CheckStatus::kAvailable},
      {"1.0.0", "1.0.0", "0.0.0", false, CheckStatus::kUpToDate},
      {"1.0.0", "0.9.0", "0.0.0", true, CheckStatus::kUpToDate},
      {"1.0.0", "2.0.0", "1.5.0", false, CheckStatus::kBelowMinFrom},
      {"1.0.0", "2.0.0", "1.0.0", false, CheckStatus::kAvailable},
      {"1.2.0", "1.3.0-beta.1", "0.0.0", false, CheckStatus::kUpToDate},
      {"1.2.0", "1.3.0-beta.1", "0.0.0", true, CheckStatus::kAvailable},
      {"1.3.0-beta.1", "1.3.0-beta.2", "0.0.0", true, CheckStatus::kAvailable},
      {"1.3.0-beta.1", "1.3.0", "1.3.0", false, CheckStatus::kBelowMinFrom},
  };
  int folder = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} offered {} from {}", c.running, c.offered, c.min_from));
    const std::string name = fmt::format("f{}", folder++);
    Publish(name, FeedText(c.offered, c.min_from, "notes"));
    ctx_.version = *Version::Parse(c.running);
    const CheckResult result = Check(name, c.allow_prerelease);
    EXPECT_EQ(result.status, c.status) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.feed_location, server_->Url("/" + name));
    ASSERT_TRUE(result.feed);  // kept for every status but kFailed, notes included
    EXPECT_EQ(result.feed->version.ToString(), c.offered);
    EXPECT_EQ(result.feed->notes, "notes");
  }
}

TEST_F(UpdateCheck, FailuresCarryTheMessageOfTheStepThatFailed) {
  Publish("good", FeedText("1.2.0"));
  const std::string signature = Publish("tampered", FeedText("1.2.0"));
  // Replaces the feed after signing, so the signature comes from the right key but covers other
  // bytes.
  server_->Set("/tampered/update.toml", FeedText("1.2.1"));
  Publish("nosig", FeedText("1.2.0"));
  server_->Set("/nosig/update.toml.minisig", testing::TestHttpsServer::Answer(404));
  Result<testing::MinisignKeyPair> other = testing::MakeMinisignKeyPair(dir_.path(), "other");
  ASSERT_TRUE(other) << other.error();
  // The signature matches the feed but was not made with the key in ctx_, which has a message of
  // its own.
  Publish("otherkey", FeedText("1.2.0"), &*other);
  // Properly signed, so the check gets as far as parsing, where a version of two numbers is
  // refused.
  Publish("unparsable", FeedText("1.2"));
  Publish("oversized-signature", FeedText("1.2.0"));
  std::string padded = Publish("exact-signature", FeedText("1.2.0"));
  // Pads the signature to exactly 8192 bytes: one of 300 bytes gets 7891 '#' and a newline. The
  // signature must be shorter than 8192 bytes, or the unsigned subtraction wraps around.
  padded += std::string(8192 - padded.size() - 1, '#') + "\n";
  server_->Set("/exact-signature/update.toml.minisig", padded);
  // One byte more, 8193, is over the limit.
  server_->Set("/oversized-signature/update.toml.minisig", padded + "#");
  Publish("redirected", FeedText("1.2.0"));
  // The expected error is the 302 itself, so a redirect counts as a failed answer and is not
  // followed.
  server_->Set("/redirected/update.toml",
               testing::TestHttpsServer::Answer::Redirect(302, "http://127.0.0.1:1/update.toml"));

  // These two must succeed, which shows that the failures below come from the changes made to each
  // folder and not from the setup.
  EXPECT_EQ(Check("good").status, CheckStatus::kAvailable);
  EXPECT_EQ(Check("exact-signature").status, CheckStatus::kAvailable);

  struct Case {
    const char* folder;
    const char* message;
  };
  const Case cases[] = {
      {"tampered", "signature: does not match the file"},
      {"nosig", "the server answered 404"},
      {"otherkey", "signature: made with a different key"},
      {"unparsable", "update.toml: bad version"},
      {"oversized-signature", "the download is larger than expected"},
      {"redirected", "the server answered 302"},
      {"nothing-here", "the server answered 404"},
  };
  for (const Case& c : cases) {
    const CheckResult result = Check(c.folder);
    EXPECT_EQ(result.status, CheckStatus::kFailed) << c.folder;
    EXPECT_EQ(result.error, c.message) << c.folder;
    // Unlike the other statuses, kFailed carries no feed, but the location is still filled in.
    EXPECT_FALSE(result.feed) << c.folder;
    EXPECT_EQ(result.feed_location, server_->Url(fmt::format("/{}", c.folder)));
  }
}

TEST_F(UpdateCheck, TheFeedLimitIsFourMebibytes) {
  std::string feed = FeedText("1.2.0");
  // FeedText ends with a newline, so the padding is a TOML comment line and the feed stays valid.
  // Both feeds are properly signed, which leaves the size as the one difference: kFeedLimit bytes
  // pass, one more does not.
  feed += std::string(kFeedLimit - feed.size() - 1, '#') + "\n";
  Publish("exact", feed);
  Publish("over", feed + "#");
  EXPECT_EQ(Check("exact").status, CheckStatus::kAvailable);
  const CheckResult over = Check("over");
  EXPECT_EQ(over.status, CheckStatus::kFailed);
  EXPECT_EQ(over.error, "the download is larger than expected");
}

TEST_F(UpdateCheck, NoKeyNoVersionOrNoTransportFailBeforeAnyRequest) {
  Publish("good", FeedText("1.2.0"));
  UpdaterContext no_key = ctx_;
  no_key.release_key.public_key = {};  // the key id alone does not count
  UpdaterContext no_version = ctx_;
  // A default-made Version counts as no valid version.
  no_version.version = Version{};
  UpdaterContext no_transport = ctx_;
  no_transport.transport = nullptr;
  UpdaterContext built_in = ctx_;
  // Shaped like a key file with Windows line ends, but its key line is far too short for a
  // minisign key. It is reported just like a missing key.
  built_in.release_key = ReleaseKeyFromText("untrusted comment: not a key\r\nRWQ=\r\n");

  EXPECT_EQ(CheckForUpdate(no_key, server_->Url("/good"), true).error, "this build has no release key");
  EXPECT_EQ(CheckForUpdate(built_in, server_->Url("/good"), true).error, "this build has no release key");
  EXPECT_EQ(CheckForUpdate(no_version, server_->Url("/good"), true).error, "this build has no valid version number");
  EXPECT_EQ(CheckForUpdate(no_transport, server_->Url("/good"), true).status, CheckStatus::kFailed);
  // Publish only stores answers, so the list holds nothing unless a check made a request. This has
  // to stand before the next check, which does reach the server.
  EXPECT_TRUE(server_->Requests().empty());

  // A pre-release of 0.0.0 is a valid version; it comes before the feed's
  // default min_from of 0.0.0.
  UpdaterContext prerelease = ctx_;
  prerelease.version = *Version::Parse("0.0.0-dev");
  EXPECT_EQ(CheckForUpdate(prerelease, server_->Url("/good"), false).status, CheckStatus::kBelowMinFrom);
}

TEST(ReleaseKey, IsParsedOnceAndAbsentWithoutAConfiguredKey) {
  const MinisignPublicKey& key = ReleaseKey();
  // The same address from both calls shows that one stored key is handed out, not a new one for
  // each call.
  EXPECT_EQ(&key, &ReleaseKey());
#ifdef CORVALE_RELEASE_KEY_CONFIGURED
  // With a key configured, a key file that cannot be read as a key makes this test fail.
  EXPECT_FALSE(key.IsAbsent()) << "CORVALE_RELEASE_KEY_FILE does not hold a minisign public key";
#else
  EXPECT_TRUE(key.IsAbsent());
#endif
}

}  // namespace
}  // namespace corvale::launcher
