#include "install/content_copy.h"

#include "install/install_paths.h"

void CopyContentFolder(InstallState& state, Platform& platform, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= state.ContentFolders.size()) return;
  const std::string& name = state.ContentFolders[index];
  // An empty entry stands for no folder at all (an empty first line, or two
  // commas in a row), not for the whole delivery folder.
  if (name.empty()) return;
  const std::string item = "content folder \"" + ShownName(name) + "\"";
  // The folder Windows would open for the name: both layers copy the same.
  std::string folder, why;
  if (!ResolveName(name, &folder, &why)) {
    state.FailedItems.push_back(item + " (" + why + ")");
    return;
  }
  const std::string source = platform.window.ProgramFolder() + "\\" + folder;
  if (!platform.files.FolderExists(source)) return;
  std::string err;
  if (!platform.files.CopyFolder(source, InProductFolder(state.ProductFolder, folder),
                                 &err)) {
    state.FailedItems.push_back(item + " (" + err + ")");
  }
}
