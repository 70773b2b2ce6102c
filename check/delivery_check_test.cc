/*
 * Breaks a delivery that has no findings in one way at a time and checks that CheckDelivery
 * reports that mistake at its line or path, with its severity, and adds no code beyond those
 * listed. Each case in kBrokenCases carries a function that does the damage;
 * ReportsTheMistakeWhereItIs writes the clean delivery into a new InstallFixture, runs that
 * function, then the check in this process. Three further tests cover several mistakes at once, a
 * clean delivery and a machine without the product. The cases make pipes, links and names that
 * Windows refuses, so they need a POSIX file system.
 */
#include "check/delivery_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "check/check_report.h"
#include "tests/clean_delivery.h"
#include "tests/test_support.h"
#include "tools/avi_writer.h"
#include "tools/sample_delivery.h"

namespace {

// The clip with the four bytes after the first |tag| replaced (or, with
// |at| past the tag, the bytes |at| after it).
std::string PatchClip(std::string_view tag, std::size_t at, std::string_view bytes) {
  // Bytes are replaced one for one, so the chunk sizes and offsets in the clip stay right. |tag|
  // must occur in SmallClip(); the position is used as found.
  std::string clip = SmallClip();
  clip.replace(clip.find(tag) + at, bytes.size(), bytes);
  return clip;
}

// 40 folders of 119 bytes below Media: what lies there is more than 4,096
// bytes deep, past the longest path the system opens whole.
std::string DeepBelowMedia(char separator) {
  std::string path;
  for (int i = 1; i <= 40; ++i) {
    std::string name = std::to_string(i);
    // A name is filled up with d to 118 bytes, number included, and the separator makes 119:
    // folder 7 is 117 times d and 7, folder 12 is 116 times d and 12. In all that is 40 * 119 =
    // 4,760 bytes.
    path += std::string(118 - name.size(), 'd') + name + separator;
  }
  return path;
}

// Makes that folder, a folder at a time (its whole path is too long to
// name), and there runs |make| on the deepest one's descriptor.
void InDeepFolder(InstallFixture& f, const std::function<void(int)>& make) {
  // The steps below work from an open descriptor, so a call names one folder of 118 bytes and
  // never the whole path.
  int dir = ::open((f.delivery / "Media").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const std::string parts = DeepBelowMedia('/');
  // DeepBelowMedia ends in the separator, so find hits at each turn and |at| reaches the size
  // after the last folder.
  for (std::size_t at = 0; at < parts.size();) {
    const std::size_t end = parts.find('/', at);
    const std::string name = parts.substr(at, end - at);
    at = end + 1;
    ASSERT_EQ(::mkdirat(dir, name.c_str(), 0755), 0);
    // The child is opened through its parent, so the parent can be closed only after this.
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    ASSERT_GE(next, 0);
    dir = next;
  }
  make(dir);
  ::close(dir);
}

// One way to break the clean delivery and what the check must then say. |code|, |line| and |path|
// together pick out the finding under test, and |severity| is that finding's; |status| is the
// whole check's, 1 for warnings only and 2 with any error, so a warning can stand beside status 2.
struct BrokenCase {
  const char* name;
  std::function<void(InstallFixture&)> breakage;
  std::string code;
  Severity severity;
  std::optional<long> line;
  std::optional<std::string> path;
  int status;
  // Every code the check reports for it, the one above included.
  std::set<std::string> codes;
  // Text the finding's message names.
  std::string names = "";
};

const BrokenCase kBrokenCases[] = {
    {"RecordCutShort",
     [](InstallFixture& f) { f.Manifest(kCleanManifest + "Third\r\nVM-3\r\n"); },
     "manifest-unreadable",
     Severity::kError,
     11,
     std::nullopt,
     2,
     {"manifest-unreadable"},
     "has no rep number"},
    {"ManifestMissing",
     [](InstallFixture& f) { fs::remove(f.delivery / "info.txt"); },
     "manifest-unreadable",
     Severity::kError,
     std::nullopt,
     "info.txt",
     2,
     {"manifest-unreadable"}},
    {"Utf8ByteOrderMark",
     [](InstallFixture& f) { f.Manifest("\xEF\xBB\xBF" + kCleanManifest); },
     "encoding",
     Severity::kError,
     1,
     "info.txt",
     2,
     {"encoding", "content-folder-missing", "unlisted-folder"}},
    {"Utf16",
     [](InstallFixture& f) {
       // Past the encoding error no field is checked, so no finding on a folder or course is
       // expected. install-incomplete comes from items the install fails on that no error finding
       // names.
       std::string wide = "\xFF\xFE";
       for (const char c : kCleanManifest) wide += std::string{c, '\0'};
       f.Manifest(wide);
     },
     "encoding",
     Severity::kError,
     1,
     "info.txt",
     2,
     {"encoding", "install-incomplete"}},
    {"Utf8Text",
     [](InstallFixture& f) {
       f.Manifest(
           "Media,Lessons\r\n1.0\r\nIntro\r\nVM-\xC3\xA9\r\n001\r\n"
           "Safety First\r\nVM-2\r\n007\r\n");
     },
     "encoding",
     Severity::kWarning,
     4,
     std::nullopt,
     1,
     {"encoding"}},
    {"FolderClimbsOut",
     [](InstallFixture& f) {
       f.Manifest("Media,..\\Lessons" + kCleanManifest.substr(13));
     },
     "unsafe-name",
     Severity::kError,
     1,
     "..\\Lessons",
     2,
     {"unsafe-name", "unlisted-folder"}},
    {"CourseClimbsOut",
     [](InstallFixture& f) {
       f.Manifest(
           "Media,Lessons\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\n..\r\nVM-2\r\n007\r\n");
       // No course of the broken manifest claims these documents; left in place they would add
       // orphan-file to the codes.
       for (const char* doc : {"About Safety First.txt", "Trademark Safety First_1.txm",
                               "Glossary Safety First.txt"}) {
         fs::remove(f.delivery / doc);
       }
     },
     "unsafe-name",
     Severity::kError,
     6,
     std::nullopt,
     2,
     {"unsafe-name", "install-incomplete"}},
    {"DeviceName",
     [](InstallFixture& f) {
       // An extension does not make com1 an ordinary name on Windows. That the delivery has no
       // such folder is not reported as well.
       f.Manifest("Media,Lessons,com1.txt" + kCleanManifest.substr(13));
     },
     "reserved-name",
     Severity::kError,
     1,
     "com1.txt",
     2,
     {"reserved-name"}},
    {"ForbiddenCharacter",
     [](InstallFixture& f) {
       f.Manifest("Media,Lessons,Notes?" + kCleanManifest.substr(13));
       // The folder is made, which the host's file system allows, so its name is the single
       // mistake.
       f.Delivery("Notes?/a.txt", "a");
     },
     "reserved-name",
     Severity::kError,
     1,
     "Notes?",
     2,
     {"reserved-name"}},
    // Windows drops the dot, and so does the installer; the folder it then
    // copies goes into a folder the product folder does not have.
    {"FolderNameEndsInDot",
     [](InstallFixture& f) {
       f.Manifest("Media,Lessons.\\unit1" + kCleanManifest.substr(13));
     },
     "reserved-name",
     Severity::kWarning,
     1,
     "Lessons.\\unit1",
     2,
     {"reserved-name", "copy-fails", "install-incomplete"},
     "\"Lessons\\unit1\""},
    {"FolderMissing",
     [](InstallFixture& f) {
       f.Manifest("Media,Lessons,Extras" + kCleanManifest.substr(13));
     },
     "content-folder-missing",
     Severity::kError,
     1,
     "Extras",
     2,
     {"content-folder-missing"}},
    {"FolderDiffersInCase",
     [](InstallFixture& f) { f.Manifest("media,Lessons" + kCleanManifest.substr(13)); },
     "content-folder-missing",
     Severity::kError,
     1,
     "media",
     2,
     {"content-folder-missing"},
     "\"Media\""},
    {"DoubledComma",
     [](InstallFixture& f) { f.Manifest("Media,,Lessons" + kCleanManifest.substr(13)); },
     "empty-content-entry",
     Severity::kWarning,
     1,
     std::nullopt,
     1,
     {"empty-content-entry"}},
    {"BlankAfterFolder",
     [](InstallFixture& f) { f.Manifest("Media ,Lessons" + kCleanManifest.substr(13)); },
     "surrounding-blank",
     Severity::kWarning,
     1,
     "Media ",
     1,
     {"surrounding-blank"}},
    {"BlankAfterVersion",
     [](InstallFixture& f) {
       // The version is compared as it stands, blank included, so the product refuses as well: the
       // blank is a warning, yet the status is 2.
       f.Manifest("Media,Lessons\r\n1.0 " + kCleanManifest.substr(18));
     },
     "surrounding-blank",
     Severity::kWarning,
     2,
     std::nullopt,
     2,
     {"surrounding-blank", "product-refuses"}},
    // Compared as it stands, 0.9b still passes 1.0.
    {"VersionNotDotted",
     [](InstallFixture& f) {
       f.Manifest("Media,Lessons\r\n0.9b" + kCleanManifest.substr(18));
     },
     "version-format",
     Severity::kWarning,
     2,
     std::nullopt,
     1,
     {"version-format"}},
    {"VersionRefusedEverywhere",
     [](InstallFixture& f) {
       // An error where 0.9b is a warning: no install accepts this one, and the message gives the
       // form to write.
       f.Manifest("Media,Lessons\r\nv1,0" + kCleanManifest.substr(18));
     },
     "version-format",
     Severity::kError,
     2,
     std::nullopt,
     2,
     {"version-format", "product-refuses"},
     "every install refuses it; write \"1.0\""},
    {"TrailingEmptyLine",
     [](InstallFixture& f) { f.Manifest(kCleanManifest + "\r\n"); },
     "manifest-unreadable",
     Severity::kError,
     9,
     std::nullopt,
     2,
     {"manifest-unreadable"},
     "delete line 9"},
    {"ProductTooOld",
     [](InstallFixture& f) {
       f.Manifest("Media,Lessons\r\n2.0" + kCleanManifest.substr(18));
     },
     "product-refuses",
     Severity::kError,
     2,
     std::nullopt,
     2,
     {"product-refuses"}},
    {"DuplicateCourse",
     [](InstallFixture& f) { f.Manifest(kCleanManifest + "INTRO\r\nVM-3\r\n003\r\n"); },
     "duplicate-course",
     Severity::kError,
     9,
     std::nullopt,
     2,
     {"duplicate-course", "document-missing"},
     "line 3"},
    {"EmptyRepNumber",
     [](InstallFixture& f) {
       // The rep number's line stays, empty: without it the next course's name would be taken for
       // the number and each later field would move up a line.
       f.Manifest(
           "Media,Lessons\r\n1.0\r\nIntro\r\nVM-1\r\n\r\nSafety "
           "First\r\nVM-2\r\n007\r\n");
     },
     "empty-field",
     Severity::kWarning,
     5,
     std::nullopt,
     1,
     {"empty-field"}},
    {"GlossaryMissing",
     [](InstallFixture& f) { fs::remove(f.delivery / "Glossary Intro.txt"); },
     "document-missing",
     Severity::kWarning,
     3,
     "Glossary Intro.txt",
     1,
     {"document-missing"}},
    {"TrademarkGap",
     [](InstallFixture& f) {
       // The series counts up to the first missing number, so 3 is the file reported, and the
       // message names 4 and 5, which are there but lie past the gap.
       f.Delivery("Trademark Intro_4.txm", "tm4");
       f.Delivery("Trademark Intro_5.txm", "tm5");
     },
     "trademark-gap",
     Severity::kError,
     3,
     "Trademark Intro_3.txm",
     2,
     {"trademark-gap"},
     "\"Trademark Intro_4.txm\", \"Trademark Intro_5.txm\""},
    {"MisspeltDocument",
     [](InstallFixture& f) { f.Delivery("About Safty First.txt", "typo"); },
     "orphan-file",
     Severity::kWarning,
     std::nullopt,
     "About Safty First.txt",
     1,
     {"orphan-file"},
     "course \"Safety First\""},
    {"ClipMissing",
     [](InstallFixture& f) { fs::remove(f.delivery / "filecopy.avi"); },
     "clip",
     Severity::kWarning,
     std::nullopt,
     "filecopy.avi",
     1,
     {"clip"},
     "no filecopy.avi"},
    {"ClipNotAvi",
     [](InstallFixture& f) { f.Delivery("filecopy.avi", "GIF89a..."); },
     "clip",
     Severity::kWarning,
     std::nullopt,
     "filecopy.avi",
     1,
     {"clip"},
     "not a RIFF AVI"},
    {"ClipWithSound",
     [](InstallFixture& f) { f.Delivery("filecopy.avi", PatchClip("vids", 0, "auds")); },
     "clip",
     Severity::kWarning,
     std::nullopt,
     "filecopy.avi",
     1,
     {"clip"},
     "sound"},
    {"ClipCompressed",
     [](InstallFixture& f) {
       // A chunk starts with 8 bytes, its tag and its size; in the bitmap header that follows, the
       // compression code comes after 16 bytes: size 4, width 4, height 4, planes 2 and bit count
       // 2.
       f.Delivery("filecopy.avi", PatchClip("strf", 8 + 16, "MJPG"));
     },
     "clip",
     Severity::kWarning,
     std::nullopt,
     "filecopy.avi",
     1,
     {"clip"},
     "\"MJPG\""},
    {"DestinationTooLong",
     [](InstallFixture& f) {
       // The name has 254 bytes, within the 255 a host file system commonly allows, but with the
       // product folder before it the destination passes the 260 characters of a classic Windows
       // path.
       f.Delivery("Media/" + std::string(250, 'x') + ".txt", "x");
     },
     "path-too-long",
     Severity::kWarning,
     std::nullopt,
     "Media\\" + std::string(250, 'x') + ".txt",
     1,
     {"path-too-long"}},
    {"Fifo",
     [](InstallFixture& f) {
       // Opening a pipe to read normally blocks until a writer comes, and none does here; the
       // check has to know it by its kind.
       ASSERT_EQ(::mkfifo((f.delivery / "Media" / "pipe").c_str(), 0600), 0);
     },
     "special-file",
     Severity::kError,
     std::nullopt,
     "Media\\pipe",
     2,
     {"special-file"}},
    {"LinkOutside",
     [](InstallFixture& f) {
       WriteFile(f.dir / "secret.txt", "secret");
       fs::create_symlink(f.dir / "secret.txt", f.delivery / "Media" / "secret.txt");
     },
     "link-outside",
     Severity::kError,
     std::nullopt,
     "Media\\secret.txt",
     2,
     {"link-outside"}},
    {"DocumentIsAFifo",
     [](InstallFixture& f) {
       // The pipe takes the document's name, so special-file is expected and not document-missing.
       fs::remove(f.delivery / "Glossary Intro.txt");
       ASSERT_EQ(::mkfifo((f.delivery / "Glossary Intro.txt").c_str(), 0600), 0);
     },
     "special-file",
     Severity::kError,
     std::nullopt,
     "Glossary Intro.txt",
     2,
     {"special-file"}},
    {"DocumentLinksOutside",
     [](InstallFixture& f) {
       WriteFile(f.dir / "secret.txt", "secret");
       // A link is not made over an existing file, so the document goes first.
       fs::remove(f.delivery / "About Intro.txt");
       fs::create_symlink(f.dir / "secret.txt", f.delivery / "About Intro.txt");
     },
     "link-outside",
     Severity::kError,
     std::nullopt,
     "About Intro.txt",
     2,
     {"link-outside"}},
    {"DanglingLink",
     [](InstallFixture& f) {
       // The relative target would lie in Media, inside the delivery, so the link is dangling and
       // not outside.
       fs::create_symlink("gone.txt", f.delivery / "Media" / "latest.txt");
     },
     "link-dangling",
     Severity::kError,
     std::nullopt,
     "Media\\latest.txt",
     2,
     {"link-dangling"},
     "dangling"},
    // Found by the copy through held folders, and told the same at any depth.
    {"DeepFifo",
     [](InstallFixture& f) {
       InDeepFolder(f, [](int dir) { ASSERT_EQ(::mkfifoat(dir, "pipe", 0600), 0); });
     },
     "special-file",
     Severity::kError,
     std::nullopt,
     "Media\\" + DeepBelowMedia('\\') + "pipe",
     2,
     {"special-file"}},
    {"DeepLinkOutside",
     [](InstallFixture& f) {
       WriteFile(f.dir / "secret.txt", "secret");
       const std::string secret = (f.dir / "secret.txt").string();
       InDeepFolder(f, [&](int dir) {
         ASSERT_EQ(::symlinkat(secret.c_str(), dir, "secret.txt"), 0);
       });
     },
     "link-outside",
     Severity::kError,
     std::nullopt,
     "Media\\" + DeepBelowMedia('\\') + "secret.txt",
     2,
     {"link-outside"}},
    {"DeepDanglingLink",
     [](InstallFixture& f) {
       InDeepFolder(
           f, [](int dir) { ASSERT_EQ(::symlinkat("gone.txt", dir, "latest.txt"), 0); });
     },
     "link-dangling",
     Severity::kError,
     std::nullopt,
     "Media\\" + DeepBelowMedia('\\') + "latest.txt",
     2,
     {"link-dangling"},
     "dangling"},
    {"ContentFolderLinksOutside",
     [](InstallFixture& f) {
       fs::create_directories(f.dir / "elsewhere");
       WriteFile(f.dir / "elsewhere" / "x.txt", "x");
       fs::remove_all(f.delivery / "Media");
       // The listed folder itself is the link: one finding on Media stands for what lies behind
       // it.
       fs::create_directory_symlink(f.dir / "elsewhere", f.delivery / "Media");
     },
     "link-outside",
     Severity::kError,
     std::nullopt,
     "Media",
     2,
     {"link-outside"}},
    {"NameWindowsCannotMake",
     [](InstallFixture& f) { f.Delivery("Media/Q&A: Part 1.pdf", "qa"); },
     "reserved-name",
     Severity::kError,
     std::nullopt,
     "Media\\Q&A: Part 1.pdf",
     2,
     {"reserved-name"},
     "the character :"},
    {"BackslashInAName",
     [](InstallFixture& f) { f.Delivery("Media/x\\y.txt", "xy"); },
     "reserved-name",
     Severity::kError,
     std::nullopt,
     "Media\\x\\y.txt",
     2,
     {"reserved-name"},
     "the character \\"},
    {"DeviceNameInsideAFolder",
     [](InstallFixture& f) { f.Delivery("Lessons/unit1/aux.txt", "aux"); },
     "reserved-name",
     Severity::kError,
     std::nullopt,
     "Lessons\\unit1\\aux.txt",
     2,
     {"reserved-name"},
     "device name"},
    {"FileWhereAContentFolderGoes",
     [](InstallFixture& f) { WriteFile(f.product / "Lessons", "a file"); },
     "copy-fails",
     Severity::kError,
     std::nullopt,
     "Lessons",
     2,
     {"copy-fails"},
     "a file is there"},
    // The documents are there; the install tries each and fails on the name.
    {"DocumentsWhoseNameWindowsCannotMake",
     [](InstallFixture& f) {
       f.Manifest(kCleanManifest + "Tab\tName\r\nVM-3\r\n003\r\n");
       for (const char* document : {"About Tab\tName.txt", "Trademark Tab\tName_1.txm",
                                    "Glossary Tab\tName.txt"}) {
         f.Delivery(document, "x");
       }
     },
     "reserved-name",
     Severity::kError,
     9,
     std::nullopt,
     2,
     {"reserved-name", "install-incomplete"},
     "cannot be part of a document name"},
    // The content folder About makes a folder where the course's About
    // document goes: the document's copy then fails, as on the disk.
    {"ContentFolderMakesAFolderWhereADocumentGoes",
     [](InstallFixture& f) {
       f.Manifest("Media,Lessons,About" + kCleanManifest.substr(13));
       f.Delivery("About/About Intro.txt/note.txt", "a folder named like the document");
     },
     "copy-fails",
     Severity::kError,
     std::nullopt,
     "About Intro.txt",
     2,
     {"copy-fails"},
     "a folder is there"},
    {"FolderListedTwice",
     [](InstallFixture& f) {
       f.Manifest("Media,Lessons,Media" + kCleanManifest.substr(13));
     },
     "duplicate-content-folder",
     Severity::kWarning,
     1,
     "Media",
     1,
     {"duplicate-content-folder"}},
    {"UnlistedFolder",
     [](InstallFixture& f) { f.Delivery("Extras/notes.txt", "notes"); },
     "unlisted-folder",
     Severity::kWarning,
     1,
     "Extras",
     1,
     {"unlisted-folder"}},
    {"CourseKeyWithAnEmptyPart",
     [](InstallFixture& f) {
       // The second course is B followed by a backslash, so its registry path ends in an empty
       // part after B.
       f.Manifest(
           "Media,Lessons\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\nB\\\r\nVM-2\r\n007\r\n");
       for (const char* doc : {"About Safety First.txt", "Trademark Safety First_1.txm",
                               "Glossary Safety First.txt"}) {
         fs::remove(f.delivery / doc);
       }
     },
     "unsafe-name",
     Severity::kError,
     6,
     std::nullopt,
     2,
     {"unsafe-name", "document-missing", "install-incomplete"},
     "empty part"},
    {"MisspeltDocumentKind",
     [](InstallFixture& f) {
       f.Delivery("Glosary Safety First.txt", "typo");
       // Here the kind is spelt right, but a blank stands where the document names have an
       // underscore before the number.
       f.Delivery("Trademark Safety First 2.txm", "typo");
     },
     "orphan-file",
     Severity::kWarning,
     std::nullopt,
     "Glosary Safety First.txt",
     1,
     {"orphan-file"},
     "course \"Safety First\""},
};

class BrokenDelivery : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenDelivery, ReportsTheMistakeWhereItIs) {
  const BrokenCase& c = GetParam();
  InstallFixture f;
  WriteCleanDelivery(f);
  c.breakage(f);
  const CheckReport report = CheckDelivery(f.platform, DeliveryOf(f.platform));
  std::set<std::string> codes;
  const Finding* found = nullptr;
  for (const Finding& finding : report.findings) {
    codes.insert(finding.code);
    // The same code can occur at several places, so line and path must match as well; an absent
    // one matches only an absent one.
    if (finding.code == c.code && finding.line == c.line && finding.path == c.path) {
      found = &finding;
    }
  }
  // The sets must be equal, so a code the case does not list fails it too.
  EXPECT_EQ(codes, c.codes) << TextReport(report);
  ASSERT_NE(found, nullptr) << TextReport(report);
  EXPECT_EQ(found->severity, c.severity);
  EXPECT_NE(found->message.find(c.names), std::string::npos) << found->message;
  // The worst finding decides, which need not be the one under test.
  EXPECT_EQ(static_cast<int>(CheckStatus(report)), c.status);
}

// A case's name becomes part of its test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Findings, BrokenDelivery, testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeliveryCheck, FindsEveryMistakeInOnePass) {
  InstallFixture f;
  WriteCleanDelivery(f);
  f.Manifest("Media,,Extras\r\n1.0\r\nIntro\r\n\r\n001\r\nintro\r\nVM-2\r\n007\r\n");
  fs::remove(f.delivery / "filecopy.avi");
  const CheckReport report = CheckDelivery(f.platform, DeliveryOf(f.platform));
  std::set<std::string> codes;
  for (const Finding& finding : report.findings) codes.insert(finding.code);
  EXPECT_EQ(codes,
            (std::set<std::string>{"empty-content-entry", "content-folder-missing",
                                   "empty-field", "duplicate-course", "document-missing",
                                   "orphan-file", "clip", "unlisted-folder"}))
      << TextReport(report);
}

