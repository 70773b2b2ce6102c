#include "install/document_copy.h"

#include <string>

#include "install/install_paths.h"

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
  if (platform.files.FolderExists(folder)) return;
  std::string err;
  if (!platform.files.CreateFolder(folder, &err)) {
    state.FailedItems.push_back(std::string(label) + " folder (" + err + ")");
  }
}

// Copies one document when the delivery holds it. Returns false when it does
// not.
bool CopyDocument(InstallState& state, Platform& platform, const std::string& folder,
                  const std::string& file_name) {
  // The file Windows would open for the name, in the delivery and in the
  // product folder alike.
  std::string resolved, why;
  if (!ResolveName(file_name, &resolved, &why)) {
    state.FailedItems.push_back("document \"" + ShownName(file_name) + "\" (" + why +
                                ")");
    return false;
  }
  const std::string source = platform.window.ProgramFolder() + "\\" + resolved;
  if (!platform.files.FileExists(source)) return false;
  std::string err;
  if (!platform.files.CopyFile(source, folder + "\\" + resolved, &err)) {
    state.FailedItems.push_back("document \"" + ShownName(file_name) + "\" (" + err +
                                ")");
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

void CopyAboutDocuments(InstallState& state, Platform& platform, int index) {
  const std::string about = InProductFolder(state.ProductFolder, "About");
  EnsureFolder(state, platform, about, "About");
  const std::string* course = CourseName(state, index);
  if (!course || !UsableCourseName(state, *course, "About and Trademark documents"))
    return;
  const std::string& name = *course;
  CopyDocument(state, platform, about, "About " + name + ".txt");
  // The series ends at the first missing number.
  for (int n = 1; n <= kMaxTrademarkNumber; ++n) {
    if (!CopyDocument(state, platform, about,
                      "Trademark " + name + "_" + std::to_string(n) + ".txm")) {
      break;
    }
  }
}

void CopyGlossaryDocument(InstallState& state, Platform& platform, int index) {
  const std::string glossary = InProductFolder(state.ProductFolder, "Glossary");
  EnsureFolder(state, platform, glossary, "Glossary");
  const std::string* course = CourseName(state, index);
  if (!course || !UsableCourseName(state, *course, "Glossary document")) return;
  CopyDocument(state, platform, glossary, "Glossary " + *course + ".txt");
}
