#include "rules/ini_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rules::IniEncoding;
using rules::IniProblem;

// Windows-1254 (Turkish) for the letters the tests use; the rest of the upper half as Latin-1.
std::wstring Cp1254(std::string_view bytes) {
  std::wstring out;
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    switch (b) {
      case 0xD0: out += L'Ğ'; break;
      case 0xDD: out += L'İ'; break;
      case 0xDE: out += L'Ş'; break;
      case 0xF0: out += L'ğ'; break;
      case 0xFD: out += L'ı'; break;
      case 0xFE: out += L'ş'; break;
      default: out += b >= 0x80 && b < 0xA0 ? L'\xFFFD' : static_cast<wchar_t>(b);
    }
  }
  return out;
}

std::string Utf16(const std::u16string& text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::wstring ValueOf(const rules::IniFile& file, std::wstring_view section, std::wstring_view key) {
  const rules::IniEntry* entry = file.Find(section, key);
  return entry ? entry->value : L"<none>";
}

}  // namespace

TEST(IniText, EveryEncodingAPersonSavesInReadsTheSame_Locale) {
  // "[Kurulum]" on the first line: after a UTF-8 BOM, Windows' profile functions would not see it.
  const std::u16string text =
      u"[Kurulum]\r\nKurulumKlasoru=Önerilen\r\nAd=Çağrı İşçi\r\n; yorum\r\n[Veri]\r\nDosya=D:\\Yedek\\Şubat.bak\r\n";
  const std::string utf8 =
      "[Kurulum]\r\nKurulumKlasoru=\xC3\x96nerilen\r\nAd=\xC3\x87\x61\xC4\x9Fr\xC4\xB1 \xC4\xB0\xC5\x9F\xC3\xA7i\r\n"
      "; yorum\r\n[Veri]\r\nDosya=D:\\Yedek\\\xC5\x9E" "ubat.bak\r\n";
  const std::string ansi =
      "[Kurulum]\r\nKurulumKlasoru=\xD6nerilen\r\nAd=\xC7\x61\xF0r\xFD \xDD\xFE\xE7i\r\n; yorum\r\n[Veri]\r\n"
      "Dosya=D:\\Yedek\\\xDEubat.bak\r\n";
  const struct {
    const char* name;
    std::string bytes;
    IniEncoding encoding;
  } cases[] = {
      {"UTF-8", utf8, IniEncoding::kUtf8},
      {"UTF-8 BOM", "\xEF\xBB\xBF" + utf8, IniEncoding::kUtf8Bom},
      {"UTF-16LE", Utf16(text, false), IniEncoding::kUtf16Le},
      {"UTF-16BE", Utf16(text, true), IniEncoding::kUtf16Be},
      {"ANSI 1254", ansi, IniEncoding::kAnsi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ansi_calls = 0;
    const rules::IniFile file = rules::ReadIniBytes(c.bytes, [&](std::string_view bytes) {
      ++ansi_calls;
      return Cp1254(bytes);
    });
    ASSERT_EQ(file.error, L"") << Narrow(file.error);
    EXPECT_EQ(file.encoding, c.encoding);
    EXPECT_EQ(ansi_calls, c.encoding == IniEncoding::kAnsi ? 1 : 0);
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.sections.size(), 2u);
    EXPECT_EQ(file.sections[0].name, L"Kurulum");
    EXPECT_EQ(ValueOf(file, L"Kurulum", L"KurulumKlasoru"), L"Önerilen");
    EXPECT_EQ(ValueOf(file, L"kurulum", L"AD"), L"Çağrı İşçi");
    EXPECT_EQ(ValueOf(file, L"VERİ", L"dosya"), L"D:\\Yedek\\Şubat.bak");
    EXPECT_EQ(file.sections[1].entries[0].line, 6u);
  }
}

