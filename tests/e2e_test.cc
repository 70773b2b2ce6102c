// The module-setup program itself, run on deliveries built here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/program_info.h"
#include "tests/test_support.h"
#include "tools/sample_delivery.h"

namespace {

// Runs the module-setup program as a child process and judges it from outside: by exit status, the
// text on both streams, the files in the product folder and the bytes of the hive file. For
// EndToEnd tests, SetUp builds a new sample delivery, product folder and hive; the test then
// alters them, calls Install(), and reads the result back through ReadTree, ReadFile, Hive() or
// EntryValue(). EndToEndUsage checks bare command lines and needs no delivery. The statuses
// expected here are 0 for success, 1 when some items failed, 2 for a refusal, 3 for an unreadable
// manifest and 64 for an unusable command line or log.
const std::string kRefusalBox =
    "+-- (!) Module installation error.\n"
    "| Velmoric 1.0 not detected. Please install the Velmoric 1.0 and try this again.\n"
    "+-- [OK]\n";

// gtest constructs a new fixture for each test, so a test may delete or overwrite parts of the
// sample without disturbing the next one.
class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a half-built
    // sample.
    ASSERT_TRUE(WriteSampleDelivery(dir_.path(), &sample_, &err)) << err;
  }
  // Puts |extra| after the delivery and registry arguments, so a test adds options but still works
  // on its own sample.
  Outcome Install(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--delivery", sample_.delivery.string(),
                                     "--registry", sample_.hive.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCommand(MODULE_SETUP_BINARY, args, dir_.path());
  }
  std::optional<std::string> Hive(const std::string& key, const std::string& value) {
    // Loads the hive file anew on each call, because the program under test changes it from
    // another process. A value that is not there comes back as nullopt, which the uninstall test
    // relies on.
    HiveRegistry reg(sample_.hive.string());
    std::string err;
    EXPECT_TRUE(reg.Load(&err)) << err;
    return ReadString(reg, key, value);
  }
  TempDir dir_;
  SampleLayout sample_;
};

TEST_F(EndToEnd, InstallsTheSampleDelivery) {
  const Outcome r = Install();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[Velmoric]\n  Installing.......\n  Copying files\n");
  EXPECT_EQ(r.err, "");
  const fs::path& p = sample_.product;
  EXPECT_EQ(ReadTree(p / "Media"), ReadTree(sample_.delivery / "Media"));
  EXPECT_EQ(ReadTree(p / "Lessons"), ReadTree(sample_.delivery / "Lessons"));
  // Expected content by file name. Whole maps are compared, so an extra file in the product's
  // folder fails the test just as a missing one does.
  std::map<std::string, std::string> about, glossary;
  for (const char* name : {"About Intro Course.txt", "Trademark Intro Course_1.txm",
                           "Trademark Intro Course_2.txm", "Trademark Intro Course_3.txm",
                           "About Advanced Topics.txt", "Trademark Advanced Topics_1.txm",
                           "Trademark Advanced Topics_2.txm"}) {
    about[name] = ReadFile(sample_.delivery / name);
  }
  for (const char* name : {"Glossary Intro Course.txt", "Glossary Advanced Topics.txt",
                           "Glossary Safety.txt"}) {
    glossary[name] = ReadFile(sample_.delivery / name);
  }
  EXPECT_EQ(ReadTree(p / "About"), about);
  EXPECT_EQ(ReadTree(p / "Glossary"), glossary);
  const std::string key = "SOFTWARE\\Quendrel\\Velmoric 1.0";
  EXPECT_EQ(Hive(key + "\\Intro Course\\Modules", "ModuleString"), "VM-INTRO-01");
  // The rep number is kept as text: a round trip through an integer would turn "007" into "7".
  EXPECT_EQ(Hive(key + "\\Safety\\Modules", "RepNum"), "007");
  EXPECT_EQ(Hive("SOFTWARE\\Quendrel\\Velmoric 1.0 Module Setup", "InstallFolder"),
            p.string() + "/");
  EXPECT_EQ(Hive(key, "version"), "1.0");

  // A second run changes nothing.
  const auto tree = ReadTree(p);
  // Compared byte for byte, so even a reordered or duplicated entry in the hive would count as a
  // change.
  const std::string hive = ReadFile(sample_.hive);
  EXPECT_EQ(Install().status, 0);
  EXPECT_EQ(ReadTree(p), tree);
  EXPECT_EQ(ReadFile(sample_.hive), hive);
}

