#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "launcher/problem_report.h"
#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/sources/image_search.h"
#include "launcher/wizard_phase.h"
#include "launcher/log.h"
#include "launcher/settings_lines.h"
#include "runtime/base/paths.h"
#include "runtime/base/run_log.h"
#include "runtime/base/setting.h"
#include "runtime/base/settings.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/fixtures.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/base/utility.h"
#include "os/folders.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

struct ZipEntry {
  std::string name;
  std::string content;
};

std::vector<ZipEntry> ReadZip(const fs::path& path) {
  std::vector<ZipEntry> entries;
  int error = 0;
  zip_t* zip = zip_open(path.string().c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(zip, nullptr) << path;
  if (!zip) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, i, 0, &stat);
    std::string content(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, i, 0);
    EXPECT_EQ(zip_fread(file, content.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    entries.push_back({stat.name, content});
  }
  zip_close(zip);
  return entries;
}

TEST(ProblemReportTest, ScrubRules) {
  const std::vector<ScrubRule> rules{
      {"/home/alice", "<home>"}, {"alice", "<user>"}, {"box", "<pc>"}, {"vm", "<pc>"}};
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"log at /home/alice/.local/share/x.log", "log at <home>/.local/share/x.log"},
      {"/HOME/Alice/x and ALICE@BOX", "<home>/x and <user>@<pc>"},
      // Whole words only: a name inside another word stays.
      {"alicealice", "alicealice"},
      {"llvmpipe (LLVM 15.0.6) on vm, VM-2 and vms", "llvmpipe (LLVM 15.0.6) on <pc>, <pc>-2 and vms"},
      {"alice.log alice_x box:1 sandbox", "<user>.log alice_x <pc>:1 sandbox"},
      {"/home/alice2/x and /home/alice/y", "/home/<user>/x and <home>/y"},
      {"alic\xC3\xA9 alice\xC3\xA9", "alic\xC3\xA9 alice\xC3\xA9"},
      {"/srv/myusers/carol and /home/", "/srv/myusers/carol and /home/"},
      {"/home/bob/game.iso", "/home/<user>/game.iso"},
      {"C:\\Users\\carol\\Desktop and c:/users/dave/x", "C:\\Users\\<user>\\Desktop and c:/users/<user>/x"},
      {"/home/Public/x /home/default/y /home/ /home/\"q\"", "/home/Public/x /home/default/y /home/ /home/\"q\""},
      {"/home/erin", "/home/<user>"},
      {"nothing here", "nothing here"},
      // A name of the rules in an address: its password goes all the same.
      {"feed https://alice:pw@box/x", "feed https://<credentials>@<pc>/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScrubText(c.in, rules), c.out) << c.in;

  // Every credential an address holds, wherever the address stands.
  const Case addresses[] = {
      {"feed_url = \"https://carol:pa55@updates.example/feed?channel=beta\"",
       "feed_url = \"https://<credentials>@updates.example/feed?channel=beta\""},
      {"from https://token@host/x and http://u:p@h:8080", "from https://<credentials>@host/x and http://<credentials>@h:8080"},
      {"https://host/feed?channel=beta&token=abc123&Key=k#top", "https://host/feed?channel=beta&token=<credentials>&Key=<credentials>#top"},
      {"https://averylonguser:averylongpassword@h/p?token=t x https://s@h/?a=1&pass=2",
       "https://<credentials>@h/p?token=<credentials> x https://<credentials>@h/?a=1&pass=<credentials>"},
      {"https://host/a@b?sig=", "https://host/a@b?sig="},
      // What ends an address: its token ends there too.
      {"<https://h/?token=a> 'https://h/?token=b' \"https://h/?token=c\"\thttps://h/?token=d\r\nhttps://h/?token=e\nf",
       "<https://h/?token=<credentials>> 'https://h/?token=<credentials>' \"https://h/?token=<credentials>\"\t"
       "https://h/?token=<credentials>\r\nhttps://h/?token=<credentials>\nf"},
      {"https://token@", "https://<credentials>@"},
      {"https://h/?token=a\tb", "https://h/?token=<credentials>\tb"},
      // An "@" that starts the authority, or that follows it, is no user's.
      {"https://@h/x and https://h?mail=a@b and a@b/c", "https://@h/x and https://h?mail=a@b and a@b/c"},
      // The fragment's credentials too, after a value longer than the mask.
      {"https://h/cb?token=0123456789abcdef#access_token=a&state=x",
       "https://h/cb?token=<credentials>#access_token=<credentials>&state=x"},
      // An empty pair ("?&", "&&", "#&") before a credential.
      {"https://h/?&token=a&&pass=b#&key=c", "https://h/?&token=<credentials>&&pass=<credentials>#&key=<credentials>"},
      // A link that a query carries.
      {"https://p/?url=https://u:p@h/x", "https://p/?url=https://<credentials>@h/x"},
      {"https://host/path?keyboard=us", "https://host/path?keyboard=us"},
      {"mail carol@example.com, no address", "mail carol@example.com, no address"},
      // A password with an apostrophe or an "@" in it: all up to the last "@".
      {"https://bob:pa'ss@host/", "https://<credentials>@host/"},
      {"https://me@mail.example:pa@ss@host/x", "https://<credentials>@host/x"},
      // An address inside another, masked once.
      {"https://a/?next=https://b/?x=1&token=t", "https://a/?next=https://b/?x=1&token=<credentials>"},
      // Without a scheme: a query's credentials, and a user with a password
      // (not a mail address, nor a user without one).
      {"mirror = \"updates.example/feed?password=pw-in-query\"",
       "mirror = \"updates.example/feed?password=<credentials>\""},
      {"mirror = \"bob:pw@mirror.example/feed\" 'me:p@ss@h' (git@host:org/r)",
       "mirror = \"<credentials>@mirror.example/feed\" '<credentials>@h' (git@host:org/r)"},
      // A credential-named key's value wherever it stands, in its quotes.
      {"[mystuff]\napi_token = \"sk-live-abc\" # mine\nkeyboard = \"us\"\nkey_count = 3",
       "[mystuff]\napi_token = \"<credentials>\" # mine\nkeyboard = \"us\"\nkey_count = 3"},
      {"{\"client_secret\": \"a\\\"b\", \"name\": \"x\", 'apiKey':'k'}",
       "{\"client_secret\": \"<credentials>\", \"name\": \"x\", 'apiKey':'<credentials>'}"},
      {"secret = \"\"\"one\ntwo\"\"\"\nx.pwd='''p'''", "secret = \"\"\"<credentials>\"\"\"\nx.pwd='''<credentials>'''"},
      {"--updater.feed-token=abc def\nlog: password: hunter2\ntoken == t, token = \"\"",
       "--updater.feed-token=<credentials> def\nlog: password: <credentials>\ntoken == t, token = \"\""},
      // A key's last word names it, in any case and after digits; a capital
      // after a small letter starts a word.
      {"clientSecret=a accessToken\t= b API_KEY=c secret_0=d token-9=e oauth2Token=f clientAuth=g",
       "clientSecret=<credentials> accessToken\t= <credentials> API_KEY=<credentials> secret_0=<credentials> "
       "token-9=<credentials> oauth2Token=<credentials> clientAuth=<credentials>"},
      {"token_count=3 auth_mode=basic passage=4 monkey=5 ZTOKEN=6 Atoken=7 ztoken=8",
       "token_count=3 auth_mode=basic passage=4 monkey=5 ZTOKEN=6 Atoken=7 ztoken=8"},
      // A word for a credential in camel case, its parts in any case.
      {"https://h/?passWord=S3cr3t0x&PassWord=a passPhrase=b tOken=c APIToken=d myPassWord=e PASSWORD=f myKEY=g",
       "https://h/?passWord=<credentials>&PassWord=<credentials> passPhrase=<credentials> tOken=<credentials> "
       "APIToken=<credentials> myPassWord=<credentials> PASSWORD=<credentials> myKEY=<credentials>"},
      {"passWordCount=1 tokenCount=2 keyBoard=3 passAge=4 zTokenz=5",
       "passWordCount=1 tokenCount=2 keyBoard=3 passAge=4 zTokenz=5"},
      // A value cut short: nothing after "= " but the next word, a quote that
      // nothing closes (all that follows it on its line is the secret), an
      // '@' in a query without a scheme. The secret goes, the rest stays.
      {"--feed-token= --verbose token= next token= \"abc\" x token= 'a b' y token = c d pwd = 'e f'",
       "--feed-token= --verbose token= next token= \"<credentials>\" x token= '<credentials>' y token = <credentials> d "
       "pwd = '<credentials>'"},
      {"password = \"hunter2 was typed\nx token='abc def\nsecret = '''one two",
       "password = \"<credentials>\nx token='<credentials>\nsecret = '''<credentials>"},
      {"passPhrase = \"correct horse battery staple\r\napi_key = 'lit eral words\r\nnext = 1\nkey = 'at the end",
       "passPhrase = \"<credentials>\r\napi_key = '<credentials>\r\nnext = 1\nkey = '<credentials>"},
      {"feed?mail=me@example.com&mirror=u:p@h&n=1 f?mail=me@x.org;m=u:p@h",
       "feed?mail=me@example.com&mirror=<credentials>@h&n=1 f?mail=me@x.org;m=<credentials>@h"},
      // What ends a key before it: "feed:", "me@", a backtick, a bracket, a
      // brace.
      {"feed:token=a me@token=b `token=c [token=d {token=e",
       "feed:token=<credentials> me@token=<credentials> `token=<credentials> [token=<credentials> "
       "{token=<credentials>"},
      // Empty quotes, escapes, a quote not closed on its line, a value that
      // holds a key of its own.
      {"pwd = '', name = 'x', secret = \"\"\"\"\"\", n = \"y\"", "pwd = '', name = 'x', secret = \"\"\"\"\"\", n = \"y\""},
      {"{\"pwd\": \"a\\\\\", \"n\": 1}\ntoken = \"abc\nname = \"x\"\ntoken=pass: x",
       "{\"pwd\": \"<credentials>\", \"n\": 1}\ntoken = \"<credentials>\nname = \"x\"\ntoken=<credentials> x"},
      // A quote that the text's end leaves open, also right after an escape.
      {"token = \"not closed", "token = \"<credentials>"},
      {"token = \"ends in \\", "token = \"<credentials>"},
      // What ends a user: bytes beyond ASCII and digits and capitals are a
      // name's; quotes, brackets and braces around an address are not.
      {"https://j\u00FCrgen:pw@h https://\u00C0li:pw@h https://user0:pw@h https://user9:pw@h https://Admin:pw@h "
       "https://Zed:pw@h",
       "https://<credentials>@h https://<credentials>@h https://<credentials>@h https://<credentials>@h "
       "https://<credentials>@h https://<credentials>@h"},
      {"bob:pw@h `bob:pw@h` {bob:pw@h} [bob:pw@h] bob:pw@",
       "<credentials>@h `<credentials>@h` {<credentials>@h} [<credentials>@h] <credentials>@"},
  };
  for (const Case& c : addresses) EXPECT_EQ(ScrubText(c.in, {}), c.out) << c.in;

  qel::testing::ScopedEnvironment env;
#ifdef _WIN32
  const std::string home = "C:\\Users\\zed";
  env.Set("USERPROFILE", home);
  env.Set("USERNAME", "z");  // too short to be a rule
#else
  const std::string home = "/home/zed";
  env.Set("HOME", home);
  env.Set("USER", "z");  // too short to be a rule
#endif
  std::vector<ScrubRule> built = BuildScrubRules();
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(built.front().pattern, home) << "longest first";
  for (const ScrubRule& rule : built) EXPECT_GE(rule.pattern.size(), 2u);
  // The player's name, when the profile has one of the player's.
  EXPECT_EQ(ScrubText("signed in as Zed Quill-Smith today", BuildScrubRules("Zed Quill-Smith")),
            "signed in as <player> today");
  EXPECT_EQ(BuildScrubRules().size() + 1, BuildScrubRules("Zed Quill-Smith").size());
  // A name of one letter is masked as a word; one of marks alone names nobody.
  EXPECT_EQ(ScrubText("signed in as Z, not Zed", BuildScrubRules("Z")), "signed in as <player>, not Zed");
  EXPECT_EQ(BuildScrubRules().size(), BuildScrubRules(".").size());
}

// Where the settings reader finds the values of the keys taken for the name.
std::optional<std::vector<std::pair<size_t, size_t>>> ReaderRanges(std::string_view text) {
  return qel::SettingValuesInText(text, [](std::string_view key) { return IsKeyOfSetting(key, kPlayerNameKey); });
}

// The profile's name in the settings file is masked whatever it holds, in
// its table or as a dotted key; the same key of another table stays.
TEST(ProblemReportTest, TheProfilesNameIsMaskedInTheSettingsFile) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"[profile]\nname = \"Zed Smith\"\n[game]\nname = \"x\"\n",
       "[profile]\nname = \"<player>\"\n[game]\nname = \"x\"\n"},
      {"profile.name = 'Zed' # mine\nother = 1", "profile.name = \"<player>\" # mine\nother = 1"},
      {"[ profile ]\r\n  \"name\"=\"Zed\"\r\n", "[ profile ]\r\n  \"name\"=\"<player>\"\r\n"},
      {"[profile.extra]\nname = \"kept\"", "[profile.extra]\nname = \"kept\""},
      {"name = \"top\"\n", "name = \"top\"\n"},
      {" \t[profile]\n\tname = \"Zed\"", " \t[profile]\n\tname = \"<player>\""},
      {"['profile'\t]\n\"name\"\t= 'Zed'", "['profile'\t]\n\"name\"\t= \"<player>\""},
      {"[game]\n#", "[game]\n#"},
      // Every spelling the reader takes: an inline table (after a letter
      // beyond ASCII), a value on two lines, escapes, a quoted dotted key,
      // one letter; a key given twice, both times.
      {"profile = { about = \"\u00E9\", name = \"Zed\" }", "profile = { about = \"\u00E9\", name = \"<player>\" }"},
      {"[profile]\nname = \"\"\"Zed\nQuill\"\"\"\nx = 1", "[profile]\nname = \"<player>\"\nx = 1"},
      {"[profile]\n\"n\\u0061me\" = \"\\u005Aed\"", "[profile]\n\"n\\u0061me\" = \"<player>\""},
      {"\"profile.name\" = \"Z\"\n[profile]\nname = 'Zed'", "\"profile.name\" = \"<player>\"\n[profile]\nname = \"<player>\""},
      {"[profile]\nname = 7\n", "[profile]\nname = \"<player>\"\n"},
      // A text the reader refuses: the values that set the key, in every
      // spelling the reader takes (an inline table, a quoted part with its
      // escapes, a value over lines), and nothing of a line that only looks
      // like one (a header inside a string); a value that is no whole
      // string, to the end of its line.
      {"[profile]\nname = \"Zed\"\nbroken =", "[profile]\nname = \"<player>\"\nbroken ="},
      {"profile = { name = \"Zed\" }\nbroken =", "profile = { name = \"<player>\" }\nbroken ="},
      {"profile = { AZ = 1, az = 2, _09- = 3, name = \"Zed\" }\nbroken =",
       "profile = { AZ = 1, az = 2, _09- = 3, name = \"<player>\" }\nbroken ="},
      {"\"profile\" = { about = \"a, }\", 'name' = 'Zed', x = [1, { name = \"kept\" }] }\n[x\n",
       "\"profile\" = { about = \"a, }\", 'name' = \"<player>\", x = [1, { name = \"kept\" }] }\n[x\n"},
      {"[profile]\r\n\"n\\u0061me\" = \"Zed\"\r\nbroken =", "[profile]\r\n\"n\\u0061me\" = \"<player>\"\r\nbroken ="},
      {"[profile]\nname = '''Zed\nQuill'''\nbroken =", "[profile]\nname = \"<player>\"\nbroken ="},
      {"[profile]\nabout = \"\"\"\n[game]\n\"\"\"\nname = \"Zed\"\nbroken =",
       "[profile]\nabout = \"\"\"\n[game]\n\"\"\"\nname = \"<player>\"\nbroken ="},
      // A key or a header the reader would refuse is taken as it looks, its
      // quotes, spaces and tabs left out.
      {"[profile]\n'na' \"m\"\te = \"Zed\"\nbroken =", "[profile]\n'na' \"m\"\te = \"<player>\"\nbroken ="},
      {"[[ 'pro' file ]\nname = \"Zed\"\n[game]\nname = \"kept\"", "[[ 'pro' file ]\nname = \"<player>\"\n[game]\nname = \"kept\""},
      {"[profile]\nlist = [\n  { name = \"kept\" },\n]\nname = Zed Quill # mine\n[[profile]]\nname = \"kept\"\nbroken =",
       "[profile]\nlist = [\n  { name = \"kept\" },\n]\nname = <player>\n[[profile]]\nname = \"kept\"\nbroken ="},
      // A value cut short keeps its line's shape: the quotes that open it,
      // and no more.
      {"[profile]\nname = \"Zelphine Quorra\nbroken =", "[profile]\nname = \"<player>\nbroken ="},
      {"[profile]\r\nname = Zelphine Quorra\r\nbroken =", "[profile]\r\nname = <player>\r\nbroken ="},
      {"[profile]\nname = 'Zed \\ Q\n[x", "[profile]\nname = '<player>\n[x"},
      {"[profile]\nname = '''Zed\nQuorra", "[profile]\nname = '''<player>"},
      // An inline table ends with its line, as the reader ends it: the name
      // below is no item of a table left open. One of the profile may be
      // meant to go on below, and is read so too.
      {"[profile]\nx = {\nname = \"Zed\"", "[profile]\nx = {\nname = \"<player>\""},
      {"profile = {\n  name = \"Zed\", # mine\n}\n", "profile = {\n  name = \"<player>\", # mine\n}\n"},
      // The key's own table and array are read through: a header in a
      // string of theirs is none. A table is no value of the key, but the
      // keys below it are the name's; one cut short is masked to the end of
      // its line, and as left open, to the end of the lines it may hold.
      {"profile.name = { note = \"\"\"\n[gpu]\n\"\"\" }\nprofile.name = \"Zed\"\nbroken =",
       "profile.name = { note = \"<player>\" }\nprofile.name = \"<player>\"\nbroken ="},
      {"[profile]\nname = [ '''\n[gpu]\n''' ]\nname = \"Zed\"\nbroken =",
       "[profile]\nname = \"<player>\"\nname = \"<player>\"\nbroken ="},
      {"[profile]\nname = { name = \"Zed\" }\nbroken =", "[profile]\nname = { name = \"<player>\" }\nbroken ="},
      {"[profile]\nname = { first = \"Zed\"\nbroken =", "[profile]\nname = <player>"},
      // An array cut short, to the end of the line where the reading stops.
      {"[profile]\nname = [ \"Zed\",\nbroken =", "[profile]\nname = <player>"},
      // Where the reading stops in a table of the profile's, all past the
      // next "=" on its line may be the name.
      {"profile = { about = \"\\x41\", name = \"Zed\" }\nbroken =", "profile = { about = \"\\x41\", name = \"<player>\nbroken ="},
      {"profile = { about = \"x\" name = \"Zed\" } # mine\r\nbroken =", "profile = { about = \"x\" name = \"<player>\r\nbroken ="},
      {"profile = { about = \"x\" \"Zed\" }\nbroken =", "profile = { about = \"x\" \"Zed\" }\nbroken ="},
      {"profile = { about = \"x\" name =\nbroken =", "profile = { about = \"x\" name =\nbroken ="},
      {"profile = { list = [ { a = \"\\q\" } ], name = \"Zed\" }\n[x\n",
       "profile = { list = [ { a = \"\\q\" } ], name = \"<player>\n[x\n"},
      {"gpu = { about = \"\\q\", name = \"Zed\" }\nbroken =", "gpu = { about = \"\\q\", name = \"Zed\" }\nbroken ="},
      // A string of three quotes that nothing closes ends with its line,
      // that of the name with the text.
      {"[profile]\nabout = \"\"\"Zed's\nname = \"Zed\"\n", "[profile]\nabout = \"\"\"Zed's\nname = \"<player>\"\n"},
      {"[profile]\nname = '''Zed\nname = \"Zed\"\n", "[profile]\nname = '''<player>"},
      // Windows line ends: a value cut short runs to the "\r" of its line.
      {"[profile]\r\nname = \"Zed\r\nbroken =\r\n", "[profile]\r\nname = \"<player>\r\nbroken =\r\n"},
      // The edges of the escapes' range before the name, taken and refused.
      {"profile = { a = \"\\uD7FF\", b = \"\\uE000\", c = \"\\U0010FFFF\", name = \"Zed\" }\nbroken =",
       "profile = { a = \"\\uD7FF\", b = \"\\uE000\", c = \"\\U0010FFFF\", name = \"<player>\" }\nbroken ="},
      {"profile = { a = \"\\uD800\", name = \"Zed\" }\nbroken =", "profile = { a = \"\\uD800\", name = \"<player>\nbroken ="},
      {"profile = { a = \"\\uDFFF\", name = \"Zed\" }\nbroken =", "profile = { a = \"\\uDFFF\", name = \"<player>\nbroken ="},
      {"profile = { a = \"\\U00110000\", name = \"Zed\" }\nbroken =",
       "profile = { a = \"\\U00110000\", name = \"<player>\nbroken ="},
      // What the reader takes, and what it stops at, around the name: blanks
      // before a header and a key, a lone "\r" in a string (no line end), an
      // empty literal string, a lone "\r" between an array's items, a header
      // of an array of tables closed by one bracket, and one that the reader
      // refuses (its table as it looks is a misspelling of the profile) or
      // that names no table, a line with no key or no "=", a blank
      // after a dot, a literal key right before its "=", an empty key or
      // value, more than five quotes at the end of a string of three, a
      // backslash in a literal string of three, and a comment after a table.
      {" \t[profile]\n\tname = \"Zed\"\nbroken =", " \t[profile]\n\tname = \"<player>\"\nbroken ="},
      {"[profile]\nname = \"Zed\rQuorra\"\nbroken =", "[profile]\nname = \"<player>\"\nbroken ="},
      {"[profile]\nname = ''\nbroken =", "[profile]\nname = \"<player>\"\nbroken ="},
      {"[profile]\nname = [ 1,\r 2 ]\nbroken =", "[profile]\nname = <player>\nbroken ="},
      {"[[profile]\nname = \"Zed\"\nbroken =", "[[profile]\nname = \"<player>\"\nbroken ="},
      {"[[\"profile\"]]\nname = \"kept\"\n[profile x]\nname = \"kept\"\n[]\nprofile.name = \"Zed\"\nbroken =",
       "[[\"profile\"]]\nname = \"kept\"\n[profile x]\nname = \"<player>\"\n[]\nprofile.name = \"<player>\"\nbroken ="},
      {"[profile]\nname = \"Zed\"\n= \"Quorra\"\nname\nbroken =", "[profile]\nname = \"<player>\"\n= \"Quorra\"\nname\nbroken ="},
      {"profile = { about . a = 1, 'name'= \"Zed\" }\nbroken =", "profile = { about . a = 1, 'name'= \"<player>\" }\nbroken ="},
      {"profile = { 'about = 1, name = \"Zed\" }\nbroken =", "profile = { 'about = <player>\nbroken ="},
      {"profile = { a = 1, name \"Zed\" }\nbroken =", "profile = { a = 1, name \"Zed\" }\nbroken ="},
      {"profile = { = 1, name = \"Zed\" }\nbroken =", "profile = { = <player>\nbroken ="},
      {"profile = { x = , name = \"Zed\" }\nbroken =", "profile = { x = , name = \"<player>\nbroken ="},
      {"profile = { about = \"\\q\", name =7\nbroken =", "profile = { about = \"\\q\", name =<player>\nbroken ="},
      {"[profile]\nname = \"\"\"a\"\"\"\"\"\"\nbroken =", "[profile]\nname = \"<player>\"\"\nbroken ="},
      {"[profile]\nabout = '''a\\'''\nname = \"Zed\"\nx = '''b'''\nbroken =",
       "[profile]\nabout = '''a\\'''\nname = \"<player>\"\nx = '''b'''\nbroken ="},
      {"profile = { about = '''a, name = \"Zed\" }\nbroken =", "profile = { about = '''a, name = \"<player>\nbroken ="},
      {"profile = { a = 1 } # name = \"Zed\"\nbroken =", "profile = { a = 1 } # name = \"Zed\"\nbroken ="},
      {"profile = { a = 1, # mine\n  name = \"Zed\"\n}\n", "profile = { a = 1, # mine\n  name = \"<player>\"\n}\n"},
      {"[profile]\n# about = \"\"\"\nname = \"Zed\"\nx = \"\"\"b\"\"\"\nbroken =",
       "[profile]\n# about = \"\"\"\nname = \"<player>\"\nx = \"\"\"b\"\"\"\nbroken ="},
      {"[[profile \"]]\nname = \"Zed\"\nbroken =", "[[profile \"]]\nname = \"<player>\"\nbroken ="},
      // Of a table left open that is read both ways, a value both readings
      // find once, whole where one of them takes it whole; one either finds.
      {"profile = {\nx = 1\nprofile.name = \"Zed\"\nprofile.name = \"Quorra\"\n",
       "profile = {\nx = 1\nprofile.name = \"<player>\"\nprofile.name = \"<player>\"\n"},
      {"profile = {\n'x = 1\nx = 1\nprofile.name = \"Zed\"\n", "profile = {\n'x = <player>\nx = 1\nprofile.name = \"<player>\"\n"},
      {"profile = {\n\"\" profile = { a = 1, name = {\n", "profile = {\n\"\" profile = <player>\n"},
      {"profile.name = [ { a = 1,\n  b = 2 } ]\nprofile = {\n", "profile.name = \"<player>\"\nprofile = {\n"},
      {"profile.name = 'Zed' # mine\nprofile = {\nother = 1", "profile.name = \"<player>\" # mine\nprofile = {\nother = 1"},
      {"profile = { name =", "profile = { name =<player>"},
      // One that runs on past the end of a value of the other that it
      // overlaps is masked to its end (a string of three quotes that nothing
      // closes, to the text's end, one byte past the other's at its line's
      // end); an empty one at the end of the other's is one of its own.
      {"profile = {\n\"\" profile = { name = \"\"\"Zed\nQuill\"\"\" }\n", "profile = {\n\"\" profile = <player> }\n"},
      {"profile = {\n\"\" profile = { name = \"\"\"Zed\n", "profile = {\n\"\" profile = <player>"},
      {"profile = {\n\"\" profile = { a = 1, name =\n", "profile = {\n\"\" profile = <player><player>\n"},
      // A file cut short by a backslash in a string of three quotes.
      {"[profile]\nname = \"\"\"\\", "[profile]\nname = \"\"\"<player>"},
      {"[profile]\nname = \"\"\"Zed\\", "[profile]\nname = \"\"\"<player>"},
  };
  for (const auto& c : cases) {
    const Result<MaskedFile> masked = MaskPlayerName(c.in);
    ASSERT_TRUE(masked) << c.in << ": " << masked.error();
    EXPECT_EQ(masked->text, c.out) << c.in;
    // The report says when the name was masked line by line.
    EXPECT_EQ(masked->note.empty(), ReaderRanges(c.in).has_value()) << c.in;
  }
  // Many values that both readings of a table left open find.
  std::string many = "profile = {\n", masked_many = many;
  for (int i = 0; i < 20; ++i) many += "profile.name = \"Zed\"\n", masked_many += "profile.name = \"<player>\"\n";
  EXPECT_EQ(MaskPlayerName(many)->text, masked_many);
  // The edges of what the reader takes in a bare key and as a hex digit of
  // an escape: each of the first `taken` of `chars` in `in` gives `whole`;
  // past each of the others, which it refuses, the rest of the line is
  // masked (`cut`).
  const auto edges = [](std::string_view chars, size_t taken, const char* in, const char* whole, const char* cut) {
    for (size_t i = 0; i < chars.size(); ++i) {
      const std::string text = fmt::format(fmt::runtime(in), chars[i]);
      EXPECT_EQ(MaskPlayerName(text)->text, fmt::format(fmt::runtime(i < taken ? whole : cut), chars[i])) << text;
    }
  };
  edges("AZaz09_-@[`{/:\x7F", 8, "profile = {{ {}x = 1, name = \"Zed\" }}\nbroken =",
        "profile = {{ {}x = 1, name = \"<player>\" }}\nbroken =", "profile = {{ {}x = <player>\nbroken =");
  edges("09AFaf/:@G`g", 6, "profile = {{ about = \"\\u00{}9\", name = \"Zed\" }}\nbroken =",
        "profile = {{ about = \"\\u00{}9\", name = \"<player>\" }}\nbroken =",
        "profile = {{ about = \"\\u00{}9\", name = \"<player>\nbroken =");
}

