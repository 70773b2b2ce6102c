// The file-system port: every file the installer touches goes through here.
//
// Paths are the installer's own texts: "\" joins names, a doubled separator
// reads as one, and "/" is accepted as a separator as well. Names are bytes in
// the system's ANSI code page; each layer maps them to its own file names.
//
// No member throws except std::bad_alloc.
#ifndef PLATFORM_FILE_SYSTEM_H_
#define PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What lies at a path once links are resolved.
enum class FileKind {
  kMissing,  // nothing, or it cannot be looked at
  kFile,     // a regular file
  kFolder,
  kOther,  // a FIFO, socket or device: never opened
};

// One entry of a folder listing.
struct FolderEntry {
  std::string name;
  FileKind kind = FileKind::kMissing;  // once links are resolved
  std::uint64_t size = 0;              // of a file; 0 for anything else
  bool inside = true;  // false: a link that resolves outside the read root
  bool link = false;   // a link (a reparse point on Windows), resolved in |kind|
};

// What Inspect finds at a path.
struct FileFacts {
  FileKind kind = FileKind::kMissing;
  std::string owner;       // the owning account, in OwnAccount's form
  std::uint64_t size = 0;  // of a file
  std::string sha256;      // hex, of a file whose size was the one expected
  // Its permissions as no install makes a file: any set-id bit, writable by
  // other accounts (an access list that lets every account write, on
  // Windows).
  bool loose = false;
  // What makes it loose, for people ("mode 4777: ...").
  std::string why_loose;
};

// What RemoveFileIfUnchanged expects: a regular file of |owner| (empty:
// any), |size| bytes, SHA-256 |sha256|.
inline FileFacts ExpectedFile(std::string owner, std::uint64_t size, std::string sha256) {
  FileFacts facts;
  facts.kind = FileKind::kFile;
  facts.owner = std::move(owner);
  facts.size = size;
  facts.sha256 = std::move(sha256);
  return facts;
}

// The real folder a path leads to.
struct FolderIdentity {
  std::string path;  // resolved, for people to read
  std::string id;    // the same for two paths exactly when they lead to one folder
};

// What a copy knows of a file an earlier install wrote at its target.
struct KnownContent {
  std::uint64_t size = 0;
  std::string sha256;  // hex
  // Copy only a source that holds exactly this: another one fails the copy,
  // and the target stays as it is. The source is not read beforehand: the
  // copy's own bytes are held to |size| and |sha256| as they land, before
  // they take the target's name, and a target found holding the source's
  // bytes is left in place only when they hash to |sha256|.
  bool source_must_match = false;
  // How the source and the target looked (the layer's FileCopied stamps)
  // when both were last seen holding this content; empty when unknown. Both
  // still looking so leaves the target in place unread, so with
  // |source_must_match| a caller gives them only where the content they were
  // taken with is the very content the source must hold.
  std::string stamps = {};
};

// What became of one file a copy was asked for.
enum class CopyOutcome {
  kCreated,    // no file was at the target
  kReplaced,   // a file was at the target and the copy took its place
  kUnchanged,  // the target held the source's content already: nothing written
};

// One name a folder copy is about to write in a folder, told before it does.
struct PlannedEntry {
  std::string_view name;
  bool folder = false;          // as the delivery's listing shows it
  bool existed = false;         // something stood under the name in the target
  bool existed_folder = false;  // and it was a folder
};

// How many times one run copies any one folder of a delivery, reached
// through links or listed again. A folder reached once more is not copied,
// and the copy fails on it: folders that each hold two links to the next
// would otherwise make work that doubles with each level, from a delivery
// of a few kilobytes.
inline constexpr unsigned kMaxCopiesOfAFolder = 8;

// What a planned copy's failure is, where a check tells it apart.
// The walk that meets an entry says what it is, at any depth: a check that
// looked again by the entry's whole path could not, past the longest path
// the system opens.
enum class CopyFailure {
  kOther,
  kLinkFanOut,    // a folder reached more than kMaxCopiesOfAFolder times
  kName,          // a name that is not copied (CopiedNameProblem)
  kSpecialFile,   // a FIFO, socket or device, or a link to one
  kLinkOutside,   // a link that leads outside the delivery
  kLinkDangling,  // a link that leads to nothing
  // A name that differs only in case from another in its folder, which is
  // copied in its place: Windows holds one of them.
  kCaseCollision,
};

