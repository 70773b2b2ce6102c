// module-setup --check, run as a program on deliveries built here.
#include <gtest/gtest.h>

#include "tests/test_support.h"
#include "tools/sample_delivery.h"

namespace {

// Checks that standard input is one JSON document of the report's
// documented shape; prints what is wrong and fails otherwise.
const char kShapeCheck[] = R"(
import json, sys
d = json.load(sys.stdin)
def fail(why):
    print(why); sys.exit(1)
def fields(o, names, where):
    if not isinstance(o, dict) or set(o) != set(names): fail(where + ': ' + repr(o))
fields(d, ['delivery', 'product', 'install_status', 'seal', 'findings', 'plan', 'summary'],
       'top')
fields(d['seal'], ['status', 'key', 'edition', 'files'], 'seal')
if d['seal']['status'] not in ('missing', 'verified', 'broken', 'unchecked'): fail('seal')
fields(d['product'], ['detected', 'folder', 'version', 'source', 'accepted'], 'product')
if type(d['install_status']) is not int: fail('install_status')
for f in d['findings']:
    fields(f, ['severity', 'code', 'path', 'line', 'name', 'message'], 'finding')
    if f['severity'] not in ('error', 'warning'): fail('severity ' + f['severity'])
    if not isinstance(f['code'], str) or not isinstance(f['message'], str): fail(repr(f))
    if f['line'] is not None and (type(f['line']) is not int or f['path'] != 'info.txt'):
        fail(repr(f))
    for k in ('path', 'name'):
        if f[k] is not None and not isinstance(f[k], str): fail(repr(f))
keys = [(f['path'] or '', f['line'] or 0) for f in d['findings']]
if keys != sorted(keys): fail('findings not sorted: ' + repr(keys))
fields(d['plan'], ['files', 'registry', 'removals', 'record'], 'plan')
for f in d['plan']['files']:
    fields(f, ['from', 'to', 'size'], 'file')
    if type(f['size']) is not int: fail(repr(f))
for v in d['plan']['registry']:
    fields(v, ['key', 'name', 'value'], 'value')
s = d['summary']
fields(s, ['files', 'bytes', 'courses', 'errors', 'warnings'], 'summary')
if any(type(v) is not int for v in s.values()): fail(repr(s))
if s['files'] != len(d['plan']['files']): fail('file count')
errors = sum(f['severity'] == 'error' for f in d['findings'])
if s['errors'] != errors or s['warnings'] != len(d['findings']) - errors: fail('counts')
print(' '.join(sorted(set(f['code'] for f in d['findings']))))
)";

// Runs the shape check on |json|; its output is the codes found, sorted.
Outcome CheckShape(const std::string& json, const fs::path& scratch) {
  // Both files go into |scratch|, so a delivery compared before and after a run does not change.
  const fs::path report = scratch / "report.json", script = scratch / "shape.py";
  WriteFile(report, json);
  WriteFile(script, kShapeCheck);
  // The shell supplies the redirection to standard input, and its status 127 tells the caller that
  // python3 was not found. The single quotes keep a path with blanks in one piece.
  return RunCommand(
      "/bin/sh", {"-c", "python3 '" + script.string() + "' < '" + report.string() + "'"},
      scratch);
}

// Gives each test its own sample delivery, product and registry export below dir_, and runs the
// real program on them. scratch_ is a separate folder, so what a run or a test puts there stays
// out of the tree WritesNothing compares.
class CheckProgram : public testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
    // half-written sample.
    ASSERT_TRUE(WriteSampleDelivery(dir_.path(), &sample_, &err)) << err;
  }
  Outcome Check(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--check", "--delivery", sample_.delivery.string(),
                                     "--registry", sample_.hive.string()};
    // Extra arguments go after the fixed ones, so a test adds options without naming the delivery
    // and the hive again.
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCommand(MODULE_SETUP_BINARY, args, scratch_.path());
  }
  TempDir dir_, scratch_;
  SampleLayout sample_;
};

