// The portable program under faults: hostile manifests, a disk that fills up,
// a registry file that cannot be saved, and runs killed at any moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "tests/test_support.h"
#include "tools/sample_delivery.h"

namespace {

const std::string kKey = "SOFTWARE\\Quendrel\\Velmoric 1.0";

// Every entry below |root| without following links: a file's bytes (the
// first megabyte and the size, for a large one), a link's target, a folder,
// or another kind of file; each with its permission bits.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    std::string what;
    if (S_ISLNK(st.st_mode)) {
      what = "<link to " + fs::read_symlink(entry.path()).string() + ">";
    } else if (S_ISDIR(st.st_mode)) {
      what = "<folder>";
    } else if (!S_ISREG(st.st_mode)) {
      what = "<special>";
    } else if (st.st_size > (1 << 20)) {
      std::ifstream in(entry.path(), std::ios::binary);
      what.resize(1 << 20);
      in.read(what.data(), static_cast<std::streamsize>(what.size()));
      what += "... " + std::to_string(st.st_size) + " bytes";
    } else {
      what = ReadFile(entry.path());
    }
    tree[fs::relative(entry.path(), root).generic_string()] =
        what + " mode " + std::to_string(st.st_mode & 07777);
  }
  return tree;
}

class FaultTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(WriteSampleDelivery(dir_.path(), &sample_, &err)) << err;
  }
  Outcome Install(long file_size_limit = 0) {
    return RunCommand(
        MODULE_SETUP_BINARY,
        {"--delivery", sample_.delivery.string(), "--registry", sample_.hive.string()},
        dir_.path(), file_size_limit);
  }
  // Everything below the test's folder but the product folder and the hive.
  std::map<std::string, std::string> Outside() {
    auto tree = Snapshot(dir_.path());
    std::erase_if(tree, [](const auto& entry) {
      return entry.first.starts_with("sandbox/Velmoric") ||
             entry.first.starts_with("sandbox/HKEY_LOCAL_MACHINE.reg");
    });
    return tree;
  }
  // Every file in the product folder is the delivery's, byte for byte (or
  // the product's own executable): none is torn or stray.
  void ExpectNoTornFile() {
    for (const auto& entry : fs::recursive_directory_iterator(sample_.product)) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      const std::string rel =
          fs::relative(entry.path(), sample_.product).generic_string();
      if (rel == "Velmoric_1.0.exe") continue;
      fs::path source = sample_.delivery / rel;
      if (rel.starts_with("About/") || rel.starts_with("Glossary/")) {
        source = sample_.delivery / fs::path(rel).filename();
      }
      EXPECT_EQ(ReadFile(entry.path()), ReadFile(source)) << rel;
    }
  }
  TempDir dir_;
  SampleLayout sample_;
};

