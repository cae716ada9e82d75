/*
 * Checks the base64 decoder, the minisign public key parser and the signature verifier. The first
 * two are driven by tables of text, partly built with a small encoder kept here so that damaged
 * payloads can still be valid base64. Signature tests share a fixture that makes a key pair,
 * parses its public half and writes the feed to disk. The signing helper reads that file, while
 * the verifier gets the same bytes from memory. Refusals are compared by their full message, so
 * the tests also fix which check answers for which damage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/tests/test_support.h"
#include "launcher/updater/minisign.h"
#include "launcher/updater/testing/https_server.h"

namespace corvale::launcher {
namespace {

using test::TempFolder;
using test::WriteFile;

// Standard base64 of bytes, for building key and signature lines in tests.
std::string Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Each turn packs up to three bytes into 24 bits and writes four characters. "M" alone gives
  // 0x4D0000, whose top two groups are 19 and 16, so the result is "TQ==".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The casts matter where char is signed: a second or third byte of 0x80 or more would
    // otherwise widen to a negative number and set the bits of the bytes before it.
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    // Padding depends on whether the byte exists, not on its value: a real zero byte must still be
    // written as a character of the alphabet.
    text += i + 1 < bytes.size() ? kAlphabet[group >> 6 & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return text;
}

// The rows for "bad base64" are all four or eight characters long, a length the decoder accepts,
// so that their characters or padding are what it refuses. The rows for the length message leave
// one or three characters over after the last full group.
TEST(Base64, DecodesPaddedGroupsAndRefusesEverythingOutOfPlace) {
  struct Case {
    std::string text;
    std::string bytes;  // or the message
    bool ok;
  };
  const Case cases[] = {
      {"TWFu", "Man", true},
      {"TWE=", "Ma", true},
      {"TQ==", "M", true},
      {"TR==", "M", true},  // left-over bits of a padded group are ignored
      {"TWFuTWFu", "ManMan", true},
      {"  TWFu\r\n", "Man", true},
      {"", "", true},
      {" \r\n \n", "", true},
      {"+/+/", "\xfb\xff\xbf", true},
      {"TWF", "bad base64 length", false},
      {"TWFuTWF", "bad base64 length", false},
      {"TWFuTWFuT", "bad base64 length", false},
      {"\tTWF", "bad base64", false},  // a tab is not trimmed
      {"=WFu", "bad base64", false},
      {"T=Fu", "bad base64", false},
      {"TW=u", "bad base64", false},
      {"TQ==TWFu", "bad base64", false},  // padding in a group that is not the last
      {"TW=uTWFu", "bad base64", false},
      {"TWFu TWF", "bad base64", false},
      {"TWF-", "bad base64", false},
      {"TWF_", "bad base64", false},
      {"TWF\xc3", "bad base64", false},
      {"====", "bad base64", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<std::string> decoded = DecodeBase64(c.text);
    // Stops the test on a mismatch, because the next line reads the value or the error according
    // to c.ok and only one of them exists.
    ASSERT_EQ(decoded.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *decoded : decoded.error(), c.bytes);
  }
}

TEST(MinisignPublicKeyText, ParsesEveryLayoutTheSameAndRefusesOtherPayloads) {
  // Two tag letters, eight key id bytes and 32 key bytes make 42 bytes, which encode to 56
  // characters without padding. None of the id bytes is zero, so appending them as a C string
  // loses nothing.
  const std::string payload = std::string("Ed") + "\x01\x02\x03\x04\x05\x06\x07\x08" + std::string(32, '\x5a');
  const std::string line = Encode(payload);
  ASSERT_EQ(line.size(), 56u);
  // The number is the key id read as little-endian, so the bytes 01 to 08 appear in reverse. The
  // expected id below comes from the payload, since one layout has no comment line at all.
  const std::string comment = "untrusted comment: minisign public key 0807060504030201";
  for (const std::string& text : {comment + "\r\n" + line + "\r\n", comment + "\n" + line + "\n", line,
                                  "\n\n  " + line + "  \n\n", "\r\n" + comment + "\r\n\r\n" + line}) {
    SCOPED_TRACE(text);
    const Result<MinisignPublicKey> key = ParseMinisignPublicKey(text);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(std::string(key->key_id.begin(), key->key_id.end()), "\x01\x02\x03\x04\x05\x06\x07\x08");
    EXPECT_EQ(std::string(key->public_key.begin(), key->public_key.end()), std::string(32, '\x5a'));
    EXPECT_FALSE(key->IsAbsent());
  }
  // 55 characters of comment, 56 of key and two CRLF pairs. This pins the text built here, not the
  // parser.
  EXPECT_EQ((comment + "\r\n" + line + "\r\n").size(), 115u);

  struct Refused {
    std::string text;
    const char* message;
  };
  // With "x" added the comment is 56 characters long, so it gets past the length check and fails
  // on characters outside the alphabet. The encoded rows are valid base64 with a wrong payload:
  // the tag "ED" instead of "Ed", then 41 and 43 bytes instead of 42.
  const Refused refused[] = {
      // The whole trimmed text becomes the key line: 55 characters.
      {comment + "\n", "public key: bad base64 length"},
      {comment + "x\n", "public key: bad base64"},
      {line.substr(1), "public key: bad base64 length"},
      {Encode("ED" + payload.substr(2)), "public key: not a minisign Ed25519 key"},
      {Encode(payload.substr(0, 41)), "public key: not a minisign Ed25519 key"},
      {Encode(payload + "x"), "public key: not a minisign Ed25519 key"},
      {"", "public key: not a minisign Ed25519 key"},
  };
  for (const Refused& r : refused) {
    const Result<MinisignPublicKey> key = ParseMinisignPublicKey(r.text);
    ASSERT_FALSE(key) << r.text;
    EXPECT_EQ(key.error(), r.message) << r.text;
  }
}

// keys_ is what the helper signs with; key_ is the parsed public half, the only key the verifier
// is given.
class MinisignSignatures : public ::testing::Test {
 protected:
  // After a fatal failure here googletest does not run the test body, so the tests use key_
  // without checking it.
  void SetUp() override {
    Result<testing::MinisignKeyPair> made = testing::MakeMinisignKeyPair(dir_.path(), "release");
    ASSERT_TRUE(made) << made.error();
    keys_ = *made;
    Result<MinisignPublicKey> key = ParseMinisignPublicKey(keys_.public_key_text);
    ASSERT_TRUE(key) << key.error();
    key_ = *key;
    WriteFile(dir_ / "update.toml", kFeed);
  }

  // Signs the file on disk, which must hold exactly kFeed for the result to verify. ASSERT can't
  // be used in a function that returns a value, so a failure is recorded and the test goes on.
  std::string Sign(std::string_view comment, bool legacy) {
    Result<std::string> signature = testing::SignWithMinisign(keys_, dir_ / "update.toml", comment, legacy);
    EXPECT_TRUE(signature) << signature.error();
    return signature.value_or("");
  }

  static constexpr std::string_view kFeed = "[update]\nschema = 1\nversion = \"1.2.3\"\n";
  TempFolder dir_;
  testing::MinisignKeyPair keys_;
  MinisignPublicKey key_;
};

TEST_F(MinisignSignatures, PrehashedAndLegacySignaturesVerifyWithTheSameComment) {
  // The tab and the trailing spaces belong to the signed comment, so trimming the line would
  // change what is verified.
  const std::string comment = "timestamp:1700000000\tfile:update.toml  ";
  const std::string prehashed = Sign(comment, false);
  const std::string legacy = Sign(comment, true);
  // The second line holds 74 bytes, which is 100 characters of base64. The tags prove that the
  // helper really made two kinds of signature, so the loop below covers both.
  EXPECT_EQ(DecodeBase64(prehashed.substr(prehashed.find('\n') + 1, 100))->substr(0, 2), "ED");
  EXPECT_EQ(DecodeBase64(legacy.substr(legacy.find('\n') + 1, 100))->substr(0, 2), "Ed");
  for (const std::string& signature : {prehashed, legacy}) {
    const Result<std::string> verified = VerifyMinisignSignature(key_, kFeed, signature);
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(*verified, comment);  // trailing spaces kept
  }
}

TEST_F(MinisignSignatures, EveryTamperingFailsWithItsMessage) {
  const std::string signature = Sign("release 1.2.3", false);
  const std::string legacy = Sign("release 1.2.3", true);
  std::string changed_feed(kFeed);
  // The feed ends in 3, a quote and a newline, so this turns version 1.2.3 into 1.2.4 and keeps
  // the length.
  changed_feed[changed_feed.size() - 3] = '4';

  // The feed and its own signature stay intact here; only the signature on the fourth line can
  // show the change.
  std::string altered_comment = signature;
  altered_comment.replace(altered_comment.find("release 1.2.3"), 13, "release 1.2.4");

  // The four lines of the file, and the file rebuilt with one line replaced.
  std::vector<std::string> lines;
  // The last line must end in a newline too: start reaches size() only by stepping past one.
  for (size_t start = 0; start < signature.size();) {
    const size_t lf = signature.find('\n', start);
    lines.push_back(signature.substr(start, lf - start));
    start = lf + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  const auto with_line = [&lines](size_t index, const std::string& line) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i == index ? line : lines[i]) + "\n";
    return text;
  };
  const std::string three_lines = lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n";
  const std::string payload = *DecodeBase64(lines[1]);
  const std::string global = *DecodeBase64(lines[3]);

  // Same file and same comment, so the key is the only difference.
  Result<testing::MinisignKeyPair> other = testing::MakeMinisignKeyPair(dir_.path(), "other");
  ASSERT_TRUE(other) << other.error();
  const std::string by_other = *testing::SignWithMinisign(*other, dir_ / "update.toml", "release 1.2.3", false);

  struct Case {
    const char* name;
    std::string feed;
    std::string signature;
    const char* message;
  };
  // Each row breaks one thing and leaves the rest valid. Cutting the payload to 73 bytes and
  // encoding it again tests the size check, not the decoder. Unlike the key text, a signature may
  // not start with a space.
  const Case cases[] = {
      {"changed feed byte", changed_feed, signature, "signature: does not match the file"},
      {"changed feed byte, legacy", changed_feed, legacy, "signature: does not match the file"},
      {"altered trusted comment", std::string(kFeed), altered_comment, "signature: the trusted comment was altered"},
      {"another key", std::string(kFeed), by_other, "signature: made with a different key"},
      {"three lines", std::string(kFeed), three_lines, "signature: not a minisign signature file"},
      {"first line indented", std::string(kFeed), " " + signature, "signature: not a minisign signature file"},
      {"short payload", std::string(kFeed), with_line(1, Encode(payload.substr(0, 73))),
       "signature: damaged signature line"},
      {"unknown algorithm", std::string(kFeed), with_line(1, Encode("Ex" + payload.substr(2))),
       "signature: unknown algorithm"},
      {"short global signature", std::string(kFeed), with_line(3, Encode(global.substr(1))),
       "signature: damaged trusted comment signature"},
      {"global signature not base64", std::string(kFeed), with_line(3, lines[3].substr(1)),
       "signature: damaged trusted comment signature"},
  };
  for (const Case& c : cases) {
    const Result<std::string> verified = VerifyMinisignSignature(key_, c.feed, c.signature);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace corvale::launcher
