// The delivery check's plan against what the install then does, on the same
// ports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <set>

#include "check/check_report.h"
#include "check/delivery_check.h"
#include "startup/install_run.h"
#include "tests/clean_delivery.h"
#include "tests/test_support.h"
#include "tools/sample_delivery.h"

namespace {

// The destinations below the product folder that the plan names, each with
// the delivery file it comes from.
std::map<std::string, std::string> PlannedTree(const CheckReport& report,
                                               const fs::path& delivery,
                                               const std::string& product_text) {
  std::map<std::string, std::string> tree;
  for (const PlannedFile& file : report.files) {
    std::string to = file.to;
    EXPECT_TRUE(to.starts_with(product_text)) << to;
    to.erase(0, product_text.size());
    std::string from = file.from;
    std::replace(to.begin(), to.end(), '\\', '/');
    std::replace(from.begin(), from.end(), '\\', '/');
    tree[to] = ReadFile(delivery / from);
  }
  return tree;
}

// The files (not folders) of |root|, without the product's executable.
std::map<std::string, std::string> InstalledTree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& [name, content] : ReadTree(root)) {
    if (content != "<folder>" && name != "Velmoric_1.0.exe") tree[name] = content;
  }
  return tree;
}

// Runs the check, then an install of the same delivery on the same ports,
// and compares what the plan said with what the install made.
void ExpectPlanIsInstall(Platform& platform, const fs::path& delivery,
                         const fs::path& product, Registry& registry) {
  const CheckReport report = CheckDelivery(platform, DeliveryOf(platform));
  ASSERT_TRUE(report.product_detected);
  ASSERT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kInstalled);
  const std::string product_text = product.string() + "/";
  EXPECT_EQ(PlannedTree(report, delivery, product_text), InstalledTree(product));
  EXPECT_FALSE(report.registry.empty());
  for (const PlannedValue& v : report.registry) {
    ASSERT_TRUE(v.key.starts_with("HKEY_LOCAL_MACHINE\\")) << v.key;
    EXPECT_EQ(ReadString(registry, v.key.substr(19), v.name), v.value) << v.key;
  }
}

TEST(PlanAndInstall, CleanDelivery) {
  InstallFixture f;
  WriteCleanDelivery(f);
  ExpectPlanIsInstall(f.platform, f.delivery, f.product, f.registry);
}

TEST(PlanAndInstall, SampleDelivery) {
  // The sample has a Trademark gap and a course without its About document:
  // the plan must leave out just what the install leaves out.
  TempDir dir;
  SampleLayout sample;
  std::string err;
  ASSERT_TRUE(WriteSampleDelivery(dir.path(), &sample, &err)) << err;
  std::vector<std::string> log;
  NativeFileSystem files;
  HiveRegistry registry(sample.hive.string());
  ASSERT_TRUE(registry.Load(&err)) << err;
  FakeWindow window(sample.delivery.string(), &log);
  Platform platform{files, registry, window};
  ExpectPlanIsInstall(platform, sample.delivery, sample.product, registry);
}

