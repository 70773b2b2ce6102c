/*
 * Works out the copies and registry values for an InstallState and appends them, with the
 * findings, to a CheckReport. PlanInstall hands over to a Planner, whose Run lists the delivery's
 * top folder once and then takes content folders, the folder record, courses and leftover files in
 * turn. That listing serves the later steps for case hints, document sizes, stranded Trademark
 * files and orphans. The course step notes the files it has dealt with, and the orphan step relies
 * on those notes, so it has to come last.
 */
#include "check/delivery_plan.h"

#include <set>
#include <string>
#include <vector>

#include "check/name_rules.h"
#include "install/document_copy.h"
#include "install/install_paths.h"
#include "registry/module_registration.h"

namespace {

// Below this many folder levels a content folder is not walked further: only
// a link loop inside the delivery gets there.
constexpr int kMaxDepth = 64;

std::string Quoted(std::string_view name) { return "\"" + ShownName(name) + "\""; }

// Good for one Run: the report is appended to and used_ is not cleared, so a second Run would list
// the same copies and values twice.
class Planner {
 public:
  Planner(const InstallState& state, Platform& platform, CheckReport* report)
      : state_(state),
        platform_(platform),
        report_(*report),
        delivery_(platform.window.ProgramFolder()) {}

  void Run() {
    std::string err;
    // A failed listing adds no finding. With top_ empty, documents are still found through
    // FileExists, but their sizes stay 0 and the case hints, Trademark gaps and orphans drop out.
    if (!platform_.files.ListFolder(delivery_, &top_, &err)) top_.clear();
    for (const std::string& name : state_.ContentFolders) ContentFolder(name);
    Value(kSetupRegistryPath, "InstallFolder", report_.product_folder);
    // The index k ties together ModuleNames, ModuleStrings and RepNums, and also gives the
    // course's line in info.txt.
    for (std::size_t k = 0; k < state_.ModuleNames.size(); ++k) Course(k);
    Orphans();
  }

 private:
  void Add(Severity s, std::string_view code, std::optional<long> line,
           std::optional<std::string> path, std::string message) {
    report_.Add(s, code, line, std::move(path), std::move(message));
  }

  void Value(std::string_view key, std::string_view name, const std::string& value) {
    // Callers pass the key without its root, which is put in front here so that PlannedValue holds
    // the full path.
    report_.registry.push_back(
        {"HKEY_LOCAL_MACHINE\\" + std::string(key), std::string(name), value});
  }

  void File(const std::string& from, const std::string& to, std::uint64_t size) {
    // The copy stays in the plan even when its destination is too long: 259 passes quietly, 260
    // adds the warning.
    report_.files.push_back({from, to, size});
    // The Windows path of the destination is what must fit.
    if (to.size() > kMaxWindowsPath) {
      Add(Severity::kWarning, finding::kPathTooLong, std::nullopt, from,
          "its destination " + to + " is " + std::to_string(to.size()) +
              " characters long, more than the " + std::to_string(kMaxWindowsPath) +
              " that Windows programs can open");
    }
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
    // Fills |folder| with the resolved name, which the caller uses for both the source and the
    // destination; |name| stays as written for the messages.
    if (!ResolveName(name, folder, &why)) {
      Add(Severity::kError, finding::kReservedName, 1, name,
          "the content folder " + Quoted(name) + " cannot be created: " + why);
      return false;
    }
    if (const std::string problem = ReservedNameProblem(name); !problem.empty()) {
      Add(Severity::kError, finding::kReservedName, 1, name,
          "the content folder " + Quoted(name) +
              " cannot be created on Windows: " + problem);
      return false;
    }
    return true;
  }

