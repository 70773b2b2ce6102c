// Sealed deliveries end to end: --seal on a delivery built here, with keys
// made by openssl at test time, checked by openssl itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/portable/hive_registry.h"
#include "platform/portable/openssl_crypto.h"
#include "platform/sha256.h"
#include "startup/install_run.h"
#include "tests/test_support.h"
#include "tools/sample_delivery.h"

namespace {

// Runs openssl with |args|; its status.
int OpenSsl(const std::vector<std::string>& args, const fs::path& scratch) {
  const Outcome r = RunCommand("/usr/bin/openssl", args, scratch);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status;
}

// A fresh P-256 key pair in |dir|: NAME.pem (private) and NAME.pub.pem.
void MakeKey(const fs::path& dir, const std::string& name) {
  const std::string key = (dir / (name + ".pem")).string();
  OpenSsl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key}, dir);
  OpenSsl({"ec", "-in", key, "-pubout", "-out", (dir / (name + ".pub.pem")).string()},
          dir);
}

class Sealing : public testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(WriteSampleDelivery(dir_.path(), &sample_, &err)) << err;
    MakeKey(dir_.path(), "vendor");
  }
  Outcome Seal(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--seal", sample_.delivery.string(), "--key",
                                     (dir_.path() / "vendor.pem").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCommand(MODULE_SETUP_BINARY, args, dir_.path());
  }
  TempDir dir_;
  SampleLayout sample_;
};

TEST_F(Sealing, OpenSslVerifiesWhatSealWrites) {
  const Outcome r = Seal({"--edition", "12"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Outcome v =
      RunCommand("/usr/bin/openssl",
                 {"dgst", "-sha256", "-verify", (dir_.path() / "vendor.pub.pem").string(),
                  "-signature", (sample_.delivery / "seal.sig").string(),
                  (sample_.delivery / "seal.txt").string()},
                 dir_.path());
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_EQ(v.out, "Verified OK\n");
  const std::string text = ReadFile(sample_.delivery / "seal.txt");
  EXPECT_EQ(text.substr(0, 31), "module-setup seal 1\nedition 12\n");
  // Every file but the seal's own, by its path below the delivery.
  EXPECT_NE(text.find(" Media\\"), std::string::npos);
  EXPECT_NE(text.find(" info.txt\n"), std::string::npos);
  EXPECT_EQ(text.find("seal.sig"), std::string::npos);
  // The same delivery gives the same list, the seal files left out.
  ASSERT_EQ(Seal({"--edition", "12"}).status, 0);
  EXPECT_EQ(ReadFile(sample_.delivery / "seal.txt"), text);
}

TEST_F(Sealing, RefusesWhatASealCannotList) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a link",
       [](const fs::path& d) { fs::create_symlink("info.txt", d / "Media" / "l"); }},
      {"a FIFO",
       [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0); }},
      {"a name Windows cannot make",
       [](const fs::path& d) { WriteFile(d / "Media" / "a:b.txt", "x"); }},
      {"a device name",
       [](const fs::path& d) { WriteFile(d / "Lessons" / "aux.txt", "x"); }},
      {"a short-name form",
       [](const fs::path& d) { WriteFile(d / "Media" / "FOO~1.TXT", "x"); }},
      {"a scratch name",
       [](const fs::path& d) { WriteFile(d / "Media" / ".module-setup-1-0.kept", "x"); }},
      {"names differing in case",
       [](const fs::path& d) { WriteFile(d / "INFO.TXT", "x"); }},
      {"a link to a folder inside the delivery",
       [](const fs::path& d) {
         fs::create_directory_symlink("../Lessons", d / "Media" / "lessons");
       }},
      {"a link that leads to nothing",
       [](const fs::path& d) { fs::create_symlink("gone.txt", d / "Lessons" / "l"); }},
      {"folders nested deeper than a copy goes",
       [](const fs::path& d) {
         fs::path deep = d / "Media";
         for (int i = 0; i < 129; ++i) deep /= "d";
         WriteFile(deep / "x.txt", "x");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    SampleLayout sample;
    std::string err;
    ASSERT_TRUE(WriteSampleDelivery(dir.path(), &sample, &err)) << err;
    c.make(sample.delivery);
    const Outcome r = RunCommand(MODULE_SETUP_BINARY,
                                 {"--seal", sample.delivery.string(), "--key",
                                  (dir_.path() / "vendor.pem").string()},
                                 dir.path());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("not sealed"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(sample.delivery / "seal.txt"));
    EXPECT_FALSE(fs::exists(sample.delivery / "seal.sig"));
  }
}

