/*
 * Exercises a Registry through handles, paths and status codes, starting in each test from the
 * fresh registry that the fixture's factory made. A test usually creates a key below kContractKey,
 * works on it through a ScopedRegKey, and then reads back or reopens it to see what was really
 * stored. Together the tests fix how keys appear and go, how value sizes are reported, that names
 * ignore case, that data survives byte for byte, and that a handle allows only what it was opened
 * for.
 */
#include "platform/contract/registry_contract.h"

#include "tests/test_support.h"

namespace {

// Returns a view, not a copy. A temporary string passed here lives until the end of the full
// expression, which covers the SetValue call around it; keeping the span any longer would leave it
// dangling. The size is the string's length, so a terminating zero is stored only when the string
// itself contains one.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST_P(RegistryContract, OpenMissingKeyFails) {
  // Starts as a value other than kNoKey, so the last check proves that a failed open resets the
  // handle instead of leaving it untouched.
  RegHandle h = 123;
  EXPECT_EQ(reg().OpenKey(kHkeyLocalMachine, kContractKey + "\\Missing", 0, kKeyRead, &h),
            kRegFileNotFound);
  EXPECT_EQ(h, kNoKey);
}

TEST_P(RegistryContract, CreateMakesEveryKeyAlongThePath) {
  std::uint32_t disposition = 0;
  {
    ScopedRegKey key(reg());
    // One call has to make kContractKey, A, B and C, since none of them exists yet. The
    // disposition speaks for the last key of the path.
    ASSERT_EQ(reg().CreateKey(kHkeyLocalMachine, kContractKey + "\\A\\B\\C", "", 0,
                              kKeyAllAccess, nullptr, key.receive(), &disposition),
              kRegOk);
    EXPECT_EQ(disposition, kRegCreatedNewKey);
  }
  // The last path is spelled in lower case and must still reach the key created as A\B\C.
  for (const std::string& path :
       {kContractKey + "\\A", kContractKey + "\\A\\B", kContractKey + "\\a\\b\\c"}) {
    ScopedRegKey key(reg());
    EXPECT_EQ(reg().OpenKey(kHkeyLocalMachine, path, 0, kKeyRead, key.receive()), kRegOk)
        << path;
  }
  ScopedRegKey again(reg());
  ASSERT_EQ(reg().CreateKey(kHkeyLocalMachine, kContractKey + "\\A\\B\\C", "", 0,
                            kKeyAllAccess, nullptr, again.receive(), &disposition),
            kRegOk);
  EXPECT_EQ(disposition, kRegOpenedExistingKey);
}

