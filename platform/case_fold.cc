/*
 * Folds a name bytewise, on a copy or in place.
 */
#include "platform/case_fold.h"

std::string FoldedName(std::string_view name) {
  std::string out(name);
  FoldInPlace(out);
  return out;
}

void FoldInPlace(std::string& name) {
  for (char& c : name) c = FoldedChar(c);
}
