/*
 * Checks on Linux how the source image is moved to the trash or deleted for good. The fixture
 * redirects the places the code looks at, such as the home trash, the top folder, the user id,
 * sysfs and the rename call, into a temporary folder or a stub, so most cases need no special
 * machine. Each test changes those places, calls RecycleSourceImage and then looks at both the
 * result and the files, since a refusal must leave the image untouched. The memory file system
 * test needs a real tmpfs and is skipped where there is none.
 */
#include "launcher/removal/source_removal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <linux/magic.h>

#include <cerrno>
#include <regex>

#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Gives each test a fresh image and a home trash on the same file system, so that a plain recycle
// succeeds unless the test alters places.
class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The space in the name makes the info file's percent encoding visible.
    image = temp / "Downloads" / "my game.iso";
    WriteFile(image, "image bytes");
    places.home_trash = temp / "home" / ".local" / "share" / "Trash";
    // A sysfs without entries, so the real machine's removable flag cannot affect a test; one test
    // adds the entry itself.
    places.sysfs = temp / "sys";
  }

  TempFolder temp;
  fs::path image;
  TrashPlaces places;
};

TEST_F(TrashTest, TheHomeTrashTakesTheImageWithItsInfoAndKeepsEarlierEntries) {
  const RecycleResult first = RecycleSourceImage(image, places);
  EXPECT_EQ(first.outcome, RecycleOutcome::Recycled);
  EXPECT_TRUE(first.attempted);
  EXPECT_FALSE(first.install_unsaved);
  EXPECT_FALSE(fs::exists(image));
  const fs::path trash = *places.home_trash;
  EXPECT_EQ(ReadFile(trash / "files" / "my game.iso"), "image bytes");
  const std::string info = ReadFile(trash / "info" / "my game.iso.trashinfo");
  // The info file holds the resolved path, so links in the temporary folder's own path must be
  // resolved here too before comparing.
  const std::string escaped = std::regex_replace(fs::canonical(temp.path()).string(), std::regex(" "), "%20");
  EXPECT_TRUE(std::regex_match(info, std::regex("\\[Trash Info\\]\nPath=" + escaped +
                                                "/Downloads/my%20game.iso\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
      << info;

  // The same name comes again. The number goes before the extension, and the file and its info
  // entry must get the same new name, or they would no longer belong together.
  WriteFile(image, "second");
  EXPECT_EQ(RecycleSourceImage(image, places).outcome, RecycleOutcome::Recycled);
  EXPECT_EQ(ReadFile(trash / "files" / "my game.2.iso"), "second");
  EXPECT_TRUE(fs::exists(trash / "info" / "my game.2.iso.trashinfo"));
  EXPECT_EQ(ReadFile(trash / "files" / "my game.iso"), "image bytes");
}

TEST_F(TrashTest, ElsewhereTheTopFolderTrashIsUsedOnlyWhenSafe) {
  places.home_trash = fs::path();  // not on this file system
  places.top_folder = [&](const fs::path&) { return temp.path(); };
  // A fixed user id makes the folder names below predictable.
  places.uid = 1234;
  struct Row {
    const char* setup;
    fs::path trash;
  };
  // A shared .Trash is used only if it is a real folder with the sticky bit; then the files go to
  // its subfolder named by the user id. Without the bit, or when it is a link, the user's own
  // .Trash-1234 is used.
  const Row rows[] = {
      {"sticky", temp / ".Trash" / "1234"},
      {"plain", temp / ".Trash-1234"},
      {"link", temp / ".Trash-1234"},
  };
  for (const Row& row : rows) {
    // Each row starts clean; an entry left by the row before would turn the expected name into "my
    // game.2.iso". Removing .Trash when it is a link removes the link alone, hence the separate
    // removal of "real".
    fs::remove_all(temp / ".Trash");
    fs::remove_all(temp / ".Trash-1234");
    fs::remove_all(temp / "real");
    const std::string setup = row.setup;
    if (setup == "sticky" || setup == "plain") {
      fs::create_directory(temp / ".Trash");
      if (setup == "sticky") ::chmod((temp / ".Trash").c_str(), 01777);
    } else {
      // The link's target has the sticky bit, so the link itself is the only reason left to turn
      // it down.
      fs::create_directory(temp / "real");
      ::chmod((temp / "real").c_str(), 01777);
      fs::create_directory_symlink(temp / "real", temp / ".Trash");
    }
    WriteFile(image, "image bytes");
    EXPECT_EQ(RecycleSourceImage(image, places).outcome, RecycleOutcome::Recycled) << setup;
    EXPECT_TRUE(fs::exists(row.trash / "files" / "my game.iso")) << setup;
    // The first 41 characters are the 13 of the header line, the 5 of "Path=" and the 23 of the
    // encoded path, which stops before the changing date. In a top folder's trash the path is
    // relative to that folder, unlike the absolute one in the home trash.
    EXPECT_EQ(ReadFile(row.trash / "info" / "my game.iso.trashinfo").substr(0, 41),
              "[Trash Info]\nPath=Downloads/my%20game.iso") << setup;
    // Nothing may have been written through the link.
    EXPECT_FALSE(fs::exists(temp / "real" / "1234")) << setup;
  }
}

TEST_F(TrashTest, AFailedRenameTakesItsInfoBackAndAnotherFileSystemIsNotRecyclable) {
  struct Row {
    int error;
    RecycleOutcome outcome;
  };
  for (const Row& row : {Row{EXDEV, RecycleOutcome::NotRecyclable}, Row{EACCES, RecycleOutcome::Failed}}) {
    // Fails as the system call does, with -1 and errno set, without touching a file.
    places.rename = [&](const char*, const char*) {
      errno = row.error;
      return -1;
    };
    const RecycleResult result = RecycleSourceImage(image, places);
    EXPECT_EQ(result.outcome, row.outcome);
    // Another file system is an expected case and carries no detail; a real failure carries the
    // system's message.
    EXPECT_EQ(result.detail, row.error == EACCES ? std::system_category().message(EACCES) : "");
    EXPECT_EQ(ReadFile(image), "image bytes");
    // The info folder exists but is empty: an info file left behind would describe an image that
    // was never moved.
    EXPECT_TRUE(fs::is_empty(*places.home_trash / "info"));
  }
}

TEST_F(TrashTest, NoUsableTrashLinksAndRemovableDevicesAreNotRecyclable) {
  // No trash folder can be made.
  places.home_trash = fs::path();
  // The top folder does not exist, so no trash can be created under it, and there is no home trash
  // to fall back on.
  places.top_folder = [&](const fs::path&) { return temp / "missing"; };
  EXPECT_EQ(RecycleSourceImage(image, places).outcome, RecycleOutcome::NotRecyclable);

  // A link to the image is not the image.
  places.home_trash = temp / "Trash";
  fs::create_symlink(image, temp / "Downloads" / "link.iso");
  // The home trash is usable here, so the refusal can only come from the path being a link.
  EXPECT_EQ(RecycleSourceImage(temp / "Downloads" / "link.iso", places).outcome, RecycleOutcome::NotRecyclable);

  // A device that says it is removable.
  struct stat info {};
  ASSERT_EQ(::stat(image.c_str(), &info), 0);
  // Builds the entry for the device that holds the image, named major:minor, for example "8:1".
  const fs::path device = places.sysfs / "dev" / "block" / (std::to_string(major(info.st_dev)) + ":" +
                                                            std::to_string(minor(info.st_dev)));
  WriteFile(device / "removable", "1\n");
  // Same image and same usable trash as could serve before; the flag just written makes the
  // difference.
  EXPECT_EQ(RecycleSourceImage(image, places).outcome, RecycleOutcome::NotRecyclable);
  EXPECT_EQ(ReadFile(image), "image bytes");
  EXPECT_FALSE(fs::exists(temp / "Trash" / "files" / "my game.iso"));
}

TEST_F(TrashTest, AnImageInMemoryIsNotRecyclable) {
  fs::create_directory(temp / "memory");
  ScopedMount mount("-t tmpfs tmpfs '" + (temp / "memory").string() + "'", temp / "memory");
  fs::path folder = temp / "memory";
  if (!mount.mounted) {
    // No right to mount: the system's own memory file system, when it has one.
    struct statfs info {};
    // The folder's presence is not enough: its file system type must be tmpfs too, or the test
    // would check an ordinary disk.
    if (::statfs("/dev/shm", &info) != 0 || info.f_type != TMPFS_MAGIC) {
      GTEST_SKIP() << "no tmpfs mount allowed and no /dev/shm; the wizard's tests use the remover's seam";
    }
    folder = "/dev/shm";
  }
  TempFolder scratch;  // keeps the trash off the memory file system
  // /dev/shm is shared by the whole system, so the process id keeps runs at the same time apart.
  const fs::path in_memory = folder / ("corvale-trash-test-" + std::to_string(::getpid()) + ".iso");
  WriteFile(in_memory, "image bytes");
  places.home_trash = fs::path();
  // The trash would lie beside the image on the same file system, so a rename could work; the
  // refusal must come from the kind of file system.
  places.top_folder = [&](const fs::path&) { return folder; };
  EXPECT_EQ(RecycleSourceImage(in_memory, places).outcome, RecycleOutcome::NotRecyclable);
  EXPECT_EQ(ReadFile(in_memory), "image bytes");
  // /dev/shm is not part of a temporary folder, so nothing else here removes the file.
  fs::remove(in_memory);
}

TEST(DeleteSourceImageForGood, RemovesTheFileAndSaysWhenItWasNotThere) {
  TempFolder temp;
  WriteFile(temp / "game.iso", "x");
  // An empty text means success; any other result is the reason for the failure.
  EXPECT_EQ(DeleteSourceImageForGood(temp / "game.iso"), "");
  EXPECT_FALSE(fs::exists(temp / "game.iso"));
  EXPECT_EQ(DeleteSourceImageForGood(temp / "game.iso"), "it wasn't there");
  fs::create_directory(temp / "folder.iso");
  // A folder is refused even when empty, with the system's own message.
  EXPECT_EQ(DeleteSourceImageForGood(temp / "folder.iso"), std::system_category().message(EISDIR));
  const IsoRemover remover = SystemIsoRemover();
  EXPECT_EQ(remover.delete_for_good(temp / "game.iso"), "it wasn't there");
}

}  // namespace
}  // namespace corvale::launcher