// Removal as uninstall needs it: a value, then a key only once it has no
// subkeys; the counts tell what a key still holds.
TEST_P(RegistryContract, DeleteRemovesValuesAndKeysWithoutSubkeys) {
  {
    ScopedRegKey key(reg());
    ASSERT_EQ(reg().CreateKey(kHkeyLocalMachine, kContractKey + "\\A\\B", "", 0,
                              kKeyAllAccess, nullptr, key.receive(), nullptr),
              kRegOk);
    // Length 2 takes in the literal's own terminating zero, so the stored data is the digit and a
    // zero byte.
    ASSERT_EQ(reg().SetValue(key.get(), "one", kRegSz, Bytes(std::string("1", 2))),
              kRegOk);
    ASSERT_EQ(reg().SetValue(key.get(), "two", kRegSz, Bytes(std::string("2", 2))),
              kRegOk);
    // Both counts start at 9, so the 0 expected for the subkeys can only come from the call having
    // written it.
    std::uint32_t subkeys = 9, values = 9;
    ASSERT_EQ(reg().QueryKeyInfo(key.get(), &subkeys, &values), kRegOk);
    EXPECT_EQ(subkeys, 0u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(reg().DeleteValue(key.get(), "one"), kRegOk);
    // Deleting a value that is already gone is reported as not found, not as success.
    EXPECT_EQ(reg().DeleteValue(key.get(), "one"), kRegFileNotFound);
    ASSERT_EQ(reg().QueryKeyInfo(key.get(), &subkeys, &values), kRegOk);
    EXPECT_EQ(values, 1u);
  }
  // A key with a subkey stays, whole.
  EXPECT_NE(reg().DeleteKey(kHkeyLocalMachine, kContractKey + "\\A"), kRegOk);
  // This read handle stays open to the end of the test, so the deletions below must work, and the
  // key must stop being found, while a handle to it still exists.
  ScopedRegKey b(reg());
  EXPECT_EQ(
      reg().OpenKey(kHkeyLocalMachine, kContractKey + "\\A\\B", 0, kKeyRead, b.receive()),
      kRegOk);
  // A key with values goes, values and all; then its parent can.
  EXPECT_EQ(reg().DeleteKey(kHkeyLocalMachine, kContractKey + "\\a\\b"), kRegOk);
  // The key was deleted under its lower-case spelling; it must be gone under the original one too.
  EXPECT_EQ(reg().DeleteKey(kHkeyLocalMachine, kContractKey + "\\A\\B"),
            kRegFileNotFound);
  EXPECT_EQ(reg().DeleteKey(kHkeyLocalMachine, kContractKey + "\\A"), kRegOk);
  ScopedRegKey gone(reg());
  EXPECT_EQ(
      reg().OpenKey(kHkeyLocalMachine, kContractKey + "\\A", 0, kKeyRead, gone.receive()),
      kRegFileNotFound);
}

TEST_P(RegistryContract, QueryReportsTypeAndSizeWithTheTerminatingZero) {
  ScopedRegKey key(reg());
  ASSERT_EQ(reg().CreateKey(kHkeyLocalMachine, kContractKey, "", 0, kKeyAllAccess,
                            nullptr, key.receive(), nullptr),
            kRegOk);
  // Six bytes: C, colon, backslash, P, backslash and the zero. The explicit length is needed
  // because a string built from the bare literal would stop before the zero.
  ASSERT_EQ(reg().SetValue(key.get(), "path", kRegSz, Bytes(std::string("C:\\P\\\0", 6))),
            kRegOk);
  std::uint8_t buffer[16];
  // |size| works both ways: it goes in as the buffer's capacity, here 16, and comes back as the
  // length of the data, here 6.
  std::uint32_t type = 0, size = sizeof buffer;
  ASSERT_EQ(reg().QueryValue(key.get(), "path", &type, buffer, &size), kRegOk);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), std::string("C:\\P\\\0", 6));

  // Too small a buffer: the size needed comes back.
  type = 0;
  size = 3;
  EXPECT_EQ(reg().QueryValue(key.get(), "path", &type, buffer, &size), kRegMoreData);
  EXPECT_EQ(size, 6u);
  // No buffer: only the size.
  size = 0;
  // A null buffer with size 0 is a question, not an overflow, so the answer is kRegOk rather than
  // kRegMoreData. A caller can ask first, allocate, and then query again.
  EXPECT_EQ(reg().QueryValue(key.get(), "path", &type, nullptr, &size), kRegOk);
  EXPECT_EQ(size, 6u);
  // A missing value leaves the type alone.
  type = 0;
  size = sizeof buffer;
  EXPECT_EQ(reg().QueryValue(key.get(), "version", &type, buffer, &size),
            kRegFileNotFound);
  EXPECT_EQ(type, 0u);
}

TEST_P(RegistryContract, SetReplacesInPlaceAndNamesIgnoreCase) {
  ScopedRegKey key(reg());
  ASSERT_EQ(reg().CreateKey(kHkeyLocalMachine, kContractKey + "\\Case", "", 0,
                            kKeyAllAccess, nullptr, key.receive(), nullptr),
            kRegOk);
  ASSERT_EQ(reg().SetValue(key.get(), "RepNum", kRegSz, Bytes(std::string("1\0", 2))),
            kRegOk);
  ASSERT_EQ(
      reg().SetValue(key.get(), "Other", kRegDword, Bytes(std::string("\1\0\0\0", 4))),
      kRegOk);
  // Replaces the 2 bytes of "RepNum" with 3 under another spelling, so a layer that matched names
  // exactly would keep the old value beside the new one.
  ASSERT_EQ(reg().SetValue(key.get(), "repnum", kRegSz, Bytes(std::string("22\0", 3))),
            kRegOk);
  // ReadString gives the text without its terminating zero, hence "22" and not three bytes.
  EXPECT_EQ(ReadString(reg(), kContractKey + "\\CASE", "REPNUM"), "22");
  std::uint8_t buffer[8];
  std::uint32_t type = 0, size = sizeof buffer;
  // The neighbouring value must keep its type and size although the value set before it has grown.
  ASSERT_EQ(reg().QueryValue(key.get(), "Other", &type, buffer, &size), kRegOk);
  EXPECT_EQ(type, kRegDword);
  EXPECT_EQ(size, 4u);
}

