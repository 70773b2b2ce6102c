#include "app/portable/seal_writer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "manifest/manifest.h"
#include "platform/folder_walk.h"
#include "platform/portable/atomic_file.h"
#include "platform/portable/disk_file_system.h"
#include "platform/portable/openssl_crypto.h"
#include "platform/portable/scoped_fd.h"
#include "platform/scratch_names.h"
#include "platform/windows_names.h"
#include "record/install_record.h"
#include "seal/seal.h"

namespace fs = std::filesystem;

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The P-256 private key in |path|, or null with |err| set.
std::unique_ptr<EVP_PKEY, PkeyFree> LoadKey(std::string_view path, std::string* err) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(std::string(path).c_str(), "rb"), std::fclose);
  if (!file) {
    *err = "cannot open the key " + std::string(path) + ": " + std::strerror(errno);
    return {nullptr, {}};
  }
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  char group[64] = {};
  std::size_t length = 0;
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC ||
      EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length) != 1 ||
      std::string_view(group) != "prime256v1") {
    *err = std::string(path) + " holds no ECDSA P-256 private key in PEM form";
    return {nullptr, {}};
  }
  return key;
}

// What a walk of the delivery found.
struct Walk {
  std::vector<SealEntry> files;
  std::vector<std::string> refusals;
  std::map<std::string, std::string> folded;  // by FoldedName: the path first seen
};

// Walks |folder|, |depth| folders below the delivery, as the copy walks it.
void WalkFolder(const fs::path& folder, const std::string& below, int depth, Walk* walk) {
  std::error_code ec;
  std::vector<fs::path> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path());
  if (ec) {
    walk->refusals.push_back((below.empty() ? std::string(".") : below) +
                             ": cannot be listed: " + ec.message());
    return;
  }
  std::sort(names.begin(), names.end());
  for (const fs::path& full : names) {
    const std::string name = full.filename().string();
    const std::string path = below.empty() ? name : below + "\\" + name;
    if (below.empty() && IsSealFile(name)) continue;
    // The names the install copies, by the install's own rule: a seal that
    // lists a name no install copies could never be installed.
    if (std::string why = CopiedNameProblem(name); !why.empty()) {
      walk->refusals.push_back(path + ": a name the installer does not copy (" + why +
                               ")");
      continue;
    }
    const auto [seen, fresh] = walk->folded.emplace(FoldedName(path), path);
    if (!fresh) {
      walk->refusals.push_back(path + ": differs from " + seen->second +
                               " in case only, which Windows takes for one name");
      continue;
    }
    const fs::file_status st = fs::symlink_status(full, ec);
    if (ec) {
      walk->refusals.push_back(path + ": cannot be looked at: " + ec.message());
    } else if (fs::is_symlink(st)) {
      walk->refusals.push_back(path + ": a link; a seal lists files themselves");
    } else if (fs::is_directory(st)) {
      // No deeper than a copy goes, kMaxFolderDepth folders below a content
      // folder, which lies one below the delivery (and as deep as the
      // install's look at the seal): a seal that lists a file no install
      // copies could never be installed, and the walk's own stack must end.
      if (depth > kMaxFolderDepth) {
        walk->refusals.push_back(
            path + ": folders nested deeper than the installer copies (" +
            std::to_string(kMaxFolderDepth) + " below a content folder)");
      } else {
        WalkFolder(full, path, depth + 1, walk);
      }
    } else if (!fs::is_regular_file(st)) {
      walk->refusals.push_back(path + ": a FIFO, socket or device, not a file");
    } else {
      const ScopedFd fd(::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      SealEntry entry;
      entry.path = path;
      std::string why;
      if (!fd.valid()) {
        walk->refusals.push_back(path + ": cannot be opened: " + std::strerror(errno));
      } else if (!HashFd(fd.get(), &entry.sha256, &entry.size, &why)) {
        walk->refusals.push_back(path + ": cannot be read: " + why);
      } else {
        walk->files.push_back(std::move(entry));
      }
    }
  }
}

// The delivery id of the manifest in |delivery|, read as an install reads
// it; false with |err| set when it cannot be read.
bool ReadDeliveryId(const std::string& delivery, std::string* id, std::string* err) {
  DiskFileSystem files;
  files.SetBounds(delivery, "");
  const LoadedManifest loaded = LoadManifest(files, delivery);
  switch (loaded.outcome) {
    case ManifestLoad::kRead:
      break;
    case ManifestLoad::kMissing:
      *err = "the delivery holds no readable info.txt";
      return false;
    case ManifestLoad::kUnreadable:
      *err = "info.txt: " + loaded.error;
      return false;
  }
  *id = RecordId(loaded.manifest.ModuleStrings);
  return true;
}

bool WriteWhole(const std::string& folder, std::string_view name, std::string_view bytes,
                std::string* err) {
  AtomicFile out;
  if (!out.Open(folder + "/" + std::string(name), 0644, err)) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(out.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *err =
          std::string("cannot write ") + std::string(name) + ": " + std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return out.Commit(/*durable=*/true, err, nullptr);
}

}  // namespace

int SealDelivery(std::string_view delivery, std::string_view key_file,
                 std::uint64_t edition, std::string* out, std::string* err) {
  const auto key = LoadKey(key_file, err);
  if (!key) return 64;
  unsigned char* public_der = nullptr;
  const int public_size = i2d_PUBKEY(key.get(), &public_der);
  if (public_size <= 0) {
    *err = "the key's public part cannot be written";
    return 64;
  }
  const std::string key_id = SealKeyId(
      {reinterpret_cast<const char*>(public_der), static_cast<std::size_t>(public_size)});
  OPENSSL_free(public_der);

  const std::string folder(delivery);
  Seal seal;
  seal.edition = edition;
  seal.key_id = key_id;
  if (!ReadDeliveryId(folder, &seal.delivery_id, err)) return 3;
  Walk walk;
  WalkFolder(folder, "", 0, &walk);
  if (!walk.refusals.empty()) {
    err->clear();
    for (const std::string& r : walk.refusals) *err += r + "\n";
    *err += "not sealed: " + std::to_string(walk.refusals.size()) +
            " entries a seal cannot list";
    return 2;
  }
  SortSealEntries(walk.files);
  seal.files = std::move(walk.files);
  const std::string text = FormatSeal(seal);

  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::size_t sig_size = 0;
  if (!ctx ||
      EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &sig_size,
                     reinterpret_cast<const unsigned char*>(text.data()),
                     text.size()) != 1) {
    *err = "libcrypto cannot sign";
    return 64;
  }
  std::string signature(sig_size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()),
                     &sig_size, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size()) != 1) {
    *err = "libcrypto cannot sign";
    return 64;
  }
  signature.resize(sig_size);
  // The list first: a signature never stands beside a list it was not made
  // over for longer than the second rename.
  if (!WriteWhole(folder, kSealListName, text, err) ||
      !WriteWhole(folder, kSealSignatureName, signature, err)) {
    return 70;
  }
  std::uint64_t bytes = 0;
  for (const SealEntry& f : seal.files) bytes += f.size;
  *out = "sealed " + std::to_string(seal.files.size()) + " files (" +
         std::to_string(bytes) + " bytes) of " + seal.delivery_id + " as edition " +
         std::to_string(edition) + " with key " + key_id + "\n";
  return 0;
}