// The seal lists what an install copies, as deep as a copy goes: a file
// kMaxFolderDepth folders below a content folder is sealed, and a program
// that carries the key installs the sealed delivery.
TEST_F(Sealing, SealsAsDeepAsACopyGoes) {
  fs::path deep = sample_.delivery / "Media";
  std::string listed = "Media";
  for (int i = 0; i < 128; ++i) {
    deep /= "d";
    listed += "\\d";
  }
  WriteFile(deep / "x.txt", "x");
  const Outcome sealed = RunCommand(
      MODULE_SETUP_BINARY, {"--seal", sample_.delivery.string(), "--key", TEST_SEAL_KEY},
      dir_.path());
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  EXPECT_NE(ReadFile(sample_.delivery / "seal.txt").find(" " + listed + "\\x.txt\n"),
            std::string::npos);
  const Outcome installed = RunCommand(MODULE_SETUP_KEYED_BINARY,
                                       {"--delivery", sample_.delivery.string(),
                                        "--registry", sample_.hive.string(), "--quiet"},
                                       dir_.path());
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(ReadFile(sample_.product / fs::relative(deep / "x.txt", sample_.delivery)),
            "x");
}

TEST_F(Sealing, RefusesAKeyThatIsNoP256PrivateKey) {
  OpenSsl({"genpkey", "-algorithm", "ed25519", "-out", (dir_.path() / "ed.pem").string()},
          dir_.path());
  for (const std::string key : {"vendor.pub.pem", "ed.pem", "missing.pem"}) {
    const Outcome r = RunCommand(
        MODULE_SETUP_BINARY,
        {"--seal", sample_.delivery.string(), "--key", (dir_.path() / key).string()},
        dir_.path());
    EXPECT_EQ(r.status, 64) << key;
    EXPECT_FALSE(fs::exists(sample_.delivery / "seal.txt")) << key;
  }
}

// The program that carries this build's test key, and a sample delivery
// sealed with it.
class SealedInstall : public testing::Test {
 public:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(WriteSampleDelivery(dir_.path(), &sample_, &err)) << err;
    sandbox_ = sample_.hive.parent_path();
    ASSERT_EQ(SealWith(TEST_SEAL_KEY).status, 0);
  }
  Outcome SealWith(const std::string& key, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--seal", sample_.delivery.string(), "--key", key};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome r = RunCommand(MODULE_SETUP_BINARY, args, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }
  // Installs with |program|; the log's text in |log|.
  Outcome Install(const std::string& program, std::vector<std::string> extra = {},
                  std::string* log = nullptr) {
    const fs::path log_file = dir_.path() / "install.log";
    std::vector<std::string> args = {"--delivery",     sample_.delivery.string(),
                                     "--registry",     sample_.hive.string(),
                                     "--quiet",        "--log",
                                     log_file.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome r = RunCommand(program, args, dir_.path());
    if (log) *log = ReadFile(log_file);
    return r;
  }
  // The check's JSON report with |program|.
  std::string CheckJson(const std::string& program) {
    return RunCommand(program,
                      {"--check", sample_.delivery.string(), "--registry",
                       sample_.hive.string(), "--format", "json"},
                      dir_.path())
        .out;
  }
  // Signs the delivery's seal.txt as it stands with |key|, as openssl does.
  void SignAgain(const std::string& key) {
    ASSERT_EQ(OpenSsl({"dgst", "-sha256", "-sign", key, "-out",
                       (sample_.delivery / "seal.sig").string(),
                       (sample_.delivery / "seal.txt").string()},
                      dir_.path()),
              0);
  }
  // A fresh sample delivery and sandbox, sealed.
  void TearDownSample() {
    std::string err;
    ASSERT_TRUE(WriteSampleDelivery(dir_.path(), &sample_, &err)) << err;
    fs::remove_all(sample_.hive.string() + ".records");
    SealWith(TEST_SEAL_KEY);
  }
  TempDir dir_;
  SampleLayout sample_;
  fs::path sandbox_;  // the product folder, the hive and the record store
};

TEST_F(SealedInstall, InstallsWhatTheSealListsAndItsCopiesHoldThoseBytes) {
  std::string log;
  const Outcome r = Install(MODULE_SETUP_KEYED_BINARY, {}, &log);
  ASSERT_EQ(r.status, 0) << log;
  EXPECT_NE(log.find("seal: verified: edition 1"), std::string::npos) << log;
  const std::string json = CheckJson(MODULE_SETUP_KEYED_BINARY);
  EXPECT_NE(json.find("\"seal\": {\"status\": \"verified\", \"key\": \""),
            std::string::npos)
      << json;
  EXPECT_EQ(json.find("\"code\": \"seal-"), std::string::npos) << json;
  EXPECT_EQ(ReadTree(sample_.product / "Media"), ReadTree(sample_.delivery / "Media"));
  // Again over itself: every file found in place.
  ASSERT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {}, &log).status, 0) << log;
}

