#include "check/plan_findings.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/manifest_findings.h"
#include "check/name_rules.h"
#include "install/content_copy.h"
#include "manifest/document_names.h"
#include "manifest/install_paths.h"
#include "platform/case_fold.h"
#include "platform/scratch_names.h"
#include "platform/windows_names.h"
#include "registry/module_registration.h"

namespace {

std::string Quoted(std::string_view name) { return "\"" + ShownName(name) + "\""; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The parts of a relative path.
std::vector<std::string_view> PartsOf(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > 0) parts.push_back(path.substr(0, end));
    path.remove_prefix(end == path.size() ? end : end + 1);
  }
  return parts;
}

constexpr const char* kDanglingText =
    "a dangling link: it leads to nothing; the installer does not copy it";
constexpr const char* kOutsideText =
    "a link that leads outside the delivery; the installer does not follow it";
constexpr const char* kSpecialText =
    "a FIFO, socket or device, not a file; the installer does not copy it";

// |path| below the |delivery| folder, as the report names it.
std::string BelowDelivery(std::string_view delivery, std::string_view path) {
  if (path.starts_with(delivery)) {
    path.remove_prefix(delivery.size());
    while (!path.empty() && IsSeparator(path.front())) path.remove_prefix(1);
  }
  std::string relative(path);
  for (char& c : relative) {
    if (c == '/') c = '\\';
  }
  return relative;
}

