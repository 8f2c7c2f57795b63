#include "rules/run_result.h"

#include <gtest/gtest.h>

#include <string>

#include "rules/failure.h"

namespace {

rules::RunResult Sample() {
  rules::RunResult r;
  r.computer = L"KLİNİK-PC07";
  r.user = L"KLINIK\\ayşe";
  r.started = rules::IsoUtc(2024, 5, 2, 7, 15, 0);
  r.ended = rules::IsoUtc(2024, 5, 2, 7, 31, 9);
  r.version = L"1.4.0.0";
  r.command_line = L"\"C:\\Kurulum\\VelmoraSetup.exe\" /answers=\"C:\\x y\\cevap.ini\" /quiet";
  r.exit_code = 22;
  r.exit_meaning = rules::ExitCodeMeaning(22);
  r.log = L"VelmoraSetup.log";
  r.steps = {{L"inspection", rules::StepResult::kDone, L"", "", 12.5},
             {L"data", rules::StepResult::kFailed, L"Komut: \"EXEC\" reddedildi\r\n\tsatır 2 \x01 ğ", "not_sysadmin", 3.25},
             {L"java", rules::StepResult::kNotRun, L"", "", 0}};
  return r;
}

void ExpectSame(const rules::RunResult& a, const rules::RunResult& b) {
  EXPECT_EQ(a.preflight, b.preflight);
  EXPECT_EQ(a.computer, b.computer);
  EXPECT_EQ(a.user, b.user);
  EXPECT_EQ(a.started, b.started);
  EXPECT_EQ(a.ended, b.ended);
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.command_line, b.command_line);
  EXPECT_EQ(a.exit_code, b.exit_code);
  EXPECT_EQ(a.exit_meaning, b.exit_meaning);
  EXPECT_EQ(a.log, b.log);
  ASSERT_EQ(a.steps.size(), b.steps.size());
  for (size_t i = 0; i < a.steps.size(); ++i) {
    EXPECT_EQ(a.steps[i].name, b.steps[i].name);
    EXPECT_EQ(a.steps[i].outcome, b.steps[i].outcome);
    EXPECT_EQ(a.steps[i].reason, b.steps[i].reason);
    EXPECT_EQ(a.steps[i].cause, b.steps[i].cause);
    EXPECT_DOUBLE_EQ(a.steps[i].seconds, b.steps[i].seconds);
  }
}

std::string Valid() { return rules::ToJson(Sample()); }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST(RunResult, WrittenAndReadBackUnchanged) {
  // Turkish letters, quotes, backslashes, line ends, a control character and a character past U+FFFF
  // (as its surrogate pair) all survive; the text is plain UTF-8 with escapes only where JSON needs them.
  rules::RunResult r = Sample();
  r.steps[1].reason = L"Komut: \"EXEC\" reddedildi\r\n\tsatır 2 \x01 ğ \xD83D\xDE00";
  const std::string json = rules::ToJson(r);
  EXPECT_NE(json.find("\"computer\": \"KL\xC4\xB0N\xC4\xB0K-PC07\""), std::string::npos) << json;
  EXPECT_NE(json.find("\\\"EXEC\\\" reddedildi\\r\\n\\tsat\xC4\xB1r 2 \\u0001 \xC4\x9F \xF0\x9F\x98\x80"), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"seconds\": 3.25"), std::string::npos);
  EXPECT_NE(json.find("\"seconds\": 12.5"), std::string::npos);
  EXPECT_NE(json.find("\"outcome\": \"not run\""), std::string::npos);
  ExpectSame(rules::FromJson(json), r);
  r.preflight = true;
  r.steps.clear();
  ExpectSame(rules::FromJson(rules::ToJson(r)), r);
  // A byte-order mark, blanks anywhere, keys in another order, keys this program does not know.
  const std::string other =
      "\xEF\xBB\xBF { \"steps\" : [ ] , \"newer\": {\"a\": [1, 2.5e3, null, true]}, \"exit_code\": 3010,"
      "\"ended\":\"2024-01-01T00:00:01Z\",\"started\":\"2024-01-01T00:00:00Z\",\"computer\":\"PC\\u0130\\ud83d\\ude00\","
      "\"format\":1}\r\n";
  const rules::RunResult read = rules::FromJson(other);
  EXPECT_EQ(read.computer, L"PC\x130\xD83D\xDE00");
  EXPECT_EQ(read.exit_code, 3010);
  EXPECT_FALSE(read.preflight);
}

