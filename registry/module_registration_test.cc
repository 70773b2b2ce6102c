/*
 * Runs RegisterModule and SaveProductFolder and checks the registry they leave behind. Each
 * outcome goes through NoteOutcome into the fixture's state, whose FailedItems the tests then
 * read. Each test builds its own InstallFixture, so tests share no keys; the two failure tests
 * build a Platform around a read-only registry instead.
 */
#include "registry/module_registration.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

const std::string kKey(ProductRegistryPath);

std::optional<std::string> Module(InstallFixture& f, const std::string& course,
                                  const std::string& value) {
  return ReadString(f.registry, kKey + "\\" + course + "\\Modules", value);
}

TEST(RegisterModule, WritesBothValuesAsStoredText) {
  InstallFixture f;
  NoteOutcome(f.state, RegisterModule(f.platform, "Intro", "VM-1", "007"));
  EXPECT_EQ(Module(f, "Intro", "ModuleString"), "VM-1");
  EXPECT_EQ(Module(f, "Intro", "RepNum"), "007");
  EXPECT_TRUE(f.state.FailedItems.empty());
  EXPECT_EQ(f.registry.open_handles(), 0u);
}

TEST(RegisterModule, StoredFormIsTextAndATerminatingZero) {
  InstallFixture f;
  // SetStringValue passes size + 1 bytes, so an empty text is stored as one zero byte and "12" as
  // three bytes.
  NoteOutcome(f.state, RegisterModule(f.platform, "C", "", "12"));
  const HiveKey* key = const_cast<Hive&>(f.registry.hive())
                           .FindKey("HKEY_LOCAL_MACHINE\\" + kKey + "\\C\\Modules");
  // An assertion that ends the test, because the lines below dereference the key.
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->FindValue("ModuleString")->data, std::vector<std::uint8_t>{0});
  EXPECT_EQ(key->FindValue("RepNum")->data, (std::vector<std::uint8_t>{'1', '2', 0}));
  EXPECT_EQ(key->FindValue("RepNum")->type, kRegSz);
}

TEST(RegisterModule, ReplacesValuesAndKeepsOthers) {
  InstallFixture f;
  SetString(f.registry, kKey + "\\Intro\\Modules", "Extra", "kept");
  // With the Modules key already there, RegisterModule opens it rather than making it, and so
  // reads "old" before replacing it.
  SetString(f.registry, kKey + "\\Intro\\Modules", "RepNum", "old");
  NoteOutcome(f.state, RegisterModule(f.platform, "Intro", "first", "1"));
  NoteOutcome(f.state, RegisterModule(f.platform, "Intro", "second", "2"));
  EXPECT_EQ(Module(f, "Intro", "ModuleString"), "second");
  EXPECT_EQ(Module(f, "Intro", "RepNum"), "2");
  EXPECT_EQ(Module(f, "Intro", "Extra"), "kept");
}

TEST(RegisterModule, BackslashNestsKeys) {
  InstallFixture f;
  // The backslash is neither at an end nor doubled, so the name passes the check for empty parts.
  NoteOutcome(f.state, RegisterModule(f.platform, "Group\\Course", "m", "1"));
  EXPECT_EQ(ReadString(f.registry, kKey + "\\Group\\Course\\Modules", "ModuleString"),
            "m");
}

TEST(RegisterModule, KeyThatCannotBeCreatedIsTallied) {
  std::vector<std::string> log;
  InstallFixture f;
  RecordingRegistry read_only(&log, /*read_only=*/true);
  Platform platform{f.files, read_only, f.window};
  NoteOutcome(f.state, RegisterModule(platform, "Intro", "m", "1"));
  // Creating the course key fails first and returns before either value is tried, hence one item
  // and not one per value. Error 5 is Windows' access denied.
  ASSERT_EQ(f.state.FailedItems.size(), 1u);
  EXPECT_EQ(f.state.FailedItems[0], "registry entry of course \"Intro\" (error 5)");
  EXPECT_EQ(read_only.open_handles(), 0u);
}

TEST(RegisterModule, EmptyCourseNameIsTallied) {
  InstallFixture f;
  NoteOutcome(f.state, RegisterModule(f.platform, "", "m", "1"));
  ASSERT_EQ(f.state.FailedItems.size(), 1u);
  // Error 87 is kRegInvalidParameter, reported by the name check before any key is opened.
  EXPECT_EQ(f.state.FailedItems[0], "registry entry of course \"\" (error 87)");
}

TEST(SaveProductFolder, WritesTheInstallFolderUnderItsOwnKey) {
  InstallFixture f;
  NoteOutcome(f.state, SaveProductFolder(f.platform, "C:\\Velmoric\\"));
  EXPECT_EQ(ReadString(f.registry, std::string(kSetupRegistryPath), "InstallFolder"),
            "C:\\Velmoric\\");
  // The product's own key keeps only what it had.
  EXPECT_EQ(ReadString(f.registry, kKey, "path"), f.product_text());
  EXPECT_TRUE(f.state.FailedItems.empty());
}

TEST(SaveProductFolder, FailureIsTallied) {
  std::vector<std::string> log;
  InstallFixture f;
  RecordingRegistry read_only(&log, /*read_only=*/true);
  Platform platform{f.files, read_only, f.window};
  NoteOutcome(f.state, SaveProductFolder(platform, "x"));
  // A failed key creation skips the value write, so both steps share this single line.
  EXPECT_EQ(f.state.FailedItems,
            std::vector<std::string>{"record of the install folder (error 5)"});
}

}  // namespace
