// The delivery check's plan against what the install then does, on the same
// ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "check/check_report.h"
#include "check/delivery_check.h"
#include "startup/main.h"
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
  const CheckReport report = CheckDelivery(platform);
  ASSERT_TRUE(report.product_detected);
  ASSERT_EQ(RunInstaller(platform), ExitCode::kInstalled);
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
// Links inside a content folder: one to a sibling folder is planned and
// copied under both names, the folder itself not emptied; links back to a
// folder they lie in are followed by neither, and the check ends.
TEST(PlanAndInstall, LinksToFoldersOfTheDelivery) {
  InstallFixture f;
  WriteCleanDelivery(f);
  fs::create_directory_symlink("unit1", f.delivery / "Lessons" / "unit1-latest");
  fs::create_directory_symlink(".", f.delivery / "Lessons" / "x");
  fs::create_directory_symlink(".", f.delivery / "Lessons" / "y");
  const CheckReport report = CheckDelivery(f.platform);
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
#endif

}  // namespace
