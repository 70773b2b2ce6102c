// The program's uninstall and its install record under what an administrator
// meets on a bad day: runs at once, damaged records and hives, odd folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/portable/folder_record_store.h"
#include "platform/portable/hive_registry.h"
#include "record/install_record.h"
#include "record/run_journal.h"
#include "tests/test_support.h"
#include "tools/sample_delivery.h"

namespace {

const std::string kCourse = "SOFTWARE\\Quendrel\\Velmoric 1.0\\Safety\\Modules";
const std::string kOtherCourse = "SOFTWARE\\Quendrel\\Velmoric 1.0\\Later\\Modules";

class UninstallEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(WriteSampleDelivery(dir_.path(), &sample_, &err)) << err;
    // A second delivery that ships the same Media folder under other courses.
    other_ = dir_ / "other";
    fs::create_directories(other_);
    fs::copy(sample_.delivery / "Media", other_ / "Media", fs::copy_options::recursive);
    WriteFile(other_ / "info.txt", "Media\r\n1.0\r\nLater\r\nVM-LATER-09\r\n009\r\n");
  }
  Outcome Run(const fs::path& delivery, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--delivery", delivery.string(), "--registry",
                                     sample_.hive.string(), "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCommand(MODULE_SETUP_BINARY, args, dir_.path());
  }
  std::optional<std::string> Hive(const std::string& key, const std::string& value) {
    HiveRegistry reg(sample_.hive.string());
    std::string err;
    EXPECT_TRUE(reg.Load(&err)) << err;
    return ReadString(reg, key, value);
  }
  fs::path Store() const { return sample_.hive.string() + ".records"; }
  std::string Log(const std::string& name) { return ReadFile(dir_ / name); }

  // Every file the record |id| names holds what it recorded.
  void ExpectRecordMatchesDisk(const std::string& id) {
    InstallRecord record;
    std::string err;
    ASSERT_TRUE(ParseRecord(ReadFile(Store() / id / "record.txt"), &record, &err)) << err;
    for (const RecordedFile& f : record.files) {
      std::string path = f.path;
      for (char& c : path) c = c == '\\' ? '/' : c;
      EXPECT_TRUE(fs::exists(sample_.product / path)) << f.path;
    }
  }

  TempDir dir_;
  SampleLayout sample_;
  fs::path other_;
};

// Holds a lock file as another run would.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& lock) {
    fs::create_directories(lock.parent_path());
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

TEST_F(UninstallEndToEnd, ASecondRunWaitsForTheFirstAndGivesUpWithStatus75) {
  const auto tree = ReadTree(sample_.product);
  const std::string hive = ReadFile(sample_.hive);
  HeldLock held(Store() / "run.lock");
  Outcome r =
      Run(sample_.delivery, {"--wait", "1", "--log", (dir_ / "busy.log").string()});
  EXPECT_EQ(r.status, 75) << r.err;
  EXPECT_EQ(ReadTree(sample_.product), tree);
  EXPECT_EQ(ReadFile(sample_.hive), hive);
  EXPECT_NE(Log("busy.log").find("waiting: another install or uninstall"),
            std::string::npos);
  EXPECT_NE(Log("busy.log").find("still running. Nothing was changed"),
            std::string::npos);

  // Let go a second into the next run's wait: it goes on and installs.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    held.Release();
  });
  r = Run(sample_.delivery, {"--wait", "30", "--log", (dir_ / "waited.log").string()});
  release.join();
  EXPECT_EQ(r.status, 0) << r.err << Log("waited.log");
  EXPECT_NE(Log("waited.log").find("the other run finished; waited "), std::string::npos)
      << Log("waited.log");
  EXPECT_EQ(Hive(kCourse, "RepNum"), "007");
}