  void ContentFolder(const std::string& name) {
    if (name.empty()) {
      // A list of one empty entry passes silently as having no content folders. With "A", "" and
      // "B" the size is 3, so the middle entry gets the warning.
      if (state_.ContentFolders.size() > 1) {
        Add(Severity::kWarning, finding::kEmptyContentEntry, 1, std::nullopt,
            "the list of content folders has an empty entry (two commas in a row, or "
            "a comma at the start or end)");
      }
      return;
    }
    std::string folder;
    if (!ContentName(name, &folder)) return;
    const std::string source = delivery_ + "\\" + folder;
    if (!platform_.files.FolderExists(source)) {
      std::string message = "the content folder " + Quoted(name) +
                            " is not in the delivery, so nothing of it is installed";
      // The lookup failed for the name as given, so the top folder is searched again with case
      // folded. A match only extends the message; the folder is still not planned.
      for (const FolderEntry& e : top_) {
        if (e.kind == FileKind::kFolder && FoldCase(e.name) == FoldCase(folder)) {
          message +=
              "; the delivery holds " + Quoted(e.name) + ", which differs in case only";
        }
      }
      Add(Severity::kError, finding::kContentFolderMissing, 1, folder, message);
      return;
    }
    Walk(source, folder, InProductFolder(report_.product_folder, folder), 0);
  }

  // Plans the copy of the folder |source| (|relative| below the delivery)
  // into |target|, as the folder copy makes it.
  void Walk(const std::string& source, const std::string& relative,
            const std::string& target, int depth) {
    std::vector<FolderEntry> entries;
    std::string err;
    // As the install's folder copy does: a link back to a folder the walk is
    // inside of is not followed (the folder is made, empty); a folder a link
    // leads to elsewhere is planned under each of its names.
    FolderIdentity identity;
    // If the folder cannot be identified, the loop test is skipped for it, and the depth limit
    // below is what ends the recursion.
    if (platform_.files.IdentifyFolder(source, &identity, &err)) {
      // An id already in the set belongs to a folder this walk is still inside of, so following
      // the link would go round again.
      if (!enclosing_.insert(identity.id).second) {
        Add(Severity::kWarning, finding::kLinkCycle, std::nullopt, relative,
            "a link that leads back to a folder it lies in; the installer makes an empty "
            "folder for it and copies nothing below it");
        return;
      }
    }
    // Takes the id out again on each return below, so enclosing_ holds just the chain of folders
    // from the content folder down to here, and a sibling link to the same folder is planned
    // again. It is built after the loop test has returned: otherwise a detected loop would erase
    // the id that the outer walk still needs.
    struct Leave {
      std::set<std::string>& enclosing;
      std::string id;
      ~Leave() {
        if (!id.empty()) enclosing.erase(id);
      }
    } leave{enclosing_, identity.id};
    // The content folder itself has depth 0, so folders down to depth 64 are listed and one at 65
    // is refused. The depth is tested first, which keeps such a folder from being listed.
    if (depth > kMaxDepth || !platform_.files.ListFolder(source, &entries, &err)) {
      Add(Severity::kError, finding::kSpecialFile, std::nullopt, relative,
          depth > kMaxDepth ? "the folder lies more than " + std::to_string(kMaxDepth) +
                                  " levels deep; a link probably leads back up"
                            : "the folder cannot be read: " + err);
      return;
    }
    for (const FolderEntry& e : entries) {
      const std::string from = relative + "\\" + e.name;
      const std::string to = target + "\\" + e.name;
      // Comes before the tests of kind, so a link that leads outside is reported as such whether a
      // file or a folder lies at its end.
      if (!e.inside) {
        Add(Severity::kError, finding::kLinkOutside, std::nullopt, from,
            "a link that leads outside the delivery; the installer does not follow it");
      } else if (e.kind == FileKind::kOther) {
        Add(Severity::kError, finding::kSpecialFile, std::nullopt, from,
            "a FIFO, socket or device, not a file; the installer does not copy it");
      } else if (e.kind == FileKind::kFolder) {
        // The folder adds no entry of its own to the plan; only the files found below it do.
        Walk(source + "\\" + e.name, from, to, depth + 1);
      } else if (e.kind == FileKind::kFile) {
        File(from, to, e.size);
      }
    }
  }