#ifndef _WIN32
// Builds a delivery from |rng|: content folders, courses and documents of
// the kinds authors ship, and the mistakes they make with them.
void GenerateDelivery(const InstallFixture& f, std::mt19937& rng) {
  const auto pick = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const auto chance = [&](int percent) { return static_cast<int>(pick(100)) < percent; };
  static const char* const kFolders[] = {"Media",  "Lessons", "Extras", "Deep\\Lessons",
                                         "Media.", "media",   "",       "Lessons "};
  std::string line1;
  for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) {
    line1 += (i ? "," : "") + std::string(kFolders[pick(std::size(kFolders))]);
  }
  static const char* const kVersions[] = {"1.0", "1.0", "0.9", "2.0", "1,0", "v1.0"};
  std::string manifest = line1 + "\r\n" + kVersions[pick(std::size(kVersions))] + "\r\n";
  static const char* const kCourses[] = {"Intro",         "Safety First", "B\\",
                                         "Intro\\Part 2", "Q&A: Part 1",  "Zeta ",
                                         "intro",         "Adv.",         "con"};
  std::vector<std::string> courses;
  for (std::size_t k = 0, n = pick(4); k < n; ++k) {
    courses.emplace_back(kCourses[pick(std::size(kCourses))]);
    manifest += courses.back() + "\r\nVM-" + std::to_string(k) + "\r\n00" +
                std::to_string(k) + "\r\n";
  }
  if (chance(8)) manifest += "\r\n";  // a trailing empty line
  f.Manifest(manifest);
  if (chance(80)) f.Delivery("filecopy.avi", SmallClip());

  const std::string sizes = std::string(1 + pick(3000), 'x');
  for (const char* folder : {"Media", "Lessons", "Extras", "Deep/Lessons"}) {
    if (!chance(70)) continue;
    const fs::path root = f.delivery / folder;
    for (std::size_t i = 0, n = 1 + pick(4); i < n; ++i) {
      f.Delivery(std::string(folder) + "/file" + std::to_string(i) + ".txt",
                 sizes.substr(0, 1 + pick(sizes.size())));
    }
    if (chance(50)) f.Delivery(std::string(folder) + "/unit1/lesson.txt", "lesson");
    static const char* const kBadNames[] = {"a*b.txt", "What now?.txt", "aux.txt",
                                            "draft.",  "Icon\r",        "Part 2 "};
    if (chance(30)) f.Delivery(std::string(folder) + "/" + kBadNames[pick(6)], "bad");
    if (chance(15)) {
      ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    }
    if (chance(15) && fs::exists(root / "unit1")) {
      fs::create_directory_symlink("unit1", root / "unit1-latest");
    }
    if (chance(10)) fs::create_directory_symlink(".", root / "loop");
    if (chance(10)) {
      f.Delivery("../outside.txt", "outside");
      fs::create_symlink(f.delivery.parent_path() / "outside.txt", root / "outside.txt");
    }
    if (chance(10)) fs::create_symlink("nothing-there", root / "dangling.txt");
  }
  for (const std::string& course : courses) {
    if (course.find('\\') != std::string::npos) continue;
    if (chance(70)) f.Delivery("About " + course + ".txt", "about " + course);
    for (int n = 1, last = static_cast<int>(pick(4)); n <= last; ++n) {
      if (n == 2 && chance(20)) continue;  // a gap in the series
      f.Delivery("Trademark " + course + "_" + std::to_string(n) + ".txm", "tm");
    }
    if (chance(70)) f.Delivery("Glossary " + course + ".txt", "glossary");
    if (chance(5)) {
      fs::remove(f.delivery / ("Glossary " + course + ".txt"));
      ASSERT_EQ(::mkfifo((f.delivery / ("Glossary " + course + ".txt")).c_str(), 0600),
                0);
    }
  }
}

// Puts in the product folder what the install finds in its way now and
// then: a file where a folder goes, a folder where a file goes, links.
void PlantObstacles(const InstallFixture& f, std::mt19937& rng) {
  const auto chance = [&rng](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  if (chance(6)) WriteFile(f.product / "About", "a file");
  if (chance(6)) {
    fs::create_directories(f.dir / "elsewhere");
    fs::create_directory_symlink(f.dir / "elsewhere", f.product / "Glossary");
  }
  if (chance(6)) fs::create_symlink(f.dir / "nowhere", f.product / "Media");
  if (chance(6)) fs::create_directories(f.product / "Lessons" / "file0.txt");
}

// The regular files of |root| with their sizes, links not followed, the
// product's executable left out.
std::map<std::string, std::uintmax_t> SizedTree(const fs::path& root) {
  std::map<std::string, std::uintmax_t> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
    const fs::file_status status = it->symlink_status();
    const std::string name = fs::relative(it->path(), root).generic_string();
    if (fs::is_regular_file(status) && name != "Velmoric_1.0.exe")
      tree[name] = fs::file_size(it->path());
  }
  return tree;
}

