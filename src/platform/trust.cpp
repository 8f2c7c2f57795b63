#include "platform/trust.h"

#include <windows.h>

#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <vector>

#include "app/app.h"

namespace platform {
namespace {

std::wstring Hex32(unsigned long value) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lX", value);
  return text;
}

std::wstring ReasonOf(LONG result) {
  switch (static_cast<unsigned long>(result)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return L"dosya bulunamadı";
    case static_cast<unsigned long>(TRUST_E_NOSIGNATURE):
    case static_cast<unsigned long>(TRUST_E_SUBJECT_FORM_UNKNOWN):
    case static_cast<unsigned long>(TRUST_E_PROVIDER_UNKNOWN):
      return L"dosya dijital olarak imzalanmamış";
    case static_cast<unsigned long>(TRUST_E_BAD_DIGEST):
    case static_cast<unsigned long>(CRYPT_E_HASH_VALUE):
      return L"dosyanın imzası içeriğiyle uyuşmuyor (dosya değiştirilmiş)";
    case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT):
    case static_cast<unsigned long>(CERT_E_CHAINING):
      return L"imzanın sertifikasına güvenilmiyor";
    case static_cast<unsigned long>(CERT_E_EXPIRED):
      return L"imzanın sertifikasının süresi dolmuş";
    case static_cast<unsigned long>(TRUST_E_EXPLICIT_DISTRUST):
    case static_cast<unsigned long>(CERT_E_REVOKED):
      return L"imzanın sertifikası geri alınmış";
    default:
      return L"imza doğrulanamadı (" + Hex32(static_cast<unsigned long>(result)) + L")";
  }
}

// The chain of the signer's certificate, as WinVerifyTrust left it or, where it left none, built here
// with the message's own certificates as extra store.
std::optional<std::wstring> CheckSignerChain(HANDLE state) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = data ? WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
  if (!signer) return L"imzayı atan bilgisi okunamadı";
  DWORD status;
  if (signer->pChainContext) {
    status = signer->pChainContext->TrustStatus.dwErrorStatus;
  } else {
    CRYPT_PROVIDER_CERT* leaf = WTHelperGetProvCertFromChain(signer, 0);
    if (!leaf || !leaf->pCert) return L"imzanın sertifikası okunamadı";
    LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA para{sizeof para};
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
    HCERTSTORE extra = data->chStores ? data->pahStores[0] : nullptr;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(nullptr, leaf->pCert, nullptr, extra, &para, 0, nullptr, &chain) || !chain)
      return L"imzanın sertifika zinciri kurulamadı";
    status = chain->TrustStatus.dwErrorStatus;
    CertFreeCertificateChain(chain);
  }
  if (status == CERT_TRUST_NO_ERROR) return std::nullopt;
  if (status & CERT_TRUST_IS_UNTRUSTED_ROOT) return L"imzanın sertifikasına güvenilmiyor (güvenilmeyen kök)";
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) return L"imzanın sertifikası geçerlilik süresi dışında";
  if (status & CERT_TRUST_IS_REVOKED) return L"imzanın sertifikası geri alınmış";
  if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return L"imzanın sertifikası kod imzalamak için değil";
  return L"imzanın sertifika zinciri geçerli değil (durum " + Hex32(status) + L")";
}

}  // namespace

std::optional<std::wstring> CheckSignature(const std::wstring& path) {
  WINTRUST_FILE_INFO file{sizeof file};
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{sizeof data};
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  std::optional<std::wstring> reason;
  // Only exactly 0 is a pass; positive values (a missing file gives 2) are failures too.
  if (result != 0)
    reason = ReasonOf(result);
  else
    reason = CheckSignerChain(data.hWVTStateData);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return reason;
}

std::string Sha256OfFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw app::Error(L"Dosya okunamadı: " + path);
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  unsigned char digest[32] = {};
  bool ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
            BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  std::vector<unsigned char> buffer(1 << 20);
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    ok = BCRYPT_SUCCESS(BCryptHashData(hash, buffer.data(), got, 0));
  }
  if (ok) ok = BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  CloseHandle(file);
  if (!ok) throw app::Error(L"Dosyanın SHA-256 özeti hesaplanamadı: " + path);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : digest) text += kHex[b >> 4], text += kHex[b & 15];
  return text;
}

bool SameDigest(const std::string& digest, const std::wstring& expected) {
  std::string wanted;
  for (wchar_t c : expected) {
    if (c == L' ' || c == L'\t') continue;
    if (c > 127) return false;
    wanted += static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
  }
  return wanted == digest;
}

}  // namespace platform