TEST(IniText, OnlyBytesThatAreNotWellFormedUtf8GoToTheAnsiCodePage_Locale) {
  const struct {
    const char* name;
    std::string value;
    std::wstring read;
    bool ansi;
  } cases[] = {
      {"plain ASCII", "abc", L"abc", false},
      {"a letter past U+FFFF", "\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, false},
      {"1254 \"ÖŞ\"", "\xD6\xDE", L"ÖŞ", true},
      {"an overlong '/'", "\xC0\xAF", L"\xC0\xAF", true},
      {"a UTF-8 surrogate", "\xED\xA0\x80", L"\xED\xA0\xFFFD", true},
      {"past U+10FFFF", "\xF4\x90\x80\x80", L"\xF4\xFFFD\xFFFD\xFFFD", true},
      {"a sequence cut short at the end", "a\xC3", L"a\xC3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const rules::IniFile file = rules::ReadIniBytes("[A]\nk=" + c.value + "\n", Cp1254);
    ASSERT_EQ(file.error, L"");
    EXPECT_EQ(file.encoding, c.ansi ? IniEncoding::kAnsi : IniEncoding::kUtf8);
    EXPECT_EQ(ValueOf(file, L"A", L"k"), c.read);
  }
}

TEST(IniText, LinesAsWindowsReadsThem_Locale) {
  const rules::IniFile file = rules::ReadIniBytes(
      "  [ Kurulum ]  ; a comment after a header\n"
      "\tKurulumKlasoru  =   \"D:\\Velmora AHBS\"  \r\n"
      "Login=velmora          ; the application's login\n"
      "# a comment line\r"
      "   ; an indented comment line\n"
      "\n"
      "Bos=\n"
      "Tirnak=\"\"\n"
      "Yarim=\"D:\\x\n"
      "Icinde=\"a\" ; b\n"
      "Esit=a=b=c\n"
      "YalnizAnahtar\n"
      "[Ayar]\n"
      "#Gizli=1\n"
      ";Login=yorum\n",
      nullptr);
  ASSERT_EQ(file.error, L"");
  EXPECT_TRUE(file.problems.empty());
  const struct {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {
      {L"Kurulum", L"KurulumKlasoru", L"D:\\Velmora AHBS"},
      {L"KURULUM", L"login", L"velmora          ; the application's login"},
      {L"Kurulum", L"Bos", L""},
      {L"Kurulum", L"Tirnak", L""},
      {L"Kurulum", L"Yarim", L"\"D:\\x"},
      {L"Kurulum", L"Icinde", L"\"a\" ; b"},
      {L"Kurulum", L"Esit", L"a=b=c"},
      {L"Kurulum", L"YalnizAnahtar", L""},
      {L"Kurulum", L"# a comment line", L"<none>"},
      {L"Ayar", L"#Gizli", L"<none>"},
      {L"Ayar", L"Login", L"<none>"},
      {L"Yok", L"Login", L"<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.key));
    EXPECT_EQ(ValueOf(file, c.section, c.key), c.value);
  }
  ASSERT_EQ(file.sections.size(), 2u);
  EXPECT_EQ(file.sections[0].entries.size(), 8u);
  EXPECT_TRUE(file.sections[1].entries.empty());
  EXPECT_EQ(file.sections[0].entries[2].line, 7u);  // "\r" alone ends a line too
}

TEST(IniText, RepeatsAndStrayLinesAreReportedAndTheFirstValueCounts_Locale) {
  const rules::IniFile file = rules::ParseIniText(
      L"Once=1\n"
      L"[Kurulum]\n"
      L"KurulumTuru=Ana\n"
      L"kurulumturu=Yedek\n"
      L"[KURULUM]\n"
      L"KURULUMTURU=Eski\n"
      L"JavaIndir=Evet\n"
      L"[Veri\n"
      L"Tur=Yeni\n"
      L"[ılık]\n"
      L"a=1\n"
      L"[Ilik]\n");
  ASSERT_EQ(file.problems.size(), 6u);
  const struct {
    IniProblem::Kind kind;
    size_t line;
    const wchar_t* section;
    const wchar_t* key;
  } expected[] = {
      {IniProblem::Kind::kKeyOutsideSection, 1, L"", L"Once"},
      {IniProblem::Kind::kDuplicateKey, 4, L"Kurulum", L"kurulumturu"},
      {IniProblem::Kind::kDuplicateSection, 5, L"KURULUM", L""},
      {IniProblem::Kind::kDuplicateKey, 6, L"KURULUM", L"KURULUMTURU"},
      {IniProblem::Kind::kOpenHeader, 8, L"Veri", L""},
      {IniProblem::Kind::kDuplicateSection, 12, L"Ilik", L""},
  };
  for (size_t i = 0; i < file.problems.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(file.problems[i].kind, expected[i].kind);
    EXPECT_EQ(file.problems[i].line, expected[i].line);
    EXPECT_EQ(file.problems[i].section, expected[i].section);
    EXPECT_EQ(file.problems[i].key, expected[i].key);
  }
  EXPECT_EQ(ValueOf(file, L"Kurulum", L"KurulumTuru"), L"Ana");
  EXPECT_EQ(ValueOf(file, L"Kurulum", L"JavaIndir"), L"Evet");  // under the repeated header
  EXPECT_EQ(ValueOf(file, L"Veri", L"Tur"), L"Yeni");
  EXPECT_EQ(ValueOf(file, L"", L"Once"), L"<none>");
  EXPECT_TRUE(file.HasProblem(IniProblem::Kind::kDuplicateKey, L"kurulum", L"KurulumTuru"));
  EXPECT_FALSE(file.HasProblem(IniProblem::Kind::kDuplicateKey, L"Kurulum", L"JavaIndir"));
}

TEST(IniText, BytesThatAreNotATextFileAreRefusedWithTheirReason_Locale) {
  std::string too_large = "[A]\nk=";
  too_large.resize(rules::kMaxIniBytes + 1, 'x');
  const struct {
    const char* name;
    std::string bytes;
    const wchar_t* reason;
  } cases[] = {
      {"UTF-16LE cut in the middle of a unit", Utf16(u"[A]\r\nk=v", false).substr(0, 9), L"yarım"},
      {"UTF-16BE cut after its mark", std::string("\xFE\xFF\x00", 3), L"yarım"},
      {"UTF-16 without its mark", std::string("[\0A\0]\0", 6), L"NUL"},
      {"a NUL inside UTF-16", Utf16(std::u16string(u"[A]\nk=a\0b", 9), false), L"NUL"},
      {"UTF-8 mark, then not UTF-8", "\xEF\xBB\xBF[A]\nk=\xD6\n", L"10. bayt"},
      {"larger than the limit", too_large, L"büyük"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const rules::IniFile file = rules::ReadIniBytes(c.bytes, Cp1254);
    EXPECT_NE(file.error.find(c.reason), std::wstring::npos) << Narrow(file.error);
    EXPECT_TRUE(file.sections.empty());
  }
  // Without a way to read the ANSI code page, bytes that are not UTF-8 cannot be read at all.
  EXPECT_NE(rules::ReadIniBytes("[A]\nk=\xD6\n", nullptr).error, L"");
  // The empty file and the bare marks are empty files.
  for (const std::string bytes : {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    const rules::IniFile file = rules::ReadIniBytes(bytes, nullptr);
    EXPECT_EQ(file.error, L"");
    EXPECT_TRUE(file.sections.empty());
  }
}

TEST(IniText, AHugeLineAtTheLimitIsReadWhole_Locale) {
  const std::string head = "[A]\nbuyuk=";
  const std::string tail = "\nsonra=1\n";
  std::string bytes = "\xEF\xBB\xBF" + head;
  const size_t value_size = rules::kMaxIniBytes - bytes.size() - tail.size();
  bytes.append(value_size, 'x');
  bytes += tail;
  ASSERT_EQ(bytes.size(), rules::kMaxIniBytes);
  const rules::IniFile file = rules::ReadIniBytes(bytes, nullptr);
  ASSERT_EQ(file.error, L"");
  EXPECT_EQ(ValueOf(file, L"A", L"buyuk").size(), value_size);
  EXPECT_EQ(ValueOf(file, L"A", L"sonra"), L"1");
  // A huge line of blanks, one of '[' and one of '=' are lines like any other.
  for (const char filler : {' ', '[', '='}) {
    const rules::IniFile odd = rules::ReadIniBytes("[A]\n" + std::string(rules::kMaxIniBytes - 12, filler) + "\nk=v\n", nullptr);
    ASSERT_EQ(odd.error, L"");
    EXPECT_EQ(ValueOf(odd, filler == '[' ? std::wstring(rules::kMaxIniBytes - 13, L'[') : L"A", L"k"), L"v");
  }
}