TEST_F(CheckProgram, WritesNothing) {
  const auto before = ReadTree(dir_.path());
  // The write time shows what the contents cannot: a hive saved again with the same bytes.
  const auto times = fs::last_write_time(sample_.hive);
  const Outcome text = Check();
  const Outcome json = Check({"--format", "json"});
  EXPECT_EQ(ReadTree(dir_.path()), before);
  EXPECT_EQ(fs::last_write_time(sample_.hive), times);
  // The sample delivery's Trademark gap is an error.
  EXPECT_EQ(text.status, 2) << text.out << text.err;
  EXPECT_EQ(json.status, 2) << json.out << json.err;
  // The report belongs on standard output; findings alone put nothing on standard error.
  EXPECT_EQ(text.err, "");
}

TEST_F(CheckProgram, ReportsFindingsThePlanAndTheSummaryAsText) {
  const Outcome r = Check();
  EXPECT_NE(
      r.out.find("\ninfo.txt:6: error: the Trademark series of course \"Advanced "
                 "Topics\" stops at the missing \"Trademark Advanced Topics_3.txm\""),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\ninfo.txt:9: warning: course \"Safety\" has no About document: "
                       "the delivery holds no \"About Safety.txt\" [document-missing]\n"),
            std::string::npos)
      << r.out;
  // The plan only on request.
  EXPECT_EQ(r.out.find("intro.dat"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Summary: 1 error, 1 warning; an install copies 18 files ("),
            std::string::npos)
      << r.out;
  // The install ends with 0 although the check ends with 2: the gap in the series is an error of
  // the delivery, not a failed item of the install.
  EXPECT_NE(r.out.find(" for 3 courses, and here ends with status 0\n"),
            std::string::npos)
      << r.out;
  const Outcome planned = Check({"--plan"});
  // The destination is the product folder as the host writes it, followed by the path in Windows
  // form, hence both separators.
  EXPECT_NE(
      planned.out.find("  copy Media\\video\\intro.dat -> " + sample_.product.string() +
                       "/Media\\video\\intro.dat (200000 bytes)\n"),
      std::string::npos)
      << planned.out;
  // The rep number is text; its leading zeros must survive.
  EXPECT_NE(planned.out.find("  value HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric "
                             "1.0\\Safety\\Modules RepNum = \"007\"\n"),
            std::string::npos)
      << planned.out;
  // The uninstall entry and the record are part of what the install does.
  EXPECT_NE(planned.out.find("\\Uninstall\\VelmoricCourses-"), std::string::npos)
      << planned.out;
  EXPECT_NE(planned.out.find("  record VelmoricCourses-"), std::string::npos)
      << planned.out;
}

TEST_F(CheckProgram, AMissingDeliveryFolderIsAUsageError) {
  const Outcome r =
      RunCommand(MODULE_SETUP_BINARY, {"--check", (dir_.path() / "no-such").string()},
                 scratch_.path());
  // 64 lies outside the statuses 1 and 2 of a check with findings, so a caller can tell a run that
  // checked nothing.
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.err.find("no such delivery folder"), std::string::npos) << r.err;
}

TEST_F(CheckProgram, JsonHasTheDocumentedShape) {
  const Outcome r = Check({"--format", "json"});
  ASSERT_EQ(r.status, 2) << r.err;
  const fs::path report = scratch_ / "report.json", script = scratch_ / "shape.py";
  WriteFile(report, r.out);
  WriteFile(script, kShapeCheck);
  const Outcome shape = RunCommand(
      "/bin/sh", {"-c", "python3 '" + script.string() + "' < '" + report.string() + "'"},
      scratch_.path());
  // Looked at before the shape's own result, since 127 says nothing about the JSON.
  if (shape.status == 127) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(shape.status, 0) << shape.out << shape.err;
  EXPECT_EQ(shape.out, "document-missing trademark-gap\n");
}

