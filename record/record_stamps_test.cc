/*
 * Tests that stamps written for a record come back with that record's text, that a stamps text
 * which does not fit is refused whole, and that an unprintable stamp is dropped without spoiling
 * the others' lines.
 */
#include "record/record_stamps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The middle file has no stamp, so the round trip also shows that an empty line keeps its place
// between two filled ones.
InstallRecord ThreeFiles() {
  InstallRecord r;
  r.id = RecordId({"VM-1"});
  r.product_folder = "C:\\V\\";
  r.install_date = "20261218";
  r.files = {{"Media\\a.txt", 1, std::string(64, 'a'), false, "1a2b3c"},
             {"Media\\b.txt", 2, std::string(64, 'b'), false, ""},
             {"Media\\c.txt", 3, std::string(64, 'c'), true, "4d5e6f"}};
  return r;
}

std::vector<std::string> StampsOf(const InstallRecord& r) {
  std::vector<std::string> stamps;
  for (const RecordedFile& f : r.files) stamps.push_back(f.stamps);
  return stamps;
}

TEST(RecordStamps, ReadBackWithTheRecordTheyWereMadeFor) {
  const InstallRecord record = ThreeFiles();
  const std::string text = FormatRecord(record);
  const std::string stamps = FormatStamps(record, text);
  InstallRecord read;
  std::string err;
  ASSERT_TRUE(ParseRecord(text, &read, &err)) << err;
  ASSERT_TRUE(ApplyStamps(stamps, text, &read));
  EXPECT_EQ(StampsOf(read), (std::vector<std::string>{"1a2b3c", "", "4d5e6f"}));
}

TEST(RecordStamps, AreIgnoredWhenTheyAreNotTheRecordsOwn) {
  const InstallRecord record = ThreeFiles();
  const std::string text = FormatRecord(record);
  const std::string stamps = FormatStamps(record, text);
  InstallRecord other = record;
  // The file count stays three, so only the digest in the header can tell the two records apart.
  other.files[1].size = 4;  // the same files, another content for one
  const std::string other_text = FormatRecord(other);
  const std::string header = stamps.substr(0, stamps.find('\n') + 1);
  struct Case {
    const char* name;
    std::string stamps, record_text;
  };
  // For the missing line, the search starts before the final newline, so the text still ends in
  // one and only the line count is wrong. The other format swaps the 21 characters up to the
  // version digit and keeps the right digest.
  for (const Case& c : {
           Case{"made for another record text", stamps, other_text},
           Case{"a line missing",
                stamps.substr(0, stamps.rfind('\n', stamps.size() - 2) + 1), text},
           Case{"a line too many", stamps + "7a8b\n", text},
           Case{"cut short inside a line", stamps.substr(0, stamps.size() - 3), text},
           Case{"no header", stamps.substr(header.size()), text},
           Case{"another format", "module-setup stamps 2" + stamps.substr(21), text},
           Case{"empty", "", text},
       }) {
    InstallRecord read;
    std::string err;
    ASSERT_TRUE(ParseRecord(c.record_text, &read, &err)) << err;
    EXPECT_FALSE(ApplyStamps(c.stamps, c.record_text, &read)) << c.name;
    // A freshly parsed record has three empty stamps, so this shows that a refusal sets none of
    // them.
    EXPECT_EQ(StampsOf(read), std::vector<std::string>(3)) << c.name;
  }
}

TEST(RecordStamps, AStampThatIsNotOneLineOfTextIsKeptAsNone) {
  InstallRecord record = ThreeFiles();
  record.files[0].stamps = "1a\n2b";
  // The length is given because a plain literal would end at the NUL byte.
  record.files[2].stamps = std::string("4d\0", 3);
  const std::string text = FormatRecord(record);
  InstallRecord read;
  std::string err;
  ASSERT_TRUE(ParseRecord(text, &read, &err)) << err;
  // Kept as it is, the newline in the first stamp would make four lines for three files, and
  // ApplyStamps would refuse them all.
  ASSERT_TRUE(ApplyStamps(FormatStamps(record, text), text, &read));
  EXPECT_EQ(StampsOf(read), std::vector<std::string>(3));
}

}  // namespace