// A text and what masking the player's name in it gives.
struct MaskCase {
  const char* in;
  const char* out;
};

void ExpectMasked(std::span<const MaskCase> cases) {
  for (const MaskCase& c : cases) {
    const Result<MaskedFile> masked = MaskPlayerName(c.in);
    ASSERT_TRUE(masked) << c.in << ": " << masked.error();
    EXPECT_EQ(masked->text, c.out) << c.in;
  }
}

// The keys the settings take for the profile's name: the name itself in any
// case, each key they would name as a misspelling of it (as near as the
// loader's "Did you mean profile.name?" goes), and the keys below either;
// no other. Their values are masked in a file the reader reads and in one it
// refuses, and so are those of an array of tables of the name.
TEST(ProblemReportTest, AKeyTheSettingsTakeForTheNameIsMasked) {
  const struct {
    const char* key;
    bool taken;
  } keys[] = {
      {"profile.name", true},        {"Profile.Name", true},      {"profile.nmae", true},
      {"profile.nam", true},         {"profile.names", true},     {"profle.name", true},
      {"profile.name.first", true},  {"profile.nmae.first", true}, {"profile.name.a.b", true},
      {"PROFILE.NAME", true},        {"profile.nm", true},        {"profile.nxm", true},
      {"profile", false},            {"profile.nickname", false}, {"profile.language", false},
      {"game.name", false},          {"name", false},             {"profile.xyz.name", false},
      {"profile.nameless", false},   {"", false},                 {"p.name", false},
  };
  for (const auto& c : keys) EXPECT_EQ(IsKeyOfSetting(c.key, kPlayerNameKey), c.taken) << c.key;
  // Case is ignored whatever the letters.
  EXPECT_TRUE(IsKeyOfSetting("AAAZZZ", "aaazzz"));

  const MaskCase cases[] = {
      {"[profile]\nnmae = \"Zelphine Quorra\"\nlanguage = \"en\"\n",
       "[profile]\nnmae = \"<player>\"\nlanguage = \"en\"\n"},
      {"profile.name.first = \"Zelphine\"\nprofile.name.last = \"Quorra\"\n",
       "profile.name.first = \"<player>\"\nprofile.name.last = \"<player>\"\n"},
      {"[profle]\nname = { first = \"Zed\", last = 'Quorra' }\n[game]\nname = \"kept\"\n",
       "[profle]\nname = { first = \"<player>\", last = \"<player>\" }\n[game]\nname = \"kept\"\n"},
      {"[[profile.name]]\nfirst = \"Zed\"\n[[profile.name]]\nfirst = \"Quorra\"\n",
       "[[profile.name]]\nfirst = \"<player>\"\n[[profile.name]]\nfirst = \"<player>\"\n"},
      {"profile.name = [ { first = \"Zed\" } ]\n", "profile.name = [ { first = \"<player>\" } ]\n"},
      {"profile.name = []\n", "profile.name = \"<player>\"\n"},
      // And so in a text the reader refuses.
      {"[profile]\nnmae = \"Zelphine Quorra\"\nlanguage = \"en\"\nbroken =",
       "[profile]\nnmae = \"<player>\"\nlanguage = \"en\"\nbroken ="},
      {"profile.name.first = \"Zelphine\nbroken =", "profile.name.first = \"<player>\nbroken ="},
      {"[profle]\nname = { first = \"Zed\", last = 'Quorra' }\n[game]\nname = \"kept\"\nbroken =",
       "[profle]\nname = { first = \"<player>\", last = \"<player>\" }\n[game]\nname = \"kept\"\nbroken ="},
      {"[[profile.name]]\nfirst = \"Zed\"\n[[profile]]\nname = \"kept\"\nbroken =",
       "[[profile.name]]\nfirst = \"<player>\"\n[[profile]]\nname = \"kept\"\nbroken ="},
      // Under a header of a key below the name, or of a table that a
      // misspelling of it is below, that the reader refuses.
      {"[profile.name.first\nx = \"Zelphine\"\n", "[profile.name.first\nx = \"<player>\"\n"},
      {"[rfile\nname = \"Zelphine\"\n", "[rfile\nname = \"<player>\"\n"},
  };
  ExpectMasked(cases);
}

