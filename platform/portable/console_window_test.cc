/*
 * Checks the exact text a ConsoleWindow writes, using temporary files in place of the terminal
 * streams. Each test drives the window through its public calls and then reads a stream back with
 * Text. Since a temporary file is no terminal, clips are accepted or refused here without any
 * animation starting.
 */
#include "platform/portable/console_window.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

class ConsoleWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
  }
  // Flushes and rewinds before reading, and leaves the position at the end of the file.
  static std::string Text(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    // The int keeps a 0xFF byte distinct from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }
  std::FILE* out_;
  std::FILE* err_;
};

TEST_F(ConsoleWindowTest, BoxesShowTitleIconAndEveryLine) {
  ConsoleWindow window("/d", "Velmoric Module Setup", out_, err_);
  window.MessageBox("Module installation error.", kMbOk, std::nullopt);
  window.MessageBox("first\nsecond", kMbIconExclamation, "Module installation error.");
  EXPECT_EQ(Text(err_),
            "+-- Velmoric Module Setup\n| Module installation error.\n+-- [OK]\n"
            "+-- (!) Module installation error.\n| first\n| second\n+-- [OK]\n");
  EXPECT_EQ(Text(out_), "");
}

struct Activation : InstallWindowEvents {
  void Form_Activate() override { ++count; }
  int count = 0;
};

TEST_F(ConsoleWindowTest, InstallWindowPrintsItsLabelsAndActivatesOnce) {
  ConsoleWindow window("/d", "t", out_, err_);
  const WindowLabel labels[] = {
      {"Label3", "Installing.......", 0, 0, 0, 0, 0, "", 0, false, true},
      {"Label1", "Copying files", 0, 0, 0, 0, 0, "", 0, false, true}};
  const WindowLayout layout{"w", "Velmoric", 1, 1, 0, labels, 0, 0, 0, 0};
  Activation events;
  // Nothing has been shown yet, so this call must return without an activation.
  window.RunUntilUnloaded();
  EXPECT_EQ(events.count, 0);
  window.ShowInstallWindow(layout, &events);
  window.RunUntilUnloaded();
  window.RunUntilUnloaded();
  EXPECT_EQ(events.count, 1);
  EXPECT_EQ(Text(out_), "[Velmoric]\n  Installing.......\n  Copying files\n");
}

TEST_F(ConsoleWindowTest, ClipOpensOnlyForAnAviAndDrawsNothingOffTerminal) {
  TempDir dir;
  // The explicit length keeps the zero bytes, at which a plain literal would be cut: 4 + 4 + 4 + 4
  // = 16.
  WriteFile(dir / "filecopy.avi", std::string("RIFF\0\0\0\0AVI LIST", 16));
  // At 10 bytes this is shorter than the 12-byte header, so the read count already refuses it.
  WriteFile(dir / "other.avi", "not a clip");
  ConsoleWindow window(dir.path().string(), "t", out_, err_);
  // The backslash also exercises the conversion to a native path.
  EXPECT_TRUE(window.OpenClip(dir.path().string() + "\\filecopy.avi"));
  window.CloseClip();
  EXPECT_FALSE(window.OpenClip(dir.path().string() + "\\other.avi"));
  EXPECT_FALSE(window.OpenClip(dir.path().string() + "\\missing.avi"));
  // A clip outside the delivery is not read, even through a link inside it.
  TempDir outside;
  // The content is a valid clip, so only its place can be the cause of the two refusals below.
  WriteFile(outside / "filecopy.avi", std::string("RIFF\0\0\0\0AVI LIST", 16));
  fs::create_symlink(outside / "filecopy.avi", dir / "linked.avi");
  EXPECT_FALSE(window.OpenClip(dir.path().string() + "\\linked.avi"));
  EXPECT_FALSE(window.OpenClip(outside.path().string() + "\\filecopy.avi"));
  EXPECT_EQ(Text(err_), "");
}

}  // namespace
