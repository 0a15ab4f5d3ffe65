#!/usr/bin/env bash
# Remakes the seed corpora (tests/fuzz/corpus/<target>) from real files made by brimvale-pack:
# signed archives of a small tree (.lzma and .xz, one with a nested archive and a pack200 record),
# their decoded streams, the params block and the tail of a wrapper; the launch files the
# end-to-end tests give their GU (tests/e2e/kit.py), LSO files as the Java side writes them and
# version files as an update server serves them. A fresh key signs the archives; its public half
# goes to fuzz_public_key.h. Run by hand when the formats change.
# Usage: tests/fuzz/make_seeds.sh [BUILD_DIR]   (default build/linux, with brimvale-pack built)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/linux}
pack=$build/tools/pack/brimvale-pack
[[ -x $pack ]] || { echo "make_seeds.sh: build brimvale-pack first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$here/corpus
# Regression inputs (regression-*: what a fuzzing run once found) are kept.
find "$corpus" -type f ! -name 'regression-*' -delete 2>/dev/null || true
mkdir -p "$corpus"/{archive_records,archive_push,lzma_archive,params_block,wrapper_tail,base64,hex}
mkdir -p "$corpus"/{launch_file,lso_file,version_file}

"$pack" keygen --out "$work/key" >/dev/null
python3 - "$work/key.pub.hex" "$here/fuzz_public_key.h" <<'PY'
import sys
key = open(sys.argv[1]).read().strip()
body = "\n".join('    "%s"' % key[i:i + 88] for i in range(0, len(key), 88))
open(sys.argv[2], "w").write(
    "// The public half of the key that signed the seed archives of the LZMA target (its private half\n"
    "// was used once to make them and is not kept).\n#pragma once\n\n"
    "constexpr const char kFuzzPublicKeyHex[] =\n%s;\n" % body)
PY

mkdir -p "$work/inner/lib" "$work/tree/d" "$work/tree/lib"
printf 'inner file\n' >"$work/inner/lib/i.txt"
"$pack" archive --key "$work/key.key" --format xz --out "$work/tree/lib/inner.p2.l2" "$work/inner" >/dev/null
printf 'hello\n' >"$work/tree/d/a.txt"
head -c 200 /dev/zero | tr '\0' 'x' >"$work/tree/b.bin"
: >"$work/tree/empty"
printf 'BVPACK200\nzip bytes' >"$work/tree/lib/p.pack"
"$pack" archive --key "$work/key.key" --format lzma --out "$corpus/lzma_archive/signed.lzma" \
  --pack200 "lib/p.jar=lib/p.pack" "$work/tree" >/dev/null
"$pack" archive --key "$work/key.key" --format xz --out "$corpus/lzma_archive/signed.xz" "$work/inner" >/dev/null
"$pack" archive --format lzma --out "$corpus/lzma_archive/unsigned.lzma" "$work/inner" >/dev/null
for f in signed.lzma signed.xz unsigned.lzma; do
  xz -dc --format=auto "$corpus/lzma_archive/$f" >"$corpus/archive_records/${f%%.*}-${f##*.}.stream"
  # The push target's first byte picks its chunk size (here 8).
  { printf '\007'; cat "$corpus/archive_records/${f%%.*}-${f##*.}.stream"; } \
    >"$corpus/archive_push/${f%%.*}-${f##*.}.stream"
done
# The same streams compressed with a 4 KiB dictionary: the decoder allocates the dictionary the
# header asks for (8 MiB from the pack tool), which under ASan costs far more than decoding these
# few bytes. The signature covers the decoded stream, so they still verify; mutated headers still
# ask for large dictionaries now and then.
for f in signed.lzma unsigned.lzma; do
  xz -dc "$corpus/lzma_archive/$f" | xz --format=lzma --lzma1=preset=6,dict=4KiB >"$work/small"
  mv "$work/small" "$corpus/lzma_archive/$f"
done
xz -dc "$corpus/lzma_archive/signed.xz" |
  xz --format=xz --check=crc64 --lzma2=preset=6,dict=4KiB >"$work/small"
mv "$work/small" "$corpus/lzma_archive/signed.xz"

# A wrapper around a stand-in launcher: its tail area and params block as the launcher reads them.
head -c 4096 /dev/zero >"$work/launcher"
printf '00000000002' >"$work/gu-version.txt"
"$pack" wrapper --launcher "$work/launcher" --out "$work/setup" --app-name "Demo App" \
  --gu-version 00000000002 --gu-archive "$corpus/lzma_archive/signed.xz" \
  --gu-version-file "$work/gu-version.txt" --public-key "$work/key.pub.hex" \
  --install-type perm_user --silent-param /S --update-url D --min-splash-ms 500 \
  --param update_url=http://127.0.0.1/updates/ --param jre_name=Zulu8 --param show_no_ui=true \
  --param splash_image=UE5HIQ== --param windows_app_id=Demo.App --param force_spawn=true >/dev/null
python3 - "$work/setup" "$corpus" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
pairs = [(b"update_url", b"http://127.0.0.1/updates/"), (b"jre_name", b"Zulu8"),
         (b"show_no_ui", b"true"), (b"splash_image", b"UE5HIQ=="),
         (b"windows_app_id", b"Demo.App"), (b"force_spawn", b"true")]
params = b"%d\0" % len(pairs) + b"".join(n + b"\0" + v + b"\0" for n, v in pairs)
assert data.endswith(params)
open(sys.argv[2] + "/params_block/pairs", "wb").write(params)
start = data.index(b"Demo App\0")
tail_end = len(data) - len(params) - 64  # the params marker sits between
open(sys.argv[2] + "/wrapper_tail/tail", "wb").write(data[start:tail_end])
fields = data[start:tail_end].split(b"\0")[:14]
open(sys.argv[2] + "/wrapper_tail/fields-only", "wb").write(b"\0".join(fields) + b"\0")
PY
# Launch files: the GU's as the end-to-end tests write it (format 6), an old format 2 one, and a
# format 5 one with extra arguments and the application's own JVM options.
python3 - "$here/../e2e" "$corpus/launch_file" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import kit
out = sys.argv[2]
open(out + "/gu-v6", "wb").write(kit.launch_file(kit.GU_MAIN, "Demo App", ["gu.jar", "lib/x.jar"]))
v6 = kit.launch_file("demo.app.Main", "Demo", ["app.jar"], extra_args=("--flag", "a b"),
                     app_jvm_options=("-Xss2m", "-Dx=1"))
assert v6.startswith(b"6\0") and v6.endswith(b"\x000\0")
open(out + "/app-v5", "wb").write(b"5" + v6[1:-2])  # format 5: no Must Fork
old = [b"2", b"demo.Main", b"", b"Old", b"", b"1", b"128", b"16", b"1", b"old.jar", b"0"]
open(out + "/old-v2", "wb").write(b"".join(f + b"\0" for f in old))
PY
printf '2\0-Xmx512m\0-Dfile.encoding=UTF-8\0' >"$corpus/lso_file/two"
printf '0\0' >"$corpus/lso_file/none"
printf '17.0.9+7\r\n' >"$corpus/version_file/crlf"
cp "$work/gu-version.txt" "$corpus/version_file/gu"
printf 'UE5HIQ==' >"$corpus/base64/short"
printf 'aGVsbG8gd29ybGQ=' >"$corpus/base64/padded"
{ printf '\xff'; cat "$work/key.pub.hex"; } >"$corpus/hex/key"
printf '\x04a1B2c3' >"$corpus/hex/short"
du -sh "$corpus"
