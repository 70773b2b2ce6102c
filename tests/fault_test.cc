// The portable program under faults: hostile manifests, a disk that fills up,
// a registry file that cannot be saved, and runs killed at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "tests/test_support.h"
#include "tools/sample_delivery.h"

namespace {

const std::string kKey = "SOFTWARE\\Quendrel\\Velmoric 1.0";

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
    auto tree = ReadTree(dir_.path());
    std::erase_if(tree, [](const auto& entry) {
      return entry.first.starts_with("sandbox/Velmoric") ||
             entry.first.starts_with("sandbox/HKEY_LOCAL_MACHINE.reg");
    });
    return tree;
  }
  // Every file in the product folder is the delivery's, byte for byte (or
  // the product's own executable): none is torn or stray.
  void ExpectNoTornFile() {
    for (const auto& [rel, content] : ReadTree(sample_.product)) {
      if (content == "<folder>" || rel == "Velmoric_1.0.exe") continue;
      fs::path source = sample_.delivery / rel;
      if (rel.starts_with("About/") || rel.starts_with("Glossary/")) {
        source = sample_.delivery / fs::path(rel).filename();
      }
      EXPECT_EQ(content, ReadFile(source)) << rel;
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
                    {0}},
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
        HostileCase{"MegabyteLine", std::string(1 << 20, 'x') + "\r\n1.0\r\n", {0}},
        HostileCase{"MostCourses", Records(32767), {0}},
        HostileCase{"OneCourseTooMany", Records(32768), {3}},
        HostileCase{"RandomBytes", RandomBytes(4096), {0, 1, 2, 3}},
        HostileCase{"BlankNames", "  ,.\r\n1.0\r\n " + kCourse, {1}}),
    [](const auto& info) { return info.param.name; });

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
  EXPECT_NE(r.err.find("| registry changes (cannot write registry file"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(sample_.hive), hive_before);
  EXPECT_EQ(ReadTree(sample_.hive.parent_path()).count("HKEY_LOCAL_MACHINE.reg.lock"),
            1u);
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

    // After the kill: every file whole (old or new), no stray temporary file,
    // and a hive that reads back whole.
    for (const auto& [rel, content] : ReadTree(sample_.product)) {
      const std::string name = fs::path(rel).filename().string();
      ASSERT_FALSE(name.starts_with(".module-setup"))
          << "kill point " << point << ": " << rel << " (of " << run_time.count() << ")";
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
