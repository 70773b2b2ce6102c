// Sealed deliveries end to end: --seal on a delivery built here, with keys
// made by openssl at test time, checked by openssl itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
      {"names differing in case",
       [](const fs::path& d) { WriteFile(d / "INFO.TXT", "x"); }},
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

}  // namespace