// Each generated delivery is checked, then installed on the same ports: the
// exit status, every file with its size and every value the install
// recorded must be what the plan said, and the check must have written
// nothing.
TEST(PlanAndInstall, GeneratedDeliveries) {
  for (unsigned seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    InstallFixture f;
    std::mt19937 rng(seed);
    GenerateDelivery(f, rng);
    PlantObstacles(f, rng);
    // (The delivery may hold FIFOs: only the product folder is read.)
    const auto before = SizedTree(f.product);
    const CheckReport report = CheckDelivery(f.recording, DeliveryOf(f.recording));
    EXPECT_EQ(SizedTree(f.product), before);
    // The ports log every copy, folder and key made through them.
    EXPECT_EQ(f.log, std::vector<std::string>{});
    EXPECT_TRUE(f.records.records.empty());
    InstallState state;
    const ExitCode code = RunInstall(f.recording, DeliveryOf(f.recording), {}, &state);
    ASSERT_EQ(static_cast<int>(code), report.install_status) << TextReport(report);
    // Status 1 and 2 come with an error finding that says why.
    EXPECT_EQ(code == ExitCode::kInstalled || report.install_status == 0,
              code == ExitCode::kInstalled);
    if (code != ExitCode::kInstalled && code != ExitCode::kInstalledWithFailures) {
      EXPECT_EQ(SizedTree(f.product), before);
      EXPECT_NE(CheckStatus(report), CheckExitCode::kClean) << TextReport(report);
      continue;
    }
    if (code == ExitCode::kInstalledWithFailures) {
      EXPECT_EQ(CheckStatus(report), CheckExitCode::kErrors) << TextReport(report);
    }
    // What was there, with what the plan copies over it.
    std::map<std::string, std::uintmax_t> planned = before;
    const std::string product_text = f.product_text();
    for (const PlannedFile& file : report.files) {
      ASSERT_TRUE(file.to.starts_with(product_text)) << file.to;
      std::string to = file.to.substr(product_text.size());
      std::replace(to.begin(), to.end(), '\\', '/');
      planned[to] = file.size;
    }
    EXPECT_EQ(planned, SizedTree(f.product)) << TextReport(report);
    // Each value as last written; the plan holds the uninstall entry's too.
    std::map<std::string, std::string> planned_values, recorded;
    for (const PlannedValue& v : report.registry) {
      planned_values[FoldedName(v.key.substr(19)) + "|" + FoldedName(v.name)] = v.value;
    }
    for (const RecordedValue& v : state.Record.values) {
      recorded[FoldedName(v.key) + "|" + FoldedName(v.name)] = v.text;
    }
    for (const auto& [name, text] : recorded) {
      EXPECT_EQ(planned_values[name], text) << name << "\n" << TextReport(report);
      EXPECT_EQ(ReadString(f.registry, name.substr(0, name.find('|')),
                           name.substr(name.find('|') + 1)),
                text);
    }
  }
}

// Links inside a content folder: one to a sibling folder is planned and
// copied under both names, the folder itself not emptied; links back to a
// folder they lie in are followed by neither, and the check ends.
TEST(PlanAndInstall, LinksToFoldersOfTheDelivery) {
  InstallFixture f;
  WriteCleanDelivery(f);
  fs::create_directory_symlink("unit1", f.delivery / "Lessons" / "unit1-latest");
  fs::create_directory_symlink(".", f.delivery / "Lessons" / "x");
  fs::create_directory_symlink(".", f.delivery / "Lessons" / "y");
  const CheckReport report = CheckDelivery(f.platform, DeliveryOf(f.platform));
  std::set<std::string> cycles;
  for (const Finding& finding : report.findings) {
    if (finding.code == "link-cycle" && finding.path) cycles.insert(*finding.path);
  }
  EXPECT_EQ(cycles, (std::set<std::string>{"Lessons\\x", "Lessons\\y"}))
      << TextReport(report);
  ExpectPlanIsInstall(f.platform, f.delivery, f.product, f.registry);
  EXPECT_EQ(ReadFile(f.product / "Lessons" / "unit1" / "lesson1.txt"), "lesson 1");
  EXPECT_EQ(ReadFile(f.product / "Lessons" / "unit1-latest" / "lesson1.txt"), "lesson 1");
}