TEST(RunResult, MalformedInputIsRefusedWithAReason) {
  const std::string valid = Valid();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not an object", "[1]"},
      {"cut short", valid.substr(0, valid.size() / 2)},
      {"trailing data", valid + "{}"},
      {"no format", Replaced(valid, "\"format\": 1", "\"formet\": 1")},
      {"another format", Replaced(valid, "\"format\": 1", "\"format\": 2")},
      {"no computer", Replaced(valid, "\"computer\"", "\"komputer\"")},
      {"blank computer", Replaced(valid, "KL\xC4\xB0N\xC4\xB0K-PC07", "  ")},
      {"a key twice", Replaced(valid, "\"format\": 1", "\"format\": 1, \"format\": 1")},
      {"a local time", Replaced(valid, "2024-05-02T07:15:00Z", "2024-05-02 07:15:00")},
      {"no such date", Replaced(valid, "2024-05-02T07:15:00Z", "2023-02-29T07:15:00Z")},
      {"exit code as text", Replaced(valid, "\"exit_code\": 22", "\"exit_code\": \"22\"")},
      {"exit code with a fraction", Replaced(valid, "\"exit_code\": 22", "\"exit_code\": 22.5")},
      {"exit code too large", Replaced(valid, "\"exit_code\": 22", "\"exit_code\": 99999999999")},
      {"steps not a list", Replaced(valid, "\"steps\": [", "\"steps\": {\"x\": [") + "}"},
      {"unknown outcome", Replaced(valid, "\"outcome\": \"failed\"", "\"outcome\": \"maybe\"")},
      {"cause out of form", Replaced(valid, "\"cause\": \"not_sysadmin\"", "\"cause\": \"<b>\"")},
      {"negative seconds", Replaced(valid, "\"seconds\": 3.25", "\"seconds\": -3")},
      {"leading zero", Replaced(valid, "\"seconds\": 3.25", "\"seconds\": 03")},
      {"raw control character", Replaced(valid, "\\r\\n", "\r\n")},
      {"bad escape", Replaced(valid, "\\r\\n", "\\x")},
      {"lone surrogate escape", Replaced(valid, "\\r\\n", "\\ud800")},
      {"bytes not UTF-8", Replaced(valid, "1.4.0.0", "1.4\xC0\xAF")},
      {"encoded surrogate", Replaced(valid, "1.4.0.0", "\xED\xA0\x80")},
      {"single quotes", Replaced(valid, "\"format\"", "'format'")},
      {"deep nesting", "{\"format\":1,\"x\":" + std::string(200, '[') + std::string(200, ']') + "}"},
      {"too large", std::string(rules::kMaxResultBytes + 1, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      rules::FromJson(c.bytes);
      ADD_FAILURE() << "accepted";
    } catch (const velmora::Failure& failure) {
      EXPECT_EQ(failure.Kind(), velmora::FailureKind::kDamaged);
      EXPECT_EQ(failure.UserText().rfind(L"Sonuç dosyası bozuk: ", 0), 0u);
    }
  }
}

