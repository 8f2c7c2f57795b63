#include "rules/run_result.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "rules/failure.h"
#include "rules/report_rules.h"
#include "rules/text_rules.h"

namespace rules {
namespace {

struct KnownCause {
  const char* key;
  const wchar_t* title;
};
constexpr KnownCause kCauses[] = {
    {cause::kNotSysadmin, L"SQL Server'da yönetici değil"},
    {cause::kRestartPending, L"Yeniden başlatma bekliyor"},
    {cause::kNoSpace, L"Yeterli boş disk alanı yok"},
    {cause::kToolNotStarted, L"Yardımcı araç (tools.jar) başlatılamadı"},
    {cause::kComponentFailed, L"Bir bileşen kurulamadı"},
    {cause::kComponentSilent, L"Bir bileşen süresi içinde yanıt vermedi"},
    {cause::kDownloadRefused, L"İndirilen paket reddedildi"},
    {cause::kDownloadFailed, L"İndirme başarısız"},
    {cause::kProxy, L"Vekil sunucu (proxy) üzerinden bağlanılamadı"},
    {cause::kAnswerFile, L"Cevap dosyası hatalı"},
    {cause::kNotElevated, L"Yönetici olarak çalıştırılmadı"},
    {cause::kSettings, L"Ayar dosyası (VelmoraSetup.ini) hatalı"},
    {cause::kWindowsVersion, L"Windows sürümü SQL Server 2019 için eski"},
    {cause::kJarAssociation, L".jar dosyaları Java ile açılmıyor"},
    {cause::kNoJava, L"Java yok ve indirilemedi"},
    {cause::kNoSqlServer, L"SQL Server'a bağlanılamadı"},
    {cause::kDatabaseFailed, L"Veritabanı adımı başarısız"},
    {cause::kExistingData, L"Hedefte mevcut veri var"},
    {cause::kNotWritable, L"Gereken klasöre yazılamıyor"},
    {cause::kUnexpected, L"Beklenmeyen hata"},
};

[[noreturn]] void Malformed(const std::wstring& why) {
  throw velmora::Failure(velmora::FailureKind::kDamaged, L"Sonuç dosyası bozuk: " + why);
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUnit(std::wstring& out, uint32_t cp) {
  if (cp >= 0x10000) {
    out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(cp));
  }
}

// ---- writing ----

void WriteString(std::string& out, std::wstring_view text) {
  out.push_back('"');
  for (const char c : ToUtf8(text)) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void WriteString(std::string& out, std::string_view ascii) {
  std::wstring wide(ascii.begin(), ascii.end());
  WriteString(out, std::wstring_view(wide));
}

// Seconds with millisecond precision and a '.' whatever the locale: "12.345", "0", "3.5".
std::string Seconds(double seconds) {
  if (!(seconds > 0)) return "0";
  if (seconds > 1e9) seconds = 1e9;
  const auto ms = static_cast<long long>(seconds * 1000 + 0.5);
  std::string text = std::to_string(ms / 1000);
  long long fraction = ms % 1000;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, 3 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// ---- reading: a strict JSON reader of bounded depth ----

struct Value {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  double number = 0;
  bool integer = false;      // written without fraction or exponent
  long long integer_value = 0;
  std::wstring text;
  std::vector<Value> items;    // an array's items
  std::vector<std::string> keys;  // an object's keys, and its values in `items` at the same place
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes) {}

  Value Document() {
    Value value = Read(0);
    SkipBlanks();
    if (at_ != in_.size()) Fail(L"belgenin sonunda fazladan veri var");
    return value;
  }

 private:
  static constexpr int kMaxDepth = 8;

  [[noreturn]] void Fail(const std::wstring& why) const { Malformed(why + L" (bayt " + std::to_wstring(at_) + L")"); }

  void SkipBlanks() {
    while (at_ < in_.size() && (in_[at_] == ' ' || in_[at_] == '\t' || in_[at_] == '\n' || in_[at_] == '\r')) ++at_;
  }
  bool Take(char c) {
    SkipBlanks();
    if (at_ < in_.size() && in_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::wstring(L"'") + static_cast<wchar_t>(c) + L"' bekleniyordu");
  }
  bool Word(std::string_view word) {
    if (in_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  Value Read(int depth) {
    if (depth > kMaxDepth) Fail(L"çok derin iç içe yapı");
    SkipBlanks();
    if (at_ >= in_.size()) Fail(L"beklenmeyen dosya sonu");
    Value value;
    const char c = in_[at_];
    if (c == '{') {
      ++at_;
      value.type = Value::Type::kObject;
      if (Take('}')) return value;
      do {
        SkipBlanks();
        if (at_ >= in_.size() || in_[at_] != '"') Fail(L"alan adı bekleniyordu");
        const std::string key = ToUtf8(String());
        for (const std::string& known : value.keys)
          if (known == key) Fail(L"alan iki kez var: " + std::wstring(key.begin(), key.end()));
        Expect(':');
        value.keys.push_back(key);
        value.items.push_back(Read(depth + 1));
        if (value.keys.size() > 64) Fail(L"çok fazla alan");
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++at_;
      value.type = Value::Type::kArray;
      if (Take(']')) return value;
      do {
        value.items.push_back(Read(depth + 1));
        if (value.items.size() > kMaxResultSteps) Fail(L"çok fazla öğe");
      } while (Take(','));
      Expect(']');
    } else if (c == '"') {
      value.type = Value::Type::kString;
      value.text = String();
    } else if (Word("true")) {
      value.type = Value::Type::kBool, value.boolean = true;
    } else if (Word("false")) {
      value.type = Value::Type::kBool;
    } else if (Word("null")) {
      value.type = Value::Type::kNull;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      Number(value);
    } else {
      Fail(L"geçersiz değer");
    }
    return value;
  }

  unsigned Hex4() {
    if (in_.size() - at_ < 4) Fail(L"yarım \\u kaçışı");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = in_[at_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
      else Fail(L"geçersiz \\u kaçışı");
    }
    return v;
  }

  // A string after its opening quote's position; the bytes between escapes must be UTF-8.
  std::wstring String() {
    ++at_;  // the opening quote
    std::wstring out;
    size_t run = at_;
    auto flush = [&](size_t end) {
      std::wstring part;
      if (!FromUtf8(in_.substr(run, end - run), part)) Fail(L"UTF-8 olmayan metin");
      out += part;
    };
    while (true) {
      if (at_ >= in_.size()) Fail(L"kapanmayan metin");
      const auto u = static_cast<unsigned char>(in_[at_]);
      if (u == '"') {
        flush(at_);
        ++at_;
        return out;
      }
      if (u < 0x20) Fail(L"metin içinde denetim karakteri");
      if (u != '\\') {
        ++at_;
        continue;
      }
      flush(at_);
      ++at_;
      if (at_ >= in_.size()) Fail(L"yarım kaçış");
      const char e = in_[at_++];
      switch (e) {
        case '"': out.push_back(L'"'); break;
        case '\\': out.push_back(L'\\'); break;
        case '/': out.push_back(L'/'); break;
        case 'b': out.push_back(L'\b'); break;
        case 'f': out.push_back(L'\f'); break;
        case 'n': out.push_back(L'\n'); break;
        case 'r': out.push_back(L'\r'); break;
        case 't': out.push_back(L'\t'); break;
        case 'u': {
          unsigned unit = Hex4();
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (!(Word("\\u"))) Fail(L"eşsiz vekil karakter");
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail(L"eşsiz vekil karakter");
            AppendUnit(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            Fail(L"eşsiz vekil karakter");
          } else {
            out.push_back(static_cast<wchar_t>(unit));
          }
          break;
        }
        default: Fail(L"geçersiz kaçış");
      }
      if (out.size() > kMaxResultBytes) Fail(L"metin çok uzun");
      run = at_;
    }
  }

  // JSON's number grammar, read without the C library so that no locale can change it.
  void Number(Value& value) {
    value.type = Value::Type::kNumber;
    const bool negative = in_[at_] == '-';
    if (negative) ++at_;
    auto digit = [&] { return at_ < in_.size() && in_[at_] >= '0' && in_[at_] <= '9'; };
    if (!digit()) Fail(L"geçersiz sayı");
    double number = 0;
    long long whole = 0;
    bool whole_fits = true;
    int int_digits = 0;
    if (in_[at_] == '0') {
      ++at_;
      if (digit()) Fail(L"başında sıfır olan sayı");
    }
    while (digit()) {
      const int d = in_[at_++] - '0';
      number = number * 10 + d;
      if (++int_digits > 15) whole_fits = false;
      else whole = whole * 10 + d;
    }
    bool integer = true;
    if (at_ < in_.size() && in_[at_] == '.') {
      ++at_;
      integer = false;
      if (!digit()) Fail(L"geçersiz sayı");
      double scale = 0.1;
      while (digit()) {
        number += (in_[at_++] - '0') * scale;
        scale /= 10;
      }
    }
    if (at_ < in_.size() && (in_[at_] == 'e' || in_[at_] == 'E')) {
      ++at_;
      integer = false;
      bool down = false;
      if (at_ < in_.size() && (in_[at_] == '+' || in_[at_] == '-')) down = in_[at_++] == '-';
      if (!digit()) Fail(L"geçersiz sayı");
      int exponent = 0;
      while (digit()) exponent = std::min(exponent * 10 + (in_[at_++] - '0'), 400);
      for (int i = 0; i < exponent && number != 0; ++i) number = down ? number / 10 : number * 10;
    }
    value.number = negative ? -number : number;
    value.integer = integer && whole_fits;
    value.integer_value = negative ? -whole : whole;
  }

  std::string_view in_;
  size_t at_ = 0;
};

const Value* Member(const Value& object, std::string_view key) {
  for (size_t i = 0; i < object.keys.size(); ++i)
    if (object.keys[i] == key) return &object.items[i];
  return nullptr;
}

std::wstring Named(std::string_view key) { return std::wstring(key.begin(), key.end()); }

std::wstring StringField(const Value& object, std::string_view key, bool required) {
  const Value* value = Member(object, key);
  if (!value) {
    if (required) Malformed(L"\"" + Named(key) + L"\" alanı yok");
    return L"";
  }
  if (value->type != Value::Type::kString) Malformed(L"\"" + Named(key) + L"\" bir metin değil");
  return value->text;
}

std::wstring TimeField(const Value& object, std::string_view key) {
  std::wstring text = StringField(object, key, true);
  if (IsoUtcSeconds(text) < 0) Malformed(L"\"" + Named(key) + L"\" UTC zamanı değil (YYYY-AA-GGTss:dd:snZ)");
  return text;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool PasswordLikeKey(std::wstring_view key) {
  std::wstring folded;
  for (const wchar_t c : key) folded.push_back(FoldLetter(c));
  for (const wchar_t* word : {L"pass", L"pwd", L"sifre", L"şifre", L"parola"})
    if (folded.find(word) != std::wstring::npos) return true;
  return false;
}

bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::wstring CauseTitle(std::string_view cause_key) {
  if (cause_key.empty()) return L"Nedeni kaydedilmemiş";
  for (const KnownCause& known : kCauses)
    if (cause_key == known.key) return known.title;
  std::wstring text;
  if (!FromUtf8(cause_key, text)) text = L"?";
  return L"Diğer: " + text;
}

const std::vector<std::string>& KnownCauses() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> list;
    for (const KnownCause& known : kCauses) list.emplace_back(known.key);
    return list;
  }();
  return keys;
}

const char* StepResultName(StepResult result) {
  switch (result) {
    case StepResult::kDone: return "done";
    case StepResult::kFailed: return "failed";
    default: return "not run";
  }
}

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = static_cast<uint32_t>(text[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool FromUtf8(std::string_view bytes, std::wstring& text) {
  text.clear();
  text.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      text.push_back(c);
      ++i;
      continue;
    }
    const size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || bytes.size() - i < len) return false;
    uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
    for (size_t k = 1; k < len; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    AppendUnit(text, cp);
    i += len;
  }
  return true;
}

std::string ToJson(const RunResult& result) {
  std::string out = "{\n  \"format\": 1,\n  \"kind\": ";
  WriteString(out, std::string_view(result.preflight ? "preflight" : "setup"));
  const std::pair<const char*, const std::wstring*> texts[] = {
      {"computer", &result.computer}, {"user", &result.user},       {"started", &result.started},
      {"ended", &result.ended},       {"version", &result.version}, {"command_line", &result.command_line}};
  for (const auto& [key, value] : texts) {
    out += ",\n  \"";
    out += key;
    out += "\": ";
    WriteString(out, std::wstring_view(*value));
  }
  out += ",\n  \"exit_code\": " + std::to_string(result.exit_code) + ",\n  \"exit_meaning\": ";
  WriteString(out, std::wstring_view(result.exit_meaning));
  out += ",\n  \"log\": ";
  WriteString(out, std::wstring_view(result.log));
  out += ",\n  \"steps\": [";
  for (size_t i = 0; i < result.steps.size(); ++i) {
    const ResultStep& step = result.steps[i];
    out += i == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
    WriteString(out, std::wstring_view(step.name));
    out += ", \"outcome\": ";
    WriteString(out, std::string_view(StepResultName(step.outcome)));
    out += ", \"reason\": ";
    WriteString(out, std::wstring_view(step.reason));
    out += ", \"cause\": ";
    std::wstring cause_text;
    if (!FromUtf8(step.cause, cause_text)) cause_text = L"?";
    WriteString(out, std::wstring_view(cause_text));
    out += ", \"seconds\": " + Seconds(step.seconds) + "}";
  }
  out += result.steps.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

RunResult FromJson(std::string_view bytes) {
  if (bytes.size() > kMaxResultBytes) Malformed(L"dosya çok büyük");
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const Value root = Reader(bytes).Document();
  if (root.type != Value::Type::kObject) Malformed(L"bir JSON nesnesi değil");

  const Value* format = Member(root, "format");
  if (!format || format->type != Value::Type::kNumber || !format->integer || format->integer_value != 1)
    Malformed(L"bilinmeyen biçim (\"format\": 1 bekleniyordu)");
  RunResult result;
  const std::wstring kind = StringField(root, "kind", false);
  if (kind != L"setup" && kind != L"preflight" && !kind.empty()) Malformed(L"bilinmeyen tür: " + kind);
  result.preflight = kind == L"preflight";
  result.computer = StringField(root, "computer", true);
  if (IsBlank(result.computer)) Malformed(L"bilgisayar adı boş");
  result.user = StringField(root, "user", false);
  result.started = TimeField(root, "started");
  result.ended = TimeField(root, "ended");
  result.version = StringField(root, "version", false);
  result.command_line = StringField(root, "command_line", false);
  const Value* code = Member(root, "exit_code");
  if (!code || code->type != Value::Type::kNumber || !code->integer || code->integer_value < -2147483647LL ||
      code->integer_value > 4294967295LL)
    Malformed(L"\"exit_code\" bir tam sayı değil");
  // Windows exit codes are unsigned; a large one is kept as the same 32 bits.
  result.exit_code = static_cast<int>(static_cast<uint32_t>(code->integer_value));
  result.exit_meaning = StringField(root, "exit_meaning", false);
  result.log = StringField(root, "log", false);

  const Value* steps = Member(root, "steps");
  if (!steps || steps->type != Value::Type::kArray) Malformed(L"\"steps\" bir liste değil");
  for (const Value& item : steps->items) {
    if (item.type != Value::Type::kObject) Malformed(L"bir adım nesne değil");
    ResultStep step;
    step.name = StringField(item, "name", true);
    const std::wstring outcome = StringField(item, "outcome", true);
    if (outcome == L"done") step.outcome = StepResult::kDone;
    else if (outcome == L"failed") step.outcome = StepResult::kFailed;
    else if (outcome == L"not run") step.outcome = StepResult::kNotRun;
    else Malformed(L"bilinmeyen adım sonucu: " + outcome);
    step.reason = StringField(item, "reason", false);
    const std::wstring cause_text = StringField(item, "cause", false);
    if (cause_text.size() > 64 ||
        !std::all_of(cause_text.begin(), cause_text.end(),
                     [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_'; }))
      Malformed(L"geçersiz neden anahtarı");
    step.cause.assign(cause_text.begin(), cause_text.end());
    if (const Value* seconds = Member(item, "seconds")) {
      if (seconds->type != Value::Type::kNumber || !(seconds->number >= 0) || seconds->number > 1e9)
        Malformed(L"\"seconds\" geçersiz");
      step.seconds = seconds->number;
    }
    result.steps.push_back(std::move(step));
  }
  return result;
}

std::wstring IsoUtc(int year, int month, int day, int hour, int minute, int second) {
  auto two = [](int v) { return (v < 10 ? L"0" : L"") + std::to_wstring(v); };
  std::wstring y = std::to_wstring(year);
  y.insert(0, y.size() < 4 ? 4 - y.size() : 0, L'0');
  return y + L"-" + two(month) + L"-" + two(day) + L"T" + two(hour) + L":" + two(minute) + L":" + two(second) + L"Z";
}

long long IsoUtcSeconds(std::wstring_view text) {
  // YYYY-MM-DDThh:mm:ssZ
  if (text.size() != 20) return -1;
  static constexpr std::wstring_view kShape = L"dddd-dd-ddTdd:dd:ddZ";
  for (size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == L'd' ? (text[i] < L'0' || text[i] > L'9') : text[i] != kShape[i]) return -1;
  }
  auto number = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - L'0');
    return v;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1970 || month < 1 || month > 12 || day < 1) return -1;
  if (day > kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0)) return -1;
  if (hour > 23 || minute > 59 || second > 59) return -1;
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::wstring MaskedCommandLine(std::wstring_view line) {
  std::wstring out;
  bool quoted = false;     // inside double quotes
  size_t key_start = 0;    // where the current key would begin in `out`
  for (size_t i = 0; i < line.size(); ++i) {
    const wchar_t c = line[i];
    if (c == L'"') {
      quoted = !quoted;
      out.push_back(c);
      key_start = out.size();
      continue;
    }
    if (!quoted && Blank(c)) {
      out.push_back(c);
      key_start = out.size();
      continue;
    }
    if (c == L';' || c == L',') {
      out.push_back(c);
      key_start = out.size();
      continue;
    }
    if (c != L'=') {
      out.push_back(c);
      continue;
    }
    // Judged before `out` grows: a view into it would not outlive a reallocation.
    std::wstring_view key = std::wstring_view(out).substr(key_start);
    while (!key.empty() && (key.front() == L'/' || key.front() == L'-')) key.remove_prefix(1);
    const bool secret = PasswordLikeKey(key);
    out.push_back(c);
    if (!secret) continue;
    // The value runs to the end of its argument: a blank outside quotes.
    const bool quoted_at_key = quoted;
    size_t j = i + 1;
    for (; j < line.size(); ++j) {
      if (line[j] == L'"') quoted = !quoted;
      else if (!quoted && Blank(line[j])) break;
    }
    out += L"***";
    // Keep the line's quotes balanced: an argument that was quoted around the whole pair ends with its quote.
    if (quoted_at_key && !quoted) out.push_back(L'"');
    else if (!quoted_at_key && quoted) quoted = false;  // an unclosed quote: the rest of the line was masked
    i = j - 1;
    key_start = out.size();
  }
  return out;
}

std::wstring ExitCodeMeaning(int exit_code) {
  switch (exit_code) {
    case 0: return L"başarılı";
    case 1: return L"beklenmeyen hata";
    case 20: return L"geçersiz komut satırı veya cevap dosyası; hiçbir şey başlatılmadı";
    case 21: return L"bir bileşen kurulamadı";
    case 22: return L"veritabanı adımı başarısız (kullanıcı adımı dahil)";
    case 23: return L"Java adımı başarısız";
    case 24: return L"durdu: yeni ana kurulum hedefte mevcut veriyi ezecekti";
    case 25: return L"başka bir nedenle durdu";
    case 1618: return L"başka bir kurulum çalışıyor; daha sonra yeniden deneyin";
    default: return L"bilinmeyen çıkış kodu";
  }
}

std::wstring ResultPathForLog(std::wstring_view log_path) {
  const size_t slash = log_path.find_last_of(L"\\/");
  const size_t name_start = slash == std::wstring_view::npos ? 0 : slash + 1;
  const size_t dot = log_path.find_last_of(L'.');
  std::wstring path(log_path);
  if (dot != std::wstring_view::npos && dot > name_start) path.resize(dot);
  return path + L".json";
}

std::wstring AcceptedShare(std::wstring_view share) {
  share = TrimBlanks(share);
  while (share.size() > 2 && (share.back() == L'\\' || share.back() == L'/')) share.remove_suffix(1);
  if (share.size() < 5 || share.substr(0, 2) != L"\\\\") return L"";
  const std::wstring_view rest = share.substr(2);
  const size_t slash = rest.find(L'\\');
  if (slash == 0 || slash == std::wstring_view::npos || slash + 1 == rest.size()) return L"";
  const std::wstring_view server = rest.substr(0, slash);
  if (server == L"." || server == L"?") return L"";
  for (const wchar_t c : rest)
    if (c < 0x20 || c == L'/' || std::wstring_view(L":*?\"<>|").find(c) != std::wstring_view::npos) return L"";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(L'\\', start);
    if (end == std::wstring_view::npos) end = rest.size();
    const std::wstring_view part = rest.substr(start, end - start);
    if (part.empty() || part == L"." || part == L"..") return L"";
    start = end + 1;
  }
  return std::wstring(share);
}

bool PlainComputerName(std::wstring_view name) {
  if (name.empty() || name.size() > 63 || name.find_first_not_of(L'.') == std::wstring_view::npos) return false;
  for (const wchar_t c : name)
    if (c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) return false;
  return true;
}

}  // namespace rules