  // Plans one document: true when the delivery holds it.
  bool Document(const std::string& folder, const std::string& file_name, long line) {
    std::string resolved, why;
    // An unusable name gets its finding here, but a plain absence returns false without one,
    // because its meaning is the caller's: a missing About or Glossary is warned of, a missing
    // Trademark number ends the series.
    if (!ResolveName(file_name, &resolved, &why)) {
      Add(Severity::kError, finding::kReservedName, line, ShownName(file_name),
          "the document " + Quoted(file_name) + " cannot exist: " + why);
      return false;
    }
    const std::string source = delivery_ + "\\" + resolved;
    if (!platform_.files.FileExists(source)) return false;
    std::uint64_t size = 0;
    // Documents lie directly in the delivery's top folder, so the listing made by Run already has
    // the size. It stays 0 when no entry has exactly the resolved name.
    for (const FolderEntry& e : top_) {
      if (e.name == resolved) size = e.size;
    }
    used_.insert(FoldCase(resolved));
    File(resolved, folder + "\\" + resolved, size);
    return true;
  }

  void Course(std::size_t k) {
    const std::string& name = state_.ModuleNames[k];
    const long line = 3 + 3 * static_cast<long>(k);
    // The name checks differ in how much they stop. This one drops the course altogether, the one
    // for leaving the folder comes after the registry values and drops just the documents, and a
    // reserved name is reported while the planning goes on.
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
    const std::string key = std::string(ProductRegistryPath) + "\\" + name + "\\Modules";
    // The other two lists may be shorter than ModuleNames; a course beyond their end gets an empty
    // value, not a read out of range.
    Value(key, "ModuleString",
          k < state_.ModuleStrings.size() ? state_.ModuleStrings[k] : "");
    Value(key, "RepNum", k < state_.RepNums.size() ? state_.RepNums[k] : "");
    if (!StaysInsideFolder(name)) {
      Add(Severity::kError, finding::kUnsafeName, line, std::nullopt,
          "the course name " + Quoted(name) +
              " reaches outside its folder; the installer copies none of its "
              "documents");
      return;
    }
    if (const std::string problem = ReservedNameProblem(name); !problem.empty()) {
      Add(Severity::kError, finding::kReservedName, line, std::nullopt,
          "the course name " + Quoted(name) +
              " cannot be part of a document name on Windows: " + problem);
    }
    const std::string about = InProductFolder(report_.product_folder, "About");
    const std::string about_name = "About " + name + ".txt";
    if (!Document(about, about_name, line)) Missing(about_name, name, line, "About");
    int n = 1;
    // Stops at the first number the delivery lacks. With _1, _2 and _4 present, 1 and 2 are
    // planned and n ends as 3, which TrademarkGap then takes as the missing number.
    while (
        n <= kMaxTrademarkNumber &&
        Document(about, "Trademark " + name + "_" + std::to_string(n) + ".txm", line)) {
      ++n;
    }
    TrademarkGap(name, n, line);
    const std::string glossary = InProductFolder(report_.product_folder, "Glossary");
    const std::string glossary_name = "Glossary " + name + ".txt";
    if (!Document(glossary, glossary_name, line)) {
      Missing(glossary_name, name, line, "Glossary");
    }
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
    const std::string prefix = "Trademark " + course + "_";
    std::string stranded;
    for (const FolderEntry& e : top_) {
      if (!e.name.starts_with(prefix) || !e.name.ends_with(".txm")) continue;
      // What lies between prefix and ".txm", whose length is the 4. The two cannot overlap, since
      // the prefix ends in "_" and ".txm" has none, so the length does not wrap. "Trademark
      // Alpha_12.txm" has 22 characters: 22 - 16 - 4 leaves "12".
      const std::string digits =
          e.name.substr(prefix.size(), e.name.size() - prefix.size() - 4);
      // The order matters: the tests for digits and for at most five of them come before
      // std::stoi, which would throw on other text or an overflowing number. A leading zero is
      // passed over because the series is built without one; such a file is left for Orphans.
      if (digits.empty() || digits.size() > 5 || digits[0] == '0' ||
          digits.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(digits) <= missing) {
        continue;
      }
      stranded += (stranded.empty() ? "" : ", ") + Quoted(e.name);
      // Reported here, not again as a file that no step installs.
      used_.insert(FoldCase(e.name));
    }
    if (stranded.empty()) return;
    const std::string gap =
        "Trademark " + course + "_" + std::to_string(missing) + ".txm";
    Add(Severity::kError, finding::kTrademarkGap, line, ShownName(gap),
        "the Trademark series of course " + Quoted(course) + " stops at the missing " +
            Quoted(gap) + ", so these are never installed: " + stranded);
  }

