// How the copy run forms paths from the manifest's names.
#ifndef MANIFEST_INSTALL_PATHS_H_
#define MANIFEST_INSTALL_PATHS_H_

#include <string>
#include <string_view>

// Returns true when |name|, used as a relative path, stays inside the folder
// it is joined to: not absolute, no drive or UNC prefix, no NUL byte, and no
// part that the file system may read as the folder itself or its parent
// ("..", ".", or any part of dots and blanks only, which Windows trims).
bool StaysInsideFolder(std::string_view name);

// The relative path |name| as Windows reads it: each part without its
// trailing dots and blanks, the parts joined by "\". Hand-typed manifests rely
// on that ("Media " is the folder Media), and both layers must make the same
// tree of it. Returns false, with |why| set, when |name| does not stay inside
// its folder or a part names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// with any extension), which is no file on Windows.
bool ResolveName(std::string_view name, std::string* resolved, std::string* why);

// Why some part of the relative path |path| is not made (as
// CopiedNameProblem: Windows cannot make it, or it is a scratch name),
// naming the part; empty text when every part is made.
std::string NameProblem(std::string_view path);

// |name| as a box or a log line can show it, on one line: a NUL byte, which
// would end the box's text and hide the rest of the list, shows as "\0", and
// every other control character (a line break that would start a log line
// of its own) as "\xNN".
std::string ShownName(std::string_view name);

// Joins |name| to the product folder, putting a separator between them unless
// the folder already ends with one.
std::string InProductFolder(std::string_view product_folder, std::string_view name);

#endif  // MANIFEST_INSTALL_PATHS_H_