// Folders that each hold two links to the next, twenty deep, would make
// 2^20 copies of the last from a delivery of a few kilobytes. Each folder is
// copied at most a few times: the check names the first folder past that
// bound, and the install copies what the plan said and fails on the same
// folders.
TEST(PlanAndInstall, FoldersThatEachLinkTwiceToTheNextAreCopiedAFewTimesAtMost) {
  InstallFixture f;
  WriteCleanDelivery(f);
  constexpr int kLevels = 20;
  for (int level = 0; level <= kLevels; ++level) {
    const fs::path folder = f.delivery / "Lessons" / "chain" / std::to_string(level);
    WriteFile(folder / "page.txt", "page " + std::to_string(level));
    if (level == kLevels) break;
    for (const char* name : {"a", "b"}) {
      fs::create_directory_symlink("../" + std::to_string(level + 1), folder / name);
    }
  }
  const CheckReport report = CheckDelivery(f.platform, DeliveryOf(f.platform));
  std::set<std::string> fan_outs;
  for (const Finding& finding : report.findings) {
    if (finding.code == "link-fanout" && finding.path) fan_outs.insert(*finding.path);
  }
  EXPECT_FALSE(fan_outs.empty()) << TextReport(report);
  EXPECT_EQ(static_cast<int>(CheckStatus(report)), 2);
  // Each of the 21 pages is planned at most as often as its folder may be
  // copied.
  std::size_t pages = 0;
  for (const PlannedFile& file : report.files) {
    pages += file.from.find("chain") != std::string::npos;
  }
  EXPECT_LE(pages, (kLevels + 1) * kMaxCopiesOfAFolder);

  EXPECT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  const std::string product_text = f.product.string() + "/";
  EXPECT_EQ(PlannedTree(report, f.delivery, product_text), InstalledTree(f.product));
  EXPECT_TRUE(f.run_log.Has("more than 8 times"));
}

// A content folder with several entries the copy cannot take: the check and
// the install's log each name every one, not only the first.
TEST(PlanAndInstall, EveryFailureInAContentFolderIsNamed) {
  InstallFixture f;
  WriteCleanDelivery(f);
  const std::vector<std::string> bad = {"Media/a:b.txt", "Media/aux.txt",
                                        "Media/sub/c|d.txt", "Media/z?.txt"};
  for (const std::string& name : bad) f.Delivery(name, "x");
  const CheckReport report = CheckDelivery(f.platform, DeliveryOf(f.platform));
  EXPECT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  for (const std::string& name : bad) {
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    bool found = false;
    for (const Finding& finding : report.findings) found |= finding.path == shown;
    EXPECT_TRUE(found) << shown << "\n" << TextReport(report);
  }
  std::vector<std::string> failures;
  for (const std::string& line : f.run_log.lines) {
    if (line.starts_with("content folder \"Media\" failed: ")) failures.push_back(line);
  }
  ASSERT_EQ(failures.size(), bad.size());
  for (const std::string& name : bad) {
    const std::string leaf = name.substr(name.rfind('/') + 1);
    EXPECT_TRUE(std::any_of(
        failures.begin(), failures.end(),
        [&](const std::string& line) { return line.find(leaf) != std::string::npos; }))
        << leaf;
  }
  EXPECT_TRUE(f.run_log.Has("and 3 more, named in the log"));
}

// Names in one content folder that differ only in case, which Windows takes
// for one: the check reports each name not copied, and the install makes the
// tree the plan names, which Windows can hold, and fails on the others.
TEST(PlanAndInstall, NamesThatDifferOnlyInCaseAreOneName) {
  const struct {
    const char* name;
    std::vector<std::string> files;  // below Media
    std::set<std::string> collide;   // as the check names them
    std::string kept;                // the one copied, below the product
  } cases[] = {
      {"two files", {"a.txt", "A.txt"}, {"Media\\a.txt"}, "Media/A.txt"},
      {"two folders and a file",
       {"Sub/x.txt", "sub/y.txt", "SUB"},
       {"Media\\Sub", "Media\\sub"},
       "Media/SUB"},
      {"deeper down",
       {"d/e/f.TXT", "d/e/F.txt"},
       {"Media\\d\\e\\f.TXT"},
       "Media/d/e/F.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    WriteCleanDelivery(f);
    for (const std::string& file : c.files) f.Delivery("Media/" + file, file);
    const CheckReport report = CheckDelivery(f.platform, DeliveryOf(f.platform));
    std::set<std::string> collide;
    for (const Finding& finding : report.findings) {
      if (finding.code == "case-collision" && finding.path) collide.insert(*finding.path);
    }
    EXPECT_EQ(collide, c.collide) << TextReport(report);
    EXPECT_EQ(static_cast<int>(CheckStatus(report)), 2);
    EXPECT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalledWithFailures);
    const std::string product_text = f.product.string() + "/";
    const auto installed = InstalledTree(f.product);
    EXPECT_EQ(PlannedTree(report, f.delivery, product_text), installed);
    EXPECT_TRUE(installed.contains(c.kept));
    EXPECT_TRUE(f.run_log.Has("differs only in case from"));
  }
}

