#include "app/portable/seal_writer.h"

#include <dirent.h>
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
#include <memory>
#include <vector>

#include "manifest/manifest.h"
#include "platform/copy_failure_text.h"
#include "platform/copy_pool.h"
#include "platform/copy_reports.h"
#include "platform/folder_walk.h"
#include "platform/portable/atomic_file.h"
#include "platform/portable/disk_file_system.h"
#include "platform/portable/file_copy.h"
#include "platform/portable/scoped_fd.h"
#include "platform/portable/system_error.h"
#include "record/install_record.h"
#include "seal/seal.h"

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

// The delivery as an install's walk sees it, looked at only (FolderWalk
// in its plan mode brings the rules: the names Windows cannot make, names
// differing only in case, special files, depth). Each folder is held by its
// descriptor and each name opened from there without following a link; each
// file is hashed on the descriptor it was opened by, so that what is listed
// is what was looked at. A seal lists files themselves: a link, which a copy
// would resolve, is refused.
class SealWalk : public WalkLayer {
 public:
  struct Held : HeldFolder {
    ScopedFd fd;
    std::string path;  // below the delivery, "\"-joined; empty: the delivery
    // A folder of the delivery's own, seen from the delivery: walked later
    // from its own root, as a copy walks a content folder.
    bool later = false;
  };

  // Lists each file it hashes in |files|.
  explicit SealWalk(std::vector<SealEntry>* files) : files_(files) {}