// An array left open at its line's end reads on over the lines below as the
// reader reads it, and stops where the reader stops (at a header or a key,
// which are no values): the lines go on from there, and a header it would
// take for an item is the table of the lines below it, read so too. The
// lines under a header the reader refuses (a line of brackets, one not
// closed or closed twice) go into the table it looks like and into the one
// before it; past the most tables that can be followed, every key's value
// is masked, up to a header that can be read.
TEST(ProblemReportTest, AnArrayLeftOpenOrADamagedHeaderHidesNoTableBelowIt) {
  const MaskCase cases[] = {
      {"x = [\n[profile]\nname = \"Qwylla\"\n", "x = [\n[profile]\nname = \"<player>\"\n"},
      {"x = [1,\n[profile]\nname = \"Qwylla\"\n", "x = [1,\n[profile]\nname = \"<player>\"\n"},
      {"x = [\"a\",\n[profile]\nname = \"Qwylla\"\n", "x = [\"a\",\n[profile]\nname = \"<player>\"\n"},
      {"x = [[\n[profile]\nname = \"Qwylla\"\n", "x = [[\n[profile]\nname = \"<player>\"\n"},
      {"x = { a = [\n[profile]\nname = \"Qwylla\"\n", "x = { a = [\n[profile]\nname = \"<player>\"\n"},
      {"x = [ # c\n[profile]\nname = \"Qwylla\"\n", "x = [ # c\n[profile]\nname = \"<player>\"\n"},
      {"x = [\r\n[profile]\r\nname = \"Qwylla\"\r\n", "x = [\r\n[profile]\r\nname = \"<player>\"\r\n"},
      // Under the table: the key the array stops at is read as one.
      {"[profile]\nx = [ 1,\n  2\nname = \"Qwylla\"\n", "[profile]\nx = [ 1,\n  2\nname = \"<player>\"\n"},
      {"[profile]\nx = [\n  true, inf, +1, -2, 1979-05-27,\nname = \"Qwylla\"\n",
       "[profile]\nx = [\n  true, inf, +1, -2, 1979-05-27,\nname = \"<player>\"\n"},
      // Where a header the reader takes for an item stands before the key
      // the array stops at, that key is read in the table before.
      {"[profile]\nx = [\n[\"gpu\"]\nname = \"Qwylla\"\n", "[profile]\nx = [\n[\"gpu\"]\nname = \"<player>\"\n"},
      // So where it stops past the line's start (",name", a misspelling).
      {"[profile]\nx = [\n[\"gpu\"]\n, name = \"Qwylla\"\n", "[profile]\nx = [\n[\"gpu\"]\n, name = \"<player>\"\n"},
      // A header the reader takes for an item, and one that the array reads
      // through before it is closed.
      {"x = [\n[\"profile\"]\nname = \"Qwylla\"\n", "x = [\n[\"profile\"]\nname = \"<player>\"\n"},
      {"x = [\n[profile]\n]\nname = \"Qwylla\"\n", "x = [\n[profile]\n]\nname = \"<player>\"\n"},
      {"x = [\n['profile']\nlist = [\n['gpu']\n]\nname = \"Qwylla\"\n",
       "x = [\n['profile']\nlist = [\n['gpu']\n]\nname = \"<player>\"\n"},
      // The array of the name itself, to the end of the line it stops on.
      {"[profile]\nname = [ \"Qwylla\",\n  \"Zed\" x\n[gpu]\n", "[profile]\nname = <player>\n[gpu]\n"},
      // Headers the reader refuses.
      {"[profile]\n[[[[\nname = \"Qwylla\"\n", "[profile]\n[[[[\nname = \"<player>\"\n"},
      {"[profile\nprofile = {name = \"Qwylla\"}\n", "[profile\nprofile = {name = \"<player>\"}\n"},
      {"[profile]]\nprofile = {name = \"Qwylla\"}\n", "[profile]]\nprofile = {name = \"<player>\"}\n"},
      {"[profile] x\nname = \"Qwylla\"\nprofile.name = \"Zed\"\n",
       "[profile] x\nname = \"<player>\"\nprofile.name = \"<player>\"\n"},
      {"[[profile]] ]\nname = \"Qwylla\"\n", "[[profile]] ]\nname = \"<player>\"\n"},
      // A header that can be read ends them; one of a table that holds no
      // key of the name gives nothing to mask.
      {"[profile]]\n[gpu]\nname = \"kept\"\nprofile = {name = \"kept\"}\nbroken =",
       "[profile]]\n[gpu]\nname = \"kept\"\nprofile = {name = \"kept\"}\nbroken ="},
      {"[gpu\nname = \"kept\"\nbroken =", "[gpu\nname = \"kept\"\nbroken ="},
      {"[gpu]\n[gpu\n[gpu\nname = \"kept\"\nbroken =", "[gpu]\n[gpu\n[gpu\nname = \"kept\"\nbroken ="},
      {"[gpu] # the card\nprofile.name = \"kept\"\n[gpu] \nprofile.name = \"kept\"\nbroken =",
       "[gpu] # the card\nprofile.name = \"kept\"\n[gpu] \nprofile.name = \"kept\"\nbroken ="},
      // The reader's bare values, and words it refuses, before the name in a
      // table of the profile's; a bare value of the name to its line's end.
      {"profile = { a = true, b = false, c = inf, d = nan, e = +1, f = -1, g = 0, h = 9, name = \"Zed\" }\nbroken =",
       "profile = { a = true, b = false, c = inf, d = nan, e = +1, f = -1, g = 0, h = 9, name = \"<player>\" }\nbroken ="},
      {"profile = { a = trues, name = \"Zed\" }\nbroken =", "profile = { a = trues, name = \"<player>\nbroken ="},
      {"profile = { a = /1, name = \"Zed\" }\nbroken =", "profile = { a = /1, name = \"<player>\nbroken ="},
      {"profile = { a = :1, name = \"Zed\" }\nbroken =", "profile = { a = :1, name = \"<player>\nbroken ="},
      {"[profile]\nname = 7 # mine\nbroken =", "[profile]\nname = <player>\nbroken ="},
  };
  ExpectMasked(cases);
  // A table given again, or one that holds no key of the name, is none more.
  for (const char* header : {"[profile0\n", "[gpu{}\n"}) {
    std::string text = "[profile]\n";
    for (int i = 0; i < 20; ++i) text += fmt::format(fmt::runtime(header), i);
    text += "gpu = \"kept\"\nname = \"Qwylla\"\n";
    const Result<MaskedFile> masked = MaskPlayerName(text);
    ASSERT_TRUE(masked) << masked.error();
    EXPECT_TRUE(masked->text.ends_with("\ngpu = \"kept\"\nname = \"<player>\"\n")) << masked->text;
  }
  // Eight arrays left open are told apart; past them, every array is read
  // as ending with its line too, and the lines of one that the reader
  // reads whole are read as the file's.
  for (const int arrays : {8, 9}) {
    std::string text;
    for (int i = 0; i < arrays; ++i) text += fmt::format("x{} = [\n", i);
    text += "[profile]\nlist = [\n  \"name = 1\",\n]\n";
    const Result<MaskedFile> masked = MaskPlayerName(text);
    ASSERT_TRUE(masked) << masked.error();
    EXPECT_TRUE(masked->text.ends_with(arrays == 8 ? "list = [\n  \"name = 1\",\n]\n" : "list = [\n  \"name = <player>\n]\n"))
        << masked->text;
  }
  // Sixteen tables are followed; under seventeen, every key's value is
  // masked, until a header that can be read.
  for (const int tables : {15, 16}) {
    std::string text = "[profile]\n";
    for (int i = 0; i < tables; ++i) text += fmt::format("[profile{}\n", i);
    text += "gpu = \"kept\"\nname = \"Qwylla\"\n[gpu]\nx = \"kept\"\n";
    const Result<MaskedFile> masked = MaskPlayerName(text);
    ASSERT_TRUE(masked) << masked.error();
    EXPECT_TRUE(masked->text.ends_with(tables == 15 ? "\ngpu = \"kept\"\nname = \"<player>\"\n[gpu]\nx = \"kept\"\n"
                                                    : "\ngpu = \"<player>\"\nname = \"<player>\"\n[gpu]\nx = \"kept\"\n"))
        << masked->text;
  }
}

