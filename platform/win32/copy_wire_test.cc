/*
 * Checks the format by round trips and by messages that must be refused. The first test splits a
 * stream of jobs in two at every possible place and expects the same three jobs each time, then
 * reads a batch of results in one piece. The second gives the readers messages that are each wrong
 * in one way and expects false.
 */
#include "platform/win32/copy_wire.h"

#include <gtest/gtest.h>

namespace {

// Carries a negative time and one too wide for 32 bits, so that a field narrowed on the way shows
// up.
HelperJob SomeJob(std::uint32_t id) {
  HelperJob job;
  job.id = id;
  job.folder = 0x1234abcdULL;
  job.attributes = 0x22;
  job.created = -1;
  job.accessed = 133000000000000000LL;
  job.written = 42;
  job.from = L"\\\\?\\Z:\\delivery\\Content\\caf\u00e9.txt";
  job.to = L"\\\\?\\C:\\Product\\Content\\caf\u00e9.txt";
  return job;
}

// Messages cut anywhere wait for the rest, and come out as they went in.
TEST(CopyWire, JobsAndResultsComeOutAsTheyWentIn) {
  std::string jobs;
  AppendJob(SomeJob(7), &jobs);
  HelperJob release;
  release.release = true;
  release.folder = 99;
  AppendJob(release, &jobs);
  AppendJob(SomeJob(8), &jobs);
  for (std::size_t cut = 0; cut <= jobs.size(); ++cut) {
    std::vector<HelperJob> got;
    std::size_t used = 0;
    ASSERT_TRUE(TakeJobs(std::string_view(jobs).substr(0, cut), &got, &used));
    // Starts at |used|, not at |cut|, because an unfinished message is read again from its first
    // byte. A job here takes 175 bytes and the release 9, so a cut at 180 gives |used| 175 and
    // |more| 184, together the 359 of the stream.
    std::size_t more = 0;
    ASSERT_TRUE(TakeJobs(std::string_view(jobs).substr(used), &got, &more));
    ASSERT_EQ(used + more, jobs.size()) << cut;
    ASSERT_EQ(got.size(), 3u) << cut;
    EXPECT_EQ(got[0].id, 7u);
    EXPECT_EQ(got[0].folder, 0x1234abcdULL);
    EXPECT_EQ(got[0].attributes, 0x22u);
    EXPECT_EQ(got[0].created, -1);
    EXPECT_EQ(got[0].accessed, 133000000000000000LL);
    EXPECT_EQ(got[0].written, 42);
    EXPECT_EQ(got[0].from, SomeJob(7).from);
    EXPECT_EQ(got[0].to, SomeJob(7).to);
    EXPECT_TRUE(got[1].release);
    EXPECT_EQ(got[1].folder, 99u);
    EXPECT_EQ(got[2].id, 8u);
  }

  HelperResult ok{3, true, 5, std::string(64, 'f'), "", /*replaced=*/true};
  HelperResult fresh{5, true, 0, std::string(64, '0'), "", /*replaced=*/false};
  // |replaced| is left at its default, false; the empty digest still sends its 4 length bytes.
  HelperResult failed{4, false, 0, "", "cannot open X: Access is denied."};
  std::string results;
  AppendResult(ok, &results);
  AppendResult(fresh, &results);
  AppendResult(failed, &results);
  std::vector<HelperResult> got;
  std::size_t used = 0;
  ASSERT_TRUE(TakeResults(results, &got, &used));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(used, results.size());
  EXPECT_TRUE(got[0].ok);
  EXPECT_TRUE(got[0].replaced);
  EXPECT_EQ(got[0].size, 5u);
  EXPECT_EQ(got[0].sha256, ok.sha256);
  EXPECT_TRUE(got[1].ok);
  EXPECT_FALSE(got[1].replaced);
  EXPECT_EQ(got[1].id, 5u);
  EXPECT_FALSE(got[2].ok);
  EXPECT_EQ(got[2].id, 4u);
  EXPECT_EQ(got[2].err, failed.err);
}

// What no writer of this format sends is refused, not waited for.
TEST(CopyWire, RefusesWhatBreaksTheFormat) {
  std::string job;
  AppendJob(SomeJob(1), &job);
  std::string result;
  // Both texts are empty: 15 bytes of fixed fields and two zero lengths.
  AppendResult(HelperResult{1, true, 0, "", ""}, &result);
  // A path longer than any Windows takes: its length alone says so.
  std::string long_path = job.substr(0, 1 + 4 + 8 + 4 + 24);
  // Reads as 65535, over the bound of 32767. The count of 4 is needed because the literal holds
  // zero bytes, at which a plain string would end.
  long_path += std::string("\xff\xff\x00\x00", 4);
  // A text longer than the bound.
  std::string long_text = result.substr(0, 1 + 4 + 1 + 1 + 8);
  // Reads as 65537, one more than the bound.
  long_text += std::string("\x01\x00\x01\x00", 4);
  std::string bad_flag = result;
  // Offset 5 is the ok flag, after the kind byte and the 4 bytes of the id; |replaced| follows at
  // 6.
  bad_flag[5] = 2;
  std::string bad_replaced = result;
  bad_replaced[6] = 2;
  const struct {
    const char* what;
    std::string bytes;
    bool jobs;
  } cases[] = {
      {"an unknown kind", "\x09", true},
      {"a result among jobs", result, true},
      {"a job among results", job, false},
      {"a path over the bound", long_path, true},
      {"a text over the bound", long_text, false},
      {"an ok flag that is neither", bad_flag, false},
      {"a replaced flag that is neither", bad_replaced, false},
  };
  for (const auto& c : cases) {
    std::size_t used = 0;
    if (c.jobs) {
      std::vector<HelperJob> got;
      EXPECT_FALSE(TakeJobs(c.bytes, &got, &used)) << c.what;
    } else {
      std::vector<HelperResult> got;
      EXPECT_FALSE(TakeResults(c.bytes, &got, &used)) << c.what;
    }
  }
}

}  // namespace