TEST_F(SealedInstall, EveryTamperingIsRefusedAndLeavesTheMachineAsItWas) {
  // Made at test time: another vendor's key.
  MakeKey(dir_.path(), "other");
  const std::string other = (dir_.path() / "other.pem").string();
  const struct {
    const char* what;
    std::function<void(SealedInstall&, const fs::path&)> tamper;
    const char* code;  // in the log
  } cases[] = {
      {"a byte flipped, the size kept",
       [](SealedInstall&, const fs::path& d) {
         std::string bytes = ReadFile(d / "Lessons" / "readme.txt");
         bytes[3] ^= 0x20;
         WriteFile(d / "Lessons" / "readme.txt", bytes);
       },
       "seal-file-changed"},
      {"a document's byte flipped",
       [](SealedInstall&, const fs::path& d) {
         std::string bytes = ReadFile(d / "Glossary Intro Course.txt");
         bytes[0] ^= 0x01;
         WriteFile(d / "Glossary Intro Course.txt", bytes);
       },
       "seal-file-changed"},
      {"info.txt's byte flipped",
       [](SealedInstall&, const fs::path& d) {
         std::string bytes = ReadFile(d / "info.txt");
         bytes[bytes.size() - 2] ^= 0x01;
         WriteFile(d / "info.txt", bytes);
       },
       "seal-file-changed"},
      {"a file grown",
       [](SealedInstall&, const fs::path& d) {
         WriteFile(d / "Lessons" / "readme.txt",
                   ReadFile(d / "Lessons" / "readme.txt") + "x");
       },
       "seal-file-changed"},
      {"a file added",
       [](SealedInstall&, const fs::path& d) {
         WriteFile(d / "Media" / "extra.dll", "MZ");
       },
       "seal-file-unlisted"},
      {"a file removed",
       [](SealedInstall&, const fs::path& d) {
         fs::remove(d / "Lessons" / "readme.txt");
       },
       "seal-file-missing"},
      {"a file renamed",
       [](SealedInstall&, const fs::path& d) {
         fs::rename(d / "Lessons" / "readme.txt", d / "Lessons" / "readme2.txt");
       },
       "seal-file-missing"},
      {"seal.txt edited",
       [](SealedInstall&, const fs::path& d) {
         std::string text = ReadFile(d / "seal.txt");
         text.replace(text.find("edition 1"), 9, "edition 9");
         WriteFile(d / "seal.txt", text);
       },
       "seal-signature"},
      {"seal.sig removed",
       [](SealedInstall&, const fs::path& d) { fs::remove(d / "seal.sig"); },
       "seal-signature"},
      {"sealed by another key",
       [&other](SealedInstall& t, const fs::path&) { t.SealWith(other); },
       "seal-key-unknown"},
      {"signed by another key under this key's name",
       [&other](SealedInstall& t, const fs::path&) { t.SignAgain(other); },
       "seal-signature"},
      {"a path that reaches outside, signed by the vendor's key",
       [](SealedInstall& t, const fs::path& d) {
         WriteFile(d / "seal.txt", ReadFile(d / "seal.txt") + std::string(64, '0') +
                                       " 0 Media\\..\\..\\evil.dll\n");
         t.SignAgain(TEST_SEAL_KEY);
       },
       "seal-signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDownSample();
    c.tamper(*this, sample_.delivery);
    const auto before = ReadTree(sandbox_);
    std::string log;
    const Outcome r = Install(MODULE_SETUP_KEYED_BINARY, {}, &log);
    EXPECT_EQ(r.status, 2) << log;
    EXPECT_NE(log.find(c.code), std::string::npos) << log;
    EXPECT_EQ(ReadTree(sandbox_), before) << log;
    // The check names the same failure, and writes nothing either.
    const std::string json = CheckJson(MODULE_SETUP_KEYED_BINARY);
    EXPECT_NE(json.find("\"code\": \"" + std::string(c.code) + "\""), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"seal\": {\"status\": \"broken\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"install_status\": 2,"), std::string::npos) << json;
    EXPECT_EQ(ReadTree(sandbox_), before);
    // Nor does --allow-unsealed take a seal that fails.
    EXPECT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {"--allow-unsealed"}).status, 2);
    EXPECT_EQ(ReadTree(sandbox_), before);
  }
}

