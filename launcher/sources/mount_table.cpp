// The mount table read by libmount (Linux only), which knows its formats and
// escapes.
#include <libmount.h>

#include <memory>

#include "launcher/sources/drives.h"

namespace corvale::launcher {

std::vector<MountEntry> ReadMountTable(const std::filesystem::path& mount_table) {
  std::vector<MountEntry> entries;
  std::unique_ptr<libmnt_table, decltype(&mnt_unref_table)> table(mnt_new_table(), mnt_unref_table);
  if (!table) return entries;
  // A line libmount cannot read is skipped (its default for parse errors);
  // a table that cannot be opened gives nothing.
  if (mnt_table_parse_file(table.get(), mount_table.c_str()) != 0 && mnt_table_get_nents(table.get()) == 0) {
    return entries;
  }
  std::unique_ptr<libmnt_iter, decltype(&mnt_free_iter)> it(mnt_new_iter(MNT_ITER_FORWARD), mnt_free_iter);
  if (!it) return entries;
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), it.get(), &fs) == 0) {
    const char* source = mnt_fs_get_source(fs);
    const char* target = mnt_fs_get_target(fs);
    const char* type = mnt_fs_get_fstype(fs);
    entries.push_back({source ? source : "", std::filesystem::path(target ? target : ""), type ? type : ""});
  }
  return entries;
}

}  // namespace corvale::launcher
