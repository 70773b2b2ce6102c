#include "manifest/manifest.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/buffered_text_stream.h"

ManifestError::ManifestError(long line, std::string fault)
    : std::runtime_error(line == 0 ? fault
                                   : "line " + std::to_string(line) + ": " + fault),
      line_(line),
      fault_(std::move(fault)) {}

namespace {

[[noreturn]] void ReadFailed(long line, const std::string& err) {
  throw ManifestError(line, "info.txt could not be read (" + err + ")");
}

// Reads the next line, naming |what| the line should have held when the file
// ends there. Stops reading as soon as the line passes its limit, so that a
// file without line ends costs no more memory than a long line.
std::string ReadRequiredLine(TextStream& stream, long line, std::string_view what) {
  std::string text, err;
  bool ended = false;
  if (!stream.ReadLineUpTo(&text, kMaxLineLength + 1, &ended, &err)) {
    if (err.empty()) throw ManifestError(line, std::string(what));
    ReadFailed(line, err);
  }
  if (text.size() > kMaxLineLength) {
    throw ManifestError(line, "the line is longer than " +
                                  std::to_string(kMaxLineLength) + " characters");
  }
  return text;
}

// Reads line 1 piece by piece, checking the limits of the content folder
// list as it goes: a list that passes them is refused before it is held.
std::string ReadFolderLine(TextStream& stream) {
  std::string line, part, err;
  std::size_t piece = 0;
  int commas = 0;
  bool ended = false;
  while (!ended) {
    if (!stream.ReadLineUpTo(&part, 1 << 16, &ended, &err)) {
      if (!err.empty()) ReadFailed(1, err);
      if (line.empty()) {
        throw ManifestError(
            1, "the file is empty; its first line must list the content folders");
      }
      break;
    }
    for (const char c : part) {
      if (c == ',') {
        piece = 0;
        if (++commas > kMaxCommas) {
          throw ManifestError(1, "more than " + std::to_string(kMaxCommas) + " commas");
        }
      } else if (++piece > static_cast<std::size_t>(kMaxCommaPosition - 1)) {
        throw ManifestError(1, "a content folder name is longer than " +
                                   std::to_string(kMaxCommaPosition - 1) + " characters");
      }
    }
    line += part;
  }
  return line;
}

}  // namespace

bool OpenManifest(ManifestReading& state, FileSystem& files,
                  std::string_view delivery_folder) {
  const std::string path = std::string(delivery_folder) + "\\info.txt";
  switch (files.KindOf(path)) {
    case FileKind::kFile:
      break;
    case FileKind::kOther:
      // A FIFO or a device would block the read or never end: it is named,
      // not opened.
      throw ManifestError(1, "info.txt is not a regular file");
    default:
      return false;
  }
  std::string err;
  std::unique_ptr<TextStream> stream = files.OpenTextFile(path, &err);
  if (!stream) return false;
  state.ManifestStream = std::move(stream);
  return true;
}

bool ReadManifest(ManifestReading& state) {
  TextStream& stream = *state.ManifestStream;
  const std::string first = ReadFolderLine(stream);
  try {
    SplitList(first, state.ContentFolders);
  } catch (const ManifestError& e) {
    throw ManifestError(1, e.fault());
  }
  state.RequiredVersion = ReadRequiredLine(
      stream, 2, "the line with the required product version is missing");

  long line = 3;
  for (int i = 0; !stream.AtEndOfStream(); ++i) {
    if (i == kMaxCourseRecords) {
      throw ManifestError(line, "more than 32767 course records");
    }
    const long start = line;
    const std::string record =
        "the course record that starts on line " + std::to_string(start);
    state.ModuleNames.push_back(ReadRequiredLine(stream, line++, record + " is missing"));
    // An empty last line is a stray line end after the last record: name
    // the line to delete, not the one the read then missed.
    if (state.ModuleNames.back().empty() && stream.AtEndOfStream()) {
      throw ManifestError(start,
                          "an empty line after the last course record; delete line " +
                              std::to_string(start));
    }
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
      throw ManifestError(0, "a content folder name before a comma is longer than " +
                                 std::to_string(kMaxCommaPosition - 1) + " characters");
    }
    list[i] = std::string(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
    if (++i > static_cast<std::size_t>(kMaxCommas)) {
      throw ManifestError(0, "more than " + std::to_string(kMaxCommas) + " commas");
    }
    list.emplace_back();
  }
}

void CloseManifest(ManifestReading& state) {
  if (!state.ManifestStream) return;
  std::string err;
  state.ManifestStream->Close(&err);
  state.ManifestStream.reset();
}

namespace {

// Reads the manifest |open| opens, then closes it.
template <typename Open>
LoadedManifest Load(Open open) {
  LoadedManifest loaded;
  ManifestReading reading;
  try {
    if (open(reading)) {
      ReadManifest(reading);
      loaded.outcome = ManifestLoad::kRead;
    }
  } catch (const ManifestError& e) {
    loaded.outcome = ManifestLoad::kUnreadable;
    loaded.line = e.line();
    loaded.fault = e.fault();
    loaded.error = e.what();
  }
  CloseManifest(reading);
  loaded.manifest = std::move(static_cast<Manifest&>(reading));
  return loaded;
}

}  // namespace

LoadedManifest LoadManifest(FileSystem& files, std::string_view delivery_folder) {
  LoadedManifest loaded = Load([&](ManifestReading& reading) {
    return OpenManifest(reading, files, delivery_folder);
  });
  // A record the fault cut in half is no course: its lists are cut back to
  // the records read whole.
  Manifest& m = loaded.manifest;
  const std::size_t whole =
      std::min({m.ModuleNames.size(), m.ModuleStrings.size(), m.RepNums.size()});
  m.ModuleNames.resize(whole);
  m.ModuleStrings.resize(whole);
  m.RepNums.resize(whole);
  return loaded;
}

LoadedManifest ManifestOfBytes(std::string bytes) {
  return Load([&](ManifestReading& reading) {
    reading.ManifestStream = std::make_unique<TextInMemory>(std::move(bytes));
    return true;
  });
}