// Content files are hashed only as they are copied: one that is not the
// sealed file is named in the box as the check names it, before the content
// folder whose copy it failed.
TEST_F(SealedInstall, AContentFileThatIsNotTheSealedOneIsNamedInTheBoxAsTheCheckNamesIt) {
  std::string bytes = ReadFile(sample_.delivery / "Lessons" / "readme.txt");
  bytes[3] ^= 0x20;
  WriteFile(sample_.delivery / "Lessons" / "readme.txt", bytes);
  const auto before = ReadTree(sandbox_);
  std::string log;
  EXPECT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {}, &log).status, 2) << log;
  const std::string finding =
      "Lessons\\readme.txt: its bytes are not those the seal lists (the size is) "
      "[seal-file-changed]";
  EXPECT_NE(log.find("seal: " + finding + "\n"), std::string::npos) << log;
  const std::size_t box = log.find("box (!): ");
  ASSERT_NE(box, std::string::npos) << log;
  const std::size_t listed = log.find("  " + finding + "\n", box);
  const std::size_t folder = log.find("content folder \"Lessons\"", box);
  EXPECT_NE(listed, std::string::npos) << log;
  EXPECT_LT(listed, folder) << log;
  EXPECT_EQ(ReadTree(sandbox_), before);
}

TEST_F(SealedInstall,
       AnOlderEditionNeedsAllowDowngradeAndTheRecordKeepsWhatWasInstalled) {
  SealWith(TEST_SEAL_KEY, {"--edition", "5"});
  std::string log;
  ASSERT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {}, &log).status, 0) << log;
  const std::string text = ReadFile(sample_.delivery / "seal.txt");
  const std::size_t id = text.find("delivery ") + 9;
  const fs::path record = sample_.hive.string() + ".records/" +
                          text.substr(id, text.find('\n', id) - id) + "/record.txt";
  EXPECT_NE(ReadFile(record).find("\nseal\t5\t"), std::string::npos);
  // The same edition again, and a later one, install.
  ASSERT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {}, &log).status, 0) << log;
  SealWith(TEST_SEAL_KEY, {"--edition", "4"});
  const auto before = ReadTree(sandbox_);
  EXPECT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {}, &log).status, 2) << log;
  EXPECT_NE(log.find("seal-edition-older"), std::string::npos) << log;
  EXPECT_EQ(ReadTree(sandbox_), before);
  const std::string json = CheckJson(MODULE_SETUP_KEYED_BINARY);
  EXPECT_NE(json.find("\"code\": \"seal-edition-older\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"edition\": 4,"), std::string::npos) << json;
  ASSERT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {"--allow-downgrade"}, &log).status, 0)
      << log;
  EXPECT_NE(ReadFile(record).find("\nseal\t4\t"), std::string::npos);
}