struct HostileCase {
  std::string name;
  std::string manifest;
  std::vector<int> statuses;  // the exit statuses that are sound for it
  friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

std::string Records(int count) {
  std::string text = "Media\r\n1.0\r\n";
  for (int i = 0; i < count; ++i) text += "C" + std::to_string(i) + "\r\nm\r\n1\r\n";
  return text;
}

// A course name of the longest line, "a\\a\\a...": one key per two characters.
std::string NestedName() {
  std::string name(32767, 'a');
  for (std::size_t i = 1; i < name.size(); i += 2) name[i] = '\\';
  return name;
}

std::string RandomBytes(std::size_t n) {
  std::mt19937 random(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

class HostileManifest : public FaultTest,
                        public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileManifest, SoundOutcomeAndNothingWrittenOutside) {
  WriteFile(sample_.delivery / "info.txt", GetParam().manifest);
  WriteFile(dir_ / "outside" / "keep.txt", "keep");
  const auto before = Outside();
  const Outcome r = Install();
  EXPECT_TRUE(
      std::count(GetParam().statuses.begin(), GetParam().statuses.end(), r.status))
      << "status " << r.status << "\n"
      << r.err.substr(0, 2000);
  EXPECT_EQ(Outside(), before);
  ExpectNoTornFile();
  HiveRegistry hive(sample_.hive.string());
  std::string err;
  EXPECT_TRUE(hive.Load(&err)) << err;
}

const std::string kCourse = "\r\nm\r\n1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileManifest,
    testing::Values(
        HostileCase{"ParentFolder",
                    "..\\outside,Media\r\n1.0\r\n..\\..\\outside\\x" + kCourse,
                    {1}},
        HostileCase{"ParentInsideName", "Media\\..\\..\\outside\r\n1.0\r\n", {1}},
        HostileCase{"AbsolutePath", "/tmp,/etc\r\n1.0\r\n/etc/passwd" + kCourse, {1}},
        HostileCase{"DriveLetter", "C:\\Windows\r\n1.0\r\nC:evil" + kCourse, {1}},
        HostileCase{
            "UncPrefix", "\\\\server\\share\r\n1.0\r\n\\\\server\\x" + kCourse, {1}},
        HostileCase{"DeviceNames",
                    "CON,NUL,COM1\r\n1.0\r\nLPT1" + kCourse + "AUX" + kCourse,
                    {1}},
        HostileCase{
            "OverlongNames",
            std::string(300, 'n') + "\r\n1.0\r\n" + std::string(300, 'c') + kCourse,
            {1}},
        HostileCase{"NulBytes", std::string("Me\0dia\r\n1.0\r\nA\0B", 16) + kCourse, {1}},
        HostileCase{"BytesOutsideTheCodePage",
                    "M\xff\xfe"
                    "dia\r\n1.0\r\n\x81\x8d\x8f" +
                        kCourse,
                    {0}},
        // One legal record that would nest 16,384 keys.
        HostileCase{"DeepCourseName", "Media\r\n1.0\r\n" + NestedName() + kCourse, {1}},
        HostileCase{"MegabyteLine", std::string(1 << 20, 'x') + "\r\n1.0\r\n", {3}},
        HostileCase{"MostCourses", Records(32767), {0}},
        HostileCase{"OneCourseTooMany", Records(32768), {3}},
        HostileCase{"RandomBytes", RandomBytes(4096), {0, 1, 2, 3}},
        HostileCase{"BlankNames", "  ,.\r\n1.0\r\n " + kCourse, {1}}),
    [](const auto& info) { return info.param.name; });

// A file system laid out by someone who wants the elevated installer to work
// for them: links below the product folder and in the delivery, special
// files, endless files. The run must end, write nothing outside the product
// folder and the hive, and say what it left out.
struct HostileFsCase {
  std::string name;
  // Plants the trap, given the sample and a victim folder outside both.
  std::function<void(const SampleLayout&, const fs::path& victim)> plant;
  int status;
  std::string box;  // a text the box (or error report) must hold
  // Further checks after the run; may be empty.
  std::function<void(const SampleLayout&, const fs::path& victim)> check = {};
  friend void PrintTo(const HostileFsCase& c, std::ostream* os) { *os << c.name; }
};

class HostileFileSystem : public FaultTest,
                          public testing::WithParamInterface<HostileFsCase> {};

void MakeFifo(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

void LinkTo(const fs::path& target, const fs::path& link) {
  fs::remove_all(link);
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

// Every permission bit of every file and folder below |root| that the umask
// 022 does not allow, or a set-id bit.
std::vector<std::string> ModesBeyondTheUmask(const fs::path& root) {
  std::vector<std::string> wrong;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if (st.st_mode & (S_ISUID | S_ISGID | 022)) wrong.push_back(entry.path().string());
  }
  return wrong;
}

TEST_P(HostileFileSystem, EndsWritesOnlyItsOwnAndNamesWhatItLeftOut) {
  const HostileFsCase& c = GetParam();
  const fs::path victim = dir_ / "victim";
  WriteFile(victim / "keep.txt", "keep");
  WriteFile(victim / "About Intro Course.txt", "the victim's own file");
  WriteFile(victim / "Glossary Safety.txt", "the victim's own glossary");
  WriteFile(victim / "private.txt", "secret");
  fs::permissions(victim / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
  // What a killed run of another process would have left: never the
  // installer's to delete here.
  WriteFile(victim / ".module-setup-4194303-1.part", "not the installer's");
  c.plant(sample_, victim);
  const auto before = Outside();

  const mode_t old_mask = ::umask(022);
  // A run that hangs is killed: the status then tells.
  const Outcome r =
      RunCommand("/usr/bin/timeout",
                 {"-s", "KILL", "60", MODULE_SETUP_BINARY, "--delivery",
                  sample_.delivery.string(), "--registry", sample_.hive.string()},
                 dir_.path());
  ::umask(old_mask);

  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.box), std::string::npos) << r.err;
  EXPECT_EQ(Outside(), before);
  EXPECT_EQ(ModesBeyondTheUmask(sample_.product), std::vector<std::string>{});
  ExpectNoTornFile();
  if (c.check) c.check(sample_, victim);
}

const std::string kLinkBox = " is a link; not followed";
const std::string kOutsideBox = " lies outside the delivery folder; not followed";

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFileSystem,
    testing::Values(
        HostileFsCase{"AboutFolderLinksOut",
                      [](const SampleLayout& s, const fs::path& v) {
                        LinkTo(v, s.product / "About");
                      },
                      1, "Velmoric/About" + kLinkBox},
        HostileFsCase{"GlossaryFolderLinksOut",
                      [](const SampleLayout& s, const fs::path& v) {
                        LinkTo(v, s.product / "Glossary");
                      },
                      1, "Velmoric/Glossary" + kLinkBox},
        HostileFsCase{"ContentFolderLinksOut",
                      [](const SampleLayout& s, const fs::path& v) {
                        LinkTo(v, s.product / "Media");
                      },
                      1, "Velmoric/Media" + kLinkBox},
        HostileFsCase{"FolderDeepInAContentTreeLinksOut",
                      [](const SampleLayout& s, const fs::path& v) {
                        LinkTo(v, s.product / "Lessons" / "unit2" / "quiz");
                      },
                      1, "Velmoric/Lessons/unit2/quiz" + kLinkBox,
                      [](const SampleLayout& s, const fs::path&) {
                        // The rest of the tree still arrives.
                        EXPECT_TRUE(fs::exists(s.product / "Lessons/unit2/lesson1.txt"));
                      }},
        HostileFsCase{
            "DocumentLinksToAPrivateFile",
            [](const SampleLayout& s, const fs::path& v) {
              LinkTo(v / "private.txt", s.delivery / "About Intro Course.txt");
            },
            1, "About Intro Course.txt" + kOutsideBox,
            [](const SampleLayout& s, const fs::path&) {
              EXPECT_FALSE(fs::exists(s.product / "About/About Intro Course.txt"));
              EXPECT_TRUE(fs::exists(s.product / "About/About Safety.txt") ||
                          fs::exists(s.product / "Glossary/Glossary Safety.txt"));
            }},
        HostileFsCase{"ContentFileLinksToAPrivateFile",
                      [](const SampleLayout& s, const fs::path& v) {
                        LinkTo(v / "private.txt", s.delivery / "Media" / "shadow");
                      },
                      1, "Media/shadow" + kOutsideBox,
                      [](const SampleLayout& s, const fs::path&) {
                        EXPECT_FALSE(fs::exists(s.product / "Media/shadow"));
                        EXPECT_TRUE(fs::exists(s.product / "Media/cover.bmp"));
                      }},
        HostileFsCase{"ContentFolderHoldsALinkToAnOutsideFolder",
                      [](const SampleLayout& s, const fs::path& v) {
                        LinkTo(v, s.delivery / "Media" / "etc");
                      },
                      1, "Media/etc" + kOutsideBox,
                      [](const SampleLayout& s, const fs::path&) {
                        EXPECT_FALSE(fs::exists(s.product / "Media/etc"));
                      }},
        HostileFsCase{"ContentFolderItselfLinksOutOfTheDelivery",
                      [](const SampleLayout& s, const fs::path& v) {
                        LinkTo(v, s.delivery / "Lessons");
                      },
                      1, "/Lessons" + kOutsideBox,
                      [](const SampleLayout& s, const fs::path&) {
                        EXPECT_FALSE(fs::exists(s.product / "Lessons"));
                      }},
        HostileFsCase{
            "LinksInsideTheDeliveryAreCopiedAsWhatTheyNameAndLinksAtTargetsReplaced",
            [](const SampleLayout& s, const fs::path& v) {
              LinkTo("cover.bmp", s.delivery / "Media" / "alias.bmp");
              LinkTo("../Lessons/unit1", s.delivery / "Media" / "unit");
              // A link where a file lands is replaced, its target kept.
              LinkTo(v / "keep.txt", s.product / "Media" / "cover.bmp");
            },
            0, "",
            [](const SampleLayout& s, const fs::path&) {
              EXPECT_FALSE(fs::is_symlink(s.product / "Media/alias.bmp"));
              EXPECT_EQ(ReadFile(s.product / "Media/alias.bmp"),
                        ReadFile(s.delivery / "Media/cover.bmp"));
              EXPECT_FALSE(fs::is_symlink(s.product / "Media/cover.bmp"));
              EXPECT_EQ(ReadTree(s.product / "Media/unit"),
                        ReadTree(s.delivery / "Lessons/unit1"));
            }},
        HostileFsCase{"FifoInAContentFolder",
                      [](const SampleLayout& s, const fs::path&) {
                        MakeFifo(s.delivery / "Media" / "pipe");
                      },
                      1, "Media/pipe is not a regular file"},
        HostileFsCase{"FifoAsADocument",
                      [](const SampleLayout& s, const fs::path&) {
                        MakeFifo(s.delivery / "Glossary Safety.txt");
                      },
                      1, "Glossary Safety.txt is not a regular file"},
        HostileFsCase{"FifoAsTheManifest",
                      [](const SampleLayout& s, const fs::path&) {
                        MakeFifo(s.delivery / "info.txt");
                      },
                      3, "| line 1: info.txt is not a regular file\n",
                      [](const SampleLayout& s, const fs::path&) {
                        EXPECT_FALSE(fs::exists(s.product / "Media"));
                      }},
        HostileFsCase{"FifoAsTheClip",
                      [](const SampleLayout& s, const fs::path&) {
                        MakeFifo(s.delivery / "filecopy.avi");
                      },
                      0, ""},
        HostileFsCase{"ManifestLinksToAnEndlessDevice",
                      [](const SampleLayout& s, const fs::path&) {
                        LinkTo("/dev/zero", s.delivery / "info.txt");
                      },
                      3, "| line 1: info.txt is not a regular file\n"},
        HostileFsCase{
            "ManifestLineWithoutEndOf16GB",
            [](const SampleLayout& s, const fs::path&) {
              WriteFile(s.delivery / "info.txt", "Media,");
              fs::resize_file(s.delivery / "info.txt", 16ull << 30);
            },
            3, "| line 1: a content folder name is longer than 32766 characters\n"},
        HostileFsCase{"CourseNameStartingWithNul",
                      [](const SampleLayout& s, const fs::path&) {
                        WriteFile(
                            s.delivery / "info.txt",
                            std::string("Media\r\n1.0\r\n\0Evil\r\nm\r\n1\r\n", 24));
                      },
                      1, "| course \"\\0Evil\" (the name is empty or holds a NUL byte)",
                      [](const SampleLayout& s, const fs::path&) {
                        HiveRegistry hive(s.hive.string());
                        std::string err;
                        ASSERT_TRUE(hive.Load(&err)) << err;
                        EXPECT_EQ(ReadString(hive, kKey, "ModuleString"), std::nullopt);
                        EXPECT_EQ(ReadString(hive, kKey, "RepNum"), std::nullopt);
                      }},
        HostileFsCase{"DeliveryFilesOpenToEveryoneOrSetId",
                      [](const SampleLayout& s, const fs::path&) {
                        fs::permissions(s.delivery / "Media/cover.bmp", fs::perms::all);
                        fs::permissions(s.delivery / "About Intro Course.txt",
                                        static_cast<fs::perms>(0666));
                        fs::permissions(s.delivery / "Lessons/unit1/lesson1.txt",
                                        static_cast<fs::perms>(06755));
                        fs::permissions(s.delivery / "Lessons/unit2",
                                        static_cast<fs::perms>(0777));
                      },
                      0, "",
                      [](const SampleLayout& s, const fs::path&) {
                        // The execute bits may come along.
                        EXPECT_EQ(fs::status(s.product / "Media/cover.bmp").permissions(),
                                  static_cast<fs::perms>(0755));
                      }},
        HostileFsCase{"HiveIsALink",
                      [](const SampleLayout& s, const fs::path&) {
                        const fs::path real = s.hive.parent_path() /
                                              "HKEY_LOCAL_MACHINE.reg-real" / "hive.reg";
                        fs::create_directories(real.parent_path());
                        fs::rename(s.hive, real);
                        fs::create_symlink(real, s.hive);
                      },
                      0, "",
                      [](const SampleLayout& s, const fs::path&) {
                        EXPECT_TRUE(fs::is_symlink(s.hive));
                        HiveRegistry hive(s.hive.string());
                        std::string err;
                        ASSERT_TRUE(hive.Load(&err)) << err;
                        EXPECT_EQ(ReadString(hive, kKey + "\\Safety\\Modules", "RepNum"),
                                  "007");
                      }},
        HostileFsCase{"LockFileIsALink",
                      [](const SampleLayout& s, const fs::path& v) {
                        LinkTo(v / "made-by-the-lock", s.hive.string() + ".lock");
                      },
                      1, "| registry changes (",
                      [](const SampleLayout&, const fs::path& v) {
                        EXPECT_FALSE(fs::exists(v / "made-by-the-lock"));
                      }}),
    [](const auto& info) { return info.param.name; });

