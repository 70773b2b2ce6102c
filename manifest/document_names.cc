#include "manifest/document_names.h"

std::string AboutDocumentName(std::string_view course) {
  return "About " + std::string(course) + ".txt";
}

std::string TrademarkPrefix(std::string_view course) {
  return "Trademark " + std::string(course) + "_";
}

std::string TrademarkDocumentName(std::string_view course, int number) {
  return TrademarkPrefix(course) + std::to_string(number) + ".txm";
}

std::string GlossaryDocumentName(std::string_view course) {
  return "Glossary " + std::string(course) + ".txt";
}

bool IsDocumentName(std::string_view folder, std::string_view file) {
  if (folder == kAboutFolder) {
    return file.starts_with("About ") || file.starts_with("Trademark ");
  }
  return folder == kGlossaryFolder && file.starts_with("Glossary ");
}