// Values nested as deep as the settings reader reads them are read through,
// and the name after them is masked; one level deeper stops the reading
// there, as the reader stops, and the rest of the line is masked. A damaged
// file of brackets alone is read to its end.
TEST(ProblemReportTest, TheLinesReadValuesNestedAsDeepAsTheReaderReadsThem) {
  for (const size_t depth : {255u, 256u}) {
    const std::string text =
        "profile = { a = " + std::string(depth, '[') + std::string(depth, ']') + ", name = \"Zed\" }\nbroken =\n";
    const size_t name = text.find("\"Zed\"");
    EXPECT_EQ(ReaderRanges(text.substr(0, text.find("broken"))).has_value(), depth == 255);
    const Result<MaskedFile> masked = MaskPlayerName(text);
    ASSERT_TRUE(masked) << masked.error();
    EXPECT_EQ(masked->text.substr(name - 10),
              depth == 255 ? "], name = \"<player>\" }\nbroken =\n" : "], name = \"<player>\nbroken =\n");
  }
  // A table of the profile's that stops there, one level too deep at a
  // blank before its line's end, is left open at that end as one that stops
  // at the end itself: the text is read with the tables below open too, and
  // a header that one of them holds is none.
  for (const size_t depth : {253u, 254u}) {
    const std::string text =
        "profile = { a = " + std::string(depth, '[') + "{ b = \nx = {\n[gpu]\nprofile.name = \"Zed\"\n";
    const Result<MaskedFile> masked = MaskPlayerName(text);
    ASSERT_TRUE(masked) << masked.error();
    EXPECT_TRUE(masked->text.ends_with("{ b = \nx = {\n[gpu]\nprofile.name = \"<player>\"\n")) << depth;
  }
  for (const char open : {'[', '{'}) {
    const std::string text = "profile = " + std::string(4u << 20, open);
    EXPECT_TRUE(SettingValuesInLines(text, "profile.name").empty());
  }
}

