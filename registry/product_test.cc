/*
 * Checks how the installed product is found and how its version is held against the one required.
 * Each test sets up the registry values and product folder it needs through its own
 * InstallFixture, then calls the function and compares the text, the reason or the verdict. Two
 * tables carry most cases: one for installs that must not be detected, one for pairs of versions.
 * Tests of QueryStringValue open the product key themselves, as that function takes an open key.
 */
#include "registry/product.h"

#include <gtest/gtest.h>

#include "install/install_state.h"
#include "tests/test_support.h"

namespace {

const std::string kKey(ProductRegistryPath);

TEST(GetProductFolder, DetectsTheProductWhereItsExecutableLies) {
  InstallFixture f;
  EXPECT_EQ(GetProductFolder(f.platform), f.product_text());
  EXPECT_EQ(f.registry.open_handles(), 0u);
}

// Detection puts a separator between the stored text and the executable's name, so the folder is
// found with or without one at its end, and the text comes back as stored.
TEST(GetProductFolder, PathWithoutFinalSeparatorPassesDetection) {
  InstallFixture f;
  SetString(f.registry, kKey, "path", f.product.string());
  EXPECT_EQ(GetProductFolder(f.platform), f.product.string());
}

TEST(GetProductFolder, BackslashSeparatorsAndDoubledOnes) {
  InstallFixture f;
  SetString(f.registry, kKey, "path", f.product.string() + "\\\\");
  EXPECT_EQ(GetProductFolder(f.platform), f.product.string() + "\\\\");
}

// One way for detection to fail: |setup| spoils a fixture that would otherwise be detected, or one
// that starts without the product key when |product_key| is false.
struct NotDetectedCase {
  // Becomes part of the test's name, so it may hold only letters and digits.
  std::string name;
  std::function<void(InstallFixture&)> setup;
  bool product_key = true;
  // Looked for as a part of the reason; left empty, it would match whatever the reason says.
  std::string why = "";  // what the reason says
  friend void PrintTo(const NotDetectedCase& c, std::ostream* os) { *os << c.name; }
};

class NotDetectedTest : public testing::TestWithParam<NotDetectedCase> {};

TEST_P(NotDetectedTest, GivesEmptyTextTheReasonAndClosesEveryKey) {
  InstallFixture f(GetParam().product_key);
  GetParam().setup(f);
  std::string why;
  EXPECT_EQ(GetProductFolder(f.platform, &why), "");
  EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
  EXPECT_EQ(f.registry.open_handles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotDetectedTest,
    testing::Values(
        NotDetectedCase{"NoProductKey", [](InstallFixture&) {}, false, "has no key"},
        NotDetectedCase{"PathOnlyInASubkey",
                        [](InstallFixture& f) {
                          // The value lies one key too deep. The version set next makes sure that
                          // the product key itself exists, so the reason must be the missing value
                          // and not a missing key.
                          SetString(f.registry, kKey + "\\Other", "path",
                                    f.product_text());
                          SetString(f.registry, kKey, "version", "1.0");
                        },
                        false,
                        "\"path\" of HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric "
                        "1.0 is missing"},
        NotDetectedCase{"ExpandStringPath",
                        [](InstallFixture& f) {
                          // The text is the path that would be detected; only the type differs, so
                          // the type alone must cause the refusal.
                          SetValue(f.registry, kKey, "path", kRegExpandSz,
                                   f.product_text() + '\0');
                        },
                        true, "is no plain string (REG_SZ)"},
        NotDetectedCase{"BinaryPath",
                        [](InstallFixture& f) {
                          SetValue(f.registry, kKey, "path", kRegBinary,
                                   f.product_text());
                        },
                        true, "is no plain string (REG_SZ)"},
        NotDetectedCase{
            "EmptyPath",
            [](InstallFixture& f) { SetString(f.registry, kKey, "path", ""); }, true,
            "is empty"},
        NotDetectedCase{
            "ZeroSizePath",
            [](InstallFixture& f) { SetValue(f.registry, kKey, "path", kRegSz, ""); },
            true, "is empty"},
        NotDetectedCase{
            "NoExecutable",
            [](InstallFixture& f) { fs::remove(f.product / "Velmoric_1.0.exe"); }, true,
            "holds no Velmoric_1.0.exe"},
        NotDetectedCase{"ExecutableIsAFolder",
                        [](InstallFixture& f) {
                          // A folder now bears the executable's name, which shows that the check
                          // asks for a file and not just for something of that name.
                          fs::remove(f.product / "Velmoric_1.0.exe");
                          fs::create_directory(f.product / "Velmoric_1.0.exe");
                        },
                        true, "holds no Velmoric_1.0.exe"},
        NotDetectedCase{"FolderMissing",
                        [](InstallFixture& f) { fs::remove_all(f.product); }, true,
                        "holds no Velmoric_1.0.exe"}),
    [](const auto& info) { return info.param.name; });

TEST(QueryStringValue, ReadsLongValuesWhole) {
  InstallFixture f;
  // The lengths lie around the first read of 512 bytes: 511 characters and a terminating zero just
  // fill it, while 513 and 5000 need a second read with the size the first reported.
  for (std::size_t length : {510u, 511u, 512u, 513u, 5000u}) {
    const std::string text(length, 'v');
    SetString(f.registry, kKey, "long", text);
    ScopedRegKey key(f.registry);
    ASSERT_EQ(f.registry.OpenKey(kHkeyLocalMachine, kKey, 0, kKeyRead, key.receive()), 0);
    std::string read;
    ASSERT_TRUE(QueryStringValue(f.registry, key.get(), "long", &read));
    EXPECT_EQ(read, text) << length;
  }
}

TEST(QueryStringValue, NeverReadsPastTheData) {
  InstallFixture f;
  struct Case {
    std::string stored;
    std::string text;
  };
  // Values as other programs may store them: no bytes at all, a lone zero, no terminating zero,
  // and text after the zero. "1.0" without a zero must end at the reported size, not run on into
  // the buffer's blanks; the 600 bytes do the same after a second read.
  for (const Case& c : {Case{"", ""}, Case{std::string(1, '\0'), ""}, Case{"1.0", "1.0"},
                        Case{std::string("1.0\0junk", 8), "1.0"},
                        Case{std::string(600, 'x'), std::string(600, 'x')}}) {
    SetValue(f.registry, kKey, "raw", kRegSz, c.stored);
    ScopedRegKey key(f.registry);
    ASSERT_EQ(f.registry.OpenKey(kHkeyLocalMachine, kKey, 0, kKeyRead, key.receive()), 0);
    // A start value no case expects, so that an empty result proves the text was written.
    std::string read = "unset";
    ASSERT_TRUE(QueryStringValue(f.registry, key.get(), "raw", &read));
    EXPECT_EQ(read, c.text);
  }
}

TEST(GetProductFolder, LongPathIsReadWhole) {
  InstallFixture f;
  // Grows the path by 61 characters a step until it has at least 700, more than the first read
  // takes.
  fs::path deep = f.product;
  while (deep.string().size() < 700) deep /= std::string(60, 'd');
  WriteFile(deep / "Velmoric_1.0.exe", "exe");
  SetString(f.registry, kKey, "path", deep.string() + "/");
  EXPECT_EQ(GetProductFolder(f.platform), deep.string() + "/");
}

// One row of the version table; without |installed| the version value is not written at all, which
// differs from an empty one.
struct GateCase {
  std::string required;
  std::optional<std::string> installed;
  bool passes;
  friend void PrintTo(const GateCase& c, std::ostream* os) {
    *os << "required '" << c.required << "' installed '" << c.installed.value_or("(none)")
        << "'";
  }
};

class VersionGateTest : public testing::TestWithParam<GateCase> {};

TEST_P(VersionGateTest, ComparesRequiredWithInstalled) {
  const GateCase& c = GetParam();
  // Starts without the product key, so a version is there only when the case sets one; the path
  // written next makes the key exist in every case.
  InstallFixture f(false);
  SetString(f.registry, kKey, "path", f.product_text());
  if (c.installed) SetString(f.registry, kKey, "version", *c.installed);
  EXPECT_EQ(IsVersionSupported(f.platform, c.required), c.passes)
      << "required '" << c.required << "'";
  EXPECT_EQ(f.registry.open_handles(), 0u);
}

// Parts count as numbers: "10.0" comes after "9.0" and "1.10" after "1.9", where plain text order
// would say the opposite. An empty requirement passes against "1.0", but an empty installed
// version fails even then, because the gate refuses it before comparing.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionGateTest,
    testing::Values(GateCase{"1.0", "1.0", true}, GateCase{"1.0", "1.0.1", true},
                    GateCase{"1.0.1", "1.0", false}, GateCase{"9.0", "10.0", true},
                    GateCase{"10.0", "9.0", false}, GateCase{"1.10", "1.9", false},
                    GateCase{"", "1.0", true}, GateCase{"1.0 ", "1.0", false},
                    GateCase{"1.0", std::nullopt, false}, GateCase{"", "", false},
                    GateCase{"1.0", "2.0 beta", true}));

}  // namespace
