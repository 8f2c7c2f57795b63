#!/usr/bin/env bash
# Writes the seed corpus under fuzz/corpus/<target>/: small valid inputs the fuzzers start from.
# The zips come from Info-ZIP zip and from Python's zipfile, each a few KB, covering stored and
# deflated entries, folders, data descriptors, Zip64 records, UTF-8 and CP437 names and a comment.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
OUT=$HERE/corpus
rm -rf "$OUT"
mkdir -p "$OUT"/{zip,free_space,versions,report,ini}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# ---- zip ----
(
  cd "$WORK"
  mkdir -p pkg/bin pkg/lib
  printf 'Velmora %s\n' $(seq 1 60) >pkg/readme.txt
  head -c 1500 /dev/zero | tr '\0' 'A' >pkg/bin/aaa.dat
  printf '\x00\x01\x02\x03binary\xff\xfe' >pkg/lib/small.bin
  : >pkg/empty.txt
  zip -q -X -r "$OUT/zip/info-zip-tree.zip" pkg
  zip -q -X -0 -r "$OUT/zip/info-zip-stored.zip" pkg/readme.txt pkg/lib
  zip -q -X -D -r "$OUT/zip/info-zip-no-folders.zip" pkg/bin pkg/empty.txt
  printf 'bir paket\n' | zip -q -X -z "$OUT/zip/info-zip-comment.zip" pkg/readme.txt
  # A stream as input: sizes and CRC follow the data in a data descriptor.
  printf 'streamed through a pipe %s\n' $(seq 1 40) | zip -q -X "$OUT/zip/info-zip-stream.zip" -
)
python3 - "$OUT/zip" <<'PY'
import sys, zipfile
out = sys.argv[1]
text = "".join(f"satır {i} çğıöşü\n" for i in range(80)).encode()
with zipfile.ZipFile(f"{out}/python-utf8-names.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("klasör/", b"")
    z.writestr("klasör/Türkçe ad.txt", text)
    z.writestr("düz.bin", bytes(range(256)), compress_type=zipfile.ZIP_STORED)
# Zip64 extra fields and end records, forced on small entries.
with zipfile.ZipFile(f"{out}/python-zip64.zip", "w", zipfile.ZIP_DEFLATED, allowZip64=True) as z:
    with z.open("big-one.txt", "w", force_zip64=True) as f:
        f.write(text)
    with z.open("second.txt", "w", force_zip64=True) as f:
        f.write(b"second entry\n" * 20)
# CP437 names (no UTF-8 flag) and a name with folder parts that the bare-name rule cuts off.
with zipfile.ZipFile(f"{out}/python-cp437.zip", "w", zipfile.ZIP_DEFLATED) as z:
    info = zipfile.ZipInfo("caf\u00e9/\u00c7\u00fc.txt")
    info.flag_bits &= ~0x800
    z.writestr(info, b"cp437\n" * 30)
    z.writestr("..\\..\\x.exe", b"MZ" + bytes(200))
    z.writestr("con.txt", b"device\n")
# An ASCII stored name with an Info-ZIP Unicode Path field that carries the real UTF-8 name.
import struct, zlib
with zipfile.ZipFile(f"{out}/python-unicode-path.zip", "w", zipfile.ZIP_DEFLATED) as z:
    info = zipfile.ZipInfo("ozet.txt")
    real = "özet.txt".encode()
    info.extra = struct.pack("<HHBI", 0x7075, 5 + len(real), 1, zlib.crc32(b"ozet.txt")) + real
    z.writestr(info, b"unicode path\n" * 10)
with zipfile.ZipFile(f"{out}/python-empty.zip", "w") as z:
    pass
PY
# Names for the bare-name rule on its own.
printf '%s' 'jre/bin/java.exe' >"$OUT/zip/name-nested"
printf '%s' 'C:\Windows\x.exe' >"$OUT/zip/name-drive"
printf '%s' 'lpt1 .txt' >"$OUT/zip/name-device"

# ---- free_space: "name|free-space text" per line ----
printf 'C|35,2 GB\nD|120,5 GB\n' >"$OUT/free_space/two-drives"
printf 'C|35,2 GB\nD|850 MB\nE|0 Byte\n' >"$OUT/free_space/units"
printf 'C|0.5 GB\nD|1 GB\n|200 GB\n' >"$OUT/free_space/point-and-unnamed"
printf 'C|1536,0 MB\nD|1073741824 Byte\nE|1e3 GB\n' >"$OUT/free_space/large-and-exponent"

# ---- versions: one field ----
for v in '4.5' '4,8' '3.1' '4.7.2' '15.0.2000.5' '12.0' '9.00.5000' ' 2' '-1.5' '1e3' 'v4.0'; do
  printf '%s' "$v" >"$OUT/versions/$(printf '%s' "$v" | tr -c 'A-Za-z0-9' '_')"
done

# ---- report: a system report as the companion tool writes it ----
cat >"$OUT/report/full.ini" <<'INI'
[CPU]
Info=Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz
[RAM]
Info=8 GB
[EKRAN]
Info=1920x1080
[DISK1]
Name=C
T=237,5 GB
F=35,2 GB
[DISK2]
Name=D
T=931,4 GB
F=120,5 GB
[OS]
Info=Microsoft Windows 10 Pro
Type=64 Bit
[JAVA]
Info=1,8
[NETFR]
Info=4.8
[WINDOWSINSTALLER]
Info=5.0
[SQL]
INSTANCE1=MSSQLSERVER
VERSION1=15.0.2000.5
VERSIONNAME1=SQL Server 2019
INSTANCE2=SQLEXPRESS
VERSION2=11.0.3000.0
VERSIONNAME2=SQL Server 2012
[ARKSIGNER]
Info=1
[AKIS]
Info=0
INI
cat >"$OUT/report/sparse.ini" <<'INI'
[DISK1]
Name=C
F=850 MB
[DISK3]
Name=E
F=0 Byte
[NETFR]
Info=3,5
[WINDOWSINSTALLER]
Info=4,5
[SQL]
INSTANCE3=SQL2008
VERSION3=10.50.1600.1
[AKIS]
Info=1
INI
printf '[DISK1]\r\nName=  \r\n[disk2]\r\nname=D\r\nf=2.5 GB\r\n' >"$OUT/report/crlf-blank-name.ini"

# ---- ini: the shipped answer and settings files in every encoding a person may save them in ----
python3 - "$HERE/../resources" "$OUT/ini" <<'PY'
import sys
resources, out = sys.argv[1], sys.argv[2]
answers = open(f"{resources}/cevap_ornek.ini", encoding="utf-8-sig").read()
settings = open(f"{resources}/VelmoraSetup.ini", encoding="utf-8-sig").read()
short = "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Eski\r\nKurulumKlasoru=\"D:\\Velmora AHBS\"\r\n"
def save(name, data):
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)
save("answers-utf8-bom.ini", answers.encode("utf-8-sig"))
save("answers-utf8.ini", answers.encode("utf-8"))
save("answers-utf16le.ini", b"\xff\xfe" + answers.encode("utf-16-le"))
save("answers-utf16be.ini", b"\xfe\xff" + answers.encode("utf-16-be"))
save("answers-cp1254.ini", answers.encode("cp1254"))
save("settings.ini", settings.encode("utf-8"))
save("short-utf16le-cut.ini", (b"\xff\xfe" + short.encode("utf-16-le"))[:-1])
save("repeats.ini", b"Once=1\n[A]\nk=1\nK=2\n[a]\nk=3\n[B\n;c\n#d\nx\n=\n\"q\"=\"v\"\r")
PY