  // The course a document name that no step installs was probably meant for.
  std::string LikelyCourse(const std::string& file_name) const {
    const std::string folded = FoldCase(file_name);
    std::string middle;
    for (const std::string_view prefix : {"ABOUT ", "GLOSSARY ", "TRADEMARK "}) {
      if (!folded.starts_with(prefix)) continue;
      // Folding serves the prefix match alone; the course part is cut from the name as written. A
      // Trademark name ends at its last "_", so "Trademark Algebra_7.txm" gives "Algebra"; the
      // others end at the last dot, so "About v1.2.txt" gives "v1.2".
      middle = file_name.substr(prefix.size());
      const std::size_t cut =
          prefix == "TRADEMARK " ? middle.rfind('_') : middle.rfind('.');
      if (cut != std::string::npos) middle.resize(cut);
    }
    if (middle.empty()) return {};
    std::string best;
    // The allowed distance grows with the name, and the test below is strict: 6 characters give 6
    // / 3 + 2 = 4, so up to 3 edits count as a likely slip. Each better match lowers the bar, and
    // on a tie the earlier course stays.
    std::size_t best_distance = middle.size() / 3 + 2;
    for (const std::string& course : state_.ModuleNames) {
      const std::size_t d = EditDistance(middle, course);
      if (d < best_distance) {
        best = course;
        best_distance = d;
      }
    }
    return best;
  }

  void Orphans() {
    // Read by the installer itself, or the installer and its companions.
    static const std::set<std::string> kOwn = {"INFO.TXT", "FILECOPY.AVI", "AUTORUN.INF",
                                               "MODULE-SETUP"};
    for (const FolderEntry& e : top_) {
      if (e.kind != FileKind::kFile || !e.inside) continue;
      // Both sets are searched with the folded name, so entries of kOwn have to be in the form
      // FoldCase gives. A file that differs from a planned document in case alone is therefore not
      // reported.
      const std::string folded = FoldCase(e.name);
      if (kOwn.count(folded) || folded.ends_with(".EXE") || used_.count(folded)) continue;
      std::string message = "no step installs this file";
      if (const std::string course = LikelyCourse(e.name); !course.empty()) {
        message += "; it was probably meant for course " + Quoted(course);
      }
      Add(Severity::kWarning, finding::kOrphanFile, std::nullopt, e.name, message);
    }
  }

  const InstallState& state_;
  Platform& platform_;
  CheckReport& report_;
  const std::string delivery_;
  // Filled at the start of Run and only read after that; holds the entries directly in the
  // delivery folder, not those deeper down.
  std::vector<FolderEntry> top_;
  // Names of planned documents and of stranded Trademark files, which already have a finding.
  std::set<std::string> used_;       // case folded
  std::set<std::string> enclosing_;  // FolderIdentity ids of the folders walked into
};

}  // namespace

// The caller sets report->product_folder first, as the destinations and the InstallFolder value
// are built from it.
void PlanInstall(const InstallState& state, Platform& platform, CheckReport* report) {
  Planner(state, platform, report).Run();
}
