/*
 * Tests the manifest reader from the comma splitter up to LoadManifest. Most cases write info.txt
 * into a fixture's delivery folder and read it through the file system; a stream that fails at a
 * chosen byte replaces the file where a read error is needed. The expected texts are compared
 * whole, so the line numbers and wording of the errors are fixed here too. Where a stream is
 * opened, the tests also watch that it is closed again.
 */
#include "manifest/manifest.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/buffered_text_stream.h"
#include "tests/test_support.h"

namespace {

using List = std::vector<std::string>;

// One line and the pieces it must give. PrintTo has googletest show the line quoted and escaped,
// so that blanks and tabs can be seen in a failure.
struct SplitCase {
  std::string line;
  List parts;
  friend void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.line);
  }
};

class SplitListTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitListTest, CutsAtEveryCommaKeepingEmptyPieces) {
  // The list starts with old entries, so the comparison also shows that SplitList replaces what it
  // is given instead of adding to it.
  List list = {"left", "over"};
  SplitList(GetParam().line, list);
  EXPECT_EQ(list, GetParam().parts);
}

// Each case has one piece more than it has commas: "" gives one empty piece and "," gives two.
// Blanks and tabs stay, because trimming is left to whoever uses the names.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitListTest,
    testing::Values(SplitCase{"", {""}}, SplitCase{"A", {"A"}},
                    SplitCase{"A,B", {"A", "B"}}, SplitCase{",A", {"", "A"}},
                    SplitCase{"A,,B", {"A", "", "B"}}, SplitCase{"A,B,", {"A", "B", ""}},
                    SplitCase{",", {"", ""}}, SplitCase{"A, B", {"A", " B"}},
                    SplitCase{" A\t,B ", {" A\t", "B "}}));

TEST(SplitList, Limits) {
  List list;
  // 32767 commas fit; one more overflows.
  SplitList(std::string(32767, ','), list);
  // The piece after the last comma counts too, hence 32768 entries from 32767 commas.
  EXPECT_EQ(list.size(), 32768u);
  EXPECT_THROW(SplitList(std::string(32768, ','), list), ManifestError);
  // A name before a comma may be 32766 characters; the last name any length.
  SplitList(std::string(32766, 'a') + "," + std::string(100000, 'b'), list);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].size(), 100000u);
  // A name of 32767 characters puts its comma at position 32768, one past kMaxCommaPosition.
  EXPECT_THROW(SplitList(std::string(32767, 'a') + ",b", list), ManifestError);
}

// Reads |text| as info.txt through the real file system.
class ReadManifestTest : public testing::Test {
 protected:
  // Returns the error text, or empty text when the read succeeded.
  std::string Read(const std::string& text) {
    fixture_.Manifest(text);
    EXPECT_TRUE(OpenManifest(state(), fixture_.files, fixture_.window.ProgramFolder()));
    std::string error;
    // Only ManifestError is turned into text; any other exception leaves this method and fails the
    // test.
    try {
      EXPECT_TRUE(ReadManifest(state()));
    } catch (const ManifestError& e) {
      error = e.what();
    }
    // Runs after a fault as well, since ReadManifest leaves the stream open when it throws.
    CloseManifest(state());
    return error;
  }
  InstallState& state() { return fixture_.state; }

  // googletest builds a new object for each test, so files and state do not carry over from one
  // case to the next.
  InstallFixture fixture_;
};

// A text and what reading it must give. The name becomes part of the test's name, so it may hold
// only letters and digits and must be unique; the error is compared only when courses is -1.
struct LinesCase {
  std::string name;
  std::string text;
  int courses;  // -1: the read fails
  std::string error;
  friend void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }
};

class ManifestLinesTest : public ReadManifestTest,
                          public testing::WithParamInterface<LinesCase> {};