// Told of each file and folder that CopyFile and CopyFolder make. Calls come
// one at a time, possibly from the layer's copying threads, except Known,
// which may come from several at once.
class CopyObserver {
 public:
  virtual ~CopyObserver() = default;
  // What an earlier install wrote at the target of the file |relative| (as
  // for FileCopied). Returns false when nothing is known. A target that is a
  // regular file holding |known| is left as it is, and reported kUnchanged,
  // when the source holds |known| too; when both still look as
  // |known|->stamps says, that is taken as so without reading them.
  virtual bool Known(std::string_view relative, KnownContent* known) {
    (void)relative;
    (void)known;
    return false;
  }
  // A file landed, or was found in place: |relative| is its path below the
  // folder copy's target ("\"-joined), empty for CopyFile; |sha256| is the
  // hex digest of what the target holds now. |stamps| tells, in the layer's
  // own terms, how the source and the target looked when they were known to
  // hold that content (empty: the layer keeps none); handed back through
  // Known, they let a later copy take both as unchanged without reading them.
  virtual void FileCopied(std::string_view relative, std::uint64_t size,
                          std::string_view sha256, CopyOutcome outcome,
                          std::string_view stamps) = 0;
  // CopyFolder is about to make or write, in its target folder |relative|
  // (as for FileCopied), the |entries|: told before anything in that folder
  // is touched, so that a journal can say what a killed run had begun.
  // Returns false when that could not be written down: nothing in the folder
  // may then be touched, and the folder fails.
  virtual bool WillWrite(std::string_view relative,
                         std::span<const PlannedEntry> entries) {
    (void)relative;
    (void)entries;
    return true;
  }
  // A folder that was not there was made; |relative| as for FileCopied
  // (empty: the folder copy's target itself).
  virtual void FolderCreated(std::string_view relative) = 0;
  // The folder |relative| (as for FileCopied) is a link back to a folder the
  // copy is inside of: it is made, and stays empty.
  virtual void LinkBackNotFollowed(std::string_view relative) { (void)relative; }
  // From PlanCopy only: the copy would fail on |relative| (as for
  // FileCopied; empty: the copy's own source or target) for |why|, a
  // failure of the |kind| given.
  virtual void WouldFail(std::string_view relative, std::string_view why,
                         CopyFailure kind) {
    (void)relative;
    (void)why;
    (void)kind;
  }
};