TEST_P(RegistryContract, ValuesOfEveryTypeRoundTrip) {
  ScopedRegKey key(reg());
  ASSERT_EQ(reg().CreateKey(kHkeyLocalMachine, kContractKey + "\\Types", "", 0,
                            kKeyAllAccess, nullptr, key.receive(), nullptr),
            kRegOk);
  // Lengths are given wherever the data contains zeros, so that those bytes are stored too. The
  // multi-string is "a" and "b", each with its own zero, and one more zero that ends the list. The
  // DWORD's bytes are 0x12345678 in little-endian order. The expandable string must come back with
  // %TEMP% unexpanded, and the last string is stored without a terminating zero on purpose.
  const std::pair<std::uint32_t, std::string> values[] = {
      {kRegNone, ""},
      {kRegSz, std::string("two\r\nlines\0", 11)},
      {kRegExpandSz, std::string("%TEMP%\0", 7)},
      {kRegBinary, std::string("\0\1\2\xff", 4)},
      {kRegDword, std::string("\x78\x56\x34\x12", 4)},
      {kRegMultiSz, std::string("a\0b\0\0", 5)},
      {kRegSz, std::string("no zero")}};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const std::string name = "v" + std::to_string(i);
    ASSERT_EQ(reg().SetValue(key.get(), name, values[i].first, Bytes(values[i].second)),
              kRegOk);
    // The 64 bytes hold the longest entry, 11 bytes, with room to spare, and the filler makes
    // bytes that were counted but not written show up in the comparison. Type 99 likewise exposes
    // a type that was never set.
    std::string buffer(64, '?');
    std::uint32_t type = 99, size = 64;
    ASSERT_EQ(reg().QueryValue(key.get(), name, &type,
                               reinterpret_cast<std::uint8_t*>(buffer.data()), &size),
              kRegOk);
    EXPECT_EQ(type, values[i].first) << name;
    std::string read = buffer.substr(0, size);
    // Windows may add the terminating zero that a string was stored without.
    if (type == kRegSz && !values[i].second.ends_with('\0') && read.ends_with('\0')) {
      // "no zero" is stored as 7 bytes and may come back as 8; the extra one is dropped before
      // comparing. Strings stored with their zero do not get here and must match exactly.
      read.pop_back();
    }
    EXPECT_EQ(read, values[i].second) << name;
  }
}

TEST_P(RegistryContract, HandlesEnforceTheirAccessAndCloseOnce) {
  {
    ScopedRegKey key(reg());
    ASSERT_EQ(reg().CreateKey(kHkeyLocalMachine, kContractKey, "", 0, kKeyAllAccess,
                              nullptr, key.receive(), nullptr),
              kRegOk);
  }
  // A plain handle rather than a ScopedRegKey, because the test closes it by hand and then closes
  // it again to see the second attempt fail.
  RegHandle h = kNoKey;
  ASSERT_EQ(reg().OpenKey(kHkeyLocalMachine, kContractKey, 0, kKeyRead, &h), kRegOk);
  // The refusal comes from the access asked for at opening: the same key was created just before
  // with kKeyAllAccess, but this handle has only kKeyRead.
  EXPECT_EQ(reg().SetValue(h, "x", kRegSz, Bytes(std::string("1\0", 2))),
            kRegAccessDenied);
  EXPECT_EQ(reg().CloseKey(h), kRegOk);
  EXPECT_NE(reg().CloseKey(h), kRegOk);
}

}  // namespace
