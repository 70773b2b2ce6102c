// The program's own icon: one 16 x 16 image in 16 colours.
#ifndef TOOLS_ICON_WRITER_H_
#define TOOLS_ICON_WRITER_H_

#include <string>

// Returns the icon as the bytes of an .ico file.
std::string EncodeProgramIcon();

#endif  // TOOLS_ICON_WRITER_H_