// A mask that runs past the text, or back over the one before, masks nothing:
// the text can't be taken as masked.
TEST(ProblemReportTest, MaskTextRefusesAMaskPastTheTextOrBackOverTheOneBefore) {
  EXPECT_EQ(MaskText("a b c", {{0, 1, "<x>"}, {2, 2, "+"}, {4, 5, "<z>"}}), "<x> +b <z>");
  EXPECT_EQ(MaskText("abc", {}), "abc");
  const struct {
    std::vector<TextMask> masks;
    const char* error;
  } refused[] = {
      {{{2, 4, "x"}}, "a value found at bytes 2 to 4 of its 3 runs past its end"},
      {{{0, 2, "x"}, {1, 3, "y"}}, "a value found at bytes 1 to 3 of its 3 runs back over the one before"},
      {{{2, 1, "x"}}, "a value found at bytes 2 to 1 of its 3 runs back over the one before"},
  };
  for (const auto& c : refused) {
    const Result<std::string> masked = MaskText("abc", c.masks);
    ASSERT_FALSE(masked) << *masked;
    EXPECT_EQ(masked.error(), c.error);
  }
}

// The bytes of the name's values that a damaged file's lines give.
std::vector<std::pair<size_t, size_t>> LineRanges(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (const LineValue& value : SettingValuesInLines(text, "profile.name")) ranges.emplace_back(value.begin, value.end);
  return ranges;
}

// The reading of a damaged file's lines finds the name's values where the
// settings reader finds them in the same text whole: in every spelling a file
// may hold it and past every kind of value before it (strings of each kind,
// over lines and with escapes, arrays and inline tables over lines, with
// comments and trailing commas, arrays of tables), and so it does when a
// damaged line follows.
TEST(ProblemReportTest, TheLinesOfADamagedFileGiveTheValuesTheReaderGives) {
  const char* const texts[] = {
      "[profile]\nname = \"Zed\"\n",
      "\xEF\xBB\xBF[profile]\nname = \"Zed\"\n",
      "profile . name = 'Zed'\n",
      "[profile]\nabout = \"\"\"a\\\"\"\"\nname = \"in a string\"\n\"\"\"\nname = \"Zed\"\n",
      "[profile]\nabout = '''a\\'''\nname = \"Zed\"\n",
      "[profile]\nname = \"\"\"Zed\\\n  Quill\"\"\"\n",
      "profile = { about = \"\"\"a\"\"\"\"\", name = \"Zed\" }\n",
      "profile = { about = '''a''''', name = \"Zed\" }\n",
      "profile = { about = 'a, }', name = 'Zed' }\n",
      "profile = { about = \"a\\\\\", name = \"Zed\" }\n",
      "profile = { list = [], table = {}, n = -1.5e3, name = \"Zed\" }\n",
      "profile = { list = [ [1, 2], [\"]\"] ], name = \"Zed\" }\n",
      "[profile]\nlist = [\n  1, # one\n  2,\n]\nname = \"Zed\"\n",
      "[profile]\nlist = [ { name = \"kept\" }, { name = \"kept\" } ]\nname = \"Zed\"\n",
      "[profile]\nwhen = 2027-01-03T23:55:00Z\nname = \"Zed\"\n",
      "[profile]\nname = \"Zed\" # the \"name\" = \"kept\"\n",
      "[[profile]]\nname = \"kept\"\n[game]\nname = \"kept\"\n",
      "[profile]\n\"n\\u0061me\" = \"Zed\"\n",
      "[profile]\nname = \"\\U0001F600\"\n",
      "\"profile\".\"name\" = \"Zed\"\n",
      "[profile]\r\nname = \"Zed\"\r\n",
      "[a]\nx = 1\n[profile]\n# name = \"kept\"\nname = \"Zed\"\n",
      "[profile]\r\nlist = [ # one\r\n  \"name = 1\",\r\n  { about = \"name = 2\" },\r\n]\r\nname = \"Zed\"\r\n",
      "profile = { about = { name = \"kept\", x = [ \"name = 1\" ] }, name = \"Zed\" }\n",
      "[ \"pr\\u006Ffile\" ]\n\"\\u006e\\u0061m\\u0065\" = \"Zed\"\n",
      "\"pr\\u006ff\\u0069le\".\"\\U0000006Eame\" = \"Zed\"\n",
  };
  std::vector<std::string> all(std::begin(texts), std::end(texts));
  // And texts made of what may stand before the name, in each form a file
  // gives it (a table's key, an inline table's item, a dotted key, after the
  // same key of another table), with each line end.
  const char* const befores[] = {
      "\"\\uD7FF\"", "\"\\uE000\"", "\"\\U0010FFFF\"", "\"\\u00e9\\t\\\"\\\\\"", "'''a'''''", "\"\"\"a\"\"\"\"\"",
      "\"\"\"a\\\n  b\"\"\"", "[ \"\"\"\n[gpu]\n\"\"\" ]", "[\n  1, # one\n  [2],\n]", "{ a = [\n1,\n2], b = 'c' }",
      "{}", "-1.5e3", "2027-01-03T23:55:00Z", "'a, }'",
  };
  const char* const names[] = {"name = \"Zed\"", "\"n\\u0061me\" = 'Zed'", "name = \"\"\"Zed\nQuill\"\"\"",
                               "name = [\"Zed\"]", "'name' = \"\\U0001F600\""};
  const char* const forms[] = {"[profile]\nabout = {}\n{}\n", "profile = {{ about = {}, {} }}\n",
                               "profile.about = {}\nprofile.{}\n", "[game]\nname = {}\n[profile]\n{}\n"};
  for (const char* const form : forms) {
    for (const char* const before : befores) {
      for (const char* const name : names) {
        std::string text = fmt::format(fmt::runtime(form), before, name);
        all.push_back(text);
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
        all.push_back(std::move(text));
      }
    }
  }
  for (const std::string& text : all) {
    const std::optional<std::vector<std::pair<size_t, size_t>>> read = ReaderRanges(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(LineRanges(text), *read) << text;
    // A line the reader refuses between any two statements (where what
    // stands before is a text the reader reads too; after a byte order
    // mark), or at the end.
    std::vector<size_t> starts{text.starts_with("\xEF\xBB\xBF") ? size_t{3} : size_t{0}};
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) starts.push_back(at + 1);
    for (const size_t at : starts) {
      if (!ReaderRanges(text.substr(0, at))) continue;
      const std::string damaged = text.substr(0, at) + "broken =\n" + text.substr(at);
      std::vector<std::pair<size_t, size_t>> moved = *read;
      for (auto& [begin, end] : moved) {
        if (begin >= at) begin += 9, end += 9;
      }
      EXPECT_EQ(LineRanges(damaged), moved) << damaged;
    }
    // Cut short at any byte (a full drive, a crash), the text's values are
    // inside it, in its order.
    for (size_t size = 0; size <= text.size(); ++size) {
      const std::string_view cut = std::string_view(text).substr(0, size);
      size_t last = 0;
      for (const auto& [begin, end] : LineRanges(cut)) {
        EXPECT_TRUE(last <= begin && begin <= end && end <= cut.size()) << cut << ": " << begin << " to " << end;
        last = end;
      }
    }
  }
}

class ProblemReportWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.exe_folder = folder / "program";
    paths.config_folder = folder / "config";
    paths.data_folder = folder / "data";
    fs::create_directories(paths.config_folder);
    fs::create_directories(paths.exe_folder / ".update");
    fs::create_directories(LogsFolder(paths));
    // The home folder that reports leave out.
#ifdef _WIN32
    env.Set("USERPROFILE", (folder / "home").string());
#else
    env.Set("HOME", (folder / "home").string());
#endif
  }
  qel::testing::TempFolder folder;
  qel::testing::ScopedEnvironment env;
  LauncherPaths paths;
  SystemInfo system{"Test OS", "6.1", true, "Test CPU", 8ull << 30, {}, true, {}, {}};
};

TEST_F(ProblemReportWriteTest, TheZipHoldsItsEntriesInOrderWithTheNewestThreeLogs) {
  const std::string home = (folder / "home").string();
  qel::testing::WriteFile(paths.config_folder / "corvale.toml",
                          "[paths]\ngame_folder = \"" + home +
                              "/game\"\n[profile]\nname = \"Zed\"\n[updater]\nfeed_url = \"https://zed:pa55@u.example/f\"\n");
  qel::testing::WriteFile(paths.exe_folder / ".update" / "check.toml", "checked = 1\n");
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 4; ++i) {
    const fs::path log = LogsFolder(paths) / fmt::format("run{}.log", i);
    qel::testing::WriteFile(log, fmt::format("log {}\n", i));
    fs::last_write_time(log, now - std::chrono::minutes(10 - i));
  }
  qel::testing::WriteFile(LogsFolder(paths) / "notes.txt", "not a log");
  fs::create_directories(LogsFolder(paths) / "folder.log");
  // A 5 MiB log: its last 4 MiB behind the "left out" line.
  std::string big(5u << 20, 'a');
  big.replace(big.size() - 4, 4, "tail");
  qel::testing::WriteFile(LogsFolder(paths) / "big.log", big);

  const ProblemReportContext context{paths, "1.2.3", "copy, health 0", "It crashed", {}, paths.config_folder / "corvale.toml"};
  // The drive's free space as the Ready page words it, read before and after
  // the report is written.
  fs::create_directories(paths.data_folder);
  const std::string free_before = DriveSizeText(fs::space(paths.data_folder).available);
  const auto written = WriteProblemReport(context, system, folder / "out");
  ASSERT_TRUE(written) << written.error();
  const std::string free_after = DriveSizeText(fs::space(paths.data_folder).available);
  const std::vector<ZipEntry> entries = ReadZip(*written);
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(entries[0].content.find("Free space (app data drive): " + free_before + "\n") != std::string::npos ||
              entries[0].content.find("Free space (app data drive): " + free_after + "\n") != std::string::npos)
      << entries[0].content;
  std::vector<std::string> names;
  for (const ZipEntry& entry : entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"system.txt", "corvale.toml", "updater-check.toml", "logs/big.log",
                                             "logs/run3.log", "logs/run2.log"}));
  EXPECT_NE(entries[0].content.find("Version: 1.2.3\n"), std::string::npos);
  EXPECT_NE(entries[0].content.find("What happened (from the tester):\nIt crashed\n"), std::string::npos);
  EXPECT_NE(entries[0].content.find("Install: copy, health 0\nPortable: no\n"), std::string::npos);
  EXPECT_NE(entries[1].content.find("<home>/game"), std::string::npos) << entries[1].content;
  // Neither the player's name nor a password.
  EXPECT_NE(entries[1].content.find("[profile]\nname = \"<player>\"\n"), std::string::npos) << entries[1].content;
  EXPECT_NE(entries[1].content.find("feed_url = \"https://<credentials>@u.example/f\""), std::string::npos)
      << entries[1].content;
  EXPECT_EQ(entries[1].content.find(home), std::string::npos);
  EXPECT_EQ(entries[3].content.size(), kLeftOutLine.size() + kReportFileTailBytes);
  EXPECT_TRUE(entries[3].content.starts_with(kLeftOutLine));
  EXPECT_TRUE(entries[3].content.ends_with("tail"));
}

// After the clock went back, the run being reported wrote its log with an
// older time than the runs before it: it is in the report all the same,
// first, and the newest two others with it.
TEST_F(ProblemReportWriteTest, TheRunsOwnLogIsInTheReportWhateverItsTime) {
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 4; ++i) {
    const fs::path log = LogsFolder(paths) / fmt::format("run{}.log", i);
    qel::testing::WriteFile(log, fmt::format("log {}\n", i));
    fs::last_write_time(log, now - std::chrono::minutes(10 - i));
  }
  const fs::path own = LogsFolder(paths) / "this-run.log";
  qel::testing::WriteFile(own, "this run\n");
  fs::last_write_time(own, now - std::chrono::hours(24));
  const ProblemReportContext context{paths, "1.2.3", "not installed, health 1", ""};
  const auto names = [&](const fs::path& run_log) {
    const auto written = WriteProblemReport(context, system, folder / "out", {}, run_log);
    EXPECT_TRUE(written) << written.error();
    std::vector<std::string> logs;
    if (!written) return logs;
    for (const ZipEntry& entry : ReadZip(*written)) {
      if (entry.name.starts_with("logs/")) logs.push_back(entry.name);
    }
    fs::remove(*written);
    return logs;
  };
  EXPECT_EQ(names(own), (std::vector<std::string>{"logs/this-run.log", "logs/run3.log", "logs/run2.log"}));
  // So it is in the report that another folder takes when the first can't
  // be made.
  qel::testing::WriteFile(folder / "a_file", "");
  (void)MakeProblemReport(paths, "", folder / "a_file" / "x", {}, folder / "other", own);
  std::vector<std::string> elsewhere;
  for (const auto& zip : fs::directory_iterator(folder / "other")) {
    for (const ZipEntry& entry : ReadZip(zip.path())) {
      if (entry.name.starts_with("logs/")) elsewhere.push_back(entry.name);
    }
  }
  EXPECT_EQ(elsewhere, (std::vector<std::string>{"logs/this-run.log", "logs/run3.log", "logs/run2.log"}));
  // Without it (none could be written), the newest three.
  EXPECT_EQ(names({}), (std::vector<std::string>{"logs/run3.log", "logs/run2.log", "logs/run1.log"}));
  fs::remove(own);
  EXPECT_EQ(names(own), (std::vector<std::string>{"logs/run3.log", "logs/run2.log", "logs/run1.log"}));
}

// A settings file that the reader refuses is masked line by line, and
// system.txt says so; one that a mask can't mask is left out, and system.txt
// says why.
TEST_F(ProblemReportWriteTest, ADamagedSettingsFileIsMaskedByItsLinesOrLeftOutAndSaidSo) {
  const ProblemReportContext context{paths, "1.2.3", "", "", {}, paths.config_folder / "corvale.toml"};
  const struct {
    const char* file;
    const char* copy;
  } shapes[] = {
      // Cut short by a full drive inside a string of three quotes.
      {"[profile]\nname = \"\"\"\\", "[profile]\nname = \"\"\"<player>"},
      // An inline table left open above the name.
      {"[profile]\nx = {\nname = \"Zed\"\n", "[profile]\nx = {\nname = \"<player>\"\n"},
      // A header in a string of the key's own value, above the name.
      {"profile.name = [ \"\"\"\n[gpu]\n\"\"\" ]\nprofile.name = \"Zed\"\n",
       "profile.name = \"<player>\"\nprofile.name = \"<player>\"\n"},
      // So in a string of the key's own inline table, whose keys are below
      // the name, as a table's are that holds a key of the same name.
      {"profile.name = { note = \"\"\"\n[gpu]\n\"\"\" }\nprofile.name = \"Zed\"\n",
       "profile.name = { note = \"<player>\" }\nprofile.name = \"<player>\"\n"},
      {"[profile]\nname = { name = \"Zed\" }\nbroken =\n", "[profile]\nname = { name = \"<player>\" }\nbroken =\n"},
      // A name line whose quote nothing closes, and a bare one.
      {"[profile]\nname = \"Zelphine Quorra\n", "[profile]\nname = \"<player>\n"},
      {"[profile]\nname = Zelphine Quorra\n", "[profile]\nname = <player>\n"},
  };
  for (const auto& shape : shapes) {
    qel::testing::WriteFile(paths.config_folder / "corvale.toml", shape.file);
    const auto written = WriteProblemReport(context, system, folder / "out");
    ASSERT_TRUE(written) << written.error();
    const std::vector<ZipEntry> entries = ReadZip(*written);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "corvale.toml");
    EXPECT_EQ(entries[1].content, shape.copy);
    EXPECT_TRUE(entries[0].content.ends_with(
        "\n\ncorvale.toml: the settings reader refuses it, so the player's name is masked in each line that may set "
        "it\n"))
        << entries[0].content;
  }

  // A file the reader reads needs no word.
  qel::testing::WriteFile(paths.config_folder / "corvale.toml", "[profile]\nname = \"Zed\"\n");
  const auto whole = WriteProblemReport(context, system, folder / "out");
  ASSERT_TRUE(whole) << whole.error();
  const std::vector<ZipEntry> whole_entries = ReadZip(*whole);
  ASSERT_GE(whole_entries.size(), 2u);
  EXPECT_EQ(whole_entries[1].content, "[profile]\nname = \"<player>\"\n");
  EXPECT_EQ(whole_entries[0].content.find("corvale.toml"), std::string::npos) << whole_entries[0].content;

  // A mask that fails: the file is left out, and the line says why. The
  // mask is given the file's text.
  static std::vector<std::string> given;
  given.clear();
  const auto refusing = [](std::string text) -> Result<MaskedFile> {
    given.push_back(std::move(text));
    return Fail("the player's name in it couldn't be masked: a fault");
  };
  std::vector<ReportEntry> report;
  EXPECT_EQ(AddReportFile(report, {}, paths.config_folder / "corvale.toml", "corvale.toml", refusing),
            "corvale.toml is left out: the player's name in it couldn't be masked: a fault");
  EXPECT_TRUE(report.empty());
  EXPECT_EQ(given, std::vector<std::string>{"[profile]\nname = \"Zed\"\n"});
  // A mask's note, after the file's name; no mask, no note.
  const auto noting = [](std::string text) -> Result<MaskedFile> { return MaskedFile{text + "!", "a note"}; };
  EXPECT_EQ(AddReportFile(report, {}, paths.config_folder / "corvale.toml", "corvale.toml", noting),
            "corvale.toml: a note");
  EXPECT_EQ(AddReportFile(report, {}, paths.config_folder / "corvale.toml", "copy.toml"), "");
  // A folder or a missing file gives no entry, and no word.
  EXPECT_EQ(AddReportFile(report, {}, paths.config_folder, "folder.toml", noting), "");
  EXPECT_EQ(AddReportFile(report, {}, paths.config_folder / "none.toml", "none.toml", noting), "");
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].content, "[profile]\nname = \"Zed\"\n!");
  EXPECT_EQ(report[1].content, "[profile]\nname = \"Zed\"\n");
}