// The stored registry's lock held past the wait: each run that must store
// its changes then ends as a busy one does, and run again it goes through.
TEST_F(UninstallEndToEnd, AHiveLockHeldPastTheWaitEndsWithStatus75) {
  const auto tree = ReadTree(sample_.product);
  const fs::path lock = sample_.hive.string() + ".lock";
  {
    HeldLock held(lock);
    const Outcome r = Run(sample_.delivery, {"--wait", "1"});
    EXPECT_EQ(r.status, 75) << r.err;
  }
  Outcome r = Run(sample_.delivery, {"--log", (dir_ / "again.log").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Log("again.log").find("was found and undone"), std::string::npos)
      << Log("again.log");
  EXPECT_EQ(Hive(kCourse, "RepNum"), "007");
  {
    HeldLock held(lock);
    r = Run(sample_.delivery, {"--uninstall", "--wait", "1"});
    EXPECT_EQ(r.status, 75) << r.err;
  }
  r = Run(sample_.delivery, {"--uninstall"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadTree(sample_.product), tree);
  EXPECT_EQ(Hive(kCourse, "RepNum"), std::nullopt);
}

// A run stopped midway is only reported by a check and a verify: the
// journal stays for the next install, uninstall or repair to settle.
TEST_F(UninstallEndToEnd, CheckAndVerifyReportAnUnfinishedRunAndLeaveIt) {
  ASSERT_EQ(Run(sample_.delivery, {}).status, 0);
  const std::string id = RecordId({"VM-INTRO-01", "VM-ADV-02", "VM-SAFE-03"});
  {
    FolderRecordStore store(Store().string(), "", sample_.hive.string(),
                            sample_.delivery.string());
    RunJournal journal(store);
    std::string err;
    ASSERT_TRUE(journal.Start(RunKind::kInstall, id, sample_.product.string(), "x",
                              "1-0000000000000000", &err))
        << err;
  }
  const std::string journal = ReadFile(Store() / "journal.txt");
  const Outcome check = RunCommand(MODULE_SETUP_BINARY,
                                   {"--check", "--delivery", sample_.delivery.string(),
                                    "--registry", sample_.hive.string()},
                                   dir_.path());
  EXPECT_NE(check.out.find("unfinished-run"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("an unfinished install of " + id), std::string::npos)
      << check.out;
  const Outcome verify = Run(sample_.delivery, {"--verify"});
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.out.find("unfinished-run"), std::string::npos) << verify.out;
  EXPECT_EQ(ReadFile(Store() / "journal.txt"), journal);
}

// An uninstall of one delivery and an install of another that ships the same
// files, at once and at several offsets: whichever runs second finds the
// first's work whole, and the installed delivery keeps every file.
TEST_F(UninstallEndToEnd, UninstallDuringAnotherInstallKeepsTheOthersFiles) {
  for (const int delay_ms : {0, 5, 20, 60}) {
    SCOPED_TRACE(delay_ms);
    ASSERT_EQ(Run(sample_.delivery, {}).status, 0);
    Outcome uninstall, install;
    std::thread a([&] { uninstall = Run(sample_.delivery, {"--uninstall"}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    std::thread b([&] { install = Run(other_, {}); });
    a.join();
    b.join();
    EXPECT_EQ(uninstall.status, 0) << uninstall.err;
    EXPECT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(ReadTree(sample_.product / "Media"), ReadTree(other_ / "Media"));
    EXPECT_EQ(Hive(kOtherCourse, "RepNum"), "009");
    EXPECT_EQ(Hive(kCourse, "RepNum"), std::nullopt);
    EXPECT_TRUE(Hive("SOFTWARE\\Quendrel\\Velmoric 1.0 Module Setup", "InstallFolder"));
    const std::string id = RecordId({"VM-LATER-09"});
    ExpectRecordMatchesDisk(id);
    ASSERT_EQ(Run(other_, {"--uninstall"}).status, 0);
    EXPECT_FALSE(fs::exists(sample_.product / "Media"));
    EXPECT_FALSE(fs::exists(Store()));
  }
}

TEST_F(UninstallEndToEnd, AHiveThatCannotBeReadRemovesNothing) {
  ASSERT_EQ(Run(sample_.delivery, {}).status, 0);
  const auto tree = ReadTree(sample_.product);
  const std::string hive = ReadFile(sample_.hive);
  WriteFile(sample_.hive, "not a hive");
  Outcome r = Run(sample_.delivery, {"--uninstall", "--log", (dir_ / "u.log").string()});
  EXPECT_EQ(r.status, 1) << Log("u.log");
  EXPECT_EQ(ReadTree(sample_.product), tree);
  EXPECT_NE(Log("u.log").find("the registry cannot be read"), std::string::npos);
  EXPECT_EQ(Log("u.log").find(": removed"), std::string::npos) << Log("u.log");
  EXPECT_EQ(ReadFile(sample_.hive), "not a hive");
  // Mended, the uninstall finishes.
  WriteFile(sample_.hive, hive);
  EXPECT_EQ(Run(sample_.delivery, {"--uninstall"}).status, 0);
  EXPECT_EQ(Hive(kCourse, "RepNum"), std::nullopt);
}

// The stored commands are run by deployment tools through sh: a hive whose
// folder's name holds shell syntax still names one file, and runs nothing
// else.
TEST_F(UninstallEndToEnd, StoredCommandsSurviveAnyFolderName) {
  const fs::path odd = dir_ / "x$(touch PWNED)'\"$HOME `id` ;";
  fs::create_directories(odd);
  fs::rename(sample_.hive, odd / "hive.reg");
  sample_.hive = odd / "hive.reg";
  ASSERT_EQ(Run(sample_.delivery, {}).status, 0);
  HiveRegistry reg(sample_.hive.string());
  std::string err;
  ASSERT_TRUE(reg.Load(&err)) << err;
  const std::string entry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                            RecordId({"VM-INTRO-01", "VM-ADV-02", "VM-SAFE-03"});
  const auto command = ReadString(reg, entry, "QuietUninstallString");
  ASSERT_TRUE(command);
  const Outcome r = RunCommand("/bin/sh", {"-c", *command}, dir_.path());
  EXPECT_EQ(r.status, 0) << *command << "\n" << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "PWNED"));
  EXPECT_FALSE(fs::exists(odd / "PWNED"));
  EXPECT_EQ(Hive(kCourse, "RepNum"), std::nullopt);
}

// One hive reached by two paths keeps one record store, beside the real file.
TEST_F(UninstallEndToEnd, AHiveReachedThroughALinkKeepsItsRecordsBesideTheRealFile) {
  const fs::path link = dir_ / "link.reg";
  fs::create_symlink(sample_.hive, link);
  const fs::path real = sample_.hive;
  sample_.hive = link;
  ASSERT_EQ(Run(sample_.delivery, {}).status, 0);
  EXPECT_TRUE(fs::exists(real.string() + ".records"));
  EXPECT_FALSE(fs::exists(link.string() + ".records"));
  sample_.hive = real;
  EXPECT_EQ(Run(sample_.delivery, {"--uninstall"}).status, 0);
  EXPECT_EQ(Hive(kCourse, "RepNum"), std::nullopt);
}

TEST_F(UninstallEndToEnd, TheWindowedUninstallLogsWhereAQuietOneDoes) {
  ASSERT_EQ(Run(sample_.delivery, {}).status, 0);
  // A teacher's notes in a course folder stay, and the box says so.
  WriteFile(sample_.product / "Media" / "cover.bmp", "edited");
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const Outcome r = RunCommand(MODULE_SETUP_BINARY,
                               {"--delivery", sample_.delivery.string(), "--registry",
                                sample_.hive.string(), "--uninstall"},
                               dir_.path());
  ::unsetenv("TMPDIR");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("These items were kept:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("file \"Media\\cover.bmp\" (changed since the install)"),
            std::string::npos)
      << r.err;
  const auto logs = ReadTree(tmp);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs.begin()->second.find(" removed, 1 kept, 0 failed; exit status 0"),
            std::string::npos)
      << logs.begin()->second;
}

// A name cannot write a line of its own into the log.
// A name with a line break, which Windows cannot make, is not installed,
// and neither log gets a line of its making.
TEST_F(UninstallEndToEnd, NamesWithLineBreaksStayOnTheirLogLine) {
  WriteFile(sample_.delivery / "Media" / "a\n2026-01-01 00:00:00.000 forged", "x");
  ASSERT_EQ(Run(sample_.delivery, {"--log", (dir_ / "i.log").string()}).status, 1);
  EXPECT_FALSE(
      fs::exists(sample_.product / "Media" / "a\n2026-01-01 00:00:00.000 forged"));
  ASSERT_EQ(
      Run(sample_.delivery, {"--uninstall", "--log", (dir_ / "u.log").string()}).status,
      0);
  for (const std::string& log : {Log("i.log"), Log("u.log")}) {
    EXPECT_EQ(log.find("\n2026-01-01 00:00:00.000 forged"), std::string::npos) << log;
  }
  // Named, on a further line of its own entry.
  EXPECT_NE(Log("i.log").find("00:00:00.000 forged: the name holds a control character"),
            std::string::npos)
      << Log("i.log");
}

// A record that stands under its name but cannot be read, its own or
// another delivery's, is damage: nothing is removed, status 1, not 2.
TEST_F(UninstallEndToEnd, ARecordThatIsALinkRemovesNothing) {
  ASSERT_EQ(Run(sample_.delivery, {}).status, 0);
  ASSERT_EQ(Run(other_, {}).status, 0);
  const auto tree = ReadTree(sample_.product);
  const fs::path theirs = Store() / RecordId({"VM-LATER-09"});
  fs::rename(theirs / "record.txt", theirs / "record.real");
  fs::create_symlink("record.real", theirs / "record.txt");
  Outcome r = Run(sample_.delivery, {"--uninstall", "--log", (dir_ / "u.log").string()});
  EXPECT_EQ(r.status, 1) << Log("u.log");
  EXPECT_EQ(ReadTree(sample_.product), tree);
  EXPECT_NE(Log("u.log").find("cannot be read and may hold the same files"),
            std::string::npos)
      << Log("u.log");

  const fs::path ours = Store() / RecordId({"VM-INTRO-01", "VM-ADV-02", "VM-SAFE-03"});
  fs::rename(theirs / "record.real", theirs / "record.txt");
  fs::rename(ours, dir_ / "moved-record");
  fs::create_symlink(dir_ / "moved-record", ours);
  r = Run(sample_.delivery, {"--uninstall", "--log", (dir_ / "u2.log").string()});
  EXPECT_EQ(r.status, 1) << Log("u2.log");
  EXPECT_EQ(ReadTree(sample_.product), tree);
  EXPECT_NE(Log("u2.log").find("cannot be read"), std::string::npos) << Log("u2.log");
}

}  // namespace