TEST_F(EndToEnd, WithoutArgumentsTheDeliveryIsTheProgramsFolder) {
  // With --delivery left out, the program has to find the delivery from its own location, so a
  // copy of it is placed there and run. The registry is still named, which keeps the run on the
  // sample hive.
  fs::copy_file(MODULE_SETUP_BINARY, sample_.delivery / "module-setup");
  const Outcome r = RunCommand((sample_.delivery / "module-setup").string(),
                               {"--registry", sample_.hive.string()}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(sample_.product / "About" / "About Intro Course.txt"));
}

TEST_F(EndToEnd, MissingManifestShowsTwoBoxesAndEnds) {
  fs::remove(sample_.delivery / "info.txt");
  const std::string hive = ReadFile(sample_.hive);
  const Outcome r = Install();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "+-- Velmoric Module Setup\n| Module installation error.\n+-- [OK]\n" +
                       kRefusalBox);
  // The one entry is the product's executable. ReadTree lists folders too, so even an empty folder
  // made by the run would show.
  EXPECT_EQ(ReadTree(sample_.product).size(), 1u);
  EXPECT_EQ(ReadFile(sample_.hive), hive);
}

// One way to make the program refuse. |setup| damages a fresh sample before the run, and PrintTo
// lets gtest show the case's name in place of raw bytes.
struct RefusalCase {
  std::string name;
  std::function<void(const SampleLayout&)> setup;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class EndToEndRefusal : public EndToEnd,
                        public testing::WithParamInterface<RefusalCase> {};

TEST_P(EndToEndRefusal, OneBoxNoWindowNothingWritten) {
  GetParam().setup(sample_);
  // NoHive deletes the hive, so a missing file counts as empty text both before and after the run.
  const std::string hive = fs::exists(sample_.hive) ? ReadFile(sample_.hive) : "";
  const Outcome r = Install();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kRefusalBox);
  EXPECT_FALSE(fs::exists(sample_.product / "Media"));
  EXPECT_EQ(fs::exists(sample_.hive) ? ReadFile(sample_.hive) : "", hive);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndToEndRefusal,
    testing::Values(
        RefusalCase{"NoHive", [](const SampleLayout& s) { fs::remove(s.hive); }},
        RefusalCase{
            "NoExecutable",
            [](const SampleLayout& s) { fs::remove(s.product / "Velmoric_1.0.exe"); }},
        RefusalCase{"VersionTooOld",
                    [](const SampleLayout& s) {
                      std::string err;
                      // The sample's manifest asks for 1.0, so an installed 0.9 falls short.
                      WriteProductHive(s.hive, s.product.string() + "/", "0.9", &err);
                    }},
        RefusalCase{"RequiredTenInstalledNine",
                    [](const SampleLayout& s) {
                      std::string err;
                      // Installed 9.0 against required 10.0 tells number order from text order: as
                      // text, "10.0" sorts before "9.0" and the product would pass.
                      WriteProductHive(s.hive, s.product.string() + "/", "9.0", &err);
                      WriteFile(s.delivery / "info.txt", "Media\r\n10.0\r\n");
                    }}),
    [](const auto& info) { return info.param.name; });

TEST_F(EndToEnd, NewerProductPassesTheGate) {
  std::string err;
  // The reverse of RequiredTenInstalledNine: 10.0 installed and 9.0 required must pass, though a
  // text comparison would refuse it.
  WriteProductHive(sample_.hive, sample_.product.string() + "/", "10.0", &err);
  WriteFile(sample_.delivery / "info.txt", "Media\r\n9.0\r\nC\r\nm\r\n1\r\n");
  EXPECT_EQ(Install().status, 0);
  EXPECT_TRUE(fs::exists(sample_.product / "Media"));
}

