#include "install/content_copy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "install/install_steps.h"
#include "manifest/install_paths.h"
#include "platform/case_fold.h"

void CopyContentFolder(InstallState& state, Platform& platform, const Delivery& delivery,
                       int index) {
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
  // Nor a folder that Windows could not make under that name.
  if (why = NameProblem(folder); !why.empty()) {
    state.FailedItems.push_back(item + " (" + why + ")");
    return;
  }
  // Names that differ only in case are one folder on Windows: a later
  // spelling copies the folder the first one named, into the same place.
  const ContentSpelling spelling =
      SpellingOf(state.ContentSpellings, platform.files, delivery.folder, folder);
  if (spelling.kind == ContentSpelling::kAsEarlier ||
      spelling.kind == ContentSpelling::kOwnFolder) {
    const std::string as_one =
        "differs only in case from \"" + ShownName(spelling.earlier) +
        "\", listed before it, which Windows takes for the same folder";
    if (spelling.kind == ContentSpelling::kOwnFolder) {
      state.FailedItems.push_back(item + " (" + as_one + "; a folder of its own here)");
      return;
    }
    platform.log.Line(item + ": " + as_one + ": copied as \"" +
                      ShownName(spelling.earlier) + "\"");
    folder = spelling.earlier;
  }
  const std::string source = delivery.folder + "\\" + folder;
  if (!platform.files.FolderExists(source)) {
    platform.log.Line(item + ": not in the delivery, skipped");
    state.ContentMissing = true;
    return;
  }
  const std::string target = InProductFolder(state.ProductFolder, folder);
  if (!CopyRecording::Begin(
          state, folder, folder, /*folder=*/true,
          [&] { return platform.files.FolderExists(target); }, &why)) {
    state.FailedItems.push_back(item + " (" + why + ")");
    platform.log.Line(item + " failed: " + why);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  std::string err;
  const bool copied = platform.files.CopyFolder(source, target, &err);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (state.copying.recorder) {
    char took[32];
    std::snprintf(took, sizeof took, "%.2f", seconds.count());
    const std::uint64_t unchanged = state.copying.recorder->TakeUnchanged();
    platform.log.Line(item + ": " + std::to_string(state.copying.recorder->TakeFiles()) +
                      " files, " + std::to_string(state.copying.recorder->TakeBytes()) +
                      " bytes in " + took + " s (" + std::to_string(unchanged) +
                      " of them already in place)");
  }
  if (!copied) {
    // Every failure has a line of the log; the list of items not installed
    // names the first, and how many more the log holds.
    std::size_t more = 0;
    for (std::size_t at = 0, end = 0; at <= err.size(); at = end + 1) {
      end = std::min(err.find('\n', at), err.size());
      platform.log.Line(item + " failed: " + err.substr(at, end - at));
      more += at > 0;
    }
    const std::string first = err.substr(0, err.find('\n'));
    state.FailedItems.push_back(
        item + " (" + first +
        (more > 0 ? "; and " + std::to_string(more) + " more, named in the log" : "") +
        ")");
  }
}

ContentSpelling SpellingOf(std::unordered_map<std::string, std::string>& seen,
                           FileSystem& files, std::string_view delivery_folder,
                           const std::string& folder) {
  const auto [first, is_first] = seen.emplace(FoldedName(folder), folder);
  if (is_first) return {};
  if (first->second == folder) return {ContentSpelling::kSame, {}};
  const std::string base(delivery_folder);
  // Two folders here, of which Windows could hold only one.
  const bool own = !files.FoldsCase() && files.FolderExists(base + "\\" + folder) &&
                   files.FolderExists(base + "\\" + first->second);
  return {own ? ContentSpelling::kOwnFolder : ContentSpelling::kAsEarlier, first->second};
}
