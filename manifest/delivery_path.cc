/*
 * Traces a recorded path back to its source: a document loses its folder, because the delivery
 * holds documents at its top, while any other path is returned unchanged if a content folder
 * matches its first part.
 */
#include "manifest/delivery_path.h"

#include "manifest/document_names.h"
#include "manifest/install_paths.h"

std::string DeliveryPathOf(const Manifest& manifest, std::string_view recorded) {
  // A content folder itself, as well as what lies below one.
  const std::size_t cut = recorded.find('\\');
  const std::string_view first = recorded.substr(0, cut);
  const std::string_view rest =
      cut == std::string_view::npos ? std::string_view() : recorded.substr(cut + 1);
  const bool document = cut != std::string_view::npos &&
                        rest.find('\\') == std::string_view::npos &&
                        IsDocumentName(first, rest);
  if (document) return std::string(rest);
  for (const std::string& name : manifest.ContentFolders) {
    std::string folder, why;
    // The record holds resolved names, so the manifest's "Media " must become "Media" before it
    // can match.
    if (!name.empty() && ResolveName(name, &folder, &why) && folder == first) {
      return std::string(recorded);
    }
  }
  return "";
}
