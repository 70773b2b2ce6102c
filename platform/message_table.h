// Message numbers, the built-in table that the portable layer serves, and
// the look-up of a message through the window port.
#ifndef PLATFORM_MESSAGE_TABLE_H_
#define PLATFORM_MESSAGE_TABLE_H_

#include <string>
#include <string_view>

struct Platform;

inline constexpr int kMsgInstallError = 101;
inline constexpr int kMsgNotDetected = 102;
inline constexpr int kMsgIncomplete = 103;
inline constexpr int kMsgManifestUnreadable = 104;
inline constexpr int kMsgRemoved = 105;
inline constexpr int kMsgRemovalIncomplete = 106;
inline constexpr int kMsgNotInstalled = 107;
inline constexpr int kMsgBusy = 108;
inline constexpr int kMsgRemovedButKept = 109;
inline constexpr int kMsgIntact = 110;
inline constexpr int kMsgRepaired = 111;
inline constexpr int kMsgRepairIncomplete = 112;
inline constexpr int kMsgNothingChanged = 113;
inline constexpr int kMsgUndone = 114;
inline constexpr int kMsgSealRefused = 115;
inline constexpr int kMsgRepairSealRefused = 116;

// Returns the text stored under |id|; empty text when there is none.
std::string_view MessageTableText(int id);

// Returns the text of message |id| from the program's message table.
std::string LoadMessage(Platform& platform, int id);

#endif  // PLATFORM_MESSAGE_TABLE_H_
