#include "rules/command_line.h"

#include "rules/text_rules.h"

#include <optional>

namespace rules {
namespace {

struct Switch {
  std::wstring name;                  // lower case, without its '/' or '-'
  std::optional<std::wstring> value;  // after '=', a quoted value without its quotes
};

std::optional<Switch> ReadSwitch(const std::wstring& argument) {
  if (argument.size() < 2 || (argument[0] != L'/' && argument[0] != L'-')) return std::nullopt;
  const size_t equals = argument.find(L'=');
  Switch result{AsciiLower(argument.substr(1, equals == std::wstring::npos ? std::wstring::npos : equals - 1)), {}};
  if (equals != std::wstring::npos) {
    std::wstring value = argument.substr(equals + 1);
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
    result.value = value;
  }
  return result;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::wstring>& arguments) {
  CommandLine result;
  bool answers_seen = false, log_seen = false;
  // "/report=", "/out=", "/expect=": a path each, given once.
  auto path_switch = [&](const std::optional<Switch>& given, std::wstring& into, const wchar_t* name) {
    if (!given->value || given->value->empty() || !into.empty()) {
      if (result.error.empty()) result.error = std::wstring(name) + L" bir yol ister ve bir kez verilebilir";
    } else {
      into = *given->value;
    }
  };
  auto refuse = [&](const std::wstring& why) {
    if (result.error.empty()) result.error = why;
  };
  for (const std::wstring& argument : arguments) {
    if (argument.empty()) continue;
    const std::optional<Switch> given = ReadSwitch(argument);
    const std::wstring name = given ? given->name : L"";
    const bool bare = given && !given->value;
    if (name == L"quiet") {
      result.unattended_asked = true;
      if (bare) result.quiet = true;
      else refuse(L"/quiet bir değer almaz: " + argument);
    } else if (name == L"answers") {
      result.unattended_asked = true;
      if (bare || given->value->empty() || answers_seen) {
        refuse(L"/answers= bir dosya yolu ister ve bir kez verilebilir");
      } else {
        result.answers_path = *given->value;
      }
      answers_seen = true;
    } else if (name == L"log") {
      if (log_seen) {
        refuse(L"/log= bir kez verilebilir");
      } else if (!bare) {
        result.log_path = *given->value;
      }
      log_seen = true;
    } else if (name == L"report") {
      path_switch(given, result.report_folder, L"/report=");
    } else if (name == L"out") {
      path_switch(given, result.report_out, L"/out=");
    } else if (name == L"expect") {
      path_switch(given, result.report_expect, L"/expect=");
    } else if ((name == L"?" || name == L"help") && bare) {
      result.help = true;
    } else if (name == L"detect" && bare) {
      result.detect = true;
    } else if (name == L"preflight") {
      if (bare) result.preflight = true;
      else refuse(L"/preflight bir değer almaz: " + argument);
    } else if (name == L"norestart" && bare) {
      // Accepted for deployment tools that always pass it; the program never restarts the PC.
    } else {
      refuse(L"Bilinmeyen komut satırı seçeneği: " + argument);
    }
  }
  const bool report = !result.report_folder.empty();
  if (result.quiet && result.answers_path.empty() && !report && !result.preflight)
    refuse(L"/quiet yalnızca /answers=, /preflight veya /report= ile birlikte kullanılabilir");
  if (report && result.preflight) refuse(L"/report= ile /preflight birlikte kullanılamaz");
  if (report && answers_seen) refuse(L"/report= ile /answers= birlikte kullanılamaz");
  if (!report && (!result.report_out.empty() || !result.report_expect.empty()))
    refuse(L"/out= ve /expect= yalnızca /report= ile birlikte kullanılabilir");
  return result;
}

std::wstring UsageText() {
  return L"Kullanım:\r\n"
         L"  VelmoraSetup.exe                                   sihirbaz\r\n"
         L"  VelmoraSetup.exe /answers=cevap.ini [/quiet] [/log=<dosya>]\r\n"
         L"  VelmoraSetup.exe /detect                           kurulu mu? (çıkış kodu 0: evet, 1: hayır)\r\n"
         L"  VelmoraSetup.exe /preflight [/answers=cevap.ini] [/quiet] [/log=<dosya>]\r\n"
         L"  VelmoraSetup.exe /report=<klasör> [/out=<rapor.html>] [/expect=<liste.txt>] [/quiet]\r\n"
         L"\r\n"
         L"  /answers=<dosya>   gözetimsiz kurulum, seçimler cevap dosyasından\r\n"
         L"  /quiet             hiçbir pencere ve mesaj kutusu açılmaz (/answers=, /preflight veya /report= ile)\r\n"
         L"  /preflight         kurulumun denetimleri, bilgisayarda hiçbir şey değiştirilmeden; bulgular günlükte\r\n"
         L"                     ve sonuç dosyasında, çıkış kodu ilk başarısız denetimin sınıfı\r\n"
         L"  /log=<dosya>       günlük dosyası; dosya varsa yeni çalışma sonuna eklenir\r\n"
         L"                     (yalnızca /log: varsayılan yer, %TEMP%, her çalışmada yeni dosya)\r\n"
         L"  /detect            pencere ve günlük olmadan: ürün, veri adımı ve kısayol kuruluysa 0, değilse 1\r\n"
         L"  /report=<klasör>   klasördeki sonuç dosyalarından (*.json) filo raporu: HTML sayfası ve yanında CSV\r\n"
         L"  /out=<dosya>       raporun HTML dosyası (varsayılan: <klasör>\\VelmoraSetup_rapor.html)\r\n"
         L"  /expect=<dosya>    beklenen bilgisayarların listesi, satır başına bir ad (\"henüz çalışmadı\" için)\r\n"
         L"  /norestart         kabul edilir; program bilgisayarı hiçbir zaman yeniden başlatmaz\r\n"
         L"  /? veya /help      bu açıklama\r\n"
         L"  Seçenekler - ile de yazılabilir; büyük/küçük harf fark etmez.\r\n"
         L"\r\n"
         L"Çıkış kodları:\r\n"
         L"  0     başarılı\r\n"
         L"  1     beklenmeyen hata\r\n"
         L"  20    geçersiz komut satırı veya cevap dosyası; hiçbir şey başlatılmadı\r\n"
         L"  21    bir bileşen kurulamadı\r\n"
         L"  22    veritabanı adımı başarısız (kullanıcı adımı dahil)\r\n"
         L"  23    Java adımı başarısız\r\n"
         L"  24    durdu: yeni ana kurulum hedefte mevcut veriyi ezecekti\r\n"
         L"  25    başka bir nedenle durdu\r\n"
         L"  1618  başka bir kurulum çalışıyor; daha sonra yeniden deneyin\r\n";
}

}  // namespace rules