TEST(RunResult, PasswordLikeValuesAreMasked) {
  const struct {
    std::wstring line, masked;
  } cases[] = {
      {L"VelmoraSetup.exe /answers=c.ini /quiet", L"VelmoraSetup.exe /answers=c.ini /quiet"},
      {L"x.exe /password=Gizli123 /quiet", L"x.exe /password=*** /quiet"},
      {L"x.exe -DbPass=abc", L"x.exe -DbPass=***"},
      {L"x.exe \"/password=a b c\" /log=l.log", L"x.exe \"/password=***\" /log=l.log"},
      {L"x.exe /Parola=\"a b\" /quiet", L"x.exe /Parola=*** /quiet"},
      {L"x.exe /ŞİFRE=ğüş /SIFRE=x", L"x.exe /ŞİFRE=*** /SIFRE=***"},
      {L"x.exe /conn=UID=sa;PWD=s3;DATABASE=x /quiet", L"x.exe /conn=UID=sa;PWD=*** /quiet"},
      {L"x.exe /log=C:\\pass\\x.log", L"x.exe /log=C:\\pass\\x.log"},
      {L"x.exe /password=\"unclosed rest", L"x.exe /password=***"},
      {L"x.exe /password=", L"x.exe /password=***"},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::MaskedCommandLine(c.line), c.masked);
  // A long key: the masked line grows past its first storage while the key is being judged.
  const std::wstring key = L"/" + std::wstring(300, L'x') + L"Pass";
  EXPECT_EQ(rules::MaskedCommandLine(key + L"=gizli /quiet"), key + L"=*** /quiet");
}

TEST(RunResult, UtcTimesAndPaths) {
  EXPECT_EQ(rules::IsoUtc(2024, 2, 29, 23, 5, 9), L"2024-02-29T23:05:09Z");
  EXPECT_EQ(rules::IsoUtcSeconds(L"1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(rules::IsoUtcSeconds(L"2024-02-29T23:05:09Z"), 1709247909);
  for (const wchar_t* bad : {L"2024-02-30T00:00:00Z", L"2024-13-01T00:00:00Z", L"2024-01-01T24:00:00Z",
                             L"2024-01-01T00:00:00", L"2024-01-01T00:00:00+03:00", L"１９７０-01-01T00:00:00Z"})
    EXPECT_EQ(rules::IsoUtcSeconds(bad), -1);
  EXPECT_EQ(rules::ResultPathForLog(L"C:\\Temp\\VelmoraSetup.log"), L"C:\\Temp\\VelmoraSetup.json");
  EXPECT_EQ(rules::ResultPathForLog(L"C:\\a.b\\kurulum"), L"C:\\a.b\\kurulum.json");
  EXPECT_EQ(rules::ResultPathForLog(L"\\\\srv\\k\\x.y.txt"), L"\\\\srv\\k\\x.y.json");
  EXPECT_EQ(rules::CauseTitle(rules::cause::kNotSysadmin), L"SQL Server'da yönetici değil");
  EXPECT_EQ(rules::CauseTitle(""), L"Nedeni kaydedilmemiş");
  EXPECT_EQ(rules::CauseTitle("new_thing"), L"Diğer: new_thing");
  for (const std::string& key : rules::KnownCauses()) EXPECT_EQ(rules::CauseTitle(key).rfind(L"Diğer", 0), std::wstring::npos);
}

TEST(RunResult, TheShareAndTheComputersFolder) {
  const struct {
    const wchar_t* setting;
    const wchar_t* accepted;
  } cases[] = {
      {L"\\\\sunucu\\kayitlar", L"\\\\sunucu\\kayitlar"},
      {L"  \\\\sunucu\\kayıtlar\\2024\\ ", L"\\\\sunucu\\kayıtlar\\2024"},
      {L"\\\\10.0.0.5\\k$", L"\\\\10.0.0.5\\k$"},
      {L"\\\\sunucu", L""},
      {L"\\\\sunucu\\", L""},
      {L"C:\\kayitlar", L""},
      {L"\\\\.\\C:\\kayitlar", L""},
      {L"\\\\?\\UNC\\sunucu\\k", L""},
      {L"\\\\sunucu\\k\\..\\..\\x", L""},
      {L"\\\\sunucu\\\\k", L""},
      {L"//sunucu/k", L""},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::AcceptedShare(c.setting), c.accepted);
  for (const wchar_t* name : {L"PC01", L"KLİNİK-07", L"pc.local"}) EXPECT_TRUE(rules::PlainComputerName(name));
  for (const wchar_t* name : {L"", L"..", L"a\\b", L"a/b", L"c:", L"x\ty", L"1234567890123456789012345678901234567890123456789012345678901234"})
    EXPECT_FALSE(rules::PlainComputerName(name));
}
