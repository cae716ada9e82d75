/*
 * Checks the launcher's XXH128, XXH64 and SHA-256 code against fixed values, against the
 * command-line tools of a Linux host, and against itself. Bytes are hashed whole in one call and
 * again through a stream fed in pieces, and the two results must match. For the file-based tests
 * the bytes first go to a temporary folder and come back through the launcher's own readers, so
 * reading is tested along with hashing. The last tests cover stream state (reset, move, copy) and
 * the hex text forms.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "launcher/common/files.h"
#include "launcher/install/hash.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::Bytes;
using test::TempFolder;
using test::WriteFile;

// The first word of what a command of the Linux host prints.
std::string FirstWordOf(const std::string& command) {
  // A command that gives no output object becomes an empty string here, so failure shows up in the
  // caller's comparison. Without a space or newline, find_first_of gives npos and substr returns
  // the whole text.
  const std::string out = test::HostShellOutput(command).value_or("");
  return out.substr(0, out.find_first_of(" \n"));
}

// The chunk must not be zero, or the offset would never advance on a file with content. An empty
// file skips the loop and gives the digest of a stream that was fed nothing.
Hash128 HashFileInChunks(const fs::path& path, size_t chunk) {
  FileReader reader;
  EXPECT_TRUE(reader.Open(path));
  Xxh128Stream stream = Xxh128Stream::Create();
  std::vector<uint8_t> buffer(chunk);
  for (uint64_t offset = 0; offset < static_cast<uint64_t>(reader.Size()); offset += chunk) {
    // The last piece is usually shorter: 1000003 bytes in chunks of 4096 are 244 full reads and
    // one of 579.
    const uint64_t count = std::min<uint64_t>(chunk, reader.Size() - offset);
    EXPECT_TRUE(reader.ReadAt(offset, buffer.data(), count));
    stream.Update(buffer.data(), count);
  }
  return stream.Digest();
}

TEST(Hashing, EmptyInputGivesTheKnownValues) {
  const Hash128 empty = Xxh128({});
  EXPECT_EQ(empty.high, 0x99aa06d3014798d8u);
  EXPECT_EQ(empty.low, 0x6001c324468d497fu);
  EXPECT_EQ(empty.ToHex(), "99aa06d3014798d86001c324468d497f");
  EXPECT_EQ(Xxh64({}), 0x2d06800538d394c2u);
  EXPECT_EQ(HexEncode(Sha256Digest({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Xxh128Stream::Create().Digest(), empty);
}

// The tools that ship with xxHash and coreutils are the oracle: random files of
// sizes around the algorithms' block edges hash the same here and there, whole
// and fed in chunks. Under wine the Windows build is held to the host's tools.
TEST(Hashing, AgreesWithXxhsumAndSha256sumOnRandomFiles) {
  // A trivial command shows whether a host shell can be reached at all, before any file is made.
  if (!test::HostShellOutput("true")) {
    GTEST_SKIP() << "runs xxhsum and sha256sum, tools of a Linux host; FixedFilesHashTheSameOnEverySystem holds "
                    "their values";
  }
  TempFolder dir;
  // The fixed seed makes a failing size repeatable. The generator runs on from one size to the
  // next, so the files don't share a common start.
  std::mt19937_64 random(20240501);
  for (size_t size : {0u, 1u, 3u, 16u, 17u, 128u, 129u, 240u, 241u, 1024u, 4097u, 65536u + 13u, (1u << 20) + 333u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const fs::path file = dir / ("random-" + std::to_string(size));
    WriteFile(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    const std::string xxhsum = FirstWordOf("xxhsum -H2 '" + test::HostPathOf(file) + "'");
    // XXH128 prints as 32 hex digits. An absent tool leaves a word of another length, and stopping
    // here gives one clear message instead of a row of failed comparisons.
    ASSERT_EQ(xxhsum.size(), 32u) << "xxhsum (package xxhash) must be installed";
    EXPECT_EQ(Xxh128(bytes).ToHex(), xxhsum);
    EXPECT_EQ(HashFileInChunks(file, 1000).ToHex(), xxhsum);
    EXPECT_EQ(HashFileInChunks(file, 1 << 16).ToHex(), xxhsum);

    const std::string sha256sum = FirstWordOf("sha256sum '" + test::HostPathOf(file) + "'");
    EXPECT_EQ(HexEncode(Sha256Digest(bytes)), sha256sum);
    Sha256 sha;
    // 77 is no multiple of SHA-256's 64-byte block, so the pieces straddle block edges: 128 bytes
    // go in as 77 and 51. With size 0 there is no Update, and Final works on a fresh state.
    for (size_t at = 0; at < size; at += 77) sha.Update(bytes.data() + at, std::min<size_t>(77, size - at));
    EXPECT_EQ(HexEncode(sha.Final()), sha256sum);
  }
}

// Files made the same way everywhere hash to the values xxhsum -H2 and
// sha256sum print for them on Linux: the Windows build (BCrypt, xxHash without
// the dispatcher) must give the same.
TEST(Hashing, FixedFilesHashTheSameOnEverySystem) {
  struct Case {
    size_t size;
    const char* xxh128;
    const char* sha256;
  };
  const Case cases[] = {
      {241, "5406556398614a0a4e4054b34215f0e4", "358cdf373cc53750a2779ab4f74463014ecb9921185b5c2ce356b759858757d8"},
      {1000003, "a3ce1f219bd94f1d735ea201fabbea72",
       "c6f4437a8b7d83aa88dea4f0c6a42c199ba6bf90625b852a7cff3fc8df237996"},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Seeding anew for each case ties a file's bytes to its size alone, so adding or reordering
    // cases leaves the recorded hashes valid.
    std::mt19937_64 random(7);
    std::string bytes(c.size, '\0');
    for (char& b : bytes) b = static_cast<char>(static_cast<uint8_t>(random()));
    const fs::path file = dir / ("fixed-" + std::to_string(c.size));
    WriteFile(file, bytes);
    EXPECT_EQ(HashFileInChunks(file, 4096).ToHex(), c.xxh128);
    // The cap equals the file's size, so a file exactly at the limit must still be read whole.
    Result<std::vector<uint8_t>> read = ReadFileCapped(file, c.size);
    ASSERT_TRUE(read);
    EXPECT_EQ(Xxh128(*read).ToHex(), c.xxh128);
    EXPECT_EQ(HexEncode(Sha256Digest(*read)), c.sha256);
  }
}

TEST(Hashing, StreamDigestLeavesTheStateAndResetStartsOver) {
  const auto abc = Bytes("abc");
  const auto abcdef = Bytes("abcdef");
  Xxh128Stream stream = Xxh128Stream::Create();
  stream.Update(abc.data(), abc.size());
  EXPECT_EQ(stream.Digest(), Xxh128(abc));
  // A null pointer must add nothing, even with a length of 100: the digest below is that of
  // "abcdef", as if this call were not there.
  stream.Update(nullptr, 100);
  stream.Update(abcdef.data() + 3, 3);
  EXPECT_EQ(stream.Digest(), Xxh128(abcdef));
  stream.Reset();
  stream.Update(abc.data(), abc.size());
  EXPECT_EQ(stream.Digest(), Xxh128(abc));

  // The move must carry the state along, with "abc" already fed, and leave the source invalid.
  Xxh128Stream moved = std::move(stream);
  EXPECT_FALSE(stream.IsValid());
  EXPECT_EQ(moved.Digest(), Xxh128(abc));
  moved.Destroy();
  EXPECT_FALSE(moved.IsValid());
}

// The 64-bit stream over chunks that cross the hash's stripes and blocks is
// the one-shot hash of the whole; a copy taken before some input brings the
// stream back there.
TEST(Hashing, SixtyFourBitStreamOverChunksAndItsCopy) {
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  Xxh64Stream stream = Xxh64Stream::Create(), before = Xxh64Stream::Create();
  EXPECT_EQ(stream.Digest(), Xxh64({}));
  size_t at = 0;
  // The pieces end at 1, 64, 264, 1288 and 2788 bytes. Taking the digest after each one also shows
  // that Digest doesn't disturb the running state.
  for (size_t chunk : {1u, 63u, 200u, 1024u, 1500u}) {
    stream.Update(bytes.data() + at, chunk);
    at += chunk;
    EXPECT_EQ(stream.Digest(), Xxh64({bytes.data(), at})) << at;
  }
  // The copy has to be independent: feeding the remaining 2212 bytes to the stream must leave it
  // at 2788. Since at is not moved on below, it still names that point in the last check.
  before.CopyFrom(stream);
  stream.Update(bytes.data() + at, bytes.size() - at);
  EXPECT_EQ(stream.Digest(), Xxh64(bytes));
  stream.CopyFrom(before);
  EXPECT_EQ(stream.Digest(), Xxh64({bytes.data(), at}));
}

TEST(Hashing, HexTextForms) {
  const std::string lower = "0123456789abcdeffedcba9876543210";
  const auto parsed = ParseHash128(lower);
  ASSERT_TRUE(parsed);
  // The first 16 digits are the high half, so the text reads from the most significant digit down.
  EXPECT_EQ(parsed->high, 0x0123456789abcdefu);
  EXPECT_EQ(parsed->low, 0xfedcba9876543210u);
  EXPECT_EQ(ParseHash128("0123456789ABCDEFFEDCBA9876543210"), parsed);
  EXPECT_EQ(parsed->ToHex(), lower);
  for (std::string_view bad : {std::string_view(lower).substr(1), std::string_view(lower + "0"),
                               std::string_view("0x23456789abcdeffedcba9876543210"),
                               std::string_view("0123456789abcdef fedcba987654321"),
                               std::string_view("0123456789abcdeffedcba987654321g")}) {
    EXPECT_FALSE(ParseHash128(bad)) << bad;
  }

  const std::string sha = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
  const auto digest = ParseSha256Hex(sha);
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, Sha256Digest({}));
  // Two digits short is refused; the next text has the full 64 characters but ends in one that is
  // not hex.
  EXPECT_FALSE(ParseSha256Hex(sha.substr(2)));
  EXPECT_FALSE(ParseSha256Hex(sha.substr(0, 63) + "x"));
  // These bytes show that leading zeros are kept and that values from 0x80 up still give two
  // digits.
  const uint8_t raw[] = {0x00, 0x7f, 0x80, 0xff};
  EXPECT_EQ(HexEncode(raw), "007f80ff");
}

}  // namespace
}  // namespace corvale::launcher
