/*
 * Feeds registry export text to a hive, or builds keys by hand, then checks the stored types and
 * bytes, the text written back and the error messages. Two helpers carry the value checks: one
 * turns a literal into the byte vector a value holds, the other finds a value by key path and
 * name. The round-trip tests parse the written text into a second hive and compare; other tests
 * pin the exact text, so that reader and writer cannot drift together. Input for the Unicode tests
 * is kept in UTF-8 and encoded to UTF-16LE here.
 */
#include "platform/portable/hive.h"

#include <gtest/gtest.h>

namespace {

// Takes as many bytes as the view is long, so zeros inside survive when the caller passes a
// std::string built with a length. A bare literal ends at its first zero: "default\0" given
// directly would yield seven bytes, not eight.
std::vector<std::uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }

// Null stands for a missing key as well as a missing value, so a test that expects null needs a
// second lookup to show that the key is still there.
const HiveValue* Value(Hive& hive, std::string_view key, std::string_view name) {
  HiveKey* k = hive.FindKey(key);
  return k ? k->FindValue(name) : nullptr;
}

TEST(Hive, ReadsWhatRegeditWrites) {
  Hive hive;
  std::string err;
  ASSERT_TRUE(
      hive.Parse("REGEDIT4\r\n\r\n"
                 "; a comment\r\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0]\r\n"
                 "\"path\"=\"C:\\\\Program Files\\\\Velmoric\\\\\"\r\n"
                 "\"quote\"=\"say \\\"hi\\\"\"\r\n"
                 "@=\"default\"\r\n"
                 "\"count\"=dword:0000002a\r\n"
                 "\"blob\"=hex:01,02,\\\r\n"
                 "  03,ff\r\n"
                 "\"expand\"=hex(2):25,54,00\r\n"
                 "\"empty\"=hex(0):\r\n",
                 &err))
      << err;
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0";
  // String data is stored with its terminating zero, though the quoted text shows none: 26
  // characters and the zero make 27.
  EXPECT_EQ(Value(hive, key, "path")->data,
            B(std::string("C:\\Program Files\\Velmoric\\\0", 27)));
  EXPECT_EQ(Value(hive, key, "quote")->data, B(std::string("say \"hi\"\0", 9)));
  // The default value, written as @, is looked up by the empty name.
  EXPECT_EQ(Value(hive, key, "")->data, B(std::string("default\0", 8)));
  EXPECT_EQ(Value(hive, key, "count")->type, 4u);
  // A dword is stored low byte first, so 0000002a becomes 2a 00 00 00.
  EXPECT_EQ(Value(hive, key, "count")->data, B(std::string("\x2a\0\0\0", 4)));
  EXPECT_EQ(Value(hive, key, "blob")->type, 3u);
  // The backslash after "02," joins the next line on, so the data is four bytes and the indent is
  // not part of it.
  EXPECT_EQ(Value(hive, key, "blob")->data, B("\x01\x02\x03\xff"));
  EXPECT_EQ(Value(hive, key, "expand")->type, 2u);
  EXPECT_EQ(Value(hive, key, "empty")->data, B(""));
  // Parent keys of a section exist too.
  EXPECT_NE(hive.FindKey("HKEY_LOCAL_MACHINE\\SOFTWARE"), nullptr);
  EXPECT_NE(hive.FindKey("hkey_local_machine\\software\\QUENDREL"), nullptr);
}