// The disk, where info.txt is put back to |sealed| just after the run opens
// it: the run reads the bytes that stood there, and every later look finds
// the sealed ones.
class PutsTheSealedManifestBackOnceOpened : public NativeFileSystem {
 public:
  PutsTheSealedManifestBackOnceOpened(fs::path manifest, std::string sealed)
      : manifest_(std::move(manifest)), sealed_(std::move(sealed)) {}
  std::unique_ptr<TextStream> OpenTextFile(std::string_view path,
                                           std::string* err) override {
    auto stream = NativeFileSystem::OpenTextFile(path, err);
    if (stream && !put_back_ && path.ends_with("info.txt")) {
      put_back_ = true;
      WriteFile(manifest_.string() + ".sealed", sealed_);
      fs::rename(manifest_.string() + ".sealed", manifest_);
    }
    return stream;
  }

 private:
  fs::path manifest_;
  std::string sealed_;
  bool put_back_ = false;
};

// A manifest swapped for the sealed one between the run's read of it and the
// seal's check would have the run register courses nobody sealed: the check
// holds the sealed bytes to what the run read.
TEST_F(SealedInstall, AManifestSwappedAfterTheRunReadItIsRefused) {
  const fs::path manifest = sample_.delivery / "info.txt";
  const std::string sealed = ReadFile(manifest);
  // Of the same size: the last digit (a rep number's) told otherwise.
  std::string changed = sealed;
  const std::size_t digit = changed.find_last_of("0123456789");
  ASSERT_NE(digit, std::string::npos);
  changed[digit] = changed[digit] == '0' ? '1' : '0';
  WriteFile(manifest, changed);
  const auto before = ReadTree(sandbox_);

  PutsTheSealedManifestBackOnceOpened files(manifest, sealed);
  HiveRegistry registry(sample_.hive.string());
  std::string err;
  ASSERT_TRUE(registry.Load(&err)) << err;
  std::vector<std::string> shown;
  FakeWindow window(sample_.delivery.string(), &shown);
  MemoryLog log;
  MemoryRecordStore records;
  OpenSslCrypto crypto;
  const std::string keys =
      ReadFile(fs::path(TEST_SEAL_KEY).parent_path() / "vendor.pub.pem");
  Platform platform{files, registry, window, log, records, std::chrono::minutes(1),
                    SealTrust{keys, &crypto}};
  EXPECT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kRefused);
  EXPECT_TRUE(log.Has("it changed after it was read")) << testing::PrintToString(log.lines);
  EXPECT_EQ(ReadFile(manifest), sealed);
  EXPECT_EQ(ReadTree(sandbox_), before);
  EXPECT_TRUE(records.Ids().empty());
}

TEST_F(SealedInstall, VerifyJudgesTheRecordByTheSeal) {
  std::string log;
  ASSERT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {}, &log).status, 0) << log;
  const auto verify = [&](const std::string& program) {
    return RunCommand(program,
                      {"--verify", "--delivery", sample_.delivery.string(), "--registry",
                       sample_.hive.string()},
                      dir_.path());
  };
  EXPECT_EQ(verify(MODULE_SETUP_KEYED_BINARY).status, 0);
  // Someone puts other bytes of the same size in place and makes the record
  // say so: the record alone finds nothing, the seal does.
  const fs::path installed = sample_.product / "Lessons" / "readme.txt";
  std::string bytes = ReadFile(installed);
  const std::string before = Sha256Hex(bytes);
  bytes[0] ^= 0x01;
  WriteFile(installed, bytes);
  fs::path record;
  for (const auto& e :
       fs::recursive_directory_iterator(sample_.hive.string() + ".records"))
    if (e.path().filename() == "record.txt") record = e.path();
  std::string text = ReadFile(record);
  ASSERT_NE(text.find(before), std::string::npos);
  text.replace(text.find(before), before.size(), Sha256Hex(bytes));
  WriteFile(record, text);
  EXPECT_EQ(verify(MODULE_SETUP_BINARY).status, 0);
  const Outcome r = verify(MODULE_SETUP_KEYED_BINARY);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(
      r.out.find("the install record holds bytes the seal of edition 1 does not list"),
      std::string::npos)
      << r.out;
}