  // Holds the delivery folder |folder|; null, with |err| set, when it cannot
  // be opened as a folder.
  std::unique_ptr<Held> OpenDelivery(const std::string& folder, std::string* err) {
    auto held = std::make_unique<Held>();
    held->fd = ScopedFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held->fd.valid()) {
      *err = SystemError("cannot read folder", folder, errno);
      return nullptr;
    }
    delivery_ = folder;
    return Identified(std::move(held));
  }

  // The delivery's own folders the walk of the delivery came to, each to be
  // walked from its own root.
  std::vector<std::unique_ptr<Held>> TakeFolders() { return std::move(folders_); }

  bool List(HeldFolder& held, std::string* err) override {
    Held& folder = static_cast<Held&>(held);
    if (folder.later) return true;
    // A descriptor of its own, which the listing holds and closes.
    const int listed = ::openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(
        listed >= 0 ? ::fdopendir(listed) : nullptr, ::closedir);
    if (!dir) {
      const int error = errno;
      if (listed >= 0) ::close(listed);
      *err = SystemError("cannot read folder", Shown(folder.path), error);
      return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (folder.path.empty() && IsSealFile(name)) continue;
      const unsigned char type = entry->d_type;
      const ListedKind kind = type == DT_DIR   ? ListedKind::kFolder
                              : type == DT_REG ? ListedKind::kFile
                              : type == DT_LNK || type == DT_UNKNOWN
                                  ? ListedKind::kLink
                                  : ListedKind::kSpecial;
      folder.entries.push_back({std::string(name), {}, kind});
    }
    // The refusals in the order of the names, whatever order the disk gives.
    std::sort(folder.entries.begin(), folder.entries.end(),
              [](const WalkEntry& a, const WalkEntry& b) { return a.name < b.name; });
    return true;
  }

  void LookInTarget(HeldFolder& held, std::vector<TargetLook>* looks) override {
    looks->assign(held.entries.size(), {});  // a look writes nothing
  }

  // An entry the listing did not type plainly: a link is refused, anything
  // else is taken as what it is.
  bool Resolve(HeldFolder& held, std::size_t index, bool* is_folder, std::string* err,
               CopyFailure* failure) override {
    Held& folder = static_cast<Held&>(held);
    const std::string& name = folder.entries[index].name;
    *failure = CopyFailure::kOther;
    struct stat st;
    if (::fstatat(folder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      *err = SystemError("cannot look at", SourceShown(held, index), errno);
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      *err = SourceShown(held, index) + ": a link; a seal lists files themselves";
      return false;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      *failure = CopyFailure::kSpecialFile;
      *err = CopyFailureText(*failure, SourceShown(held, index));
      return false;
    }
    *is_folder = S_ISDIR(st.st_mode);
    return true;
  }

  std::unique_ptr<HeldFolder> Enter(HeldFolder& held, std::size_t index, Reached,
                                    bool* made, std::string* err) override {
    Held& parent = static_cast<Held&>(held);
    *made = false;
    auto child = std::make_unique<Held>();
    child->path = Below(parent, index);
    child->fd = ScopedFd(::openat(parent.fd.get(), parent.entries[index].name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child->fd.valid()) {
      *err = SystemError("cannot read folder", SourceShown(held, index), errno);
      return nullptr;
    }
    child = Identified(std::move(child));
    if (!child) {
      *err = SystemError("cannot read folder", SourceShown(held, index), errno);
      return nullptr;
    }
    if (!parent.path.empty()) return child;
    // A copy walks each content folder from its own root, and goes as deep
    // below it as kMaxFolderDepth: the seal's walk goes exactly as deep.
    auto later = std::make_unique<Held>();
    later->later = true;
    later->path = child->path;
    folders_.push_back(std::move(child));
    return later;
  }

  bool PlanFile(HeldFolder& held, std::size_t index, bool, std::uint64_t* size,
                bool* replaced, std::string* err, CopyFailure* failure) override {
    Held& folder = static_cast<Held&>(held);
    *replaced = false;
    *failure = CopyFailure::kOther;
    const std::string shown = SourceShown(held, index);
    const ScopedFd in(::openat(folder.fd.get(), folder.entries[index].name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.valid()) {
      *err = SystemError("cannot open", shown, errno);
      return false;
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      *failure = CopyFailure::kSpecialFile;
      *err = CopyFailureText(*failure, shown);
      return false;
    }
    SealEntry entry;
    entry.path = Below(folder, index);
    if (!HashOpenFile(in.get(), &entry.sha256, &entry.size, err, shown)) return false;
    *size = entry.size;
    files_->push_back(std::move(entry));
    return true;
  }

  void CopyFile(HeldFolder&, std::size_t, bool, const std::string&, CopyPool&) override {
    // Never called: the walk only plans.
  }
  // Never called either: the delivery and each of its folders are held as
  // folders before the walk starts, so the walk takes no root step.
  bool PlanRootFile(std::uint64_t*, bool*, std::string* err,
                    CopyFailure* failure) override {
    *failure = CopyFailure::kOther;
    *err = delivery_ + " is not a folder";
    return false;
  }
  std::unique_ptr<HeldFolder> OpenRoot(bool* made, std::string* err) override {
    *made = false;
    return OpenDelivery(delivery_, err);
  }

  std::string SourceShown(const HeldFolder& held, std::size_t index) override {
    const Held& folder = static_cast<const Held&>(held);
    return Shown(index == std::string::npos ? folder.path : Below(folder, index));
  }
  std::string TargetShown(const HeldFolder&) override { return {}; }

 private:
  // The path of the entry |index| of |folder| below the delivery.
  static std::string Below(const Held& folder, std::size_t index) {
    const std::string& name = folder.entries[index].name;
    return folder.path.empty() ? name : folder.path + "\\" + name;
  }
  // |path| below the delivery, for people.
  std::string Shown(const std::string& path) const {
    return path.empty() ? delivery_ : path;
  }
  // |held|, its id the folder's device and inode; null when it cannot be
  // looked at.
  static std::unique_ptr<Held> Identified(std::unique_ptr<Held> held) {
    struct stat st;
    if (::fstat(held->fd.get(), &st) != 0) return nullptr;
    const std::uint64_t key[] = {static_cast<std::uint64_t>(st.st_dev),
                                 static_cast<std::uint64_t>(st.st_ino)};
    held->id.assign(reinterpret_cast<const char*>(key), sizeof key);
    return held;
  }

  std::vector<SealEntry>* files_;
  std::string delivery_;
  std::vector<std::unique_ptr<Held>> folders_;
};

// Every file of the delivery |folder| but the seal's own, each with its
// SHA-256 and size, into |files|. Returns false, with |refusals| naming every
// entry a seal cannot list, one a line, and |count| how many.
bool ListDelivery(const std::string& folder, std::vector<SealEntry>* files,
                  std::string* refusals, std::size_t* count) {
  SealWalk layer(files);
  const std::unique_ptr<SealWalk::Held> root = layer.OpenDelivery(folder, refusals);
  if (!root) {
    *count = 1;
    return false;
  }
  CopyReports nobody;  // every refusal is recorded in the pool
  FolderCopies copies;
  FolderWalk walk(FolderWalk::Mode::kPlan, layer, nobody, copies);
  CopyPool pool(0);
  walk.Run(*root, pool);
  for (const auto& content : layer.TakeFolders()) walk.Run(*content, pool);
  if (pool.Wait(refusals)) return true;
  *count =
      1 + static_cast<std::size_t>(std::count(refusals->begin(), refusals->end(), '\n'));
  return false;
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
  std::string refusals;
  std::size_t refused = 0;
  if (!ListDelivery(folder, &seal.files, &refusals, &refused)) {
    *err = refusals + "\nnot sealed: " + std::to_string(refused) +
           " entries a seal cannot list";
    return 2;
  }
  SortSealEntries(seal.files);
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