// Whoever made the delivery may hold a lease on a file of it: a plain open
// then waits until the lease is given up (45 s by default), per file.
TEST_F(FaultTest, ALeasedDeliveryFileIsNotWaitedFor) {
  const auto old_handler = std::signal(SIGIO, SIG_IGN);  // the lease's notice
  const fs::path doc = sample_.delivery / "About Intro Course.txt";
  const int fd = ::open(doc.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fcntl(fd, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
  const Outcome r =
      RunCommand("/usr/bin/timeout",
                 {"-s", "KILL", "60", MODULE_SETUP_BINARY, "--delivery",
                  sample_.delivery.string(), "--registry", sample_.hive.string()},
                 dir_.path());
  ::close(fd);
  std::signal(SIGIO, old_handler);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("About Intro Course.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(sample_.product / "About" / "About Intro Course.txt"));
  EXPECT_TRUE(fs::exists(sample_.product / "About" / "Trademark Intro Course_1.txm"));
}

TEST_F(FaultTest, FullDiskFailsItemsAndTearsNothing) {
  // Files over 64 KiB cannot be written: the two videos fail, the rest lands.
  const std::string hive_before = ReadFile(sample_.hive);
  const Outcome r = Install(64 * 1024);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("| content folder \"Media\" ("), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(sample_.product / "Media" / "cover.bmp"));
  EXPECT_FALSE(fs::exists(sample_.product / "Media" / "video" / "intro.dat"));
  EXPECT_TRUE(fs::exists(sample_.product / "Lessons" / "unit2" / "quiz" / "answers.dat"));
  ExpectNoTornFile();
  HiveRegistry hive(sample_.hive.string());
  std::string err;
  ASSERT_TRUE(hive.Load(&err)) << err;
  EXPECT_EQ(ReadString(hive, kKey + "\\Safety\\Modules", "RepNum"), "007");
}

TEST_F(FaultTest, RegistryThatCannotBeSavedKeepsItsOldContent) {
  // The hive grows past 512 bytes when the courses are added.
  const std::string hive_before = ReadFile(sample_.hive);
  ASSERT_LT(hive_before.size(), 512u);
  const Outcome r = Install(512);
  EXPECT_EQ(r.status, 1);
  // The run's journal, which grows past the limit too, or else the hive,
  // is what cannot be stored: either way no record is kept, and once the
  // journal cannot be written nothing more is changed.
  EXPECT_TRUE(r.err.find("| registry changes (cannot write registry file") !=
                  std::string::npos ||
              r.err.find("| install record (the journal of this run could not be stored") !=
                  std::string::npos ||
              r.err.find("the run's journal cannot be kept up") != std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(sample_.hive), hive_before);
  ExpectNoTornFile();
}

// Kills the program (SIGKILL) at 100 moments spread over a whole run.
TEST_F(FaultTest, KilledAnywhereThenRunAgainEndsAsAnUninterruptedRun) {
#ifdef MODULE_SETUP_SANITIZED
  GTEST_SKIP() << "kill points run in the plain build; sanitizers add nothing to them";
#endif
  // A delivery that takes a while: many files, some large, many courses.
  std::string manifest = "Media,Lessons,Bulk\r\n1.0\r\n";
  for (int i = 0; i < 1500; ++i) {
    WriteFile(
        sample_.delivery / "Bulk" / std::to_string(i % 20) / ("f" + std::to_string(i)),
        std::string(1000 + i * 7 % 15000, static_cast<char>('a' + i % 26)));
  }
  for (int i = 0; i < 8; ++i) {
    WriteFile(sample_.delivery / "Bulk" / ("large" + std::to_string(i)),
              std::string(3 << 20, static_cast<char>('A' + i)));
  }
  for (int i = 0; i < 1500; ++i) {
    const std::string name = "Course " + std::to_string(i);
    manifest +=
        name + "\r\nVM-" + std::to_string(i) + "\r\n" + std::to_string(i) + "\r\n";
    WriteFile(sample_.delivery / ("About " + name + ".txt"), "about " + name);
    WriteFile(sample_.delivery / ("Trademark " + name + "_1.txm"), "tm " + name);
  }
  WriteFile(sample_.delivery / "info.txt", manifest);
  // Old versions of some files, and an old record, that a run replaces.
  WriteFile(sample_.product / "Media" / "cover.bmp", "old cover");
  WriteFile(sample_.product / "About" / "About Course 7.txt", "old about");
  {
    HiveRegistry hive(sample_.hive.string());
    std::string err;
    ASSERT_TRUE(hive.Load(&err));
    SetString(hive, kKey + "\\Course 3\\Modules", "RepNum", "old");
    ASSERT_TRUE(hive.Flush(&err)) << err;
  }
  const fs::path initial = dir_ / "initial";
  fs::copy(sample_.product.parent_path(), initial, fs::copy_options::recursive);
  auto restore = [&] {
    fs::remove_all(sample_.product.parent_path());
    fs::copy(initial, sample_.product.parent_path(), fs::copy_options::recursive);
  };

  // The state that an uninterrupted run reaches, and how long it takes.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Install().status, 0);
  auto run_time = std::chrono::steady_clock::now() - start;
  const auto reference_tree = ReadTree(sample_.product);
  const std::string reference_hive = ReadFile(sample_.hive);
  std::printf("an uninterrupted run takes %.2f s\n",
              std::chrono::duration<double>(run_time).count());

  constexpr int kKillPoints = 100;
  int killed = 0;
  for (int point = 0; point < kKillPoints; ++point) {
    restore();
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::freopen("/dev/null", "w", stdout);
      ::freopen("/dev/null", "w", stderr);
      ::execl(MODULE_SETUP_BINARY, MODULE_SETUP_BINARY, "--delivery",
              sample_.delivery.c_str(), "--registry", sample_.hive.c_str(), nullptr);
      ::_exit(127);
    }
    const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        run_time * (point + 0.5) / kKillPoints);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    killed += WIFSIGNALED(status);
    // A run that ended before its kill was quicker than the timed one (the
    // machine was busier then, with other tests): the later points aim
    // within the run as it goes now.
    if (!WIFSIGNALED(status)) run_time = std::min(run_time, delay);

    // After the kill: every file whole (old or new), and a hive that reads
    // back whole. What the killed run kept or left half-made under its own
    // names is the next run's to settle: the comparison below shows that it
    // does.
    for (const auto& [rel, content] : ReadTree(sample_.product)) {
      const std::string name = fs::path(rel).filename().string();
      if (name.starts_with(".module-setup")) continue;
      if (content == "<folder>" || rel == "Velmoric_1.0.exe") continue;
      const std::string old = ReadFile(initial / "Velmoric" / rel);
      fs::path source = sample_.delivery / rel;
      if (rel.starts_with("About/") || rel.starts_with("Glossary/")) {
        source = sample_.delivery / name;
      }
      ASSERT_TRUE(content == ReadFile(source) || (!old.empty() && content == old))
          << "kill point " << point << ": torn " << rel;
    }
    HiveRegistry hive(sample_.hive.string());
    std::string err;
    ASSERT_TRUE(hive.Load(&err)) << "kill point " << point << ": " << err;
    const auto rep = ReadString(hive, kKey + "\\Course 3\\Modules", "RepNum");
    ASSERT_TRUE(rep == "old" || rep == "3") << "kill point " << point;

    // A second, whole run reaches the uninterrupted state exactly.
    ASSERT_EQ(Install().status, 0) << "kill point " << point;
    ASSERT_EQ(ReadTree(sample_.product), reference_tree) << "kill point " << point;
    ASSERT_EQ(ReadFile(sample_.hive), reference_hive) << "kill point " << point;
  }
  std::printf("%d of %d runs were killed before they ended\n", killed, kKillPoints);
  EXPECT_GT(killed, kKillPoints * 3 / 4);
}

}  // namespace
