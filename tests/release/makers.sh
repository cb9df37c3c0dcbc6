#!/usr/bin/env bash
# release/make.py runs each maker through the registry, and refuses what a
# maker cannot make from, naming why, before it writes anything: a
# homepage that is no plain URL (it goes into the easyconfig's Python), a
# release tarball missing, a wheel of no release target, an input not
# given, a file that is neither a tarball nor a zip; and a command line
# not as it is used. With both tarballs, the easyconfig lists each one's
# sha256.
#   makers.sh SCRATCH
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SCRATCH" >&2; exit 2; }
needs python3
rm -rf "$1"
mkdir -p "$1"
scratch=$(cd "$1" && pwd)
make_py=$here/../../release/make.py
version=$(python3 "$here/../../release/model" version)
export SOURCE_DATE_EPOCH=1700000000
url=https://example.org/device-survey/

# NAME|ARGUMENTS (words, in a folder of their own holding what SETUP made)|SETUP|status|what it says
cases=(
  "homepage-quoted|easyconfig --homepage https://example.org/'+__import__('os').system('id')+'||1|make easyconfig: the homepage is not a plain http(s) URL: https://example.org/'+__import__('os').system('id')+'"
  "no-aarch64-tarball|easyconfig --homepage $url|touch device-survey-$version-x86_64.tar.gz|1|make easyconfig: no OUT/device-survey-$version-aarch64.tar.gz"
  "wheel-of-no-target|wheel --input staging=.||1|make wheel: a wheel is of a release target (--target)"
  "wheel-no-staging|wheel --target release-x86_64||1|make wheel: needs the input staging (--input staging=PATH)"
  "wheel-unknown-target|wheel --target release-sparc64 --input staging=.||1|make wheel: no release target release-sparc64"
  "archive-of-text|archive notes.txt|touch notes.txt|1|make archive: notes.txt is neither a tarball nor a zip"
  "input-twice|image --input libc6-amd64=a --input libc6-amd64=b||2|release/make.py: error: --input libc6-amd64=b: NAME=PATH, each name once"
  "no-such-maker|deb||2|release/make.py: error: argument maker: invalid choice: 'deb'"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name arguments setup want_status want <<<"$case"
  out=$scratch/$name
  mkdir "$out"
  (cd "$out" && eval "$setup")
  read -r -a words <<<"$arguments"
  status=0
  said=$(cd "$out" && python3 "$make_py" "${words[@]}" --out "$out" 2>&1) || status=$?
  said=${said//$out/OUT}
  [ "$status" -eq "$want_status" ] || fail "$name: status $status, not $want_status: $said"
  case "$said" in *Traceback*) fail "$name: a traceback: $said" ;; esac
  grep -q -F -- "$want" <<<"$said" || fail "$name: said '$said', not '$want'"
  [ ! -e "$out/device-survey-$version.eb" ] || fail "$name: an easyconfig was written all the same"
done

# Both tarballs: the easyconfig, each one's sum in it.
out=$scratch/easyconfig
mkdir "$out"
printf 'x86-64\n' >"$out/device-survey-$version-x86_64.tar.gz"
printf 'aarch64\n' >"$out/device-survey-$version-aarch64.tar.gz"
python3 "$make_py" easyconfig --homepage "$url" --out "$out" >/dev/null
eb=$out/device-survey-$version.eb
for line in "homepage = '$url'" "source_urls = ['$url']" \
  "    'device-survey-$version-x86_64.tar.gz': '$(printf 'x86-64\n' | sha256sum | cut -d' ' -f1)'," \
  "    'device-survey-$version-aarch64.tar.gz': '$(printf 'aarch64\n' | sha256sum | cut -d' ' -f1)',"; do
  grep -q -x -F -- "$line" "$eb" || fail "the easyconfig has no line: $line"
done
python3 -c 'import ast, sys; ast.parse(open(sys.argv[1]).read())' "$eb" || fail "the easyconfig is not Python"
echo "makers: ${#cases[@]} refusals named, and an easyconfig of both tarballs"