TEST(Hive, EveryValueRoundTripsByteForByte) {
  Hive hive;
  HiveKey* key = hive.CreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\T");
  ASSERT_NE(key, nullptr);
  // Among the ordinary values are ones that are awkward to write: a string without a final zero,
  // one with a zero inside, one with a line break, and type 4 with two bytes instead of four.
  // Lengths are spelled out because the literals hold zeros, which would otherwise cut them short.
  const std::pair<std::uint32_t, std::string> values[] = {
      {1, std::string("plain\0", 6)},
      {1, std::string("back\\slash \"quoted\" \xE9\0", 22)},
      {1, std::string("line\r\nbreak\0", 12)},
      {1, std::string("no terminating zero")},
      {1, std::string("inner\0zero\0", 11)},
      {1, ""},
      {2, std::string("%SystemRoot%\0", 13)},
      {3, std::string(300, '\xab')},
      {4, std::string("\1\2\3\4", 4)},
      {4, std::string("\1\2", 2)},
      {7, std::string("a\0b\0\0", 5)},
      {0, ""},
      {0x20, "custom type"}};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    key->SetValue("v" + std::to_string(i), values[i].first, B(values[i].second));
  }
  key->SetValue("", 1, B(std::string("default\0", 8)));
  const std::string text = hive.Write();
  Hive again;
  std::string err;
  ASSERT_TRUE(again.Parse(text, &err)) << err << "\n" << text;
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const HiveValue* v =
        Value(again, "HKEY_LOCAL_MACHINE\\SOFTWARE\\T", "v" + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(v->type, values[i].first) << i;
    EXPECT_EQ(v->data, B(values[i].second)) << i;
  }
  // The reread hive must write the same text, so the order of keys and values has to survive as
  // well as their data.
  EXPECT_EQ(again.Write(), text);
  // Walks the text by its line ends. The 300-byte value is what tests this: in hex it takes 300 *
  // 3 - 1 = 899 characters, so it has to be folded over joined lines.
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    EXPECT_LE(end - start, 80u) << "line too long";
  }
}

TEST(Hive, WritesPlainStringsReadably) {
  Hive hive;
  hive.CreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Q")
      ->SetValue("path", 1, B(std::string("C:\\P\\\0", 6)));
  // The parent SOFTWARE gets a section before its child although it holds no values; the root gets
  // none. The data's final zero is left out of the quoted text and its backslashes are doubled.
  EXPECT_EQ(hive.Write(),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Q]\r\n\"path\"=\"C:\\\\P\\\\\"\r\n\r\n");
}

TEST(Hive, NamesKeepTheirCaseAndMatchWithoutIt) {
  Hive hive;
  HiveKey* key = hive.CreateKey("HKEY_LOCAL_MACHINE\\Soft\\Course");
  key->SetValue("RepNum", 1, B("1"));
  // The name differs only in case, so the data is replaced and the first spelling stays.
  key->SetValue("REPNUM", 1, B("2"));
  ASSERT_EQ(key->values().size(), 1u);
  EXPECT_EQ(key->values()[0].name, "RepNum");
  EXPECT_EQ(key->values()[0].data, B("2"));
  EXPECT_EQ(hive.CreateKey("HKEY_LOCAL_MACHINE\\SOFT\\course"), key);
}