// A settings file larger than the report takes of a file is masked whole
// before its last part is taken: the name that a table header far above it
// names is masked, and the line before that part says a part of the file is
// left out. One too large to look through is left out, and system.txt says
// why.
TEST_F(ProblemReportWriteTest, ASettingsFileIsMaskedWholeBeforeItsLastPartIsTaken) {
  const fs::path file = paths.config_folder / "corvale.toml";
  const ProblemReportContext context{paths, "1.2.3", "", "", {}, file};
  const auto report = [&] {
    const auto written = WriteProblemReport(context, system, folder / "out");
    EXPECT_TRUE(written) << written.error();
    std::vector<ZipEntry> entries = written ? ReadZip(*written) : std::vector<ZipEntry>{};
    if (written) fs::remove(*written);
    return entries;
  };
  constexpr std::string_view kNote =
      "\n\ncorvale.toml: the settings reader refuses it, so the player's name is masked in each line that may set it\n";
  // A byte over 4 MiB: the name, then one long comment line. Masked, it is
  // short enough to be taken whole.
  std::string over = "[profile]\nname = \"Zelphine Quorra\"\n# ";
  const size_t comment = kReportFileTailBytes + 1 - over.size() - 1;
  over += std::string(comment, 'x') + "\n";
  ASSERT_EQ(over.size(), 4'194'305u);
  qel::testing::WriteFile(file, over);
  std::vector<ZipEntry> entries = report();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "corvale.toml");
  EXPECT_EQ(entries[1].content, "[profile]\nname = \"<player>\"\n# " + std::string(comment, 'x') + "\n");
  EXPECT_TRUE(entries[0].content.ends_with(kNote)) << entries[0].content;
  // 5 MiB, the table header 2 MiB above the name: its last 4 MiB, after the
  // line that says the file's earlier part is left out.
  const std::string five = "[profile]\n# " + std::string(2u << 20, 'x') + "\nname = \"Zelphine Quorra\"\n# " +
                           std::string(3u << 20, 'y') + "\n";
  qel::testing::WriteFile(file, five);
  entries = report();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "corvale.toml");
  const std::string masked = "[profile]\n# " + std::string(2u << 20, 'x') + "\nname = \"<player>\"\n# " +
                             std::string(3u << 20, 'y') + "\n";
  EXPECT_EQ(entries[1].content, "[... earlier part of the file left out ...]\n" + masked.substr(masked.size() - kReportFileTailBytes));
  EXPECT_EQ(entries[1].content.find("Zelphine"), std::string::npos);
  EXPECT_TRUE(entries[0].content.ends_with(kNote)) << entries[0].content;
  // As large as can be looked through, and a byte larger.
  fs::resize_file(file, kReportMaskedFileBytes);
  entries = report();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "corvale.toml");
  EXPECT_EQ(entries[1].content, std::string(kLeftOutLine) + std::string(kReportFileTailBytes, '\0'));
  fs::resize_file(file, kReportMaskedFileBytes + 1);
  entries = report();
  ASSERT_FALSE(entries.empty());
  for (const ZipEntry& entry : entries) EXPECT_NE(entry.name, "corvale.toml");
  EXPECT_TRUE(entries[0].content.ends_with(
      "\n\ncorvale.toml is left out: it is larger than the 64 MiB that can be looked through for the player's name\n"))
      << entries[0].content;
}

// A file of 4 MiB is taken whole; past that, its last 4 MiB after the line
// that says the rest is left out, a log's as a masked settings file's (one
// of more than 4 MiB the settings reader refuses), and a log larger than a
// settings file may be to be masked is still taken. Only a regular file is
// read: a pipe at the settings file's place gives nothing and never blocks.
TEST_F(ProblemReportWriteTest, AFileOf4MiBIsTakenWholeAndOfMoreItsLast4MiB) {
  const fs::path file = folder / "file";
  for (const bool masked : {false, true}) {
    for (const size_t extra : {0u, 1u}) {
      std::string text = "# " + std::string(kReportFileTailBytes + extra - 3, 'x') + "\n";
      text[kReportFileTailBytes + extra - 2] = 'y';
      qel::testing::WriteFile(file, text);
      std::vector<ReportEntry> entries;
      const std::string note = AddReportFile(entries, {}, file, "file", masked ? MaskPlayerName : nullptr);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].content, extra == 0 ? text : std::string(kLeftOutLine) + text.substr(1)) << masked << extra;
      EXPECT_EQ(note, masked && extra == 1
                          ? "file: the settings reader refuses it, so the player's name is masked in each line that may "
                            "set it"
                          : "")
          << masked << extra;
    }
  }
  fs::resize_file(file, kReportMaskedFileBytes + 1);
  std::vector<ReportEntry> entries;
  EXPECT_EQ(AddReportFile(entries, {}, file, "logs/big.log"), "");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].content, std::string(kLeftOutLine) + std::string(kReportFileTailBytes, '\0'));
#ifndef _WIN32
  const fs::path pipe = paths.config_folder / "corvale.toml";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const ProblemReportContext context{paths, "1.2.3", "", "", {}, pipe};
  const auto written = WriteProblemReport(context, system, folder / "out");
  ASSERT_TRUE(written) << written.error();
  for (const ZipEntry& entry : ReadZip(*written)) EXPECT_NE(entry.name, "corvale.toml");
#endif
}

// The report's settings file is the one this run's settings are read from,
// wherever the command line names it; none when the settings have no file.
TEST_F(ProblemReportWriteTest, TheSettingsFileIsTheOneTheSettingsAreReadFrom) {
  const qel::ScopeGuard reset([] { (void)qel::GetPathSettings().settings_file.Reset(); });
  qel::testing::WriteFile(paths.config_folder / "corvale.toml", "[profile]\nname = \"Other\"\nx = 1\n");
  const fs::path named = folder / "elsewhere" / "mine.toml";
  qel::testing::WriteFile(named, "[profile]\nname = \"Zed\"\nmine = 1\n");
  const auto settings_entries = [&] {
    (void)MakeProblemReport(paths, "", folder / "out");
    std::vector<std::string> contents;
    for (const auto& zip : fs::directory_iterator(folder / "out")) {
      for (const ZipEntry& entry : ReadZip(zip.path())) {
        if (entry.name == "corvale.toml") contents.push_back(entry.content);
      }
      fs::remove(zip.path());
    }
    return contents;
  };
  ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerCommandLine, named.string()));
  EXPECT_EQ(settings_entries(), std::vector<std::string>{"[profile]\nname = \"<player>\"\nmine = 1\n"});
  ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerCommandLine, ""));
  EXPECT_EQ(settings_entries(), std::vector<std::string>{});
}

TEST_F(ProblemReportWriteTest, ASecondReportInTheSameSecondKeepsTheFirst) {
  const ProblemReportContext context{paths, "1.2.3", "not installed, health 1", ""};
  const auto first = WriteProblemReport(context, system, folder / "out");
  const auto second = WriteProblemReport(context, system, folder / "out");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(fs::exists(*first));
  EXPECT_TRUE(fs::exists(*second));
  // Same second (most runs): "-2"; otherwise a name of its own second.
  if (first->stem().string().size() + 2 == second->stem().string().size()) {
    EXPECT_EQ(second->stem().string(), first->stem().string() + "-2");
  }
}

TEST_F(ProblemReportWriteTest, AFolderThatCannotBeMadeIsNamedWithTheReason) {
  qel::testing::WriteFile(folder / "a_file", "");
  const ProblemReportContext context{paths, "1.2.3", "", ""};
  const fs::path below = folder / "a_file" / "below";
  const auto written = WriteProblemReport(context, system, below);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with(fmt::format("The folder {} can't be made (", below.string())))
      << written.error();
  EXPECT_TRUE(written.error().ends_with(")")) << written.error();
}

