/*
 * Checks how title paths are normalised, looked up in the redirect table and turned into guest
 * paths on the patch device. The table is shared by the process: setting it replaces the former
 * one whole, and setting an empty one switches redirection off. Serving a folder mounts it, puts a
 * path string for each served file into guest memory and fills the table with those addresses.
 */
#include "title/quit/redirect.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>

#include "runtime/kernel/kernel.h"
#include "runtime/ppc/guest_memory.h"

namespace corvale::quit {
namespace {

TEST(Redirect, NormalizeTitlePathKeepsOnlyTitleRelativePaths) {
  // Either slash, either case and both the d: and game: devices lead to the same kind of
  // lower-case key. Another device, no device or nothing behind it gives an empty string, which
  // finds no redirect.
  const std::pair<const char*, const char*> cases[] = {
      {"D:/Maps/CE314EA5F3F1F99E.MAP", "maps\\ce314ea5f3f1f99e.map"},
      {"game:\\maps\\ce314ea5f3f1f99e.map", "maps\\ce314ea5f3f1f99e.map"},
      {"GAME:/Games/eng/X.loc", "games\\eng\\x.loc"},
      {"cache:\\x.map", ""},
      {"maps\\x.map", ""},
      {"d:", ""},
  };
  for (const auto& [path, normalized] : cases) EXPECT_EQ(NormalizeTitlePath(path), normalized) << path;
}

TEST(Redirect, TableIsReplacedWholeAndTheMapIsServedOnlyWithItems) {
  RedirectTable table;
  for (const std::string& file : ServedFiles(false)) table[NormalizeTitlePath("game:\\" + file)] = 0x1000;
  EXPECT_EQ(table.size(), 6u);
  EXPECT_FALSE(table.contains("maps\\ce314ea5f3f1f99e.map"));
  EXPECT_EQ(ServedFiles(true).size(), 7u);
  // The map comes second here, whereas PatchInputFiles puts it first, so the two lists cannot be
  // paired by index.
  EXPECT_EQ(ServedFiles(true)[1], "Maps\\CE314EA5F3F1F99E.map");

  SetRedirectTable(table);
  EXPECT_TRUE(RedirectActive());
  EXPECT_EQ(FindRedirect("games\\fre\\0000000100000001.loc"), 0x1000u);
  EXPECT_FALSE(FindRedirect("maps\\ce314ea5f3f1f99e.map"));
  EXPECT_FALSE(FindRedirect(""));
  SetRedirectTable({});
  EXPECT_FALSE(RedirectActive());
  EXPECT_FALSE(FindRedirect("games\\0000000100000001.gam"));
}

TEST(Redirect, AServedFolderGivesEachFileAGuestPathUnderThePatchDevice) {
  auto memory = qel::ppc::GuestMemory::Create();
  ASSERT_TRUE(memory);
  auto kernel = qel::kernel::Kernel::Create(**memory);
  ASSERT_TRUE(kernel);
  const auto folder = std::filesystem::temp_directory_path() / ("redirect-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "Games");
  std::ofstream(folder / "Games" / "0000000100000001.gam") << "patched";

  ASSERT_TRUE(ServePatchFolder(**kernel, folder, false));
  const auto gam = FindRedirect("games\\0000000100000001.gam");
  ASSERT_TRUE(gam);
  const char* text = reinterpret_cast<const char*>((*kernel)->guest_memory().GetView(*gam));
  EXPECT_STREQ(text, "patch:\\Games\\0000000100000001.gam");
  auto host = (*kernel)->file_system().Resolve(text);
  ASSERT_TRUE(host);
  std::ifstream in(*host);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "patched");
  in.close();  // Windows removes no file that is open
  EXPECT_FALSE(FindRedirect("maps\\ce314ea5f3f1f99e.map"));

  ASSERT_TRUE(ServePatchFolder(**kernel, folder, true));
  // The map gets a redirect though the folder holds no such file: serving does not require the
  // files to be present.
  EXPECT_TRUE(FindRedirect("maps\\ce314ea5f3f1f99e.map"));
  EXPECT_NE(FindRedirect("games\\0000000100000001.gam"), gam);  // new blocks each launch

  // A failed mount must also drop the table left by the serve before it, or lookups would still
  // give paths from that earlier serve.
  const auto failed = ServePatchFolder(**kernel, folder / "missing", true);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("cannot mount ")) << failed.error().message;
  EXPECT_FALSE(RedirectActive());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace corvale::quit
