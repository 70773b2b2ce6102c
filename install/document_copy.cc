#include "install/document_copy.h"

#include <algorithm>
#include <string>

#include "install/install_steps.h"
#include "manifest/document_names.h"
#include "manifest/install_paths.h"

namespace {

// The course at |index|, or null when there is none: its documents are then
// not looked for, though the target folder is still made.
const std::string* CourseName(const InstallState& state, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= state.ModuleNames.size()) {
    return nullptr;
  }
  return &state.ModuleNames[index];
}

void EnsureFolder(InstallState& state, Platform& platform, const std::string& folder,
                  std::string_view label) {
  // Made or found once, it serves every later course of the run as it is:
  // a look per course would cost a request each (thousands of courses).
  if (std::find(state.FoldersInUse.begin(), state.FoldersInUse.end(), label) !=
      state.FoldersInUse.end()) {
    return;
  }
  if (!platform.files.FolderExists(folder)) {
    std::string err;
    // Not made unless written ahead: a killed run could not take it off.
    const bool announced =
        !state.copying.recorder ||
        state.copying.recorder->Announce(label, /*folder=*/true, /*existed=*/false);
    if (!announced) err = JournalFailureText(state);
    if (announced && platform.files.CreateFolder(folder, &err)) {
      // The folder is the install's own: an uninstall takes it off when empty.
      state.Record.folders.emplace_back(label);
    } else if (!announced || !platform.files.FolderExists(folder)) {
      // (Another install running at the same moment may have made it since
      // the look above: then it is there to use, though not this install's
      // own.) Otherwise the next course tries again.
      state.FailedItems.push_back(std::string(label) + " folder (" + err + ")");
      platform.log.Line(std::string(label) + " folder could not be made: " + err);
      return;
    }
  }
  state.FoldersInUse.emplace_back(label);
}

// Copies one document when the delivery holds it. Returns false when it does
// not.
bool CopyDocument(InstallState& state, Platform& platform, const Delivery& delivery,
                  std::string_view label, const std::string& folder,
                  const std::string& file_name) {
  // The file Windows would open for the name, in the delivery and in the
  // product folder alike.
  std::string resolved, why;
  if (!ResolveName(file_name, &resolved, &why)) {
    state.FailedItems.push_back("document \"" + ShownName(file_name) + "\" (" + why +
                                ")");
    return false;
  }
  const std::string source = delivery.folder + "\\" + resolved;
  const std::string shown = "document \"" + ShownName(file_name) + "\"";
  if (!platform.files.FileExists(source)) {
    platform.log.Line(shown + ": not in the delivery");
    return false;
  }
  // A file Windows could not hold under that name is not copied, so that
  // every layer makes the folder Windows would.
  if (why = NameProblem(resolved); !why.empty()) {
    state.FailedItems.push_back(shown + " (" + why + ")");
    return false;
  }
  const std::string below = std::string(label) + "\\" + resolved;
  const std::string target = folder + "\\" + resolved;
  // Looked at only where a journal needs it, a link as itself: a request
  // per document.
  const auto there = [&] {
    FileFacts facts;
    std::string ignored;
    platform.files.Inspect(target, 0, &facts, &ignored);
    return facts.kind != FileKind::kMissing;
  };
  if (!CopyRecording::Begin(state, below, resolved, /*folder=*/false, there, &why)) {
    state.FailedItems.push_back(shown + " (" + why + ")");
    platform.log.Line(shown + " failed: " + why);
    return true;
  }
  std::string err;
  if (!platform.files.CopyFile(source, target, &err)) {
    state.FailedItems.push_back(shown + " (" + err + ")");
    platform.log.Line(shown + " failed: " + err);
  } else {
    platform.log.Line(shown + ": copied");
  }
  return true;
}

// A course name that would reach outside the delivery or the target folder is
// used for no file at all.
bool UsableCourseName(InstallState& state, const std::string& name,
                      std::string_view documents) {
  // An empty name still forms plain file names ("About .txt").
  if (name.empty() || StaysInsideFolder(name)) return true;
  state.FailedItems.push_back(std::string(documents) + " of course \"" + ShownName(name) +
                              "\" (the name reaches outside its folder)");
  return false;
}

}  // namespace

void CopyAboutDocuments(InstallState& state, Platform& platform, const Delivery& delivery,
                        int index) {
  const std::string about = InProductFolder(state.ProductFolder, kAboutFolder);
  EnsureFolder(state, platform, about, kAboutFolder);
  const std::string* course = CourseName(state, index);
  if (!course || !UsableCourseName(state, *course, "About and Trademark documents"))
    return;
  const std::string& name = *course;
  CopyDocument(state, platform, delivery, kAboutFolder, about, AboutDocumentName(name));
  // The series ends at the first missing number.
  for (int n = 1; n <= kMaxTrademarkNumber; ++n) {
    if (!CopyDocument(state, platform, delivery, kAboutFolder, about,
                      TrademarkDocumentName(name, n))) {
      break;
    }
  }
}

void CopyGlossaryDocument(InstallState& state, Platform& platform,
                          const Delivery& delivery, int index) {
  const std::string glossary = InProductFolder(state.ProductFolder, kGlossaryFolder);
  EnsureFolder(state, platform, glossary, kGlossaryFolder);
  const std::string* course = CourseName(state, index);
  if (!course || !UsableCourseName(state, *course, "Glossary document")) return;
  CopyDocument(state, platform, delivery, kGlossaryFolder, glossary,
               GlossaryDocumentName(*course));
}
