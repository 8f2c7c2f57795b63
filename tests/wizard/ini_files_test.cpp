// Files people write, on disk: VelmoraSetup.ini and the answer file, saved the ways Notepad saves them.
// Windows' profile functions read a file without the UTF-16LE mark in the ANSI code page and take a UTF-8
// mark as part of the first line; these files are read the same way on every Windows (Wine forgives more,
// so the cases are the ones Windows would get wrong).
#include <windows.h>

#include "app/app.h"
#include "base/log.h"
#include "platform/settings.h"
#include "support/wizard_support.h"
#include "wizard/unattended.h"

namespace {

class IniFiles : public testing::Test {
 protected:
  void SetUp() override { folder = FreshTestFolder(); }
  void TearDown() override {
    platform::SetSettingsFile(L"");
    app::log::Close();
  }
  std::wstring folder;
};

}  // namespace

TEST_F(IniFiles, TurkishLettersInTheSettingsSurviveEveryWayOfSaving_Locale) {
  const std::wstring text =
      L"[Download]\r\nPublisher=Çağrı Yazılım Ölçü A.Ş.\r\nHost=indir.örnek.invalid ; yorum\r\n"
      L"[Database]\r\nLogin=gökçe\r\n";
  // Ö, ç, ö, ü are the same bytes in code pages 1252 and 1254.
  const std::string ansi = "[Download]\r\nPublisher=\xD6l\xE7\xFC\r\n[Database]\r\nLogin=g\xF6k\xE7\x65\r\n";
  const struct {
    const char* name;
    std::string bytes;
    const wchar_t* publisher;
  } cases[] = {
      {"UTF-8 without BOM", app::WideToUtf8(text), L"Çağrı Yazılım Ölçü A.Ş."},
      // The first line is a section header right after the mark: lost to Windows' profile functions.
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + app::WideToUtf8(text), L"Çağrı Yazılım Ölçü A.Ş."},
      {"UTF-16LE", Utf16WithMark(text), L"Çağrı Yazılım Ölçü A.Ş."},
      {"UTF-16BE", Utf16WithMark(text, true), L"Çağrı Yazılım Ölçü A.Ş."},
      {"ANSI", ansi, L"Ölçü"},
  };
  // Under the Turkish regional settings, the letters only code page 1254 has.
  const bool turkish = GetACP() == 1254;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring file = folder + L"VelmoraSetup.ini";
    WriteUtf8File(file, c.bytes);
    platform::SetSettingsFile(file);
    EXPECT_EQ(platform::Setting(L"Download", L"Publisher"), c.publisher);
    EXPECT_EQ(platform::RequiredSetting(L"DATABASE", L"login"), L"gökçe");
    if (c.bytes != ansi) {
      // A comment after a value is part of the value, as on Windows.
      EXPECT_EQ(platform::Setting(L"Download", L"Host"), L"indir.örnek.invalid ; yorum");
    }
  }
  if (turkish) {
    WriteUtf8File(folder + L"VelmoraSetup.ini", "[Database]\r\nLogin=\xDE\xFEi\xF0\xFD\xDD\r\n");
    EXPECT_EQ(platform::Setting(L"Database", L"Login"), L"Şşiğıİ");
  }
}