// A key with many subkeys and values looks them up another way than a key
// with few; lookups must agree across the change and after removals.
TEST(Hive, ManyNamesAreFoundWhateverTheirCaseAsAKeyGrowsAndShrinks) {
  Hive hive;
  HiveKey* key = hive.CreateKey("HKEY_LOCAL_MACHINE\\Many");
  constexpr int kCount = 40;
  std::vector<HiveKey*> children;
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    bool created = false;
    children.push_back(key->AddChild("Course " + n, &created));
    EXPECT_TRUE(created);
    key->SetValue("Value " + n, 1, B(n));
    // Looking up all names so far after each addition covers the change of method at whatever size
    // it happens. Comparing pointers also requires child keys to keep their address while the
    // parent grows.
    for (int j = 0; j <= i; ++j) {
      const std::string m = std::to_string(j);
      ASSERT_EQ(key->FindChild("COURSE " + m), children[j]) << i << " " << j;
      ASSERT_NE(key->FindValue("value " + m), nullptr) << i << " " << j;
      ASSERT_EQ(key->FindValue("value " + m)->data, B(m));
    }
    // The flag is still true from the first call, so AddChild must clear it when it returns an
    // existing child.
    EXPECT_EQ(key->AddChild("course " + n, &created), children[i]);
    EXPECT_FALSE(created);
  }
  // Removes 0, 3 and so on up to 39: 14 of the 40 names, leaving 26.
  for (int i = 0; i < kCount; i += 3) {
    EXPECT_TRUE(key->RemoveChild("course " + std::to_string(i)));
    EXPECT_TRUE(key->RemoveValue("VALUE " + std::to_string(i)));
  }
  // Counts the survivors passed so far, which is also the index the next one must have: 1 sits at
  // 0, 2 at 1, 4 at 2.
  std::size_t left = 0;
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    const bool removed = i % 3 == 0;
    EXPECT_EQ(key->FindChild("Course " + n), removed ? nullptr : children[i]) << i;
    const HiveValue* value = key->FindValue("Value " + n);
    EXPECT_EQ(value == nullptr, removed) << i;
    if (value) {
      EXPECT_EQ(value->data, B(n));
    }
    // Order is kept: it is the order the file is written in.
    if (!removed) {
      EXPECT_EQ(key->children()[left]->name(), "Course " + n);
      EXPECT_EQ(key->values()[left].name, "Value " + n);
      ++left;
    }
  }
  EXPECT_EQ(key->children().size(), left);
  EXPECT_EQ(hive.FindKey("hkey_local_machine\\MANY\\course 1"), children[1]);
}

TEST(Hive, AppliesDeletions) {
  Hive hive;
  std::string err;
  // A minus before the path deletes a key, and a lone minus as data deletes a value. Naming A\B
  // again reopens the key without emptying it, so "y" from its first section must survive.
  ASSERT_TRUE(
      hive.Parse("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A\\B]\n\"x\"=\"1\"\n\"y\"=\"2\"\n"
                 "[HKEY_LOCAL_MACHINE\\A\\C]\n"
                 "[-HKEY_LOCAL_MACHINE\\A\\C]\n[HKEY_LOCAL_MACHINE\\A\\B]\n\"x\"=-\n",
                 &err))
      << err;
  EXPECT_EQ(hive.FindKey("HKEY_LOCAL_MACHINE\\A\\C"), nullptr);
  EXPECT_EQ(Value(hive, "HKEY_LOCAL_MACHINE\\A\\B", "x"), nullptr);
  // Shows that the null above means a deleted value and not a lost key.
  EXPECT_NE(Value(hive, "HKEY_LOCAL_MACHINE\\A\\B", "y"), nullptr);
}

TEST(Hive, RejectsWhatIsNotAHiveNamingTheLine) {
  struct Case {
    std::string text, error;
  };
  for (const Case& c :
       {Case{"", "line 0: the file does not start with REGEDIT4"},
        Case{"Windows Registry Editor Version 4.00\r\n",
             "line 1: the file does not start with REGEDIT4"},
        Case{"REGEDIT4\n\"x\"=\"1\"\n", "line 2: a value stands outside any key"},
        Case{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n",
             "line 2: a key line does not end with ]"},
        Case{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\\\A]\n",
             "line 2: a key path has an empty key name"},
        Case{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nx=\"1\"\n",
             "line 3: a value name is not quoted"},
        Case{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\n",
             "line 3: a value's data cannot be read"},
        Case{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:1g\n",
             "line 3: a value's data cannot be read"},
        Case{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:123456789\n",
             "line 3: a value's data cannot be read"},
        Case{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"1\n",
             "line 3: a value has no ="}}) {
    Hive hive;
    std::string err;
    EXPECT_FALSE(hive.Parse(c.text, &err)) << c.text;
    EXPECT_EQ(err, c.error) << c.text;
  }
}

