// The portable program killed at every system call that changes something,
// in each kind of run, and then run again or uninstalled: the machine must
// end exactly as after one uninterrupted run, or as before the delivery was
// installed at all. The kill is placed by the system's own tracer (strace's
// syscall injection), so the program carries no hook for it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tools/sample_delivery.h"

namespace {

namespace fs = std::filesystem;

// Every call by which the program can change a file, a name or a folder.
// Counted per call and per thread by the tracer: the k-th call of each, for
// every k until a run passes its last, is every such moment of a run.
constexpr const char* kChangingCalls[] = {
    "openat",    "write",    "pwrite64",  "writev", "copy_file_range", "sendfile",
    "rename",    "renameat", "renameat2", "link",   "linkat",          "unlink",
    "unlinkat",  "mkdir",    "mkdirat",   "rmdir",  "fsync",           "fdatasync",
    "ftruncate", "fchmod",   "fchmodat",  "fchown", "utimensat",       "futimesat",
};

// Every entry below |root|, not following links, with its bytes and mode;
// the stamps cache is left out (it tells inode numbers and times).
void AddTree(const fs::path& root, const std::string& label,
             std::map<std::string, std::string>* state) {
  if (!fs::exists(fs::symlink_status(root))) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).generic_string();
    if (entry.path().filename() == "stamps.txt") continue;
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    // The program's copy in the record store is told by its size alone.
    std::string what = S_ISDIR(st.st_mode)    ? "<folder>"
                       : !S_ISREG(st.st_mode) ? "<other>"
                       : st.st_size > 65536   ? std::to_string(st.st_size) + " bytes"
                                              : ReadFile(entry.path());
    (*state)[label + rel] = what + " mode " + std::to_string(st.st_mode & 07777);
  }
}

// What differs between two states, one line per entry.
std::string Difference(const std::map<std::string, std::string>& now,
                       const std::map<std::string, std::string>& wanted) {
  std::string out;
  for (const auto& [name, what] : now) {
    const auto it = wanted.find(name);
    if (it == wanted.end()) {
      out += "  extra: " + name + " = " + what + "\n";
    } else if (it->second != what) {
      out += "  differs: " + name + " = " + what + "\n    wanted: " + it->second + "\n";
    }
  }
  for (const auto& [name, what] : wanted) {
    if (!now.count(name)) out += "  missing: " + name + " = " + what + "\n";
  }
  return out;
}

enum class Kind {
  kInstall,
  kUpdate,
  kReinstall,
  kUninstall,
  kRepair,
  // By the program that carries the test seal key, of the delivery sealed
  // with it: the seal's look before the first write, and each file held to
  // its hash as it is copied.
  kSealedInstall,
  // The same, of a sealed delivery whose content file was changed after
  // sealing, its size kept: found only as the file is copied, and the run
  // undoes what it wrote and is refused.
  kSealedRefused,
  // An update that no longer ships a file which another delivery, installed
  // after this one, holds with the same bytes: what this delivery kept of
  // what stood there before goes to that delivery, and the file stays.
  kUpdateHandOver,
};

bool Sealed(Kind kind) {
  return kind == Kind::kSealedInstall || kind == Kind::kSealedRefused;
}

struct Case {
  const char* name;
  Kind kind;
};