TEST_F(IniFiles, AnUnreadableSettingsFileIsNamedAndARepeatedKeyTakesItsFirstValue_Locale) {
  const std::wstring log = folder + L"kurulum.log";
  ASSERT_TRUE(app::log::Open(log));
  const std::wstring file = folder + L"VelmoraSetup.ini";
  platform::SetSettingsFile(file);

  WriteUtf8File(file, Utf16WithMark(L"[Database]\r\nLogin=velmora\r\n").substr(0, 21));  // cut in a character
  EXPECT_EQ(platform::Setting(L"Database", L"Login"), L"");
  try {
    platform::RequiredSetting(L"Database", L"Login");
    ADD_FAILURE() << "a cut-short file was read";
  } catch (const velmora::Failure& error) {
    EXPECT_NE(error.UserText().find(L"okunamadı: " + file), std::wstring::npos) << app::WideToUtf8(error.UserText());
    EXPECT_NE(error.UserText().find(L"yarım"), std::wstring::npos) << app::WideToUtf8(error.UserText());
  }

  WriteUtf8File(file, "[Database]\r\nLogin=ilk\r\nPassword=gizli1\r\n[database]\r\nLOGIN=ikinci\r\n");
  EXPECT_EQ(platform::Setting(L"Database", L"Login"), L"ilk");
  EXPECT_EQ(platform::Setting(L"Database", L"Password"), L"gizli1");
  app::log::Write("wizard", L"parola gizli1");
  app::log::Close();
  const std::string text = ReadBinaryFile(log);
  EXPECT_NE(text.find("Settings file not read: " + app::WideToUtf8(file)), std::string::npos) << text;
  EXPECT_NE(text.find("[Database] Login is given more than once; line 2 is used"), std::string::npos) << text;
  EXPECT_EQ(text.find("gizli1"), std::string::npos) << "the password reached the log";
}

TEST_F(IniFiles, TheAnswerFileIsReadAsNotepadSavesIt_Locale) {
  const std::wstring text =
      L"; Türkçe açıklama\r\n[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Eski\r\nJavaIndir=Hayır\r\n"
      L"KurulumKlasoru=\"D:\\Velmora AHBS\\Ölçü\"\r\n";
  const std::string ansi = "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Eski\r\nKurulumKlasoru=\xD6nerilen\r\n";
  const struct {
    const char* name;
    std::string bytes;
    const wchar_t* folder;  // the install folder read; nullptr: refused
    const wchar_t* reason;
  } cases[] = {
      {"UTF-8 without BOM", app::WideToUtf8(text), L"D:\\Velmora AHBS\\Ölçü", L"UTF-8"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + app::WideToUtf8(text), L"D:\\Velmora AHBS\\Ölçü", L"UTF-8 BOM"},
      {"UTF-16LE", Utf16WithMark(text), L"D:\\Velmora AHBS\\Ölçü", L"UTF-16LE"},
      {"UTF-16BE", Utf16WithMark(text, true), L"D:\\Velmora AHBS\\Ölçü", L"UTF-16BE"},
      {"ANSI", ansi, L"", L"ANSI"},
      {"UTF-16LE cut short", Utf16WithMark(text).substr(0, 41), nullptr, L"yarım"},
      {"UTF-16 without its mark", Utf16WithMark(text).substr(2), nullptr, L"NUL"},
      {"a section given twice", app::WideToUtf8(text) + "[KURULUM]\r\n", nullptr, L"Bölüm iki kez verilmiş: [KURULUM]"},
      {"a key given twice", app::WideToUtf8(text) + "kurulumturu=Ana\r\n", nullptr, L"Anahtar iki kez"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring log = folder + L"kurulum.log";
    ASSERT_TRUE(app::log::Open(log));
    WriteUtf8File(folder + L"cevap.ini", c.bytes);
    const auto reading = unattended::ReadAnswerFile(folder + L"cevap.ini");
    app::log::Close();
    if (!c.folder) {
      EXPECT_FALSE(reading.answers);
      EXPECT_NE(reading.error.find(c.reason), std::wstring::npos) << app::WideToUtf8(reading.error);
      continue;
    }
    ASSERT_TRUE(reading.answers) << app::WideToUtf8(reading.error);
    EXPECT_EQ(reading.answers->machine_type, 1);
    EXPECT_EQ(reading.answers->user_type, 1);
    EXPECT_EQ(reading.answers->install_folder, c.folder);
    EXPECT_NE(ReadBinaryFile(log).find("Answer file read as " + app::WideToUtf8(c.reason) + ": "), std::string::npos);
  }
}