TEST_P(ManifestLinesTest, ReadsRecordsOrNamesTheFaultyLine) {
  const LinesCase& c = GetParam();
  const std::string error = Read(c.text);
  if (c.courses < 0) {
    EXPECT_EQ(error, c.error);
    return;
  }
  ASSERT_EQ(error, "");
  // The three lists are parallel, so a record that added to only one or two of them would show up
  // as unequal sizes.
  EXPECT_EQ(state().ModuleNames.size(), static_cast<std::size_t>(c.courses));
  EXPECT_EQ(state().ModuleStrings.size(), state().ModuleNames.size());
  EXPECT_EQ(state().RepNums.size(), state().ModuleNames.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ManifestLinesTest,
    testing::Values(
        LinesCase{
            "Empty", "", -1,
            "line 1: the file is empty; its first line must list the content folders"},
        LinesCase{"LineOneOnly", "A\r\n", -1,
                  "line 2: the line with the required product version is missing"},
        LinesCase{"NoRecords", "A\r\n1.0\r\n", 0, ""},
        LinesCase{"NoFinalLineBreak", "A\r\n1.0", 0, ""},
        LinesCase{"TwoRecords", "A\r\n1.0\r\nX\r\nm\r\n1\r\nY\r\nn\r\n2\r\n", 2, ""},
        LinesCase{"TwoRecordsNoFinalBreak", "A\r\n1.0\r\nX\r\nm\r\n1\r\nY\r\nn\r\n2", 2,
                  ""},
        LinesCase{"OneExtraLine", "A\r\n1.0\r\nX\r\nm\r\n1\r\nY\r\n", -1,
                  "line 7: the course record that starts on line 6 has no module string"},
        LinesCase{"TwoExtraLines", "A\r\n1.0\r\nX\r\nm\r\n1\r\nY\r\nn\r\n", -1,
                  "line 8: the course record that starts on line 6 has no rep number"},
        LinesCase{"EmptyLineAtEnd", "A\r\n1.0\r\nX\r\nm\r\n1\r\n\r\n", -1,
                  "line 6: an empty line after the last course record; delete line 6"},
        LinesCase{"EmptyLineThenMore", "A\r\n1.0\r\nX\r\nm\r\n1\r\n\r\nm\r\n", -1,
                  "line 8: the course record that starts on line 6 has no rep number "
                  "(an empty line after the last record?)"},
        LinesCase{"UnixLineEnds", "A\n1.0\nX\nm\n1\n", 1, ""},
        LinesCase{"OldMacLineEnds", "A\r1.0\rX\rm\r1\r", 1, ""},
        LinesCase{"MixedLineEnds", "A\r\n1.0\nX\rm\r\n1", 1, ""},
        // Each limit holds at its edge and fails one past it, whatever the
        // rest of the file.
        LinesCase{"LongestFolderNames",
                  std::string(32766, 'a') + "," + std::string(32766, 'b') + "\r\n1.0\r\n",
                  0, ""},
        LinesCase{"LastFolderNamePastTheLimit", std::string(32767, 'a') + "\r\n1.0\r\n",
                  -1, "line 1: a content folder name is longer than 32766 characters"},
        LinesCase{"LineOneWithoutAnEnd", "Media," + std::string(1 << 20, 'x'), -1,
                  "line 1: a content folder name is longer than 32766 characters"},
        LinesCase{"LongestLine", "A\r\n" + std::string(32767, 'v') + "\r\nX\r\nm\r\n1", 1,
                  ""},
        LinesCase{"LinePastTheLimit",
                  "A\r\n1.0\r\nX\r\n" + std::string(32768, 'm') + "\r\n1\r\n", -1,
                  "line 4: the line is longer than 32767 characters"},
        LinesCase{"LastLineWithoutAnEnd", "A\r\n1.0\r\n" + std::string(1 << 20, 'n'), -1,
                  "line 3: the line is longer than 32767 characters"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReadManifestTest, StoresLinesExactlyAsRead) {
  ASSERT_EQ(Read("Media, Lessons ,\r\n 1.0 \r\n Course A \r\n\t007\r\n\r\n"), "");
  EXPECT_EQ(state().ContentFolders, (List{"Media", " Lessons ", ""}));
  EXPECT_EQ(state().RequiredVersion, " 1.0 ");
  EXPECT_EQ(state().ModuleNames, (List{" Course A "}));
  EXPECT_EQ(state().ModuleStrings, (List{"\t007"}));
  EXPECT_EQ(state().RepNums, (List{""}));
}

TEST_F(ReadManifestTest, KeepsBytesOutsideAscii) {
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // "d" and "a" of "dia" would be read as part of it.
  ASSERT_EQ(Read("M\xE9"
                 "dia\r\n1.0\r\nCours \xE9t\xE9\r\nm\r\n1\r\n"),
            "");
  EXPECT_EQ(state().ContentFolders, (List{"M\xE9"
                                          "dia"}));
  EXPECT_EQ(state().ModuleNames, (List{"Cours \xE9t\xE9"}));
}

TEST_F(ReadManifestTest, CourseRecordLimit) {
  std::string text = "A\r\n1.0\r\n";
  for (int i = 0; i < kMaxCourseRecords; ++i)
    text += "c" + std::to_string(i) + "\r\nm\r\n1\r\n";
  // The full 32767 records pass: two lines of heading and 3 * 32767 of records make 98303 lines.
  ASSERT_EQ(Read(text), "");
  EXPECT_EQ(state().ModuleNames.size(), 32767u);
  EXPECT_EQ(state().ModuleNames.back(), "c32766");

  // ReadManifest appends to the course lists, so the second read needs a fresh state to hold only
  // its own records.
  fixture_.state = InstallState();
  text += "one\r\ntoo\r\nmany\r\n";
  EXPECT_EQ(Read(text), "line 98304: more than 32767 course records");
}

TEST_F(ReadManifestTest, CommaLimitsNameLineOne) {
  EXPECT_EQ(Read(std::string(32768, ',') + "\r\n1.0\r\n"),
            "line 1: more than 32767 commas");
}

// A text stream over |text| whose read fails once |fail_at| bytes are read,
// as a damaged disc does.
class FailingStream : public BufferedTextStream {
 public:
  // The offset must not lie past the end of the text, or the copy in ReadBytes would run out of
  // characters before the failure is reached.
  FailingStream(std::string text, std::size_t fail_at)
      : text_(std::move(text)), fail_at_(fail_at) {}

 protected:
  // Hands out the bytes before the failing point first, however large the buffer is, and fails on
  // the call after them. With the offset at 7, the first call can give at most "Media" and its
  // line end.
  long ReadBytes(char* buffer, std::size_t size, std::string* err) override {
    if (pos_ == fail_at_) {
      *err = "I/O error";
      return -1;
    }
    const std::size_t n = std::min(size, fail_at_ - pos_);
    text_.copy(buffer, n, pos_);
    pos_ += n;
    return static_cast<long>(n);
  }
  bool CloseFile(std::string*) override { return true; }

 private:
  std::string text_;
  std::size_t fail_at_, pos_ = 0;
};

// The offset counts the bytes delivered before the failure, and the error must name the line being
// read at that moment.
struct ReadFailureCase {
  std::string name;
  std::size_t fail_at;
  std::string error;
  friend void PrintTo(const ReadFailureCase& c, std::ostream* os) { *os << c.name; }
};

class ManifestReadFailureTest : public testing::TestWithParam<ReadFailureCase> {};

// A read that fails is never taken for the end of the file: the course list
// would come out short and the install would report success.
TEST_P(ManifestReadFailureTest, NamesTheLineWhereTheReadFailed) {
  const std::string text = "Media\r\n1.0\r\nA\r\nm\r\n1\r\nB\r\nm\r\n2\r\n";
  InstallState state;
  // The stream is put in place directly, without OpenManifest, so no file is involved.
  state.ManifestStream = std::make_unique<FailingStream>(text, GetParam().fail_at);
  try {
    ReadManifest(state);
    // Reached only if the read ends without an error, which would mean the failure was taken for
    // the end of the file.
    ADD_FAILURE() << "read " << state.ModuleNames.size() << " courses";
  } catch (const ManifestError& e) {
    EXPECT_EQ(e.what(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, ManifestReadFailureTest,
    testing::Values(ReadFailureCase{"AtTheStart", 0,
                                    "line 1: info.txt could not be read (I/O error)"},
                    ReadFailureCase{"AfterLineOne", 7,
                                    "line 2: info.txt could not be read (I/O error)"},
                    ReadFailureCase{"AfterAWholeRecord", 21,
                                    "line 6: info.txt could not be read (I/O error)"},
                    ReadFailureCase{"RightAfterACarriageReturn", 20,
                                    "line 6: info.txt could not be read (I/O error)"},
                    ReadFailureCase{"InsideARecord", 16,
                                    "line 4: info.txt could not be read (I/O error)"}),
    [](const auto& info) { return info.param.name; });

#ifndef _WIN32
// Opening a FIFO that has no writer blocks, so a reader that opened it would hang here instead of
// failing. mkfifo is a POSIX call, which is why the test is left out on Windows.
TEST(OpenManifest, AManifestThatIsNoRegularFileIsNamedNotOpened) {
  InstallFixture f;
  ASSERT_EQ(::mkfifo((f.delivery / "info.txt").c_str(), 0644), 0);
  try {
    OpenManifest(f.state, f.files, f.window.ProgramFolder());
    ADD_FAILURE() << "no error";
  } catch (const ManifestError& e) {
    EXPECT_STREQ(e.what(), "line 1: info.txt is not a regular file");
  }
  // The kind is checked before anything is opened, so the state must still hold no stream.
  EXPECT_EQ(f.state.ManifestStream, nullptr);
}
#endif

// A missing file is an ordinary answer, given as false; ManifestError is kept for a manifest that
// is there but cannot be used.
TEST(OpenManifest, MissingManifestOpensNothing) {
  InstallFixture f;
  EXPECT_FALSE(OpenManifest(f.state, f.files, f.window.ProgramFolder()));
  EXPECT_EQ(f.state.ManifestStream, nullptr);
}

// A folder is answered with false like a missing file, unlike the FIFO above, which throws.
TEST(OpenManifest, AFolderNamedInfoTxtIsNotAManifest) {
  InstallFixture f;
  fs::create_directories(f.delivery / "info.txt");
  EXPECT_FALSE(OpenManifest(f.state, f.files, f.window.ProgramFolder()));
}

TEST(CloseManifest, ClosesTheStream) {
  InstallFixture f;
  f.Manifest("A\r\n1.0\r\n");
  ASSERT_TRUE(OpenManifest(f.state, f.files, f.window.ProgramFolder()));
  // The count is taken before and after closing, so the final zero cannot come from a stream that
  // was never opened.
  EXPECT_EQ(f.files.open_streams(), 1);
  CloseManifest(f.state);
  EXPECT_EQ(f.files.open_streams(), 0);
  EXPECT_EQ(f.state.ManifestStream, nullptr);
}

// The runs that only need what the manifest says get it as start-up reads
// it, with the stream closed whatever happened: on a fault, the course
// records read whole before it, and the fault as the reader names it, also
// as its line and the fault alone.
TEST(LoadManifest, GivesWhatWasReadAndHowFarItCame) {
  // One delivery and the whole result expected from it. The line and the fault are given apart
  // from the joined error, so that each field is compared on its own.
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no info.txt
    ManifestLoad outcome;
    std::vector<std::string> courses;
    std::string error;
    long line = 0;
    std::string fault;
  };
  // In "cut short" the lists reach 2 names, 2 module strings and 1 rep number, and in "cut after a
  // name" 2, 1 and 1. Both are cut back to the shortest, which leaves X alone.
  const Case cases[] = {
      {"whole", "A,B\r\n1.0\r\nX\r\nm\r\n1\r\n", ManifestLoad::kRead, {"X"}, "", 0, ""},
      {"missing", std::nullopt, ManifestLoad::kMissing, {}, "", 0, ""},
      {"cut short",
       "A\r\n1.0\r\nX\r\nm\r\n1\r\nY\r\nn\r\n",
       ManifestLoad::kUnreadable,
       {"X"},
       "line 8: the course record that starts on line 6 has no rep number",
       8,
       "the course record that starts on line 6 has no rep number"},
      {"cut after a name",
       "A\r\n1.0\r\nX\r\nm\r\n1\r\nY\r\n",
       ManifestLoad::kUnreadable,
       {"X"},
       "line 7: the course record that starts on line 6 has no module string",
       7,
       "the course record that starts on line 6 has no module string"},
      {"a list past its limit on line 1",
       std::string(32768, ',') + "\r\n1.0\r\n",
       ManifestLoad::kUnreadable,
       {},
       "line 1: more than 32767 commas",
       1,
       "more than 32767 commas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps the info.txt of one case from being found by the "missing"
    // one.
    InstallFixture f;
    if (c.text) f.Manifest(*c.text);
    const LoadedManifest loaded = LoadManifest(f.files, f.window.ProgramFolder());
    EXPECT_EQ(loaded.outcome, c.outcome);
    EXPECT_EQ(loaded.manifest.ModuleNames, c.courses);
    EXPECT_EQ(loaded.error, c.error);
    EXPECT_EQ(loaded.line, c.line);
    EXPECT_EQ(loaded.fault, c.fault);
    // The names alone would not show a half record left in the other two lists, so their sizes are
    // compared as well.
    EXPECT_EQ(loaded.manifest.ModuleStrings.size(), c.courses.size());
    EXPECT_EQ(loaded.manifest.RepNums.size(), c.courses.size());
    // LoadManifest catches the fault itself and must still close the stream, so this holds for the
    // failing cases too.
    EXPECT_EQ(f.files.open_streams(), 0);
  }
}

}  // namespace
