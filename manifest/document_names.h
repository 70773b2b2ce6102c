// The names of a course's documents, which the delivery holds beside
// info.txt and the install copies into the product's About and Glossary
// folders: the install, the check and the record's reader name them alike.
#ifndef MANIFEST_DOCUMENT_NAMES_H_
#define MANIFEST_DOCUMENT_NAMES_H_

#include <optional>
#include <string>
#include <string_view>

// The folders below the product folder that hold the documents.
inline constexpr std::string_view kAboutFolder = "About";
inline constexpr std::string_view kGlossaryFolder = "Glossary";

// The first word of each kind of document's name, which a space follows.
inline constexpr std::string_view kAboutWord = "About";
inline constexpr std::string_view kTrademarkWord = "Trademark";
inline constexpr std::string_view kGlossaryWord = "Glossary";
inline constexpr std::string_view kDocumentWords[] = {kAboutWord, kGlossaryWord,
                                                      kTrademarkWord};

// The highest Trademark number looked for.
inline constexpr int kMaxTrademarkNumber = 32767;

// "About <course>.txt".
std::string AboutDocumentName(std::string_view course);

// The start of every Trademark document's name of |course|:
// "Trademark <course>_".
std::string TrademarkPrefix(std::string_view course);

// "Trademark <course>_<number>.txm".
std::string TrademarkDocumentName(std::string_view course, int number);

// The number of |file| when it has the form TrademarkDocumentName gives
// |course|'s documents, the number written as it writes one (no leading
// zero, at most five digits, and so possibly past kMaxTrademarkNumber).
std::optional<int> TrademarkNumberOf(std::string_view course, std::string_view file);

// "Glossary <course>.txt".
std::string GlossaryDocumentName(std::string_view course);

// Whether |file| in the product folder's |folder| has the form of a course
// document's name that the install copies there.
bool IsDocumentName(std::string_view folder, std::string_view file);

#endif  // MANIFEST_DOCUMENT_NAMES_H_
