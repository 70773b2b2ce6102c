#include "manifest/manifest.h"

#include <string_view>

namespace {

std::string LineError(long line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

// Reads the next line, naming |what| the line should have held when the file
// ends there.
std::string ReadRequiredLine(TextStream& stream, long line, std::string_view what) {
  std::string text, err;
  if (stream.ReadLine(&text, &err)) return text;
  if (err.empty()) throw ManifestError(LineError(line, what));
  throw ManifestError(LineError(line, "the file could not be read (" + err + ")"));
}

}  // namespace

bool OpenManifest(InstallState& state, Platform& platform) {
  const std::string path = platform.window.ProgramFolder() + "\\info.txt";
  if (!platform.files.FileExists(path)) return false;
  std::string err;
  std::unique_ptr<TextStream> stream = platform.files.OpenTextFile(path, &err);
  if (!stream) return false;
  state.ManifestStream = std::move(stream);
  return true;
}

bool ReadManifest(InstallState& state) {
  TextStream& stream = *state.ManifestStream;
  const std::string first = ReadRequiredLine(
      stream, 1, "the file is empty; its first line must list the content folders");
  try {
    SplitList(first, state.ContentFolders);
  } catch (const ManifestError& e) {
    throw ManifestError(LineError(1, e.what()));
  }
  state.RequiredVersion = ReadRequiredLine(
      stream, 2, "the line with the required product version is missing");

  long line = 3;
  for (int i = 0; !stream.AtEndOfStream(); ++i) {
    if (i == kMaxCourseRecords) {
      throw ManifestError(LineError(line, "more than 32767 course records"));
    }
    const long start = line;
    const std::string record =
        "the course record that starts on line " + std::to_string(start);
    state.ModuleNames.push_back(ReadRequiredLine(stream, line++, record + " is missing"));
    // An empty name usually means a stray empty line at the end of the file.
    const std::string hint =
        state.ModuleNames.back().empty() ? " (an empty line after the last record?)" : "";
    state.ModuleStrings.push_back(
        ReadRequiredLine(stream, line++, record + " has no module string" + hint));
    state.RepNums.push_back(
        ReadRequiredLine(stream, line++, record + " has no rep number" + hint));
  }
  return true;
}

void SplitList(std::string_view text, std::vector<std::string>& list) {
  list.assign(1, std::string());
  std::string_view rest = text;
  std::size_t i = 0;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
      list[i] = std::string(rest);
      break;
    }
    if (comma + 1 > static_cast<std::size_t>(kMaxCommaPosition)) {
      throw ManifestError("a content folder name before a comma is longer than " +
                          std::to_string(kMaxCommaPosition - 1) + " characters");
    }
    list[i] = std::string(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
    if (++i > static_cast<std::size_t>(kMaxCommas)) {
      throw ManifestError("more than " + std::to_string(kMaxCommas) + " commas");
    }
    list.emplace_back();
  }
}

void CloseManifest(InstallState& state) {
  if (!state.ManifestStream) return;
  std::string err;
  state.ManifestStream->Close(&err);
  state.ManifestStream.reset();
}