TEST(DeliveryCheck, CleanDeliveryHasNoFinding) {
  InstallFixture f;
  WriteCleanDelivery(f);
  const CheckReport report = CheckDelivery(f.platform, DeliveryOf(f.platform));
  // The broken cases rest on this: a finding of the clean delivery would turn up in their exact
  // sets of codes.
  EXPECT_TRUE(report.findings.empty()) << TextReport(report);
  EXPECT_EQ(CheckStatus(report), CheckExitCode::kClean);
  EXPECT_EQ(report.courses, 2u);
  EXPECT_EQ(report.files.size(), 10u);
}

TEST(DeliveryCheck, WithoutAProductShowsDestinationsUnderTheTypicalFolder) {
  // No product key: CheckDelivery then plans for kTypicalProductFolder and a product of the
  // required version.
  InstallFixture f(/*product_key=*/false);
  WriteCleanDelivery(f);
  const CheckReport report = CheckDelivery(f.platform, DeliveryOf(f.platform));
  EXPECT_FALSE(report.product_detected);
  // The plan is made for the assumed product, so the refusal here adds no second finding.
  ASSERT_EQ(report.findings.size(), 1u) << TextReport(report);
  EXPECT_EQ(report.findings[0].code, "product-not-detected");
  // A warning, since the default settings name no registry; with registry_named it would be an
  // error.
  EXPECT_EQ(report.findings[0].severity, Severity::kWarning);
  EXPECT_NE(report.findings[0].message.find("no key"), std::string::npos)
      << report.findings[0].message;
  ASSERT_FALSE(report.files.empty());
  const auto cover =
      std::find_if(report.files.begin(), report.files.end(),
                   [](const PlannedFile& f) { return f.from == "Media\\cover.bmp"; });
  ASSERT_NE(cover, report.files.end());
  EXPECT_EQ(cover->to,
            "C:\\Program Files (x86)\\Quendrel\\Velmoric 1.0\\Media\\cover.bmp");
}

}  // namespace
