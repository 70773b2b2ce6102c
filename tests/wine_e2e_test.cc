// The Windows program itself, run under Wine on deliveries built here, with
// the product key set up through Wine's own registry. A helper program reads
// and answers the boxes and looks at the install window from outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/test_support.h"
#include "tools/sample_delivery.h"

namespace {

const std::string kWindows = WINDOWS_DIR;
const std::string kSetupKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quendrel";
const std::string kUninstallKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\"
    "Uninstall";

// KEY=VALUE lines of the Wine world that the test run set up, read from the
// file |path|. Returns false when it cannot be read or names no Wine.
bool ReadWineEnvironment(const char* path, std::vector<std::string>* vars) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (line.find('=') != std::string::npos) vars->push_back(line);
  }
  return !in.bad() && std::any_of(vars->begin(), vars->end(), [](const std::string& v) {
    return v.starts_with("WINE=") && v.size() > 5;
  });
}

std::string EnvValue(const std::vector<std::string>& vars, const std::string& key) {
  for (const auto& v : vars) {
    if (v.starts_with(key + "=")) return v.substr(key.size() + 1);
  }
  return {};
}

// A Linux path as Wine's Z: drive sees it.
std::string WinePath(const fs::path& path) {
  std::string p = "Z:" + fs::absolute(path).string();
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
}

class WineEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    // Run by hand without the Wine world, the tests are skipped; once the
    // test run set that world up, a file that is not there is a failure.
    const char* env_file = std::getenv("WINE_ENV_FILE");
    if (!env_file) GTEST_SKIP() << "no Wine world: WINE_ENV_FILE is not set";
    env_.clear();
    ASSERT_TRUE(ReadWineEnvironment(env_file, &env_))
        << "WINE_ENV_FILE=" << env_file << " cannot be read or names no Wine";
    std::string err;
    ASSERT_TRUE(WriteSampleDelivery(dir_.path(), &sample_, &err)) << err;
    fs::copy_file(kWindows + "/module-setup.exe", sample_.delivery / "module-setup.exe");
    SetProductKey(WinePath(sample_.product) + "\\", "1.0");
  }

  // Runs a program with the Wine world's variables and |extra| ones; its
  // output goes to |out|. Returns its exit status.
  int Run(const std::vector<std::string>& argv, const fs::path& out,
          const std::vector<std::string>& extra = {}, bool wait = true,
          pid_t* child = nullptr) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (const auto& v : env_) ::putenv(const_cast<char*>(v.c_str()));
      for (const auto& v : extra) ::putenv(const_cast<char*>(v.c_str()));
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(o, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (child) *child = pid;
    if (!wait) return 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int Wine(std::vector<std::string> args, const std::vector<std::string>& extra = {}) {
    args.insert(args.begin(), EnvValue(env_, "WINE"));
    return Run(args, dir_ / "wine.log", extra);
  }

  // Runs a Wine tool that only sets the scene and does the same whole job
  // each time. Under load Wine has once ended regedit with status 1 and
  // left the registry as it was, so such a tool is tried again, and each
  // failure's output shown. Returns the last status.
  int WineSetsTheScene(const std::vector<std::string>& args) {
    int status = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
      status = Wine(args);
      if (status == 0) break;
      std::cerr << args[0] << " ended with status " << status << ":\n"
                << ReadFile(dir_ / "wine.log") << "\n";
    }
    return status;
  }

  void ImportRegistry(const std::string& body) {
    WriteFile(dir_ / "setup.reg", "REGEDIT4\r\n\r\n[-" + kSetupKey + "]\r\n\r\n" + body);
    ASSERT_EQ(WineSetsTheScene({"regedit", "/S", WinePath(dir_ / "setup.reg")}), 0)
        << "regedit could not import " << dir_ / "setup.reg";
  }

  void SetProductKey(const std::string& path, const std::string& version) {
    std::string escaped;
    for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    ImportRegistry("[" + kSetupKey + "\\Velmoric 1.0]\r\n\"path\"=\"" + escaped +
                   "\"\r\n\"version\"=\"" + version + "\"\r\n");
  }

  struct Seen {
    int status = -1;
    std::vector<std::string> boxes;  // "title | icon | text"
    std::string window;              // the install window's line, if it was up
    double response_max_ms = 0;
    long responses = 0;            // the answers the longest wait is taken from
    bool closed = false;           // the helper asked the window to close
    std::string open_after_close;  // "yes" when the window stayed up
  };

  // Runs the installer from the delivery folder while the helper watches.
  Seen Install(const std::vector<std::string>& extra = {}, const std::string& shot = "",
               const std::vector<std::string>& helper_extra = {}) {
    const fs::path out = dir_ / "helper.txt", stop = dir_ / "stop";
    fs::remove(stop);
    std::vector<std::string> helper = {EnvValue(env_, "WINE"),
                                       kWindows + "/box-helper.exe", WinePath(out),
                                       WinePath(stop)};
    if (!shot.empty()) helper.push_back(WinePath(shot));
    pid_t helper_pid = 0;
    Run(helper, dir_ / "helper.log", helper_extra, /*wait=*/false, &helper_pid);
    Seen seen;
    std::vector<std::string> program = {EnvValue(env_, "WINE"),
                                        (sample_.delivery / "module-setup.exe").string()};
    program.insert(program.end(), program_args_.begin(), program_args_.end());
    seen.status = Run(program, dir_ / "program.log", extra);
    WriteFile(stop, "");
    int status = 0;
    ::waitpid(helper_pid, &status, 0);
    std::istringstream lines(ReadFile(out));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> f;
      std::stringstream fields(line);
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
      if (f.size() == 4 && f[0] == "box")
        seen.boxes.push_back(f[1] + " | " + f[2] + " | " + f[3]);
      if (f.size() >= 2 && f[0] == "window") seen.window = line.substr(7);
      if (f.size() == 2 && f[0] == "response_max_ms")
        seen.response_max_ms = std::stod(f[1]);
      if (f.size() == 2 && f[0] == "responses") seen.responses = std::stol(f[1]);
      if (line == "closed") seen.closed = true;
      if (f.size() == 2 && f[0] == "open_after_close") seen.open_after_close = f[1];
    }
    return seen;
  }

  // The Quendrel keys as "key" -> {"name=type:data"}, from Wine's registry.
  // A query that fails is asked again: under load Wine's reg has been seen to
  // print nothing right after regedit imported the key.
  std::map<std::string, std::set<std::string>> WineRegistry() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (Wine({"reg", "query", kSetupKey, "/s"}) == 0) break;
    }
    std::map<std::string, std::set<std::string>> keys;
    std::istringstream lines(ReadFile(dir_ / "wine.log"));
    std::string key;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with("HKEY_")) {
        key = line.substr(kSetupKey.size());
        keys[key];
      } else if (line.starts_with("    ")) {
        const std::string rest = line.substr(4);
        const std::size_t a = rest.find("    "), b = rest.find("    ", a + 4);
        keys[key].insert(rest.substr(0, a) + "=" + rest.substr(a + 4, b - a - 4) + ":" +
                         (b == std::string::npos ? "" : rest.substr(b + 4)));
      }
    }
    return keys;
  }

  // The value |name| of the uninstall entry |key|, as reg prints it.
  std::string EntryValue(const std::string& key, const std::string& name) {
    Wine({"reg", "query", kUninstallKey + "\\" + key, "/v", name});
    std::istringstream lines(ReadFile(dir_ / "wine.log"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string lead = "    " + name + "    ";
      if (!line.starts_with(lead)) continue;
      const std::size_t value = line.find("    ", lead.size());
      return value == std::string::npos ? "" : line.substr(value + 4);
    }
    return {};
  }

  // Seals the sample delivery with the private key |key|, as the vendor's
  // build machine does: by the portable program's --seal.
  void SealSample(const std::string& key) {
    const Outcome r =
        RunCommand(MODULE_SETUP_BINARY,
                   {"--seal", sample_.delivery.string(), "--key", key}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // A fresh sample delivery, the program that carries this build's test seal
  // key beside it, sealed with that key.
  void FreshSealedSample() {
    std::string err;
    ASSERT_TRUE(WriteSampleDelivery(dir_.path(), &sample_, &err)) << err;
    fs::copy_file(kWindows + "/module-setup-keyed.exe",
                  sample_.delivery / "module-setup.exe",
                  fs::copy_options::overwrite_existing);
    SealSample(kTestSealKey);
  }
  // A P-256 private key made now, of another vendor: its path.
  std::string OtherVendorsKey() {
    const std::string other = (dir_.path() / "other.pem").string();
    EXPECT_EQ(
        RunCommand("/usr/bin/openssl",
                   {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", other},
                   dir_.path())
            .status,
        0);
    return other;
  }

  // Signs the delivery |d|'s seal.txt with the private key |key|, as openssl
  // does, whatever it says.
  void SignSeal(const fs::path& d, const std::string& key) {
    ASSERT_EQ(RunCommand("/usr/bin/openssl",
                         {"dgst", "-sha256", "-sign", key, "-out",
                          (d / "seal.sig").string(), (d / "seal.txt").string()},
                         dir_.path())
                  .status,
              0);
  }

  // One way a sealed sample is tampered with, and the finding that names it.
  struct Tampering {
    const char* what;
    std::function<void(const fs::path&)> tamper;
    const char* code;
  };
  // Each tampering both the install and the check must refuse; |other| is
  // another vendor's private key.
  std::vector<Tampering> Tamperings(const std::string& other) {
    return {
        {"a byte flipped, the size kept",
         [](const fs::path& d) {
           std::string bytes = ReadFile(d / "Lessons" / "readme.txt");
           bytes[3] ^= 0x20;
           WriteFile(d / "Lessons" / "readme.txt", bytes);
         },
         "seal-file-changed"},
        {"a file added",
         [](const fs::path& d) { WriteFile(d / "Media" / "extra.dll", "MZ"); },
         "seal-file-unlisted"},
        {"a file removed",
         [](const fs::path& d) { fs::remove(d / "Lessons" / "readme.txt"); },
         "seal-file-missing"},
        {"a file renamed",
         [](const fs::path& d) {
           fs::rename(d / "Lessons" / "readme.txt", d / "Lessons" / "readme2.txt");
         },
         "seal-file-missing"},
        {"seal.txt edited",
         [](const fs::path& d) {
           std::string text = ReadFile(d / "seal.txt");
           text.replace(text.find("edition 1"), 9, "edition 9");
           WriteFile(d / "seal.txt", text);
         },
         "seal-signature"},
        {"sealed by another key", [this, other](const fs::path&) { SealSample(other); },
         "seal-key-unknown"},
        {"signed by another key under this key's name",
         [this, other](const fs::path& d) { SignSeal(d, other); }, "seal-signature"},
        {"a path that reaches outside",
         [this](const fs::path& d) {
           WriteFile(d / "seal.txt", ReadFile(d / "seal.txt") + std::string(64, '0') +
                                         " 0 Media\\..\\..\\evil.dll\n");
           SignSeal(d, kTestSealKey);
         },
         "seal-signature"},
    };
  }

  const std::string kTestSealKey = kWindows + "/test_seal/vendor.pem";
  std::vector<std::string> env_;
  TempDir dir_;
  SampleLayout sample_;
  std::vector<std::string> program_args_;  // the installer's switches
};

const std::string kRefusal =
    "Module installation error. | exclamation | Velmoric 1.0 not detected. Please "
    "install "
    "the Velmoric 1.0 and try this again.";

// A program that carries this build's test seal key installs the sample
// sealed with it, and refuses each tampering with status 2, leaving the
// product folder and the registry as they were.
TEST_F(WineEndToEnd, SealedDeliveryTamperingsAreRefusedAndLeaveNothing) {
  const fs::path exe = sample_.delivery / "module-setup.exe";
  const auto install = [&](std::string* log) {
    const fs::path log_file = dir_.path() / "sealed.log";
    const int status =
        Run({EnvValue(env_, "WINE"), exe.string(), "/quiet", "/log", WinePath(log_file)},
            dir_.path() / "program.log");
    *log = fs::exists(log_file) ? ReadFile(log_file) : std::string();
    return status;
  };
  const auto fresh = [&] { FreshSealedSample(); };
  const std::string other = OtherVendorsKey();
  ASSERT_FALSE(HasFailure());
  for (const Tampering& c : Tamperings(other)) {
    SCOPED_TRACE(c.what);
    fresh();
    c.tamper(sample_.delivery);
    const auto product = ReadTree(sample_.product);
    const auto registry = WineRegistry();
    std::string log;
    EXPECT_EQ(install(&log), 2) << log;
    EXPECT_NE(log.find(c.code), std::string::npos) << log;
    EXPECT_EQ(ReadTree(sample_.product), product);
    EXPECT_EQ(WineRegistry(), registry);
  }
  // Untouched, it installs; and the CNG check is what let it.
  fresh();
  std::string log;
  EXPECT_EQ(install(&log), 0) << log;
  EXPECT_NE(log.find("seal: verified"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(sample_.product / "Lessons" / "readme.txt"),
            ReadFile(sample_.delivery / "Lessons" / "readme.txt"));
}

// The Windows program's check of a sealed delivery, by the CNG check: what
// the portable check finds, in the same words and the same JSON seal object,
// and nothing written.
TEST_F(WineEndToEnd, CheckOfASealedDeliveryNamesWhatFailsItsSeal) {
  const std::string other = OtherVendorsKey();
  ASSERT_FALSE(HasFailure());
  // The report, as JSON, of the program beside the delivery.
  const auto check = [&](std::string* json) {
    const int status =
        Run({EnvValue(env_, "WINE"), (sample_.delivery / "module-setup.exe").string(),
             "/check", "/format", "json"},
            dir_.path() / "check.json");
    *json = ReadFile(dir_.path() / "check.json");
    return status;
  };
  FreshSealedSample();
  std::string json;
  // (The sample's own mistakes, a Trademark gap among them, end the check
  // with status 2 however its seal stands: what the seal decides is the
  // install's status.)
  check(&json);
  EXPECT_NE(json.find("\"install_status\": 0,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"seal\": {\"status\": \"verified\", \"key\": \""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"edition\": 1,"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"code\": \"seal-"), std::string::npos) << json;
  // A program without keys cannot check it, and says so.
  Run({EnvValue(env_, "WINE"), kWindows + "/module-setup.exe", "/check",
       WinePath(sample_.delivery), "/format", "json"},
      dir_.path() / "keyless.json");
  EXPECT_NE(
      ReadFile(dir_.path() / "keyless.json").find("\"seal\": {\"status\": \"unchecked\""),
      std::string::npos)
      << ReadFile(dir_.path() / "keyless.json");

  for (const Tampering& c : Tamperings(other)) {
    SCOPED_TRACE(c.what);
    FreshSealedSample();
    c.tamper(sample_.delivery);
    const auto product = ReadTree(sample_.product);
    const auto delivery = ReadTree(sample_.delivery);
    check(&json);
    EXPECT_NE(json.find("\"code\": \"" + std::string(c.code) + "\""), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"seal\": {\"status\": \"broken\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"install_status\": 2,"), std::string::npos) << json;
    EXPECT_EQ(ReadTree(sample_.product), product);
    EXPECT_EQ(ReadTree(sample_.delivery), delivery);
  }
}

TEST_F(WineEndToEnd, MissingManifestShowsTwoBoxesInOrder) {
  fs::remove(sample_.delivery / "info.txt");
  const Seen seen = Install();
  EXPECT_EQ(seen.status, 2);
  EXPECT_EQ(seen.boxes,
            (std::vector<std::string>{
                "Velmoric Module Setup | none | Module installation error.", kRefusal}));
  EXPECT_EQ(seen.window, "");
  EXPECT_EQ(ReadTree(sample_.product).size(), 1u);
}

TEST_F(WineEndToEnd, RefusalsShowOneBoxAndNoWindow) {
  struct Case {
    std::string name;
    std::function<void()> setup;
  };
  const Case cases[] = {
      {"product key missing", [&] { ImportRegistry(""); }},
      {"executable missing", [&] { fs::remove(sample_.product / "Velmoric_1.0.exe"); }},
      {"version too old",
       [&] { SetProductKey(WinePath(sample_.product) + "\\", "0.9"); }},
      {"ten required, nine installed",
       [&] {
         SetProductKey(WinePath(sample_.product) + "\\", "9.0");
         WriteFile(sample_.delivery / "info.txt", "Media\r\n10.0\r\n");
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    if (HasFatalFailure()) return;
    c.setup();
    if (HasFatalFailure()) return;
    const Seen seen = Install();
    EXPECT_EQ(seen.status, 2) << c.name;
    EXPECT_EQ(seen.boxes, std::vector<std::string>{kRefusal}) << c.name;
    EXPECT_EQ(seen.window, "") << c.name;
    EXPECT_FALSE(fs::exists(sample_.product / "Media")) << c.name;
    fs::remove_all(sample_.delivery);
    fs::remove_all(sample_.product.parent_path());
  }
}

TEST_F(WineEndToEnd, InstallsLikeThePortableProgram) {
  // The same delivery, installed by the portable program into a twin sandbox.
  TempDir twin_dir;
  SampleLayout twin;
  std::string err;
  ASSERT_TRUE(WriteSampleDelivery(twin_dir.path(), &twin, &err)) << err;
  ASSERT_EQ(Run({MODULE_SETUP_BINARY, "--delivery", twin.delivery.string(), "--registry",
                 twin.hive.string()},
                dir_ / "portable.log"),
            0)
      << ReadFile(dir_ / "portable.log");

  const Seen seen = Install();
  EXPECT_EQ(seen.status, 0) << ReadFile(dir_ / "program.log");
  EXPECT_EQ(seen.boxes, std::vector<std::string>{});
  EXPECT_EQ(ReadTree(sample_.product), ReadTree(twin.product));

  // The registries hold the same keys and values; the install folder is the
  // same folder seen from each system.
  HiveRegistry hive(twin.hive.string());
  ASSERT_TRUE(hive.Load(&err)) << err;
  std::map<std::string, std::set<std::string>> portable;
  std::function<void(const HiveKey&, const std::string&)> walk =
      [&](const HiveKey& key, const std::string& path) {
        auto& values = portable[path];
        for (const HiveValue& v : key.values()) {
          std::string text(v.data.begin(), v.data.end());
          if (!text.empty() && text.back() == '\0') text.pop_back();
          // Both sandboxes' product folders, seen from Windows, are one.
          if (text == twin.product.string() + "/")
            text = WinePath(sample_.product) + "\\";
          values.insert(v.name + "=REG_SZ:" + text);
        }
        for (const auto& child : key.children())
          walk(*child, path + "\\" + child->name());
      };
  HiveKey* quendrel =
      const_cast<Hive&>(hive.hive()).FindKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel");
  ASSERT_NE(quendrel, nullptr);
  walk(*quendrel, "");
  portable.erase("");  // the bare root key, which the query does not list
  EXPECT_EQ(WineRegistry(), portable);
}

// A large file keeps the install window up long enough to look at it.
void AddLargeFile(const fs::path& path) {
  std::string chunk(1 << 20, '\0');
  for (std::size_t i = 0; i < chunk.size(); ++i)
    chunk[i] = static_cast<char>(i * 31 + i / 977);
  std::ofstream big(path, std::ios::binary);
  for (int i = 0; i < 300; ++i) big << chunk;
}

// Courses without documents, added to the delivery's manifest: they keep a
// run going for seconds after its copy, however fast the copy has become.
void AddCoursesWithoutDocuments(const fs::path& delivery, int count) {
  std::string manifest = ReadFile(delivery / "info.txt");
  for (int i = 0; i < count; ++i)
    manifest += "Extra " + std::to_string(i) + "\r\nx\r\n1\r\n";
  WriteFile(delivery / "info.txt", manifest);
}

TEST_F(WineEndToEnd, ClosingTheWindowDoesNotInterruptTheRun) {
  AddLargeFile(sample_.delivery / "Media" / "big.dat");
  // So that a window that went at the close request is not mistaken for one
  // that the finished run unloaded.
  AddCoursesWithoutDocuments(sample_.delivery, 4000);
  // Asked to close once the copy has begun (its first folder is there).
  const Seen seen =
      Install({}, "", {"BOX_HELPER_CLOSE=" + WinePath(sample_.product / "Media")});
  EXPECT_TRUE(seen.closed);
  // The run would end by itself either way: the window must not have gone.
  EXPECT_EQ(seen.open_after_close, "yes") << ReadFile(dir_ / "helper.txt");
  EXPECT_EQ(seen.status, 0);
  EXPECT_EQ(ReadFile(sample_.product / "Media" / "big.dat").size(), 300u << 20);
  EXPECT_TRUE(fs::exists(sample_.product / "Glossary" / "Glossary Safety.txt"));
}

TEST_F(WineEndToEnd, InstallWindowAsDesignedWhileTheRunGoesOn) {
  // A name that reaches outside ends the run with a box the window owns.
  AddLargeFile(sample_.delivery / "Media" / "big.dat");
  WriteFile(sample_.delivery / "info.txt",
            "Media,..\\x\r\n1.0\r\nIntro Course\r\nm\r\n1\r\n");
  fs::create_directories(ARTIFACT_DIR);
  const std::string shot = std::string(ARTIFACT_DIR) + "/install-window.bmp";
  const Seen seen = Install({}, shot);
  EXPECT_EQ(seen.status, 1);
  EXPECT_EQ(seen.window,
            "Velmoric\t312x158\t96\tInstalling.......|Copying files\tclip yes");
  EXPECT_EQ(
      seen.boxes,
      std::vector<std::string>{
          "Module installation error. | exclamation | Module installation incomplete. "
          "These items could not be installed:\\ncontent folder \"..\\x\" (the name "
          "reaches outside its folder)"});
  EXPECT_EQ(ReadFile(sample_.product / "Media" / "big.dat").size(), 300u << 20);
  // The window kept answering during the copy (measured from another process).
  std::printf("install window: longest wait for an answer %.0f ms\n",
              seen.response_max_ms);
  EXPECT_LT(seen.response_max_ms, 1000);
  if (std::system("command -v convert >/dev/null") == 0) {
    std::system(("convert '" + shot + "' '" + std::string(ARTIFACT_DIR) +
                 "/install-window.png' 2>/dev/null")
                    .c_str());
  }
}

TEST_F(WineEndToEnd, LinksOutOfTheirFoldersAndSpecialFilesAreLeftAlone) {
  // Wine shows a Linux link to a folder as a reparse point and resolves every
  // link to where it leads, so links made here stand in for junctions and
  // symbolic links; a FIFO stands in for a device.
  const fs::path outside = dir_ / "outside", elsewhere = dir_ / "elsewhere";
  WriteFile(outside / "secret.txt", "secret");
  fs::create_directories(elsewhere);
  const fs::path& d = sample_.delivery;
  fs::create_directory_symlink(outside, d / "Media" / "escape");
  fs::create_directory_symlink(d / "Lessons" / "unit1", d / "Media" / "unit1");
  fs::remove(d / "About Intro Course.txt");
  fs::create_symlink(outside / "secret.txt", d / "About Intro Course.txt");
  ASSERT_EQ(::mkfifo((d / "Lessons" / "pipe").c_str(), 0644), 0);
  fs::create_directory_symlink(elsewhere, sample_.product / "Glossary");

  const Seen seen = Install();
  EXPECT_EQ(seen.status, 1) << ReadFile(dir_ / "program.log");
  ASSERT_EQ(seen.boxes.size(), 1u);
  for (const std::string& item : {
           "content folder \"Media\" (" + WinePath(d / "Media" / "escape") +
               " lies outside the delivery folder; not followed)",
           "content folder \"Lessons\" (" + WinePath(d / "Lessons" / "pipe") +
               " is not a regular file)",
           "document \"About Intro Course.txt\" (" +
               WinePath(d / "About Intro Course.txt") +
               " lies outside the delivery folder; not followed)",
           "document \"Glossary Safety.txt\" (" + WinePath(sample_.product / "Glossary") +
               " is a link; not followed)",
       }) {
    EXPECT_NE(seen.boxes[0].find(item), std::string::npos) << item << "\n"
                                                           << seen.boxes[0];
  }
  // A link that stays inside the delivery is copied as what it leads to.
  EXPECT_EQ(ReadFile(sample_.product / "Media" / "unit1" / "lesson1.txt"),
            "Unit 1, lesson 1.\r\n");
  EXPECT_FALSE(fs::exists(sample_.product / "Media" / "escape"));
  EXPECT_FALSE(fs::exists(sample_.product / "About" / "About Intro Course.txt"));
  EXPECT_TRUE(fs::exists(sample_.product / "About" / "Trademark Intro Course_1.txm"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(WineEndToEnd, WindowAnswersWhileTheMostCoursesAreRegistered) {
  // Courses without documents: the run is registry work from end to end.
  constexpr int kCourses = 32767;
  std::string manifest = "Media\r\n1.0\r\n";
  for (int i = 1; i <= kCourses; ++i) {
    const std::string n = std::to_string(i);
    manifest += "Course " + n + "\r\nVM-" + n + "\r\n" + n + "\r\n";
  }
  WriteFile(sample_.delivery / "info.txt", manifest);
  // Xvfb has no window manager: told nothing, Wine waits two seconds for one
  // when a window closes, and a poll that falls into that wait would time
  // Wine, not the program. Unmanaged windows close at once.
  const std::string x11 = "HKCU\\Software\\Wine\\X11 Driver";
  ASSERT_EQ(WineSetsTheScene({"reg", "add", x11, "/v", "Managed", "/d", "N", "/f"}), 0);
  const Seen seen = Install({}, "", {"BOX_HELPER_POLL=1"});
  Wine({"reg", "delete", x11, "/v", "Managed", "/f"});
  EXPECT_EQ(seen.status, 0) << ReadFile(dir_ / "program.log");
  EXPECT_EQ(seen.boxes, std::vector<std::string>{});
  ASSERT_GT(seen.responses, 0) << "the helper never saw the install window";
  std::printf(
      "install window, %d courses: longest wait for an answer %.0f ms (%ld answers)\n",
      kCourses, seen.response_max_ms, seen.responses);
  EXPECT_LT(seen.response_max_ms, 1000);
  // The last course was registered too.
  EXPECT_EQ(Wine({"reg", "query",
                  kSetupKey + "\\Velmoric 1.0\\Course " + std::to_string(kCourses) +
                      "\\Modules",
                  "/v", "RepNum"}),
            0);
}

TEST_F(WineEndToEnd, PlantedDllIsNotLoaded) {
  // Wine would prefer a DLL of that name found beside the program.
  const fs::path mark = dir_ / "loaded.mark";
  const std::vector<std::string> extra = {"WINEDLLOVERRIDES=comctl32=n,b;mscoree,mshtml=",
                                          "PLANTED_DLL_MARK=" + WinePath(mark)};
  fs::copy_file(kWindows + "/comctl32.dll", sample_.delivery / "comctl32.dll");
  const Seen seen = Install(extra);
  EXPECT_EQ(seen.status, 0);
  EXPECT_FALSE(fs::exists(mark)) << "the planted comctl32.dll was loaded";
  EXPECT_TRUE(fs::exists(sample_.product / "About" / "About Intro Course.txt"));

  // The check can see a load: a program that searches beside itself loads it.
  fs::copy_file(kWindows + "/dll-probe.exe", sample_.delivery / "dll-probe.exe");
  EXPECT_EQ(Run({EnvValue(env_, "WINE"), (sample_.delivery / "dll-probe.exe").string()},
                dir_ / "probe.log", extra),
            0);
  EXPECT_TRUE(fs::exists(mark)) << "the probe could not load the planted DLL";
}

TEST_F(WineEndToEnd, QuietInstallThenItsQuietUninstallLeaveNothingAfterARestart) {
  // Other tests' installs leave records of deliveries of their own: this one
  // starts as on a PC where no delivery is installed yet.
  const fs::path store =
      fs::path(EnvValue(env_, "WINEPREFIX")) / "drive_c/ProgramData/Quendrel";
  fs::remove_all(store);
  const auto tree = ReadTree(sample_.product);
  // What SetUp wrote: the product key, and nothing else under the vendor key.
  const std::map<std::string, std::set<std::string>> keys = {
      {"\\Velmoric 1.0",
       {"path=REG_SZ:" + WinePath(sample_.product) + "\\", "version=REG_SZ:1.0"}}};
  program_args_ = {"/Quiet", "-LOG", WinePath(dir_ / "install.log")};
  const Seen seen = Install();
  EXPECT_EQ(seen.status, 0) << ReadFile(dir_ / "program.log");
  EXPECT_EQ(seen.boxes, std::vector<std::string>{});
  EXPECT_EQ(seen.window, "");
  const std::string log = ReadFile(dir_ / "install.log");
  for (const char* step :
       {"running with administrator rights", "content folder \"Media\": 3",
        "document \"Glossary Safety.txt\": copied", "install record VelmoricCourses-",
        "exit status 0"}) {
    EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
  }
  EXPECT_NE(log.find("\r\n"), std::string::npos);

  // What a deployment tool reads, then runs.
  const std::size_t at = log.find("Uninstall\\VelmoricCourses-");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string id = log.substr(at + 10, log.find(' ', at) - at - 10);
  EXPECT_EQ(EntryValue(id, "DisplayName"),
            "Velmoric 1.0 courses: Intro Course, Advanced Topics, Safety");
  EXPECT_EQ(EntryValue(id, "NoModify"), "0x1");
  EXPECT_EQ(EntryValue(id, "InstallLocation"), WinePath(sample_.product) + "\\");
  const std::string quiet = EntryValue(id, "QuietUninstallString");
  const std::string copy = "C:\\ProgramData\\Quendrel\\Velmoric 1.0 Module Setup\\" + id +
                           "\\module-setup.exe";
  ASSERT_EQ(quiet, "\"" + copy + "\" /uninstall /quiet");
  ASSERT_TRUE(fs::exists(store / "Velmoric 1.0 Module Setup" / id / "record.txt"));

  EXPECT_EQ(
      Wine({copy, "/uninstall", "/quiet", "/log", WinePath(dir_ / "uninstall.log")}), 0)
      << ReadFile(dir_ / "uninstall.log");
  EXPECT_EQ(ReadTree(sample_.product), tree) << ReadFile(dir_ / "uninstall.log");
  EXPECT_EQ(WineRegistry(), keys);
  EXPECT_EQ(EntryValue(id, "DisplayName"), "");
  EXPECT_FALSE(fs::exists(store / "Velmoric 1.0 Module Setup" / id / "record.txt"));
  // The running copy could not delete itself: it goes at the next restart.
  EXPECT_NE(ReadFile(dir_ / "uninstall.log").find("go at the next restart"),
            std::string::npos);
  ASSERT_EQ(Wine({"wineboot", "-r"}), 0);
  EXPECT_FALSE(fs::exists(store)) << "left after the restart";

  // Nothing left to remove: refused, and said so in the log.
  program_args_ = {"/uninstall", "/quiet", "/log", WinePath(dir_ / "again.log")};
  EXPECT_EQ(Install().status, 2);
  EXPECT_NE(ReadFile(dir_ / "again.log").find("refused: no install record"),
            std::string::npos);
}

TEST_F(WineEndToEnd, PassiveRunShowsTheWindowButNoBox) {
  // A folder where a document should land: the closing box would list it.
  fs::create_directories(sample_.product / "Glossary" / "Glossary Safety.txt");
  // The helper looks at a window that stayed up a while.
  AddLargeFile(sample_.delivery / "Media" / "large.bin");
  AddCoursesWithoutDocuments(sample_.delivery, 4000);
  program_args_ = {"/passive", "/log", WinePath(dir_ / "passive.log")};
  const Seen seen = Install();
  EXPECT_EQ(seen.status, 1) << ReadFile(dir_ / "program.log");
  EXPECT_EQ(seen.boxes, std::vector<std::string>{});
  EXPECT_NE(seen.window, "");
  const std::string log = ReadFile(dir_ / "passive.log");
  EXPECT_NE(
      log.find("box (!): Module installation error.: Module installation incomplete."),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("not installed: document \"Glossary Safety.txt\""),
            std::string::npos);
}

TEST_F(WineEndToEnd, LogThatCannotBeWrittenStopsTheRunWithStatus64) {
  const auto tree = ReadTree(sample_.product);
  program_args_ = {"/quiet", "/log", WinePath(dir_ / "missing" / "x.log")};
  const Seen seen = Install();
  EXPECT_EQ(seen.status, 64);
  EXPECT_EQ(seen.boxes, std::vector<std::string>{});
  EXPECT_EQ(ReadTree(sample_.product), tree);
  // The check's report log is opened the same way.
  program_args_ = {"/check", "/log", WinePath(dir_ / "missing" / "x.log")};
  EXPECT_EQ(Install().status, 64);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// Another run holds the run lock past the wait: every kind of run, shown or
// not, does nothing and ends as Windows' own installer does when another
// install is running, with the status deployment tools retry.
TEST_F(WineEndToEnd, ARunHeldByAnotherEndsWith1618InEveryMode) {
  // The status as a Windows parent reads it: Wine gives a Linux one its
  // low 8 bits only.
  const auto program = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {EnvValue(env_, "WINE"), kWindows + "/run-status.exe",
                               WinePath(sample_.delivery / "module-setup.exe")});
    args.insert(args.end(), {"/log", WinePath(dir_ / "run.log")});
    if (Run(args, dir_ / "program.log") != 0) return -1;
    const std::string out = ReadFile(dir_ / "program.log");
    const std::size_t at = out.rfind("exit status ");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 12);
  };
  // A verify looks at an installed delivery only.
  ASSERT_EQ(program({"/quiet"}), 0) << ReadFile(dir_ / "run.log");
  const auto tree = ReadTree(sample_.product);
  const auto keys = WineRegistry();
  const fs::path ready = dir_ / "held";
  pid_t holder = 0;
  Run({EnvValue(env_, "WINE"), kWindows + "/lock-holder.exe",
       "C:\\ProgramData\\Quendrel\\Velmoric 1.0 Module Setup\\run.lock", WinePath(ready)},
      dir_ / "holder.log", {}, /*wait=*/false, &holder);
  while (!fs::exists(ready)) {
    ASSERT_NE(::waitpid(holder, nullptr, WNOHANG), holder)
        << ReadFile(dir_ / "holder.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"quiet install", {"/quiet"}},
      {"passive install", {"/passive"}},
      {"quiet uninstall", {"/uninstall", "/quiet"}},
      {"passive repair", {"/repair", "/passive"}},
      {"quiet verify", {"/verify", "/quiet"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"/wait", "0"});
    EXPECT_EQ(program(args), 1618) << c.name << "\n" << ReadFile(dir_ / "run.log");
    EXPECT_NE(ReadFile(dir_ / "run.log").find("exit status 1618"), std::string::npos)
        << c.name << "\n"
        << ReadFile(dir_ / "run.log");
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(ReadTree(sample_.product), tree);
  EXPECT_EQ(WineRegistry(), keys);
}

// An event as Wine's ReportEventW traces it (WINEDEBUG=+eventlog, with
// advapi's fixme lines for the type and id).
struct TracedEvent {
  int type = 0, id = 0;
  std::vector<std::string> strings;
};

// The events in the trace |text|. Wine writes each string as a C literal.
std::vector<TracedEvent> TracedEvents(const std::string& text) {
  std::vector<TracedEvent> events;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t call = line.find(":advapi:ReportEventW (");
    if (call != std::string::npos) {
      // (handle,type,category,id,...
      std::stringstream fields(line.substr(line.find('(', call) + 1));
      std::vector<std::string> f;
      for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
      TracedEvent e;
      if (f.size() > 3) {
        e.type = std::stoi(f[1], nullptr, 16);
        e.id = std::stoi(f[3], nullptr, 16);
      }
      events.push_back(e);
      continue;
    }
    const std::size_t string = line.find(":eventlog:ReportEventW L\"");
    if (string == std::string::npos || events.empty()) continue;
    std::string value;
    const std::string quoted = line.substr(line.find("L\"", string) + 2);
    for (std::size_t i = 0; i + 1 < quoted.size(); ++i) {
      if (quoted[i] != '\\') {
        value += quoted[i];
      } else if (quoted[++i] == 'n') {
        value += '\n';
      } else {
        value += quoted[i];
      }
    }
    events.back().strings.push_back(value);
  }
  return events;
}

// Each run writes its start and its end to the Application event log, from
// the program's own event source, which the install registers with the
// record store's program copy as its message file and the last uninstall
// takes away; the texts read from there are what Event Viewer shows.
TEST_F(WineEndToEnd, RunsWriteTheirStartAndEndToTheApplicationLog) {
  const fs::path store =
      fs::path(EnvValue(env_, "WINEPREFIX")) / "drive_c/ProgramData/Quendrel";
  fs::remove_all(store);
  const std::string source =
      "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"
      "Velmoric 1.0 Module Setup";
  const std::vector<std::string> traced = {"WINEDEBUG=-all,+eventlog,fixme+advapi"};
  const std::string log = WinePath(dir_ / "install.log");
  const auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {EnvValue(env_, "WINE"),
                                     (sample_.delivery / "module-setup.exe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Run(argv, dir_ / "program.log", traced);
    return TracedEvents(ReadFile(dir_ / "program.log"));
  };
  const auto registered = [&](const std::string& name) {
    Wine({"reg", "query", source, "/v", name});
    std::istringstream lines(ReadFile(dir_ / "wine.log"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string lead = "    " + name + "    ";
      if (line.starts_with(lead)) return line.substr(line.find("    ", lead.size()) + 4);
    }
    return std::string();
  };

  std::vector<TracedEvent> events = run({"/quiet", "/log", log});
  ASSERT_EQ(events.size(), 2u) << ReadFile(dir_ / "program.log");
  EXPECT_EQ(events[0].id, 1000);
  EXPECT_EQ(events[0].type, 4);  // information
  ASSERT_EQ(events[0].strings.size(), 4u);
  EXPECT_EQ(events[0].strings[0], "install");
  EXPECT_EQ(events[0].strings[1], WinePath(sample_.delivery));
  EXPECT_NE(events[0].strings[2].find("/quiet /log " + log), std::string::npos);
  EXPECT_EQ(events[0].strings[3], log);
  EXPECT_EQ(events[1].id, 1001);
  EXPECT_EQ(events[1].type, 4);
  ASSERT_EQ(events[1].strings.size(), 9u);
  const std::vector<std::string> counts(events[1].strings.begin() + 4,
                                        events[1].strings.begin() + 8);
  EXPECT_EQ(events[1].strings[2], "0");
  EXPECT_EQ(counts, (std::vector<std::string>{"18", "3", "0", "0"}));
  EXPECT_EQ(events[1].strings[8], log);

  // Registered with the program copy the record store keeps.
  const std::string file = registered("EventMessageFile");
  EXPECT_TRUE(file.starts_with("C:\\ProgramData\\Quendrel\\Velmoric 1.0 Module Setup\\"
                               "VelmoricCourses-") &&
              file.ends_with("\\module-setup.exe"))
      << file;
  EXPECT_EQ(registered("TypesSupported"), "0x7");
  std::vector<std::string> text = {EnvValue(env_, "WINE"), kWindows + "/event-text.exe",
                                   file, "1001"};
  text.insert(text.end(), events[1].strings.begin(), events[1].strings.end());
  ASSERT_EQ(Run(text, dir_ / "text.txt"), 0) << ReadFile(dir_ / "text.txt");
  EXPECT_EQ(ReadFile(dir_ / "text.txt"),
            "Velmoric 1.0 Module Setup: the install succeeded (exit status 0).\r\n\r\n"
            "Delivery folder: " +
                WinePath(sample_.delivery) + "\r\nOutcome: " + events[1].strings[3] +
                "\r\nDone: 18; courses: 3; failed: 0; kept: 0\r\nLog file: " + log +
                "\r\n");

  // The last record's uninstall takes the source away; its own end is
  // still written.
  events = run({"/uninstall", "/quiet"});
  ASSERT_EQ(events.size(), 2u) << ReadFile(dir_ / "program.log");
  EXPECT_EQ(events[1].id, 1001);
  EXPECT_EQ(events[1].strings[0], "uninstall");
  EXPECT_EQ(registered("EventMessageFile"), "");
  // Refused, with no source registered: an error, written all the same.
  events = run({"/uninstall", "/quiet"});
  ASSERT_EQ(events.size(), 2u) << ReadFile(dir_ / "program.log");
  EXPECT_EQ(events[1].id, 1004);
  EXPECT_EQ(events[1].type, 1);  // error
  EXPECT_EQ(events[1].strings[2], "2");
}

TEST_F(WineEndToEnd, CheckOfABrokenDeliveryReturnsTwoAndWritesItsReport) {
  TempDir broken;
  SampleLayout layout;
  std::string err;
  ASSERT_TRUE(WriteBrokenDelivery(broken.path(), /*special_files=*/false, &layout, &err))
      << err;
  fs::copy_file(kWindows + "/module-setup.exe", layout.delivery / "module-setup.exe");
  const auto before = ReadTree(broken.path());
  const fs::path log = dir_ / "check report.txt";
  const int status =
      Run({EnvValue(env_, "WINE"), (layout.delivery / "module-setup.exe").string(),
           "/check", "/log", WinePath(log)},
          dir_ / "program.log");
  const std::string output = ReadFile(dir_ / "program.log");
  EXPECT_EQ(status, 2) << output;
  EXPECT_EQ(ReadTree(broken.path()), before);
  const std::string report = ReadFile(log);
  // Wine's file system ignores case, as Windows does: the folder and the
  // documents that differ in case only are found there.
  for (const char* code :
       {"manifest-unreadable", "encoding", "unsafe-name", "reserved-name",
        "empty-content-entry", "surrounding-blank", "product-refuses", "duplicate-course",
        "empty-field", "document-missing", "trademark-gap", "orphan-file", "clip",
        "path-too-long"}) {
    EXPECT_NE(report.find(std::string("[") + code + "]"), std::string::npos)
        << code << "\n"
        << report;
  }
  EXPECT_NE(report.find("Summary: "), std::string::npos) << report;
  // Started with its output redirected, the report goes there as well.
  EXPECT_NE(output.find(report), std::string::npos) << output;
}

}  // namespace

namespace {

// Killing the Windows program's process outright, as TerminateProcess does,
// at moments spread over each kind of run: run again, the machine ends as
// after one uninterrupted run; uninstalled instead, as before the install.
enum class RunKind { kInstall, kUpdate, kReinstall, kUninstall, kRepair };

struct KilledRun {
  const char* name;
  RunKind kind;
};

class WineKilled : public WineEndToEnd, public testing::WithParamInterface<KilledRun> {
 protected:
  // The product folder, the record store (its stamps cache aside: it tells
  // file ids and times), the product's keys and the uninstall entries.
  struct Machine {
    std::map<std::string, std::string> product, records;
    std::map<std::string, std::set<std::string>> keys, entries;
    bool operator==(const Machine&) const = default;
  };

  fs::path Store() {
    return fs::path(EnvValue(env_, "WINEPREFIX")) / "drive_c/ProgramData/Quendrel";
  }

  Machine Now() {
    Machine m;
    m.product = ReadTree(sample_.product);
    if (fs::exists(Store())) {
      for (auto& [name, bytes] : ReadTree(Store())) {
        if (!name.ends_with("stamps.txt")) m.records[name] = bytes;
      }
    }
    m.keys = WineRegistry();
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (Wine({"reg", "query", kUninstallKey, "/s"}) == 0) break;
    }
    std::istringstream lines(ReadFile(dir_ / "wine.log"));
    std::string key;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with("HKEY_")) key = line;
      if (line.starts_with("    ")) m.entries[key].insert(line);
    }
    return m;
  }

  static std::string Difference(const Machine& now, const Machine& wanted) {
    std::string out;
    const auto files = [&](const char* what, const std::map<std::string, std::string>& a,
                           const std::map<std::string, std::string>& b) {
      for (const auto& [name, bytes] : a) {
        if (!b.count(name)) {
          out += std::string(what) + " extra: " + name + "\n";
        } else if (b.at(name) != bytes) {
          out += std::string(what) + " differs: " + name + "\n";
        }
      }
      for (const auto& [name, bytes] : b) {
        if (!a.count(name)) out += std::string(what) + " missing: " + name + "\n";
      }
    };
    files("product", now.product, wanted.product);
    files("records", now.records, wanted.records);
    if (now.keys != wanted.keys) out += "the product's keys differ\n";
    if (now.entries != wanted.entries) out += "the uninstall entries differ\n";
    return out;
  }

  // Waits until the running program |pid| has written its run's journal,
  // the moment its first change may follow. False when it ended first.
  // Whether the run |pid| has started its journal; false once it has ended
  // (a short run may start and remove it between two looks), its status
  // then in |status|.
  bool JournalStarted(pid_t pid, int* status) {
    for (;;) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(Store(), ec), end; !ec && it != end;
           it.increment(ec)) {
        if (it->path().filename() == "journal.txt") return true;
      }
      if (::waitpid(pid, status, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  // Runs the program of |delivery| with |args| and a log; |wait| false
  // starts it and leaves it running as |pid|.
  int Program(const fs::path& delivery, std::vector<std::string> args, bool wait = true,
              pid_t* pid = nullptr) {
    args.insert(args.begin(),
                {EnvValue(env_, "WINE"), (delivery / "module-setup.exe").string()});
    args.insert(args.end(), {"/quiet", "/log", WinePath(dir_ / "run.log")});
    return Run(args, dir_ / "program.log", {}, wait, pid);
  }
};

TEST_P(WineKilled, AtMomentsSpreadOverTheRunThenRunAgainOrUninstalled) {
  const RunKind kind = GetParam().kind;
  // Other tests' installs of the same courses leave records: this one starts
  // as on a PC where no delivery is installed yet, so that an uninstall
  // takes every value off.
  fs::remove_all(Store());
  WriteFile(sample_.product / "Media" / "cover.bmp", "the user's own cover");
  // A second edition: a file changed, one dropped, one new, and a file that
  // becomes a folder.
  const fs::path edition2 = dir_ / "edition 2";
  fs::copy(sample_.delivery, edition2, fs::copy_options::recursive);
  WriteFile(edition2 / "Media" / "video" / "intro.dat", "intro, second edition");
  fs::remove(edition2 / "Lessons" / "unit1" / "lesson2.txt");
  WriteFile(edition2 / "Lessons" / "unit3" / "lesson1.txt", "new in the second edition");
  fs::remove(edition2 / "Media" / "video" / "advanced.dat");
  WriteFile(edition2 / "Media" / "video" / "advanced.dat" / "part1.dat", "now a folder");
  const fs::path& edition1 = sample_.delivery;

  const Machine initial = Now();
  const auto installed = [&] { return Program(edition1, {}); };
  // The state the killed run starts from.
  const auto scene = [&] {
    if (kind == RunKind::kInstall) return;
    ASSERT_EQ(installed(), 0) << ReadFile(dir_ / "run.log");
    if (kind == RunKind::kRepair) {
      fs::remove(sample_.product / "Lessons" / "readme.txt");
      WriteFile(sample_.product / "Media" / "video" / "intro.dat", "damaged");
    }
  };
  const auto the_run = [&](bool wait, pid_t* pid) {
    switch (kind) {
      case RunKind::kInstall:
      case RunKind::kReinstall:
        return Program(edition1, {}, wait, pid);
      case RunKind::kUpdate:
        return Program(edition2, {}, wait, pid);
      case RunKind::kUninstall:
        return Program(edition1, {"/uninstall"}, wait, pid);
      case RunKind::kRepair:
        return Program(edition1, {"/repair"}, wait, pid);
    }
    return -1;
  };
  const auto uninstall = [&] { return Program(edition1, {"/uninstall"}); };

  // The moments are spread over the time from the journal's start, before
  // the first change, to the run's end.
  ASSERT_NO_FATAL_FAILURE(scene());
  pid_t pid = 0;
  the_run(false, &pid);
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  if (JournalStarted(pid, &status)) ::waitpid(pid, &status, 0);
  const auto run_time = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << ReadFile(dir_ / "run.log");
  const Machine after = Now();
  if (kind != RunKind::kUninstall) {
    ASSERT_EQ(uninstall(), 0) << ReadFile(dir_ / "run.log");
  }
  ASSERT_EQ(Difference(Now(), initial), "") << ReadFile(dir_ / "run.log");

  constexpr int kPoints = 5;
  int found_unfinished = 0;
  for (int point = 1; point <= kPoints; ++point) {
    SCOPED_TRACE(point);
    ASSERT_NO_FATAL_FAILURE(scene());
    the_run(false, &pid);
    // A run that ended before it could be killed has been waited for.
    if (JournalStarted(pid, &status)) {
      std::this_thread::sleep_for(run_time * (point - 1) / kPoints);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // An install or update killed and then uninstalled ends as before it:
    // tried at every other moment, the run again at the rest.
    const bool uninstall_instead =
        point % 2 == 0 && (kind == RunKind::kInstall || kind == RunKind::kUpdate);
    if (!uninstall_instead) {
      // An uninstall killed after its last change has nothing left to do.
      status = the_run(true, nullptr);
      ASSERT_TRUE(status == 0 || (kind == RunKind::kUninstall && status == 2))
          << status << "\n"
          << ReadFile(dir_ / "run.log");
      found_unfinished +=
          ReadFile(dir_ / "run.log").find("an unfinished") != std::string::npos;
      EXPECT_EQ(Difference(Now(), after), "") << ReadFile(dir_ / "run.log");
      if (kind == RunKind::kUninstall) continue;
    }
    // Nothing may be left to uninstall when the killed install had not yet
    // stored its record.
    status = uninstall();
    EXPECT_TRUE(status == 0 || (uninstall_instead && status == 2))
        << status << "\n"
        << ReadFile(dir_ / "run.log");
    EXPECT_EQ(Difference(Now(), initial), "") << ReadFile(dir_ / "run.log");
  }
  // Where the kills fell is up to the machine's pace: shown, not asserted.
  std::cout << found_unfinished
            << " kills were followed by a run that found an unfinished "
            << "one\n";
}

INSTANTIATE_TEST_SUITE_P(Runs, WineKilled,
                         testing::Values(KilledRun{"install", RunKind::kInstall},
                                         KilledRun{"update", RunKind::kUpdate},
                                         KilledRun{"reinstall", RunKind::kReinstall},
                                         KilledRun{"uninstall", RunKind::kUninstall},
                                         KilledRun{"repair", RunKind::kRepair}),
                         [](const testing::TestParamInfo<KilledRun>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
