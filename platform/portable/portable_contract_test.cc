// The ports' contracts, run against the portable layer.
#include "platform/contract/file_system_contract.h"
#include "platform/contract/record_store_contract.h"
#include "platform/contract/registry_contract.h"
#include "platform/portable/disk_file_system.h"
#include "platform/portable/folder_record_store.h"
#include "platform/portable/hive_registry.h"

namespace {

// The contract's tests run once for each factory listed. The last argument puts the factory's name
// into the test names, so a failure here ends in "Disk".
INSTANTIATE_TEST_SUITE_P(Portable, FileSystemContract,
                         testing::Values(FileSystemFactory{
                             "Disk", [] { return std::make_unique<DiskFileSystem>(); }}),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Portable, RegistryContract,
                         testing::Values(RegistryFactory{
                             "Hive", [] { return std::make_unique<HiveRegistry>(""); }}),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Portable, RecordStoreContract,
                         testing::Values(RecordStoreFactory{
                             "Folder",
                             [](const std::string& root, const std::string& program,
                                const std::string& delivery) {
                               // The hive path is the root with a suffix: a root of /tmp/r goes
                               // with /tmp/r.hive, beside the folder and not inside it.
                               return std::make_unique<FolderRecordStore>(
                                   root, program, root + ".hive", delivery);
                             }}),
                         [](const auto& info) { return info.param.name; });

// Deployment tools hand the stored commands to sh: each path must come out
// as one word, whatever it holds.
TEST(ShellQuoted, EveryTextIsOneWordForSh) {
  // Between single quotes sh expands nothing, so only the single quote itself needs work: close
  // the quotes, add \' and open them again. That makes it's into 'it', \' and 's' side by side,
  // which sh reads as one word. Empty text still needs '' to count as a word.
  const struct {
    std::string text, quoted;
  } cases[] = {
      {"/plain/path", "'/plain/path'"},
      {"", "''"},
      {"it's", R"('it'\''s')"},
      {R"($(touch x) `id` "$HOME" ;|&)", R"('$(touch x) `id` "$HOME" ;|&')"},
      {"''", R"(''\'''\''')"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellQuoted(c.text), c.quoted) << c.text;
}

}  // namespace
