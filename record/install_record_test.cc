/*
 * Checks the text form of an install record from both sides: what FormatRecord writes, ParseRecord
 * must read back unchanged, and text that was cut, extended or altered must be refused with a
 * reason. Sample builds one record that fills many kinds of field, and Same compares two such
 * records. The remaining tests hold older data to its meaning: text of the first format still
 * parses, and RecordId gives the same strings the same id.
 */
#include "record/install_record.h"

#include <gtest/gtest.h>

namespace {

// Puts the awkward string into names, paths and registry text alike, so one round trip tries the
// escaping in many kinds of line. The id comes from "VM-1" alone and so stays the same whatever
// the string is.
InstallRecord Sample(const std::string& odd) {
  InstallRecord r;
  r.id = RecordId({"VM-1"});
  r.product_folder = "C:\\Program Files\\Velmoric\\";
  r.install_date = "20261216";
  r.source = "D:\\";
  r.modules = {"VM-1", odd};
  r.courses = {"Intro", odd};
  r.folders = {"Media", "Media\\" + odd};
  // The size is above 4294967295, so a reader that kept only 32 bits of it would be caught.
  r.files = {{"Media\\" + odd + "\\a.txt", 12345678901ULL, std::string(64, 'f')}};
  r.values = {{"SOFTWARE\\Quendrel\\Velmoric 1.0\\" + odd + "\\Modules", "RepNum", odd,
               false, ""}};
  r.entry_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + r.id;
  r.entry_keys_created = {r.entry_key};
  r.product_id = "dev:1:ino:" + odd;
  r.owner = "0";
  // A second file with its last member set to true, beside one that leaves it out, takes both
  // forms through the text.
  r.files.push_back({"Media\\found.txt", 1, std::string(64, 'e'), true});
  r.values.push_back({"SOFTWARE\\Quendrel\\Velmoric 1.0 Module Setup", "InstallFolder",
                      "C:\\V\\", true, odd});
  r.elsewhere = {{"D:\\Old\\" + odd, "", {"Media"}, {{"Media\\" + odd, 2, "ab", true}}},
                 {"E:\\", "vol:2", {}, {}}};
  r.seal_edition = "7";
  r.seal_key = "0011223344556677";
  r.seal_digest = std::string(64, 'c');
  return r;
}

// Comparing the formatted text covers whatever FormatRecord writes; the members compared directly
// would show a loss that formatting hides on both sides. Both records need at least one file and
// one value, because element 0 is read.
bool Same(const InstallRecord& a, const InstallRecord& b) {
  return FormatRecord(a) == FormatRecord(b) && a.files.size() == b.files.size() &&
         a.seal_edition == b.seal_edition && a.seal_digest == b.seal_digest &&
         a.files[0].size == b.files[0].size && a.values[0].text == b.values[0].text &&
         a.courses == b.courses;
}

TEST(InstallRecord, NamesWithAnyByteReadBackAsWritten) {
  // The explicit length 8 keeps the zero byte and what follows it; without it the string would end
  // at "nul". "%0A literal" has to come back as those characters, not as a line break. In the last
  // three strings the odd byte is at offset 7, 13 and 8, on either side of the eight-byte
  // boundary.
  for (const std::string& odd :
       {std::string("plain"), std::string("tab\there"), std::string("line\r\nbreak"),
        std::string("100% \"quoted\""), std::string("nul\0byte", 8),
        std::string("\xE9t\xE9 \x7F\x01"), std::string("%0A literal"),
        // Past the first eight bytes, which are looked at together.
        std::string("seven o\x7Fk"), std::string("sixteen plain%ok"),
        std::string("eight ok\nsixteen")}) {
    SCOPED_TRACE(odd);
    const InstallRecord written = Sample(odd);
    InstallRecord read;
    std::string err;
    // Stops here on a failed parse, since courses[1] is indexed below and might not exist.
    ASSERT_TRUE(ParseRecord(FormatRecord(written), &read, &err)) << err;
    EXPECT_TRUE(Same(written, read));
    EXPECT_EQ(read.courses[1], odd);
  }
}

TEST(InstallRecord, DamagedTextIsNoRecord) {
  const std::string good = FormatRecord(Sample("x"));
  for (const std::string& bad :
       {std::string(), std::string("not a record\n"), good.substr(0, good.size() - 1),
        good + "file\tonly two\n", good + "file\ta\tnot-a-number\tff\n",
        good + "unknown\tline\n", good + "course\tbad %G1 escape\n",
        std::string("module-setup install record 1\n"),
        // Cut at a line's end, or a line more: the count says so.
        good.substr(0, good.rfind("end\t")), good + "course\tmore\n",
        good.substr(0, good.rfind("end\t")) + "end\t3\n",
        // An earlier folder's line must follow its folder.
        good.substr(0, good.rfind("end\t")) + "elsewhere-file\t9\ta\t1\tff\n",
        // One product, one id.
        good.substr(0, good.find("date\t")) + "product\tC:\\Other\\\n" +
            good.substr(good.find("date\t"))}) {
    // Both are fresh for each text, so a message left by an earlier case cannot satisfy the check
    // that err was set.
    InstallRecord r;
    std::string err;
    EXPECT_FALSE(ParseRecord(bad, &r, &err)) << bad;
    EXPECT_FALSE(err.empty());
  }
}

// Records of the first format, which installs made before, still read.
TEST(InstallRecord, FirstFormatStillReads) {
  InstallRecord r;
  std::string err;
  // This text has no "end" line with a count, which the first format does without.
  ASSERT_TRUE(
      ParseRecord("module-setup install record 1\nid\tVelmoricCourses-00\n"
                  "product\t/opt/v/\nfile\tMedia\\a.txt\t1\tff\n",
                  &r, &err))
      << err;
  EXPECT_EQ(r.files.size(), 1u);
  EXPECT_FALSE(r.files[0].found);
  // With no product_id, SameFolder in other_records.cc goes by the recorded path instead.
  EXPECT_TRUE(r.product_id.empty());
  // Lines of the second format are not part of the first.
  EXPECT_FALSE(
      ParseRecord("module-setup install record 1\nid\tx\nproduct\t/p/\n"
                  "owner\t0\n",
                  &r, &err));
}

TEST(InstallRecord, IdDependsOnTheSetOfModuleStringsOnly) {
  // Order must not matter, but boundaries must: "ab", "c" and "a", "bc" both join to "abc". An
  // empty string counts as an entry, and even an empty list gives an id of 16 + 16 = 32
  // characters.
  EXPECT_EQ(RecordId({"a", "b"}), RecordId({"b", "a"}));
  EXPECT_NE(RecordId({"ab", "c"}), RecordId({"a", "bc"}));
  EXPECT_NE(RecordId({"a"}), RecordId({"a", ""}));
  EXPECT_EQ(RecordId({}).size(), std::string("VelmoricCourses-").size() + 16);
}

// An installed delivery is found again by the id its record was stored
// under, whichever build stored it.
TEST(InstallRecord, IdIsTheOneEarlierBuildsGaveTheSameStrings) {
  // The literal pins the result. InstalledDelivery::Open loads the record under this id, so a
  // changed computation would report existing installs as not installed.
  EXPECT_EQ(RecordId({"VM-2", "VM-1"}), "VelmoricCourses-217782ea0667414b");
}

}  // namespace
