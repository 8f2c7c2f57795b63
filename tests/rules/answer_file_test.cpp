#include "rules/answer_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An answer file of a [Kurulum] and an optional [Veri] section, as the INI reader reads it.
rules::IniFile Sections(std::vector<std::wstring> kurulum, std::vector<std::wstring> veri = {},
                        const std::wstring& more = L"") {
  std::wstring text = L"[Kurulum]\n";
  for (const auto& line : kurulum) text += line + L"\n";
  if (!veri.empty()) text += L"[Veri]\n";
  for (const auto& line : veri) text += line + L"\n";
  return rules::ParseIniText(text + more);
}

}  // namespace

TEST(AnswerFile, AFullFileReadsIntoEveryAnswer_Locale) {
  const auto reading = rules::ReadAnswers(Sections(
      {L"KurulumTuru = Yedek", L"kullanıcıtürü=ESKİ", L"Bilesenler=Velmora, sql server 2019 ,Akis,Velmora",
       L"KurulumKlasoru=E:\\Velmora AHBS\\", L"JavaIndir=evet"},
      {L"Tur=Yedek", L"Dosya=D:\\yedek\\ahbs.bak", L"VeritabaniAdi=AHBS2", L"HedefKlasor=E:\\Data\\"}));
  ASSERT_TRUE(reading.answers) << std::string(reading.error.begin(), reading.error.end());
  const rules::Answers& a = *reading.answers;
  EXPECT_EQ(a.machine_type, 1);
  EXPECT_EQ(a.user_type, 1);
  EXPECT_EQ(a.components, (std::vector<int>{0, 3, 5}));
  EXPECT_EQ(a.install_folder, L"E:\\Velmora AHBS");
  EXPECT_TRUE(a.java_download);
  EXPECT_EQ(a.data_step, rules::DataStep::kBackup);
  EXPECT_EQ(a.data_file, L"D:\\yedek\\ahbs.bak");
  EXPECT_EQ(a.database_name, L"AHBS2");
  EXPECT_EQ(a.data_folder, L"E:\\Data");
}

TEST(AnswerFile, LeftOutKeysTakeWhatThePagesProposeAndNoJavaDownload_Locale) {
  const auto reading = rules::ReadAnswers(Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni",
                                                    L"Bilesenler=Hesaplanan", L"KurulumKlasoru=Önerilen"}));
  ASSERT_TRUE(reading.answers);
  EXPECT_FALSE(reading.answers->components);
  EXPECT_EQ(reading.answers->install_folder, L"");
  EXPECT_FALSE(reading.answers->java_download);
  EXPECT_EQ(reading.answers->data_step, rules::DataStep::kNewData);
  // "Yok" is an empty list: nothing is installed.
  const auto none = rules::ReadAnswers(Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni", L"Bilesenler=Yok"}));
  ASSERT_TRUE(none.answers);
  EXPECT_EQ(none.answers->components, std::vector<int>{});
}

TEST(AnswerFile, RefusedFilesNameTheirFault_Locale) {
  const struct {
    rules::IniFile sections;
    const wchar_t* names;
  } cases[] = {
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni", L"Sifre=x"}), L"Sifre"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni", L"JavaIndr=Evet"}), L"JavaIndr"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni"}, {}, L"[Baska]\n"), L"Baska"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni"}, {}, L"[kurulum]\nJavaIndir=Evet\n"), L"iki kez"},
      {rules::ParseIniText(L"KurulumTuru=Ana\n[Kurulum]\nKullaniciTuru=Yeni\n"), L"satır 1"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni"}, {}, L"[Veri\nTur=Yeni\n"), L"satır 4"},
      {Sections({L"KurulumTuru=Ana", L"KullanıcıTürü=Yeni", L"KullaniciTuru=Eski"}), L"iki kez"},
      {Sections({L"KullaniciTuru=Yeni"}), L"KurulumTuru"},
      {Sections({L"KurulumTuru=Ana"}), L"KullaniciTuru"},
      {Sections({L"KurulumTuru=Sunucu", L"KullaniciTuru=Yeni"}), L"Sunucu"},
      {Sections({L"KurulumTuru=Ana", L"KurulumTuru=Yedek", L"KullaniciTuru=Yeni"}), L"iki kez"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni", L"Bilesenler=Velmora,Oracle"}), L"Oracle"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni", L"KurulumKlasoru=Velmora"}), L"KurulumKlasoru"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni", L"JavaIndir=Belki"}), L"Belki"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni"}, {L"Tur=Dosya"}), L"Dosya"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni"}, {L"Tur=Yeni", L"Dosya=C:\\a.mdf"}), L"Dosya"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni"}, {L"Tur=Dosya", L"Dosya=a.mdf"}), L"a.mdf"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni"}, {L"Tur=Kopya"}), L"Kopya"},
      {Sections({L"KurulumTuru=Ana", L"KullaniciTuru=Yeni"}, {L"HedefKlasor=Data"}), L"HedefKlasor"},
  };
  for (const auto& c : cases) {
    const auto reading = rules::ReadAnswers(c.sections);
    SCOPED_TRACE(std::string(c.names, c.names + wcslen(c.names)));
    EXPECT_FALSE(reading.answers);
    EXPECT_NE(reading.error.find(c.names), std::wstring::npos);
  }
}