// An open text file, read line by line. Line ends are CR LF, LF or a lone CR;
// a line end at the very end of the file begins no further line.
class TextStream {
 public:
  virtual ~TextStream() = default;
  // Reads the next line without its line end into |line|, but no more than
  // |max| bytes of it: |ended| tells whether the line's end was reached; when
  // not, the next call goes on with the rest of the same line. Returns false
  // when nothing is left to read, or, with |err| set, when the read failed.
  virtual bool ReadLineUpTo(std::string* line, std::size_t max, bool* ended,
                            std::string* err) = 0;
  // Reads the whole next line; as ReadLineUpTo without a limit.
  bool ReadLine(std::string* line, std::string* err) {
    bool ended = false;
    return ReadLineUpTo(line, static_cast<std::size_t>(-1), &ended, err);
  }
  // Returns true when nothing is left to read. Returns false after a failed
  // read, so that the next ReadLine reports the failure.
  virtual bool AtEndOfStream() = 0;
  // Closes the stream; further reads fail. Returns false, with |err| set, when
  // the close failed.
  virtual bool Close(std::string* err) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Bounds every later call but the existence tests. Content is read
  // (OpenTextFile, the sources of CopyFile and CopyFolder) only from files and
  // folders that lie inside |read_root| once links are resolved. CopyFile,
  // CopyFolder and CreateFolder write, create and remove only below
  // |write_root| (empty: nowhere), and never through a link (on Windows any
  // reparse point) below it; |write_root| itself may be or lie below a link.
  // Until it is called nothing is bounded. Special files are never opened.
  virtual void SetBounds(std::string_view read_root, std::string_view write_root) = 0;
  // What lies at |path| once links are resolved; kMissing on any error.
  virtual FileKind KindOf(std::string_view path) = 0;
  // Returns true when a file (not a folder) exists at |path|; false otherwise
  // and on any error.
  virtual bool FileExists(std::string_view path) = 0;
  // Returns true when a folder exists at |path|; false otherwise and on any
  // error.
  virtual bool FolderExists(std::string_view path) = 0;
  // Creates the one folder |path|, whose parent must exist. Returns false, with
  // |err| set, when it could not be created (an existing folder is an error).
  virtual bool CreateFolder(std::string_view path, std::string* err) = 0;
  // Copies one file, replacing any file at |to|. The copy is atomic: |to| is
  // always either its old content or the complete new one. Returns false, with
  // |err| set, when the file could not be copied; |to| is then unchanged.
  virtual bool CopyFile(std::string_view from, std::string_view to, std::string* err) = 0;
  // Copies every file and subfolder below |from| into |to|, creating |to| and
  // the folders below it when missing and replacing files of the same names.
  // Each file lands atomically as with CopyFile. Goes on past a file that
  // fails; returns false, with |err| naming every failure, one a line, in
  // the order of the walk, when anything could not be copied.
  virtual bool CopyFolder(std::string_view from, std::string_view to,
                          std::string* err) = 0;
  // Takes every decision CopyFile (a file at |from|) or CopyFolder (a
  // folder) would take on what it finds below |from|, by the same walk, and
  // tells the copy observer of each file (the source's size, no digest) and
  // folder the copy would make, and of each item it would fail on; writes
  // nothing and only looks at |to|, whose folder the caller checks. Returns
  // false, with |err| naming every failure as CopyFolder does, when the copy
  // would fail.
  virtual bool PlanCopy(std::string_view from, std::string_view to, std::string* err) = 0;
  // Reports every later file and folder that CopyFile and CopyFolder make to
  // |observer| (null: to nobody). |observer| must outlive its use.
  virtual void SetCopyObserver(CopyObserver* observer) = 0;
  // Lists the entries directly in the folder |path|, sorted by name, without
  // "." and "..". The folder must lie inside the read root, or below the
  // write root and reached through no link. Returns false, with |err| set,
  // when it cannot be listed. May be called from several threads at once.
  virtual bool ListFolder(std::string_view path, std::vector<FolderEntry>* entries,
                          std::string* err) = 0;
  // Looks at |path| below the write root without following a link: a regular
  // file's owner and size, and its SHA-256 only when its size is
  // |expected_size|; a folder's owner. Returns false, with |err| set, when
  // nothing is there (|facts| kind kMissing), when it is a link or a special
  // file (kOther), or when it cannot be read.
  virtual bool Inspect(std::string_view path, std::uint64_t expected_size,
                       FileFacts* facts, std::string* err) = 0;
  // The account that owns what this process creates below the write root:
  // the user id on POSIX systems; on Windows the owner SID a new file there
  // gets (Administrators for an elevated run on a local disk).
  virtual std::string OwnAccount() = 0;
  // The real folder that |path| leads to, links resolved. Returns false, with
  // |err| set, when it is no folder or cannot be opened.
  virtual bool IdentifyFolder(std::string_view path, FolderIdentity* identity,
                              std::string* err) = 0;
  // Whether names that differ only in the case of ASCII letters name one
  // file (Windows) or two (POSIX systems).
  virtual bool FoldsCase() const = 0;
  // Removes the regular file |path| below the write root, never through a
  // link, only when it still is what |expected| describes: its owner (unless
  // empty), size and SHA-256, checked on the very file that is removed, so
  // that nothing swapped in meanwhile goes. Returns false, with |facts| as
  // Inspect gives them and |err| set, when it was not removed.
  virtual bool RemoveFileIfUnchanged(std::string_view path, const FileFacts& expected,
                                     FileFacts* facts, std::string* err) = 0;
  // Removes the file |path| below the write root, never through a link.
  // Returns false, with |err| set, when it could not be removed.
  virtual bool RemoveFile(std::string_view path, std::string* err) = 0;
  // Removes the empty folder |path| below the write root, never through a
  // link. Returns false, with |err| set, when it is not empty or could not be
  // removed.
  virtual bool RemoveFolder(std::string_view path, std::string* err) = 0;
  // Opens a regular text file for reading from its start. Returns null, with
  // |err| set, when it cannot be opened or is no regular file.
  virtual std::unique_ptr<TextStream> OpenTextFile(std::string_view path,
                                                   std::string* err) = 0;
  // The kind of media the folder |path| lies on, for people ("optical
  // disc", "network share", "removable disk", "local disk"), and how many
  // threads besides the caller's a folder copy from there uses (none: one
  // file after another, in listing order, as a disc drive reads best).
  virtual std::string MediaOf(std::string_view path, unsigned* copy_workers) = 0;
  // The token in the name of every scratch file this process makes below the
  // write root (see platform/scratch_names.h); empty when it makes none.
  virtual std::string ScratchToken() { return {}; }
  // From now on a copy that replaces a file (or a link) first keeps it, in
  // the same folder, under KeptName(|tag|, its name), unless something
  // stands under that name already; a copy that cannot keep it fails.
  // Empty |tag|: nothing is kept.
  virtual void SetKeepTag(std::string_view tag) { (void)tag; }
  // Moves the file (or link) |from| to |to|, both below the write root,
  // replacing a file at |to|, never through a link. Returns false, with
  // |err| set, when it was not moved.
  virtual bool RenameFile(std::string_view from, std::string_view to,
                          std::string* err) = 0;
  // In the folder |folder| below the write root, removes the temporary
  // files of the run whose ScratchToken was |token| and puts back under their
  // names the files it had set aside to remove (a file since made under such
  // a name stays, and so does the one set aside).
  virtual void ClearScratch(std::string_view folder, std::string_view token) {
    (void)folder;
    (void)token;
  }
  // Reads at most |max| bytes from the start of the regular file |path|
  // inside the read root into |bytes|, as they are. Returns false, with |err|
  // set, when it cannot be opened or read or is no regular file.
  virtual bool ReadFileStart(std::string_view path, std::size_t max, std::string* bytes,
                             std::string* err) = 0;
};

#endif  // PLATFORM_FILE_SYSTEM_H_
