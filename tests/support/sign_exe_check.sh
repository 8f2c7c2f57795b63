#!/usr/bin/env bash
# The build's signing step (scripts/sign-exe.sh) from the outside, with throw-away keys: prints "ok ..." /
# "not ok ..." lines.   tests/support/sign_exe_check.sh <exe>
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
given=${1:?usage: sign_exe_check.sh <exe>}
work=$(mktemp -d)
trap 'rm -rf "$work"; rm -f "$ROOT/.sign-check-key.pem"' EXIT
# The exe as built, before any signature (a release build signs the build folder's exe).
exe=$work/unsigned.exe
osslsigncode remove-signature -in "$given" -out "$exe" >/dev/null 2>&1 || cp "$given" "$exe"
check() { if eval "$2"; then echo "ok $1"; else echo "not ok $1"; fi; }
quiet() { "$@" >/dev/null 2>&1; }
root_subject="/CN=Velmora Sign Check Root $(head -c 4 /dev/urandom | od -An -tx1 | tr -d ' \n')"
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 -subj "$root_subject" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$work/ext"
for name in pub other; do
  quiet openssl req -newkey rsa:2048 -nodes -keyout "$work/$name.key" -out "$work/$name.csr" -subj "/CN=Velmora Sign Check $name"
  quiet openssl x509 -req -in "$work/$name.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
    -out "$work/$name.pem" -days 2 -extfile "$work/ext"
done
sign() {  # sign <copy name> <env assignments...>: the output in $work/<name>.out, the code in $work/<name>.rc
  local name=$1; shift
  cp "$exe" "$work/$name.exe"
  env -u VELMORA_SIGN_CERT -u VELMORA_SIGN_KEY -u VELMORA_SIGN_ROOT -u VELMORA_SIGN_TIMESTAMP_URL \
    -u VELMORA_SIGN_KEY_PASS_FILE "$@" bash "$ROOT/scripts/sign-exe.sh" "$work/$name.exe" >"$work/$name.out" 2>&1
  echo $? >"$work/$name.rc"
}
sign plain
check "sign-exe: without a certificate the exe stays as built and one line says unsigned" \
  '[ "$(cat $work/plain.rc)" = 0 ] && cmp -s "$exe" "$work/plain.exe" && [ "$(wc -l <$work/plain.out)" = 1 ] && grep -q "unsigned" "$work/plain.out"'
sign good VELMORA_SIGN_CERT="$work/pub.pem" VELMORA_SIGN_KEY="$work/pub.key" VELMORA_SIGN_ROOT="$work/ca.pem"
key_body=$(sed -n '2p' "$work/pub.key")
check "sign-exe: a certificate and key sign the exe, and the signature verifies" \
  '[ "$(cat $work/good.rc)" = 0 ] && grep -q "signed by \"Velmora Sign Check pub\"" "$work/good.out" &&
   "$ROOT/scripts/check-exe.sh" "$work/good.exe" | grep -q "^ok exe is signed"'
check "sign-exe: its output holds neither the key nor its path" \
  '! grep -qF -e "$key_body" -e "PRIVATE KEY" -e "$work/pub.key" "$work/good.out"'
sign mismatch VELMORA_SIGN_CERT="$work/pub.pem" VELMORA_SIGN_KEY="$work/other.key" VELMORA_SIGN_ROOT="$work/ca.pem"
check "sign-exe: a key that is not the certificate's fails and leaves no exe" \
  '[ "$(cat $work/mismatch.rc)" != 0 ] && [ ! -e "$work/mismatch.exe" ]'
sign noroot VELMORA_SIGN_CERT="$work/pub.pem" VELMORA_SIGN_KEY="$work/pub.key"
check "sign-exe: a signature whose chain reaches no known root fails its verification and leaves no exe" \
  '[ "$(cat $work/noroot.rc)" != 0 ] && [ ! -e "$work/noroot.exe" ] && grep -q "does not verify" "$work/noroot.out"'
sign half VELMORA_SIGN_CERT="$work/pub.pem"
check "sign-exe: a certificate without its key fails and leaves no exe" \
  '[ "$(cat $work/half.rc)" != 0 ] && [ ! -e "$work/half.exe" ]'
cp "$work/pub.key" "$ROOT/.sign-check-key.pem"
sign intree VELMORA_SIGN_CERT="$work/pub.pem" VELMORA_SIGN_KEY="$ROOT/.sign-check-key.pem" VELMORA_SIGN_ROOT="$work/ca.pem"
check "sign-exe: a key in the source tree that git would take in is refused" \
  '[ "$(cat $work/intree.rc)" != 0 ] && [ ! -e "$work/intree.exe" ] && grep -q "source tree" "$work/intree.out"'
