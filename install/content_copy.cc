#include "install/content_copy.h"

#include "install/install_paths.h"

void CopyContentFolder(InstallState& state, Platform& platform, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= state.ContentFolders.size()) return;
  const std::string& name = state.ContentFolders[index];
  // An empty entry stands for no folder at all (an empty first line, or two
  // commas in a row), not for the whole delivery folder.
  if (name.empty()) return;
  const std::string item = "content folder \"" + name + "\"";
  if (!StaysInsideFolder(name)) {
    state.FailedItems.push_back(item + " (the name reaches outside its folder)");
    return;
  }
  const std::string source = platform.window.ProgramFolder() + "\\" + name;
  if (!platform.files.FolderExists(source)) return;
  std::string err;
  if (!platform.files.CopyFolder(source, InProductFolder(state.ProductFolder, name),
                                 &err)) {
    state.FailedItems.push_back(item + " (" + err + ")");
  }
}
