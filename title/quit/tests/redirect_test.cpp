#include "title/quit/redirect.h"

#include <gtest/gtest.h>

namespace corvale::quit {
namespace {

TEST(Redirect, NormalizeTitlePathKeepsOnlyTitleRelativePaths) {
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

}  // namespace
}  // namespace corvale::quit