TEST_F(CheckProgram, RunsWithoutAProduct) {
  fs::remove(sample_.hive);
  const Outcome r = Check();
  // The Trademark gap is still an error without a product.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.out.find("Product: not installed here"), std::string::npos) << r.out;
  // Looking for the product must not create the export it did not find.
  EXPECT_FALSE(fs::exists(sample_.hive));
}

TEST(BrokenSample, HoldsOneExampleOfEachFinding) {
  TempDir dir, scratch;
  SampleLayout sample;
  std::string err;
  ASSERT_TRUE(WriteBrokenDelivery(dir.path(), /*special_files=*/true, &sample, &err))
      << err;
  // The FIFO and the link are left out of the snapshot: reading them would
  // block or read outside.
  const auto snapshot = [&] {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(sample.delivery)) {
      // is_regular_file follows links, so a link to a regular file would pass without the second
      // test.
      if (e.is_regular_file() && !e.is_symlink()) tree[e.path().string()] = ReadFile(e);
    }
    return tree;
  };
  const auto before = snapshot();
  const Outcome r =
      RunCommand(MODULE_SETUP_BINARY,
                 {"--check", "--format", "json", "--delivery", sample.delivery.string(),
                  "--registry", sample.hive.string()},
                 scratch.path());
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(snapshot(), before);
  // Only the placeholder the sample came with: the planned install put nothing into the product
  // folder.
  EXPECT_EQ(ReadTree(sample.product),
            (std::map<std::string, std::string>{
                {"Velmoric_1.0.exe", "placeholder for the product\r\n"}}));
  const Outcome shape = CheckShape(r.out, scratch.path());
  if (shape.status == 127) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(shape.status, 0) << shape.out << shape.err;
  // A code is listed once, however many findings carry it, so this fixes the set of codes and not
  // their number.
  EXPECT_EQ(shape.out,
            "clip content-folder-missing document-missing duplicate-course "
            "empty-content-entry empty-field encoding link-outside manifest-unreadable "
            "orphan-file path-too-long product-refuses reserved-name special-file "
            "surrounding-blank trademark-gap unsafe-name\n")
      << r.out;
}

TEST_F(CheckProgram, UnicodeExportOfTheProductKeyDrivesTheCheckAndTheInstall) {
  // As regedit /e writes it: UTF-16LE with a byte order mark.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0]\r\n"
      "\"path\"=\"" +
      sample_.product.string() + "/\"\r\n\"version\"=\"1.0\"\r\n\r\n";
  std::string wide = "\xFF\xFE";
  // Each character becomes its own byte and a zero, low byte first: R gives 0x52 0x00. This holds
  // for ASCII, so the product path in the text has to be ASCII too.
  for (const char c : text) wide += std::string{c, '\0'};
  WriteFile(sample_.hive, wide);
  const Outcome check = Check();
  EXPECT_NE(check.out.find("Product: installed in " + sample_.product.string() + "/"),
            std::string::npos)
      << check.out << check.err;
  // The check leaves the export byte for byte, so the install below starts from the same one.
  EXPECT_EQ(ReadFile(sample_.hive), wide);
  const Outcome install = RunCommand(
      MODULE_SETUP_BINARY,
      {"--delivery", sample_.delivery.string(), "--registry", sample_.hive.string()},
      scratch_.path());
  EXPECT_EQ(install.status, 0) << install.out << install.err;
  const std::string stored = ReadFile(sample_.hive);
  EXPECT_TRUE(stored.starts_with(wide.substr(0, 2 + 2 * 36))) << stored;
  HiveRegistry registry(sample_.hive.string());
  std::string err;
  ASSERT_TRUE(registry.Load(&err)) << err;
  // Loading the file again shows that what follows the first line is still readable UTF-16 too.
  EXPECT_EQ(registry.hive().form(), HiveForm::kRegedit5Utf16);
  EXPECT_EQ(
      ReadString(registry, "SOFTWARE\\Quendrel\\Velmoric 1.0\\Safety\\Modules", "RepNum"),
      "007");
}

}  // namespace
