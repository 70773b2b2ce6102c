// What a delivery check reports: findings, each a mistake in the delivery,
// and the plan, what an install of the delivery would do.
#ifndef CHECK_FINDING_H_
#define CHECK_FINDING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Severity {
  kWarning,  // the install runs, but likely not as the author meant
  kError,    // an install would refuse, fail, or lose something meant to ship
};

// The stable codes, which scripts and the report's readers test.
namespace finding {
inline constexpr std::string_view kManifestUnreadable = "manifest-unreadable";
inline constexpr std::string_view kEncoding = "encoding";
inline constexpr std::string_view kUnsafeName = "unsafe-name";
inline constexpr std::string_view kReservedName = "reserved-name";
inline constexpr std::string_view kContentFolderMissing = "content-folder-missing";
inline constexpr std::string_view kEmptyContentEntry = "empty-content-entry";
inline constexpr std::string_view kDuplicateContentFolder = "duplicate-content-folder";
inline constexpr std::string_view kSurroundingBlank = "surrounding-blank";
inline constexpr std::string_view kVersionFormat = "version-format";
inline constexpr std::string_view kDuplicateCourse = "duplicate-course";
inline constexpr std::string_view kEmptyField = "empty-field";
inline constexpr std::string_view kDocumentMissing = "document-missing";
inline constexpr std::string_view kTrademarkGap = "trademark-gap";
inline constexpr std::string_view kOrphanFile = "orphan-file";
inline constexpr std::string_view kUnlistedFolder = "unlisted-folder";
inline constexpr std::string_view kClip = "clip";
inline constexpr std::string_view kPathTooLong = "path-too-long";
inline constexpr std::string_view kSpecialFile = "special-file";
inline constexpr std::string_view kLinkOutside = "link-outside";
inline constexpr std::string_view kLinkCycle = "link-cycle";
inline constexpr std::string_view kLinkDangling = "link-dangling";
inline constexpr std::string_view kLinkFanOut = "link-fanout";
inline constexpr std::string_view kCaseCollision = "case-collision";
inline constexpr std::string_view kCopyFails = "copy-fails";
inline constexpr std::string_view kProductRefuses = "product-refuses";
inline constexpr std::string_view kProductNotDetected = "product-not-detected";
inline constexpr std::string_view kInstallIncomplete = "install-incomplete";
inline constexpr std::string_view kUnfinishedRun = "unfinished-run";
inline constexpr std::string_view kSealMissing = "seal-missing";
inline constexpr std::string_view kSealEditionOlder = "seal-edition-older";
}  // namespace finding

struct Finding {
  Severity severity = Severity::kError;
  std::string code;
  std::optional<long> line;         // in info.txt
  std::optional<std::string> path;  // below the delivery folder, "\"-joined
  std::string message;              // one sentence for the course author
};

// One file an install copies: from the delivery (relative, "\"-joined) to
// its full destination.
struct PlannedFile {
  std::string from;
  std::string to;
  std::uint64_t size = 0;
};

// One string value an install writes below HKEY_LOCAL_MACHINE.
struct PlannedValue {
  std::string key;  // full, from HKEY_LOCAL_MACHINE
  std::string name;
  std::string value;
};

struct CheckReport {
  std::string delivery;
  // The product folder the destinations are under, and how it was found.
  std::string product_folder;
  bool product_detected = false;
  std::string product_version;
  // How the product folder was found, for people.
  std::string product_source;
  // The exit status the install would end with on this machine.
  int install_status = 0;
  std::vector<Finding> findings;
  std::vector<PlannedFile> files;
  std::vector<PlannedValue> registry;
  // Files and folders below the product folder the install would take off
  // (those of an earlier edition this one no longer ships).
  std::vector<std::string> removals;
  // The install record it would keep, by its delivery id; empty: none.
  std::string record_id;
  std::size_t courses = 0;
  // The delivery's seal: "missing", "verified", "broken" or "unchecked" (a
  // program without seal keys cannot check one); the key and edition its
  // seal.txt names, and how many files it lists, once it could be read.
  std::string seal_status = "missing";
  std::string seal_key;
  std::optional<std::uint64_t> seal_edition;
  std::optional<std::size_t> seal_files;

  void Add(Severity severity, std::string_view code, std::optional<long> line,
           std::optional<std::string> path, std::string message) {
    findings.push_back(
        Finding{severity, std::string(code), line, std::move(path), std::move(message)});
  }
};

#endif  // CHECK_FINDING_H_