// Content folders listed under two spellings, which Windows takes for one
// folder: the check says so as an error, and the install copies what
// Windows would, the first spelling's folder, again.
TEST(PlanAndInstall, AContentFolderListedUnderTwoSpellingsIsOneFolder) {
  const struct {
    const char* name;
    std::vector<std::string> files;  // in the delivery, beside the clean ones
    ExitCode code;
    std::string said;  // in the finding and the run's log or box
  } cases[] = {
      {"one folder here", {}, ExitCode::kInstalled, "which the installer copies again"},
      {"two folders here",
       {"media/other.bmp"},
       ExitCode::kInstalledWithFailures,
       "as two folders here, and \"media\" is not installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    WriteCleanDelivery(f);
    f.Manifest("Media,Lessons,media\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\n"
               "Safety First\r\nVM-2\r\n007\r\n");
    for (const std::string& file : c.files) f.Delivery(file, file);
    const CheckReport report = CheckDelivery(f.platform, DeliveryOf(f.platform));
    std::vector<std::string> said;
    for (const Finding& finding : report.findings) {
      if (finding.code == "case-collision") said.push_back(finding.message);
    }
    ASSERT_EQ(said.size(), 1u) << TextReport(report);
    EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
    EXPECT_EQ(static_cast<int>(CheckStatus(report)), 2);
    EXPECT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), c.code);
    const auto installed = InstalledTree(f.product);
    EXPECT_EQ(PlannedTree(report, f.delivery, f.product.string() + "/"), installed);
    EXPECT_TRUE(installed.contains("Media/cover.bmp"));
    EXPECT_FALSE(installed.contains("media/other.bmp"));
    EXPECT_FALSE(installed.contains("Media/other.bmp"));
    if (c.code == ExitCode::kInstalled) {
      // The later spelling is the first one's folder, not one missing here.
      EXPECT_TRUE(f.run_log.Has("content folder \"media\": differs only in case from "
                                "\"Media\", listed before it, which Windows takes for the "
                                "same folder: copied as \"Media\""));
      EXPECT_FALSE(f.run_log.Has("content folder \"media\": not in the delivery"));
    }
  }
}

// An update's plan removes a dropped folder only where the install does:
// one that still holds a user's file stays, and the install says so.
TEST(PlanAndInstall, AnUpdateKeepsADroppedFolderThatStillHoldsSomething) {
  InstallFixture f;
  WriteCleanDelivery(f);
  f.Delivery("Lessons/old/a.txt", "a");
  f.Delivery("Lessons/gone/b.txt", "b");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  fs::remove_all(f.delivery / "Lessons" / "old");
  fs::remove_all(f.delivery / "Lessons" / "gone");
  WriteFile(f.product / "Lessons" / "old" / "user.txt", "the user's");

  const CheckReport report = CheckDelivery(f.recording, DeliveryOf(f.recording));
  std::set<std::string> planned;
  for (const std::string& path : report.removals) planned.insert(path);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  const std::string lessons = f.product_text() + "Lessons\\";
  EXPECT_EQ(planned, (std::set<std::string>{lessons + "old\\a.txt",
                                            lessons + "gone\\b.txt", lessons + "gone"}));
  EXPECT_EQ(ReadFile(f.product / "Lessons" / "old" / "user.txt"), "the user's");
  EXPECT_FALSE(fs::exists(f.product / "Lessons" / "old" / "a.txt"));
  EXPECT_FALSE(fs::exists(f.product / "Lessons" / "gone"));
  EXPECT_TRUE(f.run_log.Has("folder \"Lessons\\old\" (no longer shipped): kept"));
}
#endif

}  // namespace
