#!/bin/sh
# Builds the import fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan, seeds them
# from the test data (or the fixture collection given as the second argument) and runs each for
# the given time. Not part of CI.
#   tools/import/fuzz/run.sh [seconds per target, default 600] [fixtures folder, default tests/data]
set -eu
seconds=${1:-600}
root=$(cd "$(dirname "$0")/../../.." && pwd)
fixtures=${2:-$root/tests/data}
out="$root/build-fuzz"
mkdir -p "$out/obj"
packages="Qt6Core Qt6Widgets Qt6Network Qt6Concurrent poppler-qt6 gumbo libzip pugixml"
cflags="-std=c++20 -g -O1 -fPIC -fsanitize=address -I$root/app $(pkg-config --cflags $packages) \
  -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro -I/usr/include/qcoro6/QCoro"
libs="$(pkg-config --libs $packages) -lQCoro6Core -lQCoro6Network"

objects=""
for source in import/text_tidy import/page_tree import/readability import/import_result import/importers \
              import/import_limits import/pdf_layout import/web_import import/pdf_sniff common/whitespace \
              common/body_decoding; do
  object="$out/obj/$(echo "$source" | tr / _).o"
  # clang 14 cannot emit UBSan checks in coroutines ("Cannot represent a difference across
  # sections"), so the two coroutine files get AddressSanitizer only.
  case $source in import/importers|import/web_import) extra="" ;; *) extra="-fsanitize=undefined" ;; esac
  clang++ $cflags $extra -fsanitize=fuzzer-no-link -c "$root/app/$source.cpp" -o "$object"
  objects="$objects $object"
done

mkdir -p "$out/corpus_readability" "$out/corpus_docx" "$out/corpus_pdf" "$out/corpus_text_tidy"
for d in "$fixtures"/readability-pages/*/; do
  cp "$d/source.html" "$out/corpus_readability/$(basename "$d").html"
  cp "$d/expected.html" "$out/corpus_text_tidy/$(basename "$d").html"
done
cp "$fixtures"/docx/*.docx "$out/corpus_docx/"
python3 "$root/tools/import/fuzz/docx_seeds.py" "$out/corpus_docx"
cp "$fixtures"/pdf/*.pdf "$out/corpus_pdf/"

for target in text_tidy readability docx pdf; do
  clang++ $cflags -fsanitize=undefined,fuzzer "$root/tools/import/fuzz/fuzz_$target.cpp" $objects $libs -o "$out/fuzz_$target"
done
# Two at a time: the build machines have two cores.
run() {
  (cd "$out" && "./fuzz_$1" -max_total_time="$seconds" -max_len=1000000 -rss_limit_mb=4096 -timeout=60 \
     "corpus_$1" > "fuzz_$1.log" 2>&1; echo "fuzz_$1 exit $?")
}
run readability & run docx & wait
run pdf & run text_tidy & wait