// An export as current Windows writes it, in UTF-16LE with a byte order
// mark: expandable strings in hex hold UTF-16 text there.
std::string Utf16Export(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    char32_t u = c;
    if (c >= 0xC0) {  // two-byte sequences are all this test writes
      // C3 A9 gives (3 << 6) | 0x29 = 0xE9. The ++i consumes the second byte, which would
      // otherwise be read as a character of its own.
      u = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
    }
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

TEST(Hive, UnicodeExportWithAValueNameLeftOpenIsRefusedByLine) {
  // A name whose closing quote never comes, its last character an escape.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Q]\r\n"
      "\"p1,02,\\\r\n"
      "  03\r\n";
  Hive hive;
  std::string err;
  EXPECT_FALSE(hive.Parse(text, &err));
  // Only the prefix is compared: the test asks for a refusal that names a line, not for a certain
  // number or wording.
  EXPECT_TRUE(err.starts_with("line ")) << err;
}

TEST(Hive, ReadsTheUnicodeExportAndWritesItBackInTheSameForm) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0]\r\n"
      "\"path\"=\"C:\\\\Programme\\\\Velmoric \xC3\xA9t\xC3\xA9\\\\\"\r\n"
      "\"version\"=\"1.0\"\r\n"
      "\"expand\"=hex(2):25,00,54,00,\\\r\n"
      "  e9,00,00,00\r\n"
      "\"blob\"=hex:01,02\r\n"
      "\"count\"=dword:0000002a\r\n\r\n";
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0";
  struct Case {
    const char* name;
    std::string text;
    HiveForm form;
  };
  for (const Case& c :
       {Case{"UTF-16LE", Utf16Export(text), HiveForm::kRegedit5Utf16},
        Case{"UTF-8", text, HiveForm::kRegedit5Utf8},
        Case{"UTF-8 with BOM", "\xEF\xBB\xBF" + text, HiveForm::kRegedit5Utf8}}) {
    Hive hive;
    std::string err;
    ASSERT_TRUE(hive.Parse(c.text, &err)) << c.name << ": " << err;
    EXPECT_EQ(hive.form(), c.form) << c.name;
    // The registry port's texts are in the ANSI code page (Windows-1252).
    EXPECT_EQ(Value(hive, key, "path")->data,
              B(std::string("C:\\Programme\\Velmoric \xE9t\xE9\\\0", 27)))
        << c.name;
    // The eight UTF-16 bytes 25 00 54 00 e9 00 00 00 come out as four ANSI bytes.
    EXPECT_EQ(Value(hive, key, "expand")->data, B(std::string("%T\xE9\0", 4))) << c.name;
    // Plain hex is binary, so 01 02 stays two bytes and is not read as one UTF-16 character.
    EXPECT_EQ(Value(hive, key, "blob")->data, B("\x01\x02")) << c.name;
    const std::string written = hive.Write();
    if (c.form == HiveForm::kRegedit5Utf16) {
      // Differs from the input in two ways: the parent keys have sections of their own, and the
      // hex(2) data folded over two lines comes back on one.
      EXPECT_EQ(
          written,
          Utf16Export("Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel]\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0]\r\n"
                      "\"path\"=\"C:\\\\Programme\\\\Velmoric \xC3\xA9t\xC3\xA9\\\\\"\r\n"
                      "\"version\"=\"1.0\"\r\n"
                      "\"expand\"=hex(2):25,00,54,00,e9,00,00,00\r\n"
                      "\"blob\"=hex:01,02\r\n"
                      "\"count\"=dword:0000002a\r\n\r\n"));
    } else {
      // Holds for the input with a byte order mark too: the form does not record the mark, so
      // UTF-8 output begins with the header itself.
      EXPECT_TRUE(written.starts_with("Windows Registry Editor Version 5.00\r\n"))
          << written;
    }
    Hive again;
    ASSERT_TRUE(again.Parse(written, &err)) << c.name << ": " << err;
    EXPECT_EQ(again.Write(), written) << c.name;
    EXPECT_EQ(again.form(), c.form) << c.name;
  }
}

}  // namespace