TEST_F(EndToEnd, UnreadableManifestSaysWhereAndWritesNothing) {
  WriteFile(sample_.delivery / "info.txt", "Media\r\n1.0\r\nA\r\nm\r\n1\r\nB\r\nm\r\n");
  const std::string hive = ReadFile(sample_.hive);
  const Outcome r = Install();
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "+-- (!) Module installation error.\n"
            "| The installation manifest info.txt could not be read.\n"
            "| line 8: the course record that starts on line 6 has no rep number\n"
            "+-- [OK]\n");
  EXPECT_FALSE(fs::exists(sample_.product / "Media"));
  EXPECT_EQ(ReadFile(sample_.hive), hive);
}

TEST_F(EndToEnd, FailedItemsAreNamedAndGiveStatusOne) {
  // A plain file occupies the place of the content folder, so Media cannot be installed.
  WriteFile(sample_.product / "Media", "a file where the folder goes");
  // Lessons stands after both failing folders, so its arrival shows that a failed item does not
  // end the run.
  WriteFile(sample_.delivery / "info.txt",
            "Media,..\\sandbox,Lessons\r\n1.0\r\nIntro Course\r\nm\r\n1\r\n");
  const Outcome r = Install();
  EXPECT_EQ(r.status, 1);
  // The expected text stops at the opening parenthesis, leaving the reason for the Media failure
  // open.
  EXPECT_NE(
      r.err.find("+-- (!) Module installation error.\n"
                 "| Module installation incomplete. These items could not be installed:\n"
                 "| content folder \"Media\" ("),
      std::string::npos)
      << r.err;
  EXPECT_NE(
      r.err.find(
          "| content folder \"..\\sandbox\" (the name reaches outside its folder)\n"),
      std::string::npos)
      << r.err;
  // The steps after the failures still ran.
  EXPECT_TRUE(fs::exists(sample_.product / "Lessons" / "unit1" / "lesson1.txt"));
  EXPECT_TRUE(fs::exists(sample_.product / "About" / "About Intro Course.txt"));
}

TEST_F(EndToEnd, DamagedHiveIsReportedAndLeftAlone) {
  WriteFile(sample_.hive, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\n");
  const Outcome r = Install();
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("module-setup: error: registry file " + sample_.hive.string() +
                       ", line 2: a key line does not end with ]"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(sample_.hive), "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\n");
}

TEST_F(EndToEnd, TwoRunsAtOnceKeepEveryCourse) {
  // Two deliveries with different courses (and module strings: deliveries
  // with the same ones are editions of one), installed at the same time.
  TempDir other;
  SampleLayout second;
  std::string err;
  ASSERT_TRUE(WriteSampleDelivery(other.path(), &second, &err));
  std::string manifest_a = "Media\r\n1.0\r\n", manifest_b = "Lessons\r\n1.0\r\n";
  // If each run loaded the hive, added its courses and stored it without regard for the other, the
  // later store would drop the earlier run's courses. The loop at the end therefore looks for all
  // 600, with rep numbers 1 and 2 telling the deliveries apart.
  for (int i = 0; i < 300; ++i) {
    manifest_a += "A" + std::to_string(i) + "\r\nma\r\n1\r\n";
    manifest_b += "B" + std::to_string(i) + "\r\nmb\r\n2\r\n";
  }
  WriteFile(sample_.delivery / "info.txt", manifest_a);
  WriteFile(second.delivery / "info.txt", manifest_b);
  // Names the first sample's hive, not the second's own, so that both runs compete for one file.
  const std::vector<std::string> args_b = {"--delivery", second.delivery.string(),
                                           "--registry", sample_.hive.string()};
  Outcome rb;
  std::thread b([&] { rb = RunCommand(MODULE_SETUP_BINARY, args_b, other.path()); });
  const Outcome ra = Install();
  // The thread writes rb, so it must be joined before rb is read.
  b.join();
  EXPECT_EQ(ra.status, 0) << ra.err;
  EXPECT_EQ(rb.status, 0) << rb.err;
  const std::string key = "SOFTWARE\\Quendrel\\Velmoric 1.0\\";
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(Hive(key + "A" + std::to_string(i) + "\\Modules", "RepNum"), "1");
    EXPECT_EQ(Hive(key + "B" + std::to_string(i) + "\\Modules", "RepNum"), "2");
  }
}