class KillSweep : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Outcome found = RunCommand("/bin/sh", {"-c", "command -v strace"}, dir_.path());
    if (found.status != 0) GTEST_SKIP() << "strace is not installed";
    strace_ = found.out.substr(0, found.out.find('\n'));
    std::string err;
    ASSERT_TRUE(WriteSampleDelivery(dir_ / "scene", &layout_, &err)) << err;
    fs::remove_all(layout_.delivery);
    // Delivery A: two courses, one of which B has too; a file of B's with
    // other bytes, and a file a user already has in the product folder.
    const fs::path a = dir_ / "scene" / "a";
    WriteFile(a / "info.txt",
              "Media\r\n1.0\r\nIntro\r\nVM-A1\r\n001\r\nShared\r\nVM-A2\r\n002\r\n");
    WriteFile(a / "Media" / "a.txt", "a, first edition");
    WriteFile(a / "Media" / "sub" / "b.txt", "b");
    WriteFile(a / "Media" / "kind", "a file, first edition");
    WriteFile(a / "Media" / "user.txt", "the delivery's");
    WriteFile(a / "Media" / "common.txt", "A's common");
    WriteFile(a / "About Intro.txt", "about intro");
    WriteFile(a / "Trademark Intro_1.txm", "tm");
    WriteFile(a / "Glossary Shared.txt", "A's glossary");
    const fs::path b = dir_ / "scene" / "b";
    WriteFile(b / "info.txt", "Media\r\n1.0\r\nShared\r\nVM-B1\r\n009\r\n");
    WriteFile(b / "Media" / "common.txt", "B's common");
    WriteFile(b / "Glossary Shared.txt", "B's glossary");
    WriteFile(layout_.product / "Media" / "user.txt", "the user's");
    a_ = a;
    b_ = b;
    ASSERT_EQ(Run(Command(b_, "")).status, 0);
    b_only_ = State();
  }

  std::vector<std::string> Command(const fs::path& delivery, const std::string& mode) {
    std::vector<std::string> args = {program_,
                                     "--delivery",
                                     delivery.string(),
                                     "--registry",
                                     layout_.hive.string(),
                                     "--quiet",
                                     "--log",
                                     (dir_ / "run.log").string()};
    if (!mode.empty()) args.push_back(mode);
    return args;
  }

  Outcome Run(const std::vector<std::string>& command) {
    return RunCommand(command[0], {command.begin() + 1, command.end()}, dir_.path());
  }

  // Runs |command| under the tracer, killed at the |k|-th call of |call|
  // in whichever of its threads makes it first.
  Outcome RunKilled(const std::vector<std::string>& command, const std::string& call,
                    int k) {
    // The call is traced (to nowhere), or nothing is injected into it.
    std::vector<std::string> args = {
        "-f", "-qq",
        "-o", "/dev/null",
        "-e", "trace=" + call,
        "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(k),
        "--"};
    args.insert(args.end(), command.begin(), command.end());
    return RunCommand(strace_, args, dir_.path());
  }

  std::map<std::string, std::string> State() {
    std::map<std::string, std::string> state;
    AddTree(layout_.product, "product/", &state);
    AddTree(layout_.hive.string() + ".records", "records/", &state);
    state["hive"] = ReadFile(layout_.hive);
    return state;
  }

  void Save(const fs::path& to) {
    fs::remove_all(to);
    fs::copy(dir_ / "scene", to, fs::copy_options::recursive);
  }
  // Puts the scene back as |from| holds it. The product folder itself
  // stays, emptied and filled again: records know it by its identity.
  void Restore(const fs::path& from) {
    const fs::path product = layout_.product;
    for (const auto& entry : fs::directory_iterator(product))
      fs::remove_all(entry.path());
    const fs::path saved_product = from / fs::relative(product, dir_ / "scene");
    for (const auto& entry : fs::directory_iterator(dir_ / "scene")) {
      if (entry.path() != product.parent_path()) fs::remove_all(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(product.parent_path())) {
      if (entry.path() != product) fs::remove_all(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(from)) {
      if (entry.path() == from / fs::relative(product.parent_path(), dir_ / "scene"))
        continue;
      fs::copy(entry.path(), dir_ / "scene" / entry.path().filename(),
               fs::copy_options::recursive);
    }
    for (const auto& entry : fs::directory_iterator(saved_product.parent_path())) {
      if (entry.path() == saved_product) continue;
      fs::copy(entry.path(), product.parent_path() / entry.path().filename(),
               fs::copy_options::recursive);
    }
    fs::copy(saved_product, product, fs::copy_options::recursive);
  }

  // Sets the scene for a run of |kind| and returns the switch it takes.
  std::string Prepare(Kind kind) {
    // The scene before the run, by kind.
    if (kind != Kind::kInstall && !Sealed(kind)) {
      EXPECT_EQ(Run(Command(a_, "")).status, 0);
    }
    if (Sealed(kind)) {
      program_ = MODULE_SETUP_KEYED_BINARY;
      const Outcome sealed =
          RunCommand(MODULE_SETUP_BINARY, {"--seal", a_.string(), "--key", TEST_SEAL_KEY},
                     dir_.path());
      EXPECT_EQ(sealed.status, 0) << sealed.err;
    }
    if (kind == Kind::kSealedRefused)
      WriteFile(a_ / "Media" / "a.txt", "A, first edition");
    std::string mode;
    switch (kind) {
      case Kind::kInstall:
      case Kind::kReinstall:
      case Kind::kSealedInstall:
      case Kind::kSealedRefused:
        break;
      case Kind::kUpdate:
        WriteFile(a_ / "Media" / "a.txt", "a, second edition");
        // A folder becomes a file, and a file a folder.
        fs::remove_all(a_ / "Media" / "sub");
        WriteFile(a_ / "Media" / "sub", "a file now");
        fs::remove(a_ / "Media" / "kind");
        WriteFile(a_ / "Media" / "kind" / "k.txt", "a folder now");
        WriteFile(a_ / "Media" / "new.txt", "new");
        // Intro is renamed: its registry entries and documents go.
        WriteFile(
            a_ / "info.txt",
            "Media\r\n1.0\r\nIntroduction\r\nVM-A1\r\n001\r\nShared\r\nVM-A2\r\n002\r\n");
        fs::rename(a_ / "About Intro.txt", a_ / "About Introduction.txt");
        fs::rename(a_ / "Trademark Intro_1.txm", a_ / "Trademark Introduction_1.txm");
        break;
      case Kind::kUpdateHandOver: {
        const fs::path c = dir_ / "scene" / "c";
        WriteFile(c / "info.txt", "Media\r\n1.0\r\nLater\r\nVM-C1\r\n010\r\n");
        WriteFile(c / "Media" / "user.txt", "the delivery's");
        EXPECT_EQ(Run(Command(c, "")).status, 0);
        c_ = c;
        fs::remove(a_ / "Media" / "user.txt");
        break;
      }
      case Kind::kUninstall:
        mode = "--uninstall";
        break;
      case Kind::kRepair:
        mode = "--repair";
        fs::remove(layout_.product / "Media" / "a.txt");
        WriteFile(layout_.product / "Media" / "sub" / "b.txt", "damaged");
        break;
    }
    return mode;
  }

  struct Whole {
    std::string mode;                          // the switch the run takes
    std::vector<std::string> command;          // the run
    std::map<std::string, std::string> after;  // the state it ends in
  };
  // Sets the scene for the case's run, keeps it in Before(), and runs it
  // once, uninterrupted. A refused run must leave the machine as it found
  // it; what it ends in is then that of the run after it (AfterTheKill).
  Whole RunOnceWhole() {
    Whole whole;
    whole.mode = Prepare(GetParam().kind);
    Save(Before());
    whole.command = Command(a_, whole.mode);
    if (GetParam().kind == Kind::kSealedRefused) {
      const auto before = State();
      const Outcome refused = Run(whole.command);
      EXPECT_EQ(refused.status, 2) << ReadFile(dir_ / "run.log");
      const std::string diff = Difference(State(), before);
      EXPECT_TRUE(diff.empty()) << diff << ReadFile(dir_ / "run.log");
      AfterTheKill();
    }
    EXPECT_EQ(Run(whole.command).status, 0) << ReadFile(dir_ / "run.log");
    whole.after = State();
    EXPECT_EQ(whole.after.count("records/journal.txt"), 0u);
    if (GetParam().kind == Kind::kUpdateHandOver) {
      // The later delivery's file stays through the update and the
      // uninstall; the user's bytes come back once it goes too.
      const fs::path user = layout_.product / "Media" / "user.txt";
      EXPECT_EQ(ReadFile(user), "the delivery's");
      EXPECT_EQ(Run(Command(a_, "--uninstall")).status, 0);
      EXPECT_EQ(ReadFile(user), "the delivery's");
      others_only_ = State();
      EXPECT_EQ(Run(Command(c_, "--uninstall")).status, 0);
      EXPECT_EQ(ReadFile(user), "the user's");
    } else {
      others_only_ = b_only_;
    }
    return whole;
  }
  // What changes in the scene between a killed run and the next one: a
  // refused delivery is sealed again, its file as the seal lists it, and the
  // next run must end as a clean run of it would.
  void AfterTheKill() {
    if (GetParam().kind == Kind::kSealedRefused)
      WriteFile(a_ / "Media" / "a.txt", "a, first edition");
  }
  fs::path Before() const { return dir_ / "before"; }

  // The journal's first two lines (its format and the run with its token),
  // or nothing when there is no journal.
  std::string JournalStart() {
    const fs::path journal = layout_.hive.string() + ".records/journal.txt";
    if (!fs::exists(journal)) return {};
    const std::string text = ReadFile(journal);
    const std::size_t first = text.find('\n');
    return text.substr(0,
                       first == std::string::npos ? first : text.find('\n', first + 1));
  }

  TempDir dir_;
  std::string strace_;
  SampleLayout layout_;
  fs::path a_, b_, c_;
  // The scene with B alone installed; and what an uninstall of A must leave,
  // which is that unless the case installs a third delivery after A.
  std::map<std::string, std::string> b_only_, others_only_;
  std::string program_ = MODULE_SETUP_BINARY;  // the program each run runs
};

TEST_P(KillSweep, KilledAtEveryChangeThenRunAgainOrUninstalled) {
  const Kind kind = GetParam().kind;
  const auto [mode, command, after] = RunOnceWhole();
  ASSERT_FALSE(HasFailure());
  const fs::path before = Before();

  int points = 0;
  for (const char* call : kChangingCalls) {
    for (int k = 1;; ++k) {
      Restore(before);
      const Outcome killed = RunKilled(command, call, k);
      if (killed.status < 128) break;  // the run ended before its k-th call
      ++points;
      AfterTheKill();
      const std::string where = std::string(call) + " #" + std::to_string(k);
      // Run again: as one uninterrupted run. Uninstalled instead: as before
      // the delivery was installed at all.
      // (A repair killed midway may or may not have put a damaged file back,
      // which an uninstall then takes off or keeps: it is only run again.)
      const bool again =
          (k % 2 == 1) || kind == Kind::kUninstall || kind == Kind::kRepair;
      if (again) {
        const Outcome rerun = Run(command);
        // An uninstall killed once it had done everything finds nothing to
        // take off again.
        ASSERT_TRUE(rerun.status == 0 || (kind == Kind::kUninstall && rerun.status == 2))
            << where << "\n"
            << rerun.err << ReadFile(dir_ / "run.log");
        const std::string diff = Difference(State(), after);
        ASSERT_TRUE(diff.empty()) << where << "\n" << diff << ReadFile(dir_ / "run.log");
      } else {
        const Outcome removed = Run(Command(a_, "--uninstall"));
        ASSERT_TRUE(removed.status == 0 || removed.status == 2)
            << where << "\n"
            << removed.err << ReadFile(dir_ / "run.log");
        const std::string diff = Difference(State(), others_only_);
        ASSERT_TRUE(diff.empty()) << where << "\n" << diff << ReadFile(dir_ / "run.log");
      }
    }
  }
  std::printf("%s: killed at %d points\n", GetParam().name, points);
  EXPECT_GT(points, 20);
}

// The run that finds a killed one settles it first; killed again at any
// change of that settling, the run after it must still end as one
// uninterrupted run. The first kill is placed at a few moments of each kind
// of call; the second at every change the settling makes, and on until the
// run's own journal begins.
TEST_P(KillSweep, KilledAgainWhileTheNextRunSettlesTheFirst) {
  const auto [mode, command, after] = RunOnceWhole();
  ASSERT_FALSE(HasFailure());
  const fs::path before = Before();
  const fs::path first_killed = dir_ / "first-killed";

  int firsts = 0, points = 0;
  for (const char* first_call : kChangingCalls) {
    for (const int first_k : {2, 8, 34}) {
      Restore(before);
      if (RunKilled(command, first_call, first_k).status < 128) break;
      const std::string unfinished = JournalStart();
      if (unfinished.empty()) continue;  // killed before it began, or once done
      ++firsts;
      AfterTheKill();
      Save(first_killed);
      for (const char* call : kChangingCalls) {
        for (int k = 1;; ++k) {
          Restore(first_killed);
          const Outcome killed = RunKilled(command, call, k);
          // Past the settling and the moment before the run's own journal
          // begins, the sweep of a single kill goes on.
          const std::string left = JournalStart();
          if (killed.status < 128 || (!left.empty() && left != unfinished)) break;
          ++points;
          const Outcome rerun = Run(command);
          const std::string where = std::string(first_call) + " #" +
                                    std::to_string(first_k) + ", then " + call + " #" +
                                    std::to_string(k);
          ASSERT_TRUE(rerun.status == 0 || (mode == "--uninstall" && rerun.status == 2))
              << where << "\n"
              << rerun.err << ReadFile(dir_ / "run.log");
          const std::string diff = Difference(State(), after);
          ASSERT_TRUE(diff.empty()) << where << "\n"
                                    << diff << ReadFile(dir_ / "run.log");
        }
      }
    }
  }
  std::printf("%s: %d first kills, settling killed at %d points\n", GetParam().name,
              firsts, points);
  EXPECT_GT(firsts, 2);
}

// All or nothing: an install in which one item fails ends as if it had not
// run, the user's file it had replaced back in place, and says so.
using AllOrNothing = KillSweep;
TEST_F(AllOrNothing, AFailedItemUndoesTheWholeInstall) {
  ASSERT_EQ(::mkfifo((a_ / "Media" / "pipe").c_str(), 0644), 0);
  const auto before = State();
  auto command = Command(a_, "--atomic");
  const Outcome r = Run(command);
  EXPECT_EQ(r.status, 4) << r.err;
  const std::string diff = Difference(State(), before);
  EXPECT_TRUE(diff.empty()) << diff;
  const std::string log = ReadFile(dir_ / "run.log");
  EXPECT_NE(log.find("not installed: content folder \"Media\""), std::string::npos)
      << log;
  EXPECT_NE(log.find("undone: file \"Media\\user.txt\": what stood there is back"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("undone: file \"Media\\a.txt\" removed"), std::string::npos) << log;
  EXPECT_NE(
      log.find("undone: value ModuleString of SOFTWARE\\Quendrel\\Velmoric 1.0\\Shared"
               "\\Modules set back"),
      std::string::npos)
      << log;
  // Without the switch the same install keeps what it could install.
  EXPECT_EQ(Run(Command(a_, "")).status, 1);
  EXPECT_EQ(ReadFile(layout_.product / "Media" / "a.txt"), "a, first edition");
}

INSTANTIATE_TEST_SUITE_P(Runs, KillSweep,
                         testing::Values(Case{"install", Kind::kInstall},
                                         Case{"update", Kind::kUpdate},
                                         Case{"reinstall", Kind::kReinstall},
                                         Case{"uninstall", Kind::kUninstall},
                                         Case{"repair", Kind::kRepair},
                                         Case{"sealed_install", Kind::kSealedInstall},
                                         Case{"sealed_refused", Kind::kSealedRefused},
                                         Case{"update_hand_over", Kind::kUpdateHandOver}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