// A value's data as the report shows it: a string as its text, a number in
// decimal, anything else as hex bytes.
std::string ValueText(const PlannedWrite& write) {
  const auto& data = write.data;
  if (write.type == kRegSz || write.type == kRegExpandSz) {
    std::string text(data.begin(), data.end());
    return text.substr(0, text.find('\0'));
  }
  if (write.type == kRegDword && data.size() == 4) {
    return std::to_string(std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                          std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "hex:";
  for (std::size_t i = 0; i < data.size(); ++i) {
    text += i ? "," : "";
    text += kHex[data[i] >> 4];
    text += kHex[data[i] & 15];
  }
  return text;
}

class PlanChecker {
 public:
  PlanChecker(const InstallState& state, const InstallPlan& plan, Platform& platform,
              CheckReport* report)
      : state_(state),
        plan_(plan),
        platform_(platform),
        report_(*report),
        delivery_(report->delivery) {}

  void Run() {
    std::string err;
    if (!platform_.files.ListFolder(delivery_, &top_, &err)) top_.clear();
    for (const PlannedCopy& copy : plan_.copies) {
      const std::string from = Relative(copy.from);
      if (from.find('\\') == std::string::npos) planned_.insert(from);
      // The Windows path of the destination is what must fit.
      if (copy.to.size() > kMaxWindowsPath) {
        Add(Severity::kWarning, finding::kPathTooLong, std::nullopt, from,
            "its destination " + copy.to + " is " + std::to_string(copy.to.size()) +
                " characters long, more than the " + std::to_string(kMaxWindowsPath) +
                " that Windows programs can open");
      }
    }
    for (const std::string& name : state_.ContentFolders) ContentFolder(name);
    for (const PlannedProblem& problem : plan_.problems) {
      Problem(problem);
      // A document the copy fails on is told there, not again as missing.
      if (const std::string from = Relative(problem.from);
          from.find('\\') == std::string::npos)
        planned_.insert(from);
    }
    for (std::size_t k = 0; k < state_.ModuleNames.size(); ++k) Course(k);
    UnlistedFolders();
    Orphans();
  }

 private:
  void Add(Severity s, std::string_view code, std::optional<long> line,
           std::optional<std::string> path, std::string message) {
    report_.Add(s, code, line, std::move(path), std::move(message));
  }

  std::string Relative(std::string_view path) const {
    return BelowDelivery(delivery_, path);
  }

  // Checks a content folder's name as the install reads it; false when the
  // install would copy nothing for it.
  bool ContentName(const std::string& name, std::string* folder) {
    if (HasSurroundingBlank(name)) {
      Add(Severity::kWarning, finding::kSurroundingBlank, 1, name,
          "the content folder " + Quoted(name) +
              " has a blank or tab before or after it; Windows drops a final blank but "
              "keeps a leading one");
    }
    if (!StaysInsideFolder(name)) {
      Add(Severity::kError, finding::kUnsafeName, 1, ShownName(name),
          "the content folder " + Quoted(name) +
              " reaches outside the delivery or product folder; the installer "
              "refuses it");
      return false;
    }
    std::string why;
    if (!ResolveName(name, folder, &why)) {
      Add(Severity::kError, finding::kReservedName, 1, name,
          "the content folder " + Quoted(name) + " cannot be created: " + why);
      return false;
    }
    if (const std::string problem = NameProblem(*folder); !problem.empty()) {
      Add(Severity::kError, finding::kReservedName, 1, name,
          "the content folder " + Quoted(name) + " cannot be created: " + problem +
              "; the installer does not copy it");
      return false;
    }
    // What Windows drops from a name, the installer drops alike; a final
    // blank of the whole name is told above.
    std::string_view kept = name;
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t'))
      kept.remove_suffix(1);
    for (const std::string_view part : PartsOf(kept)) {
      if (part.back() == '.' || part.back() == ' ') {
        Add(Severity::kWarning, finding::kReservedName, 1, name,
            "the content folder " + Quoted(name) + " has a part ending in a dot or " +
                "blank, which Windows drops: the installer copies " + Quoted(*folder));
        break;
      }
    }
    return true;
  }

  void ContentFolder(const std::string& name) {
    if (name.empty()) {
      if (state_.ContentFolders.size() > 1) {
        Add(Severity::kWarning, finding::kEmptyContentEntry, 1, std::nullopt,
            "the list of content folders has an empty entry (two commas in a row, or "
            "a comma at the start or end)");
      }
      return;
    }
    std::string folder;
    if (!ContentName(name, &folder)) return;
    const ContentSpelling spelling =
        SpellingOf(listed_, platform_.files, delivery_, folder);
    if (spelling.kind == ContentSpelling::kAsEarlier ||
        spelling.kind == ContentSpelling::kOwnFolder) {
      std::string message = "the content folder " + Quoted(name) +
                            " differs only in case from " + Quoted(spelling.earlier) +
                            ", listed before it: Windows takes both for one folder";
      if (spelling.kind == ContentSpelling::kOwnFolder) {
        message += "; the delivery holds them as two folders here, and " +
                   Quoted(folder) + " is not installed";
      } else {
        message += ", which the installer copies again";
      }
      Add(Severity::kError, finding::kCaseCollision, 1, name, message);
      return;
    }
    if (spelling.kind == ContentSpelling::kSame) {
      Add(Severity::kWarning, finding::kDuplicateContentFolder, 1, name,
          "the content folder " + Quoted(name) +
              " is listed more than once; the installer copies it again each time");
      return;
    }
    if (!platform_.files.FolderExists(delivery_ + "\\" + folder)) {
      std::string message = "the content folder " + Quoted(name) +
                            " is not in the delivery, so nothing of it is installed";
      for (const FolderEntry& e : top_) {
        if (e.kind == FileKind::kFolder && FoldedName(e.name) == FoldedName(folder)) {
          message +=
              "; the delivery holds " + Quoted(e.name) + ", which differs in case only";
        }
      }
      Add(Severity::kError, finding::kContentFolderMissing, 1, folder, message);
    }
  }

  // What a copy passes over or fails on, told by what lies there.
  void Problem(const PlannedProblem& problem) {
    const std::string path = Relative(problem.from);
    if (!problem.fails) {
      Add(Severity::kWarning, finding::kLinkCycle, std::nullopt, path, problem.why);
      return;
    }
    if (problem.kind == CopyFailure::kLinkFanOut) {
      Add(Severity::kError, finding::kLinkFanOut, std::nullopt, path,
          "a folder the install reaches through links, or by listing it again, more "
          "than " +
              std::to_string(kMaxCopiesOfAFolder) +
              " times: it is not copied again there, and the install ends incomplete");
      return;
    }
    const std::string_view name = PartsOf(path).empty() ? "" : PartsOf(path).back();
    if (const std::string why = CopiedNameProblem(name); !name.empty() && !why.empty()) {
      Add(Severity::kError, finding::kReservedName, std::nullopt, path,
          why + "; the installer does not copy it");
      return;
    }
    // What the walk found there, told by the walk itself, at any depth and at
    // the copy's own source.
    switch (problem.kind) {
      case CopyFailure::kLinkDangling:
        Add(Severity::kError, finding::kLinkDangling, std::nullopt, path, kDanglingText);
        return;
      case CopyFailure::kLinkOutside:
        Add(Severity::kError, finding::kLinkOutside, std::nullopt, path, kOutsideText);
        return;
      case CopyFailure::kSpecialFile:
        Add(Severity::kError, finding::kSpecialFile, std::nullopt, path, kSpecialText);
        return;
      case CopyFailure::kCaseCollision:
        Add(Severity::kError, finding::kCaseCollision, std::nullopt, path,
            "its folder holds another name that differs from it only in case, and "
            "Windows holds one of them: the installer copies the first by its bytes, "
            "not this one");
        return;
      default:
        break;
    }
    const std::size_t cut = path.rfind('\\');
    std::vector<FolderEntry> entries;
    std::string err;
    if (cut != std::string::npos &&
        !platform_.files.ListFolder(delivery_ + "\\" + path.substr(0, cut), &entries,
                                    &err)) {
      // No such folder: the last "\" is part of a name, which no Windows
      // name holds ("x\y.txt" below "Media").
      const std::size_t before = path.rfind('\\', cut - 1);
      const std::string joined =
          path.substr(before == std::string::npos ? 0 : before + 1);
      if (const std::string why = WindowsNameProblem(joined); !why.empty()) {
        Add(Severity::kError, finding::kReservedName, std::nullopt, path,
            why + "; the installer does not copy it");
        return;
      }
    }
    Add(Severity::kError, finding::kCopyFails, std::nullopt, path,
        "the installer cannot copy it: " + problem.why);
  }

  // Whether the install takes the document |file_name|: the plan copies
  // it, or it is there and the install tries it, failing on a name Windows
  // cannot make (told by the course's own finding). Either way the document
  // is neither missing nor a file no step installs. Reports a name no file
  // can have.
  bool Document(const std::string& file_name, long line) {
    std::string resolved, why;
    if (!ResolveName(file_name, &resolved, &why)) {
      Add(Severity::kError, finding::kReservedName, line, ShownName(file_name),
          "the document " + Quoted(file_name) + " cannot exist: " + why);
      return false;
    }
    const bool there = std::any_of(top_.begin(), top_.end(), [&](const FolderEntry& e) {
      return e.kind == FileKind::kFile && e.name == resolved;
    });
    if (!planned_.count(resolved) && !(there && !NameProblem(resolved).empty())) {
      return false;
    }
    used_.insert(FoldedName(resolved));
    return true;
  }

  void Course(std::size_t k) {
    const std::string& name = state_.ModuleNames[k];
    const long line = CourseLine(k, 0);
    if (!NamesOwnCourseKey(name)) {
      Add(Severity::kError, finding::kUnsafeName, line, std::nullopt,
          "the course name is empty or holds a NUL byte; the installer records "
          "nothing for it");
      return;
    }
    if (HasSurroundingBlank(name)) {
      Add(Severity::kWarning, finding::kSurroundingBlank, line, std::nullopt,
          "the course name " + Quoted(name) +
              " has a blank or tab before or after it, which goes into its registry "
              "key and document names");
    }
    if (name.front() == '\\' || name.back() == '\\' ||
        name.find("\\\\") != std::string::npos) {
      Add(Severity::kError, finding::kUnsafeName, line, std::nullopt,
          "the course name " + Quoted(name) +
              " has an empty part between backslashes, which the registry refuses as a "
              "key name; the installer records nothing for it");
    }
    if (!StaysInsideFolder(name)) {
      Add(Severity::kError, finding::kUnsafeName, line, std::nullopt,
          "the course name " + Quoted(name) +
              " reaches outside its folder; the installer copies none of its "
              "documents");
      return;
    }
    // The install holds each document name to the rule it holds every
    // name to; the About document's stands for all three kinds.
    const std::string about_name = AboutDocumentName(name);
    std::string resolved, why;
    if (ResolveName(about_name, &resolved, &why)) {
      if (const std::string problem = NameProblem(resolved); !problem.empty()) {
        Add(Severity::kError, finding::kReservedName, line, std::nullopt,
            "the course name " + Quoted(name) +
                " cannot be part of a document name on Windows: " + problem);
      }
    }
    if (!Document(about_name, line)) Missing(about_name, name, line, "About");
    int n = 1;
    while (n <= kMaxTrademarkNumber && Document(TrademarkDocumentName(name, n), line)) {
      ++n;
    }
    TrademarkGap(name, n, line);
    const std::string glossary_name = GlossaryDocumentName(name);
    if (!Document(glossary_name, line)) Missing(glossary_name, name, line, "Glossary");
  }

  void Missing(const std::string& file_name, const std::string& course, long line,
               std::string_view kind) {
    Add(Severity::kWarning, finding::kDocumentMissing, line, ShownName(file_name),
        "course " + Quoted(course) + " has no " + std::string(kind) +
            " document: the delivery holds no " + Quoted(file_name));
  }

  // The Trademark numbers above |missing| that the delivery holds for
  // |course|: none of them is installed.
  void TrademarkGap(const std::string& course, int missing, long line) {
    std::string stranded;
    for (const FolderEntry& e : top_) {
      const std::optional<int> number = TrademarkNumberOf(course, e.name);
      if (!number || *number <= missing) continue;
      stranded += (stranded.empty() ? "" : ", ") + Quoted(e.name);
      // Reported here, not again as a file that no step installs.
      used_.insert(FoldedName(e.name));
    }
    if (stranded.empty()) return;
    const std::string gap = TrademarkDocumentName(course, missing);
    Add(Severity::kError, finding::kTrademarkGap, line, ShownName(gap),
        "the Trademark series of course " + Quoted(course) + " stops at the missing " +
            Quoted(gap) + ", so these are never installed: " + stranded);
  }

  // The course a document name that no step installs was probably meant
  // for: its first word near enough to About, Glossary or Trademark, the rest
  // (without extension, nor a Trademark number) near enough to a course name.
  std::string LikelyCourse(const std::string& file_name) const {
    const std::size_t space = file_name.find(' ');
    if (space == std::string::npos) return {};
    const std::string word = file_name.substr(0, space);
    bool trademark = false, document = false;
    for (const std::string_view kind : kDocumentWords) {
      if (EditDistance(word, kind) <= 2) {
        document = true;
        trademark = kind == kTrademarkWord;
      }
    }
    if (!document) return {};
    std::string middle = file_name.substr(space + 1);
    if (const std::size_t dot = middle.rfind('.'); dot != std::string::npos)
      middle.resize(dot);
    if (trademark) {
      // "_3", or " 3" where the author missed the underscore.
      std::size_t cut = middle.size();
      while (cut > 0 && middle[cut - 1] >= '0' && middle[cut - 1] <= '9') --cut;
      if (cut > 0 && cut < middle.size() &&
          (middle[cut - 1] == '_' || middle[cut - 1] == ' '))
        middle.resize(cut - 1);
    }
    // No document name is longer than Windows' names.
    if (middle.empty() || middle.size() > kMaxWindowsName) return {};
    std::string best;
    std::size_t best_distance = middle.size() / 3 + 2;
    for (const std::string& course : state_.ModuleNames) {
      // The lengths' difference alone bounds the distance from below.
      const std::size_t apart = course.size() > middle.size()
                                    ? course.size() - middle.size()
                                    : middle.size() - course.size();
      if (apart >= best_distance) continue;
      const std::size_t d = EditDistance(middle, course);
      if (d < best_distance) {
        best = course;
        best_distance = d;
      }
    }
    return best;
  }

  // Folders of the delivery that line 1 does not name: nothing of them is
  // installed.
  void UnlistedFolders() {
    std::set<std::string> listed;
    for (const std::string& name : state_.ContentFolders) {
      std::string folder, why;
      if (ResolveName(name, &folder, &why))
        listed.insert(FoldedName(
            PartsOf(folder).empty() ? "" : std::string(PartsOf(folder).front())));
    }
    for (const FolderEntry& e : top_) {
      if (e.kind != FileKind::kFolder || listed.count(FoldedName(e.name))) continue;
      Add(Severity::kWarning, finding::kUnlistedFolder, 1, e.name,
          "the delivery holds the folder " + Quoted(e.name) +
              ", which the list of content folders does not name, so nothing of it is "
              "installed");
    }
  }

  void Orphans() {
    // Past a manifest cut short, courses go unread: their documents are no
    // orphans, though any other file still is.
    bool cut_short = false;
    for (const Finding& f : report_.findings) {
      cut_short = cut_short || f.code == finding::kManifestUnreadable;
    }
    // Read by the installer itself, or the installer and its companions.
    static const std::set<std::string> kOwn = {"info.txt",    "filecopy.avi",
                                               "autorun.inf", "module-setup",
                                               "seal.txt",    "seal.sig"};
    // Each guess compares a name with every course: the first few orphans
    // get one, so that a planted delivery cannot make the check slow.
    constexpr std::size_t kGuesses = 100;
    std::size_t guessed = 0;
    for (const FolderEntry& e : top_) {
      if (e.kind != FileKind::kFile || !e.inside) continue;
      const std::string folded = FoldedName(e.name);
      if (kOwn.count(folded) || folded.ends_with(".exe") || used_.count(folded)) continue;
      std::string message = "no step installs this file";
      const std::string course = guessed++ < kGuesses ? LikelyCourse(e.name) : "";
      if (!course.empty()) {
        message += "; it was probably meant for course " + Quoted(course);
      } else if (cut_short &&
                 (folded.starts_with("about ") || folded.starts_with("glossary ") ||
                  folded.starts_with("trademark "))) {
        continue;
      }
      Add(Severity::kWarning, finding::kOrphanFile, std::nullopt, e.name, message);
    }
  }

  const InstallState& state_;
  const InstallPlan& plan_;
  Platform& platform_;
  CheckReport& report_;
  const std::string delivery_;
  std::vector<FolderEntry> top_;
  // Top-level delivery files the plan copies, or fails on.
  std::set<std::string> planned_;
  std::set<std::string> used_;  // case folded
  // Content folders seen on line 1, by folded name, as first spelled.
  std::unordered_map<std::string, std::string> listed_;
};

}  // namespace

void AddPlan(const InstallPlan& plan, std::string_view delivery, CheckReport* report) {
  for (const PlannedCopy& copy : plan.copies) {
    report->files.push_back({BelowDelivery(delivery, copy.from), copy.to, copy.size});
  }
  // In one order on every machine, whatever order the folders list in.
  std::stable_sort(
      report->files.begin(), report->files.end(),
      [](const PlannedFile& a, const PlannedFile& b) { return a.to < b.to; });
  for (const PlannedWrite& write : plan.writes) {
    report->registry.push_back(
        {"HKEY_LOCAL_MACHINE\\" + write.key, write.name, ValueText(write)});
  }
  report->removals = plan.removed;
  report->record_id = plan.record_id;
}

void CheckPlan(const InstallState& state, const InstallPlan& plan, Platform& platform,
               CheckReport* report) {
  PlanChecker(state, plan, platform, report).Run();
}
