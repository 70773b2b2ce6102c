/*
 * Forms the names of course documents and recognises them again. The Trademark builder and
 * TrademarkNumberOf share one prefix and one extension, so a name that is built can be read back
 * to its number.
 */
#include "manifest/document_names.h"

namespace {

constexpr std::string_view kTrademarkExtension = ".txm";

// Whether |file| starts with the first word |word| and its space.
bool StartsWithWord(std::string_view file, std::string_view word) {
  // The size test keeps the index in range: "About" alone has no character after the word and is
  // refused.
  return file.size() > word.size() && file.starts_with(word) && file[word.size()] == ' ';
}

}  // namespace

std::string AboutDocumentName(std::string_view course) {
  return std::string(kAboutWord) + " " + std::string(course) + ".txt";
}

std::string TrademarkPrefix(std::string_view course) {
  return std::string(kTrademarkWord) + " " + std::string(course) + "_";
}

std::string TrademarkDocumentName(std::string_view course, int number) {
  return TrademarkPrefix(course) + std::to_string(number) +
         std::string(kTrademarkExtension);
}

std::optional<int> TrademarkNumberOf(std::string_view course, std::string_view file) {
  const std::string prefix = TrademarkPrefix(course);
  if (file.size() < prefix.size() + kTrademarkExtension.size() ||
      !file.starts_with(prefix) || !file.ends_with(kTrademarkExtension)) {
    return std::nullopt;
  }
  // What stands between prefix and extension: "12" in "Trademark Intro_12.txm".
  const std::string_view digits = file.substr(
      prefix.size(), file.size() - prefix.size() - kTrademarkExtension.size());
  // Refusing a leading zero leaves one spelling for each number, and five digits keep the sum
  // below at 99999 or less, which cannot overflow.
  if (digits.empty() || digits.size() > 5 || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int number = 0;
  for (const char c : digits) number = number * 10 + (c - '0');
  return number;
}

std::string GlossaryDocumentName(std::string_view course) {
  return std::string(kGlossaryWord) + " " + std::string(course) + ".txt";
}

bool IsDocumentName(std::string_view folder, std::string_view file) {
  if (folder == kAboutFolder) {
    return StartsWithWord(file, kAboutWord) || StartsWithWord(file, kTrademarkWord);
  }
  return folder == kGlossaryFolder && StartsWithWord(file, kGlossaryWord);
}