TEST_F(SealedInstall, RepairTakesOnlySealedBytesAndNeedsASeal) {
  std::string log;
  ASSERT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {}, &log).status, 0) << log;
  const fs::path installed = sample_.product / "Lessons" / "readme.txt";
  fs::remove(installed);
  // The delivery's copy is changed, its size kept: nothing is put back.
  std::string bytes = ReadFile(sample_.delivery / "Lessons" / "readme.txt");
  const std::string sealed = bytes;
  bytes[0] ^= 0x01;
  WriteFile(sample_.delivery / "Lessons" / "readme.txt", bytes);
  EXPECT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {"--repair"}, &log).status, 1) << log;
  EXPECT_FALSE(fs::exists(installed));
  // Unsealed, the repair is refused; allowed, it puts back the installed bytes.
  WriteFile(sample_.delivery / "Lessons" / "readme.txt", sealed);
  fs::remove(sample_.delivery / "seal.sig");
  fs::remove(sample_.delivery / "seal.txt");
  EXPECT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {"--repair"}, &log).status, 2) << log;
  EXPECT_FALSE(fs::exists(installed));
  EXPECT_EQ(
      Install(MODULE_SETUP_KEYED_BINARY, {"--repair", "--allow-unsealed"}, &log).status,
      0)
      << log;
  EXPECT_EQ(ReadFile(installed), sealed);
}

// The record says what was installed, the seal what the vendor shipped: a
// repair puts back only bytes both name. Where the delivery's file was
// changed after sealing and the record holds the changed bytes too, the
// record alone would let them in.
TEST_F(SealedInstall, ARepairWritesNoBytesTheSealDoesNotList) {
  const fs::path delivered = sample_.delivery / "Lessons" / "readme.txt";
  const fs::path installed = sample_.product / "Lessons" / "readme.txt";
  // Flips a byte of the delivery's copy, its size kept: the seal's look
  // before the first write sees nothing wrong with a content file.
  const auto change_after_sealing = [&] {
    std::string bytes = ReadFile(delivered);
    bytes[0] ^= 0x01;
    WriteFile(delivered, bytes);
  };
  const struct {
    const char* what;
    // Installs the delivery, leaving a record that holds the changed bytes.
    std::function<void(SealedInstall&)> install;
  } cases[] = {
      {"installed by a program that carries no keys",
       [&](SealedInstall& t) {
         change_after_sealing();
         std::string log;
         ASSERT_EQ(t.Install(MODULE_SETUP_BINARY, {}, &log).status, 0) << log;
       }},
      {"a sealed install whose record was made to say the changed bytes",
       [&](SealedInstall& t) {
         std::string log;
         ASSERT_EQ(t.Install(MODULE_SETUP_KEYED_BINARY, {}, &log).status, 0) << log;
         const std::string sealed = Sha256Hex(ReadFile(delivered));
         change_after_sealing();
         for (const auto& e :
              fs::recursive_directory_iterator(t.sample_.hive.string() + ".records")) {
           if (e.path().filename() != "record.txt") continue;
           std::string text = ReadFile(e.path());
           ASSERT_NE(text.find(sealed), std::string::npos);
           text.replace(text.find(sealed), sealed.size(), Sha256Hex(ReadFile(delivered)));
           WriteFile(e.path(), text);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDownSample();
    c.install(*this);
    if (HasFatalFailure()) return;
    fs::remove(installed);
    const auto before = ReadTree(sandbox_);
    std::string log;
    EXPECT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {"--repair"}, &log).status, 1) << log;
    EXPECT_NE(log.find("seal: verified"), std::string::npos) << log;
    EXPECT_NE(log.find("not repaired: file \"Lessons\\readme.txt\" (the seal does not "
                       "list the bytes that were installed)"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_EQ(ReadTree(sandbox_), before);
  }
}

// A repair of a sealed install puts back the sealed bytes; a seal that fails
// its look before the first write refuses the whole repair, and nothing is
// put back, not even files whose bytes are intact.
TEST_F(SealedInstall, ARepairTakesTheSealedBytesOrNothingWhenTheSealFails) {
  std::string log;
  ASSERT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {}, &log).status, 0) << log;
  const fs::path lesson = sample_.product / "Lessons" / "readme.txt";
  fs::path glossary;
  for (const auto& e : fs::recursive_directory_iterator(sample_.product))
    if (e.path().filename() == "Glossary Intro Course.txt") glossary = e.path();
  ASSERT_FALSE(glossary.empty());
  const std::string sealed_lesson = ReadFile(sample_.delivery / "Lessons" / "readme.txt");
  const std::string sealed_glossary =
      ReadFile(sample_.delivery / "Glossary Intro Course.txt");
  const auto damage = [&] {
    fs::remove(lesson);
    WriteFile(glossary, "damaged");
  };

  // A document of the delivery changed after sealing, its size kept.
  damage();
  std::string bytes = sealed_glossary;
  bytes[0] ^= 0x01;
  WriteFile(sample_.delivery / "Glossary Intro Course.txt", bytes);
  const auto before = ReadTree(sandbox_);
  EXPECT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {"--repair"}, &log).status, 2) << log;
  EXPECT_NE(log.find("seal-file-changed"), std::string::npos) << log;
  EXPECT_NE(log.find("refused: the delivery's seal does not hold"), std::string::npos)
      << log;
  EXPECT_EQ(ReadTree(sandbox_), before);

  // Put back as sealed, the repair writes the sealed bytes again.
  WriteFile(sample_.delivery / "Glossary Intro Course.txt", sealed_glossary);
  EXPECT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {"--repair"}, &log).status, 0) << log;
  EXPECT_NE(log.find("seal: verified"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(lesson), sealed_lesson);
  EXPECT_EQ(ReadFile(glossary), sealed_glossary);
  const Outcome verified =
      RunCommand(MODULE_SETUP_KEYED_BINARY,
                 {"--verify", "--delivery", sample_.delivery.string(), "--registry",
                  sample_.hive.string()},
                 dir_.path());
  EXPECT_EQ(verified.status, 0) << verified.out;
}