// The kept copy of a user's file lives under a name a delivery author can
// work out. A delivery that ships that name, or any other scratch name in
// any case, must not get its bytes put back in the user's file's place: such
// names are not copied, and what stands under one is left as it is.
TEST_F(UninstallEndToEnd, ADeliveryCannotPlantAScratchName) {
  WriteFile(sample_.product / "Media" / "user.txt", "the user's own");
  WriteFile(other_ / "Media" / "user.txt", "the other delivery's");
  ASSERT_EQ(Run(other_, {}).status, 0);
  std::string kept;
  for (const auto& e : fs::directory_iterator(sample_.product / "Media")) {
    if (e.path().extension() == ".kept") kept = e.path().filename().string();
  }
  ASSERT_FALSE(kept.empty()) << "the user's file was not kept";

  const fs::path planter = dir_ / "planter";
  const std::vector<std::string> planted = {kept, ".MODULE-SETUP-1-0.part",
                                            ".module-setup-9-0.removing"};
  WriteFile(planter / "info.txt", "Media\r\n1.0\r\n");
  WriteFile(planter / "Media" / kept, "planted");
  WriteFile(planter / "Media" / ".MODULE-SETUP-1-0.part", "planted");
  WriteFile(planter / "Media" / ".module-setup-9-0.removing" / "inner.txt", "planted");
  WriteFile(planter / "Media" / "USER~1.TXT", "planted");
  WriteFile(planter / "Media" / "fine.txt", "fine");
  fs::copy_file(sample_.delivery / "filecopy.avi", planter / "filecopy.avi");

  const Outcome check = RunCommand(
      MODULE_SETUP_BINARY,
      {"--check", planter.string(), "--registry", sample_.hive.string()}, dir_.path());
  EXPECT_EQ(check.status, 2) << check.out;
  EXPECT_NE(check.out.find("Media\\USER~1.TXT: error: the name has the form of a short"),
            std::string::npos)
      << check.out;
  for (const std::string& name : planted) {
    EXPECT_NE(check.out.find("Media\\" + name + ": error: the name begins with"),
              std::string::npos)
        << name << "\n"
        << check.out;
  }

  const Outcome r = Run(planter, {"--log", (dir_ / "planter.log").string()});
  EXPECT_EQ(r.status, 1) << Log("planter.log");
  EXPECT_EQ(ReadFile(sample_.product / "Media" / kept), "the user's own");
  EXPECT_EQ(ReadFile(sample_.product / "Media" / "fine.txt"), "fine");
  EXPECT_FALSE(fs::exists(sample_.product / "Media" / ".MODULE-SETUP-1-0.part"));
  EXPECT_FALSE(fs::exists(sample_.product / "Media" / ".module-setup-9-0.removing"));
  EXPECT_FALSE(fs::exists(sample_.product / "Media" / "USER~1.TXT"));
  for (const std::string& name : planted) {
    EXPECT_NE(Log("planter.log").find(name), std::string::npos) << name;
  }

  ASSERT_EQ(Run(other_, {"--uninstall"}).status, 0);
  EXPECT_EQ(ReadFile(sample_.product / "Media" / "user.txt"), "the user's own");
  ASSERT_EQ(Run(planter, {"--uninstall"}).status, 0);
  EXPECT_FALSE(fs::exists(sample_.product / "Media" / "fine.txt"));
  EXPECT_FALSE(fs::exists(sample_.product / "Media" / kept));
}