// What the uninstall entry in the hive says for |value|.
std::string EntryValue(const fs::path& hive, const std::string& value) {
  // Searches the raw text and takes the first match under whatever key, so |value| should be a
  // name that occurs in one entry only.
  const std::string text = ReadFile(hive);
  // The pattern ends with the opening quote of the data, so it matches string values alone; a
  // dword has no quote there and gives an empty result.
  const std::string key = "\"" + value + "\"=\"";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  std::string out;
  for (std::size_t i = at + key.size(); i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\') ++i;
    out += text[i];
  }
  return out;
}

TEST_F(EndToEnd, QuietInstallLogsEveryStepAndItsQuietUninstallTakesItAllOff) {
  // The state before the install, which the uninstall has to restore exactly.
  const auto tree = ReadTree(sample_.product);
  const fs::path log = dir_ / "install.log";
  Outcome r = Install({"--quiet", "--log", log.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  const std::string text = ReadFile(log);
  // Each fragment may stand anywhere in the log; their order is not checked.
  for (const char* step :
       {"command line: module-setup --delivery", "running as ", "delivery: ",
        "delivery media: local disk; folder copies use ",
        "manifest: content folders \"Media\", \"Lessons\"; required version \"1.0\"; 3 "
        "courses",
        "product: path \"", "content folder \"Media\": 3 files, ",
        "registry entry of course \"Safety\": SOFTWARE\\Quendrel\\Velmoric 1.0\\Safety"
        "\\Modules set",
        "document \"Trademark Intro Course_4.txm\": not in the delivery",
        "registry changes stored",
        "uninstall entry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\"
        "CurrentVersion\\Uninstall\\VelmoricCourses-",
        "install record VelmoricCourses-", "exit status 0"}) {
    EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;
  }
  EXPECT_EQ(EntryValue(sample_.hive, "DisplayName"),
            "Velmoric 1.0 courses: Intro Course, Advanced Topics, Safety");
  EXPECT_EQ(EntryValue(sample_.hive, "NoModify"), "");  // a dword, not a string

  // The deployment tool runs the quiet uninstall command as it stands.
  const std::string command = EntryValue(sample_.hive, "QuietUninstallString");
  // Fatal, because with an empty command the shell would be handed nothing but the --log option.
  ASSERT_NE(command.find("--uninstall --quiet"), std::string::npos) << command;
  // The stored value is a whole command line with its own quoting, so a shell has to split it. The
  // log path is added in single quotes and must not contain one itself.
  r = RunCommand("/bin/sh",
                 {"-c", command + " --log '" + (dir_ / "u.log").string() + "'"},
                 dir_.path());
  EXPECT_EQ(r.status, 0) << r.err << ReadFile(dir_ / "u.log");
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ReadTree(sample_.product), tree);
  EXPECT_EQ(Hive("SOFTWARE\\Quendrel\\Velmoric 1.0\\Safety\\Modules", "RepNum"),
            std::nullopt);
  EXPECT_EQ(EntryValue(sample_.hive, "DisplayName"), "");
  EXPECT_FALSE(fs::exists(sample_.hive.string() + ".records"));
  EXPECT_NE(ReadFile(dir_ / "u.log").find("The courses of this delivery were removed."),
            std::string::npos);

  // Once more: there is nothing left to remove.
  r = Install({"--uninstall", "--quiet", "--log", (dir_ / "again.log").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(ReadFile(dir_ / "again.log").find("refused: no install record"),
            std::string::npos);
}

TEST_F(EndToEnd, QuietRunWithoutLogWritesANewLogInTheTemporaryFolder) {
  // A new, empty folder, so whatever turns up in it comes from the run. The child inherits TMPDIR
  // from this process, which unsets it again right after the run.
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const Outcome r = Install({"--quiet"});
  ::unsetenv("TMPDIR");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto logs = ReadTree(tmp);
  // Fatal, because the lines below dereference begin(), which is invalid on an empty map.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs.begin()->first.starts_with("module-setup-"));
  EXPECT_NE(logs.begin()->second.find("exit status 0"), std::string::npos);
}

TEST_F(EndToEnd, LogThatCannotBeWrittenStopsTheRunBeforeAnything) {
  const auto tree = ReadTree(sample_.product);
  const std::string hive = ReadFile(sample_.hive);
  WriteFile(dir_ / "victim.txt", "someone's bytes");
  // Following this link would create elsewhere.txt, which the end of the test looks for.
  fs::create_symlink(dir_ / "elsewhere.txt", dir_ / "dangling.log");
  // Following this one would write over a file that already has content.
  fs::create_symlink(dir_ / "victim.txt", dir_ / "planted.log");
  // A plain open of a FIFO for writing blocks until a reader comes, so a careless open would hang
  // the test rather than fail it.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.log").c_str(), 0600), 0);
  // The check's report log is opened as the install's log is.
  for (const char* mode : {"--quiet", "--check"}) {
    // Five bad logs: a missing parent folder, the two links, the FIFO and a folder in place of a
    // file. The run must stop with status 64 for each, in both modes, with product and hive
    // unchanged.
    for (const fs::path& log : {dir_ / "missing" / "x.log", dir_ / "dangling.log",
                                dir_ / "planted.log", dir_ / "fifo.log",
                                fs::path(dir_.path())}) {
      SCOPED_TRACE(std::string(mode) + " " + log.string());
      const Outcome r = Install({mode, "--log", log.string()});
      EXPECT_EQ(r.status, 64);
      EXPECT_NE(r.err.find("cannot write the log"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(ReadTree(sample_.product), tree);
      EXPECT_EQ(ReadFile(sample_.hive), hive);
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.txt"));
  EXPECT_EQ(ReadFile(dir_ / "victim.txt"), "someone's bytes");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(EndToEnd, CheckWritesItsReportToTheLog) {
  // The earlier text must be gone afterwards: appending, or writing over just its start, would
  // break the equality below.
  WriteFile(dir_ / "check.log", "an earlier report, longer than this one will be");
  const Outcome r = Install({"--check", "--log", (dir_ / "check.log").string()});
  EXPECT_FALSE(r.out.empty());
  EXPECT_EQ(ReadFile(dir_ / "check.log"), r.out);
}

struct UsageCase {
  std::vector<std::string> args;
  int status;
  // Text each stream must hold; an empty one means the stream must be empty.
  std::string out_has, err_has;
  friend void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.args);
  }
};

// Does not derive from EndToEnd, so no sample delivery is written for these cases.
class EndToEndUsage : public testing::TestWithParam<UsageCase> {};

// |text| holds |has|, or is empty when |has| is.
testing::AssertionResult Holds(const std::string& text, const std::string& has) {
  // An empty |has| needs its own branch: find("") succeeds on any text, so unexpected output would
  // pass.
  if (has.empty() ? text.empty() : text.find(has) != std::string::npos) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << (has.empty() ? "expected nothing" : "expected \"" + has + "\" in") << ":\n"
         << text;
}

TEST_P(EndToEndUsage, CommandLine) {
  TempDir dir;
  const Outcome r = RunCommand(MODULE_SETUP_BINARY, GetParam().args, dir.path());
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_TRUE(Holds(r.out, GetParam().out_has)) << "standard output";
  EXPECT_TRUE(Holds(r.err, GetParam().err_has)) << "standard error";
}

// No name generator is given, so gtest numbers the cases from 0 in this order; a case inserted in
// the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Args, EndToEndUsage,
    testing::Values(UsageCase{{"--help"}, 0, "usage: module-setup", ""},
                    UsageCase{{"--version"}, 0, "module-setup " MODULE_SETUP_VERSION_TEXT, ""},
                    UsageCase{{"--bogus"}, 64, "", "unknown argument: --bogus"},
                    UsageCase{{"--delivery"}, 64, "", "--delivery needs a folder"},
                    UsageCase{{"--registry"}, 64, "", "--registry needs a file"},
                    UsageCase{{"extra"}, 64, "", "usage: module-setup"}));

}  // namespace