// A folder the user may not write: the message names it and says so, also
// where the folder must first be made inside it (no "no such file"). The
// player's "Report a problem" then saves the report in another folder, and
// says why the first couldn't take it; when none can, it names both. On Linux
// a child without root's rights tries.
TEST_F(ProblemReportWriteTest, AFolderTheUserCannotWriteIsNamedWithTheReasonAndAnotherTakesTheReport) {
  const fs::path locked = folder / "locked";
  fs::create_directories(locked);
  fs::create_directories(folder / "other");
  const ProblemReportContext context{paths, "1.2.3", "", ""};
  // What the child finds, one line each; empty when all is as it should be.
  const auto check = [&](const std::string& denied) {
    std::string wrong;
    const auto expect = [&wrong](bool ok, const std::string& what) {
      if (!ok) wrong += what + "\n";
    };
    const auto in_locked = WriteProblemReport(context, system, locked);
    const std::string not_written = fmt::format("The folder {} can't be written to ({})", locked.string(), denied);
    expect(!in_locked && in_locked.error() == not_written, in_locked ? std::string("written") : in_locked.error());
    const auto below = WriteProblemReport(context, system, locked / "Desktop");
    const std::string not_made = fmt::format("The folder {} can't be made ({})", (locked / "Desktop").string(), denied);
    expect(!below && below.error() == not_made, below ? std::string("written") : below.error());
    const std::string elsewhere = MakeProblemReport(paths, "", locked, {}, folder / "other");
    expect(elsewhere.starts_with(fmt::format("{}, so the report was saved in {} instead: \"Corvale-problem-report-",
                                             not_written, (folder / "other").string())) &&
               elsewhere.ends_with(".zip\". Please attach that file when you tell us what happened. It contains logs "
                                   "and settings, not your name or personal files."),
           elsewhere);
    const std::string nowhere = MakeProblemReport(paths, "", locked / "Desktop", {}, locked);
    expect(nowhere == fmt::format("Sorry, the report couldn't be saved. {}. {}. Make one of those folders writable, or "
                                  "free up space on its drive, then press Report a problem again.",
                                  not_made, not_written),
           nowhere);
    return wrong;
  };
#ifdef _WIN32
  {
    const qel::testing::ScopedUnwritableFolder unwritable(locked);
    if (!unwritable.why_not.empty()) GTEST_SKIP() << unwritable.why_not;
    // The portable words for the system's refusal.
    EXPECT_EQ(check(std::error_code(ERROR_ACCESS_DENIED, std::system_category()).default_error_condition().message()),
              "");
  }
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start an unprivileged child";
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(locked, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(folder / "other", fs::perms::all);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const std::string wrong = check("Permission denied");
    (void)!::write(pipe_ends[1], wrong.data(), wrong.size());
    ::_exit(wrong.empty() ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no unprivileged user; what was wrong:\n" << said;
#endif
  EXPECT_TRUE(fs::is_empty(locked));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "other"), fs::directory_iterator()), 1)
      << "the report that went elsewhere";
}

TEST_F(ProblemReportWriteTest, TheActionsSummaryAndMessage) {
  qel::testing::LogCapture capture;
  const std::string message = MakeProblemReport(paths, "The game files were moved.", folder / "desk");
  EXPECT_TRUE(message.starts_with("Saved \"Corvale-problem-report-")) << message;
  // Not the Desktop: the message names the folder the file is in.
  EXPECT_NE(message.find(fmt::format(".zip\" in {}. Please attach", (folder / "desk").string())), std::string::npos)
      << message;
  EXPECT_TRUE(message.ends_with("It contains logs and settings, not your name or personal files.")) << message;
  EXPECT_EQ(capture.Count(qel::log::kInfo, {"launcher: wrote a problem report"}), 1);
  fs::path zip;
  for (const auto& entry : fs::directory_iterator(folder / "desk")) zip = entry.path();
  const std::vector<ZipEntry> entries = ReadZip(zip);
  ASSERT_FALSE(entries.empty());
  EXPECT_NE(entries[0].content.find("Install: not installed, health 1; The game files were moved.\n"),
            std::string::npos)
      << entries[0].content;
#ifndef _WIN32
  // It holds the logs and the settings: the user's alone, in a folder the
  // machine's users share (the temporary folder) too.
  EXPECT_EQ(fs::status(zip).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif

  // A folder that can't be made, and none other: one reason, one folder.
  qel::testing::WriteFile(folder / "a_file", "");
  const std::string failed = MakeProblemReport(paths, "", folder / "a_file" / "x", {}, folder / "a_file" / "x");
  EXPECT_TRUE(failed.starts_with(fmt::format("Sorry, the report couldn't be saved. The folder {} can't be made (",
                                             (folder / "a_file" / "x").string())))
      << failed;
  EXPECT_TRUE(failed.ends_with("). Make that folder writable, or free up space on its drive, then press Report a "
                               "problem again."))
      << failed;
  EXPECT_EQ(capture.Count(qel::log::kError, {"launcher: problem report failed: The folder "}), 1);
}

// The report on the Desktop says so; this run's log, written as it goes, is
// in it.
TEST_F(ProblemReportWriteTest, AReportOnTheDesktopCarriesThisRunsLog) {
#ifdef _WIN32
  const os::ScopedKnownFolder desktop(os::KnownFolder::kDesktop, folder / "home" / "Desk top");
#else
  env.Set("XDG_CONFIG_HOME", std::nullopt);
  qel::testing::WriteFile(folder / "home" / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n");
#endif
  fs::create_directories(folder / "home" / "Desk top");
  qel::log::RunLogFile run_log;
  ASSERT_TRUE(run_log.Open(LogsFolder(paths), "corvale", 5));
  // The name the player gave the profile is left out of the log too.
  struct Profile : qel::SettingOwner {
    Profile() : qel::SettingOwner("profile") {}
    qel::Setting<std::string> name{*this, "name", std::string("Player"), "The profile's name"};
  } profile;
  ASSERT_TRUE(qel::GetSettingsRegistry().Register(profile));
  // This run's log as the report on the Desktop holds it.
  const auto report_log = [&] {
    const std::string message = MakeProblemReport(paths, "", {}, {}, {}, run_log.GetPath());
    EXPECT_NE(message.find(".zip\" on your Desktop. Please attach"), std::string::npos) << message;
    const std::string log_entry = "logs/" + run_log.GetPath().filename().string();
    std::string content = "no " + log_entry;
    for (const auto& zip : fs::directory_iterator(folder / "home" / "Desk top")) {
      for (const ZipEntry& entry : ReadZip(zip.path())) {
        if (entry.name == log_entry) content = entry.content;
      }
      fs::remove(zip.path());
    }
    return content;
  };
  // The profile's default name names nobody: it stays.
  QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: the profile is Player");
  const std::string with_default = report_log();
  EXPECT_NE(with_default.find("launcher: the profile is Player\n"), std::string::npos) << with_default;
  ASSERT_TRUE(qel::GetSettingsRegistry().SetText(qel::kLayerPlayer, "profile.name", "Zed Quill"));
  QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: something to report from {}, signed in as Zed Quill",
          (folder / "home").string());
  const std::string log = report_log();
  qel::GetSettingsRegistry().Unregister(profile);
  EXPECT_NE(log.find("launcher: something to report from <home>, signed in as <player>\n"), std::string::npos) << log;
}

// The program's wizard reports from the folder this run writes its log in,
// this run's log first whatever its time; with none named, from the
// application's log folder.
TEST_F(ProblemReportWriteTest, TheProgramsWizardReportsFromThisRunsLogFolder) {
#ifdef _WIN32
  const os::ScopedKnownFolder desktop(os::KnownFolder::kDesktop, folder / "home" / "Desktop");
#else
  env.Set("XDG_CONFIG_HOME", std::nullopt);
#endif
  fs::create_directories(folder / "home" / "Desktop");
  const auto now = fs::file_time_type::clock::now();
  for (const char* name : {"run/this.log", "run/a.log", "run/b.log", "run/c.log", "app/app.log"}) {
    qel::testing::WriteFile(folder / name, name);
  }
  fs::last_write_time(folder / "run" / "this.log", now - std::chrono::hours(24));
  for (int i = 0; i < 3; ++i) {
    fs::last_write_time(folder / "run" / fmt::format("{}.log", "abc"[i]), now - std::chrono::minutes(3 - i));
  }
  qel::app::App app("corvale");
  ASSERT_TRUE(app.log_folder.SetText(qel::kLayerPlayer, (folder / "app").string()));
  LauncherWindow window(app.GetUI());
  const auto logs = [&](const WizardPhaseHost& host) {
    (void)host.report_problem(paths, "");
    std::vector<std::string> names;
    for (const auto& zip : fs::directory_iterator(folder / "home" / "Desktop")) {
      for (const ZipEntry& entry : ReadZip(zip.path())) {
        if (entry.name.starts_with("logs/")) names.push_back(entry.name);
      }
      fs::remove(zip.path());
    }
    return names;
  };
  WizardPhaseInput input;
  input.logs_folder = folder / "run";
  input.run_log = folder / "run" / "this.log";
  EXPECT_EQ(logs(MakeWizardPhaseHost(app, window, input)),
            (std::vector<std::string>{"logs/this.log", "logs/c.log", "logs/b.log"}));
  EXPECT_EQ(logs(MakeWizardPhaseHost(app, window, WizardPhaseInput{})), (std::vector<std::string>{"logs/app.log"}));
}

// The report goes where the disc image search looks for the Desktop: the
// folder the XDG user-dirs settings name, else ~/Desktop; and when that is not
// there, the home folder. Windows: its Desktop, else the temporary folder.
TEST(ProblemReportFolderTest, TheDesktopOfTheUserFoldersThenDesktopThenHome) {
#if defined(_WIN32)
  std::error_code ec;
  EXPECT_EQ(GetProblemReportFolder(), PlayerFolder(os::KnownFolder::kDesktop).value_or(fs::temp_directory_path(ec)));
#else
  qel::testing::TempFolder home;
  qel::testing::ScopedEnvironment env;
  env.Set("HOME", home.path().string());
  env.Set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(GetProblemReportFolder(), home.path());
  fs::create_directories(home / "Desktop");
  EXPECT_EQ(GetProblemReportFolder(), home / "Desktop");
  qel::testing::WriteFile(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(GetProblemReportFolder(), home.path()) << "a named Desktop that is not there";
  fs::create_directories(home / "Schreibtisch");
  EXPECT_EQ(GetProblemReportFolder(), home / "Schreibtisch");
  // The search looks in the same Desktop, and only in folders that are there.
  EXPECT_EQ(DefaultSearchFolders(), (std::vector<fs::path>{home / "Schreibtisch"}));
  fs::create_directories(home / "Downloads");
  EXPECT_EQ(DefaultSearchFolders(), (std::vector<fs::path>{home / "Downloads", home / "Schreibtisch"}));
#endif
}

}  // namespace
}  // namespace corvale::launcher