TEST_F(SealedInstall, AnUnsealedDeliveryNeedsAllowUnsealed) {
  fs::remove(sample_.delivery / "seal.txt");
  fs::remove(sample_.delivery / "seal.sig");
  const auto before = ReadTree(sandbox_);
  std::string log;
  EXPECT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {}, &log).status, 2);
  EXPECT_NE(log.find("not sealed"), std::string::npos) << log;
  EXPECT_EQ(ReadTree(sandbox_), before);
  EXPECT_NE(CheckJson(MODULE_SETUP_KEYED_BINARY)
                .find("\"severity\": \"error\", \"code\": "
                      "\"seal-missing\""),
            std::string::npos);
  // Without keys an unsealed delivery installs as before: no finding.
  EXPECT_EQ(CheckJson(MODULE_SETUP_BINARY).find("seal-missing"), std::string::npos);
  EXPECT_EQ(Install(MODULE_SETUP_KEYED_BINARY, {"--allow-unsealed"}, &log).status, 0)
      << log;
  EXPECT_NE(log.find("installed unsealed"), std::string::npos) << log;
}

TEST_F(SealedInstall, AProgramWithoutKeysInstallsAsBeforeAndSaysTheSealWasNotChecked) {
  std::string text = ReadFile(sample_.delivery / "seal.txt");
  text.replace(text.find("edition 1"), 9, "edition 9");
  WriteFile(sample_.delivery / "seal.txt", text);
  std::string log;
  EXPECT_EQ(Install(MODULE_SETUP_BINARY, {}, &log).status, 0) << log;
  EXPECT_NE(log.find("seal: found, not checked"), std::string::npos) << log;
  EXPECT_NE(CheckJson(MODULE_SETUP_BINARY).find("\"seal\": {\"status\": \"unchecked\""),
            std::string::npos);
}

}  // namespace
