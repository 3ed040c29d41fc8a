#!/usr/bin/env bash
# orvane-cli on Linux and orvane-cli.exe under Wine, given the same inputs (made here, fresh for
# every run), must print the same lines, end with the same status and write the same bytes:
# `check` on good and bad WAV files, `encode` with both encoders, `decode`, and `convert` from
# other rates, channel counts, sample formats and containers with each level rule. Each program
# works in a folder of its own holding copies of the inputs, under the same relative names, so
# that the two folders must end up identical.
#
# One exception: the Vorbis and Opus decoders compute in floating point with the C library's
# trigonometry, and mingw-w64's (x87 fsin/fcos) differs from glibc's in the last bit of some
# values. Their conversions must have the same header and lines, and differ by at most one step
# in at most one sample in a hundred.
set -euo pipefail

usage() {
  echo "usage: compare-cli.sh --cli BIN --exe EXE --prefix WINEPREFIX --runner SCRIPT --work DIR" >&2
  exit 2
}
cli="" exe="" prefix="" runner="" work=""
while [ $# -gt 0 ]; do
  case "$1" in
  --cli) cli="$2" ;;
  --exe) exe="$2" ;;
  --prefix) prefix="$2" ;;
  --runner) runner="$2" ;;
  --work) work="$2" ;;
  *) usage ;;
  esac
  shift 2 || usage
done
for value in "$cli" "$exe" "$prefix" "$runner" "$work"; do
  [ -n "$value" ] || usage
done
for tool in sox lame opusenc; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: $tool is missing; run scripts/setup" >&2
    exit 1
  }
done
# The Windows build's own record of its parts: without the command line there is nothing to
# compare (skipped, 77); with it, the program must be there.
windows="$(dirname "$(dirname "$exe")")"
if [ -f "$windows/CMakeCache.txt" ] &&
  ! grep -q '^ORVANE_COMPONENTS:STRING=\(.*;\)\?cli\(;\|$\)' "$windows/CMakeCache.txt"; then
  echo "SKIP: the Windows build in $windows has no command line (ORVANE_COMPONENTS)"
  exit 77
fi
if [ ! -f "$exe" ] || [ ! -f "$prefix/system.reg" ]; then
  echo "FAIL: no orvane-cli.exe or Wine prefix in the Windows build ($exe); run scripts/windows" >&2
  exit 1
fi
cli="$(readlink -f "$cli")"
exe="$(readlink -f "$exe")"
runner="$(readlink -f "$runner")"
prefix="$(readlink -f "$prefix")"
rm -rf "$work"
mkdir -p "$work/inputs" "$work/linux" "$work/windows" "$work/said"
work="$(readlink -f "$work")"
# Both read and write names in UTF-8; Wine maps Unix names to Windows ones by the locale.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY

# The inputs. Noise is drawn afresh each run, so no result can be known to the programs.
cd "$work/inputs"
synth() { sox -V1 -q -n "$@"; }
synth -r 8000 -b 16 -c 1 -e signed tone.wav synth 3 sine 200-3400 gain -4
synth -r 8000 -b 16 -c 1 -e signed noise.wav synth 2 whitenoise gain -8
# Full scale square waves: the encoders' steps at their limits.
synth -r 8000 -b 16 -c 1 -e signed square.wav synth 1 square 440 gain -0.1
cp tone.wav "Grüße №1.wav"
synth -r 8000 -b 16 -c 2 stereo.wav synth 1 sine 440
synth -r 16000 -b 16 -c 1 rate16k.wav synth 1 sine 440
synth -r 8000 -b 8 -c 1 -e unsigned eight-bit.wav synth 1 sine 440
head -c 1000 tone.wav >cut.wav
printf 'no sound here\n' >text.wav
: >empty.wav
# Sources for convert: other rates, channels, formats and containers, with silence to trim.
synth -r 44100 -b 16 -c 2 cd.wav synth 1.5 sine 300 sine 500 pad 0.4 0.3
synth -r 48000 -b 24 -c 1 studio.flac synth 1.2 sine 200-3000 gain -12 pad 0.2 0.2
synth -r 22050 -b 32 -c 1 -e floating-point float.wav synth 1 whitenoise gain -20
synth -r 32000 -b 16 -c 1 take.aiff synth 1 sine 1000 gain -6
synth -r 44100 -c 2 spoken.ogg synth 1 pinknoise gain -10 pad 0.3 0.3
synth -r 44100 -b 16 -c 2 music.wav synth 2 sine 300 sine 700 gain -6
lame --quiet music.wav music.mp3
opusenc --quiet music.wav music.opus
rm music.wav
cp -a . "$work/linux/"
cp -a . "$work/windows/"

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# compare NAME REASONS ARGS...: runs both programs; REASONS "reasons" when stderr carries the
# system's own words (in parentheses at the end of a line), which differ by system and are
# left out of the comparison.
compare() {
  local name=$1 reasons=$2 linux_rc=0 windows_rc=0
  shift 2
  (cd "$work/linux" && "$cli" "$@") >"$work/said/$name.linux.out" \
    2>"$work/said/$name.linux.err" || linux_rc=$?
  (cd "$work/windows" && sh "$runner" "$exe" "$@") >"$work/said/$name.windows.raw" \
    2>"$work/said/$name.windows.rawerr" || windows_rc=$?
  # Windows' console ends lines with CR LF. Wine's own notes (which start "wine: ") are left
  # out: they are the emulator's, not the program's.
  tr -d '\r' <"$work/said/$name.windows.raw" >"$work/said/$name.windows.out"
  tr -d '\r' <"$work/said/$name.windows.rawerr" | grep -v '^wine: ' \
    >"$work/said/$name.windows.err" || true
  if [ "$reasons" = reasons ]; then
    for side in linux windows; do
      sed -i 's/ ([^()]*)$/ (the system'"'"'s reason)/' "$work/said/$name.$side.err"
    done
  fi
  if [ "$linux_rc" != "$windows_rc" ]; then
    fail "$name: status $linux_rc on Linux, $windows_rc on Windows: $(cat "$work/said/$name.windows.err")"
  elif ! diff -u "$work/said/$name.linux.out" "$work/said/$name.windows.out" >"$work/said/$name.diff" ||
    ! diff -u "$work/said/$name.linux.err" "$work/said/$name.windows.err" >>"$work/said/$name.diff"; then
    fail "$name: the programs said different things:"
    sed 's/^/    /' "$work/said/$name.diff"
  else
    echo "same: $name (status $linux_rc)"
  fi
}

compare check-good - check tone.wav noise.wav square.wav "Grüße №1.wav"
compare check-bad - check stereo.wav rate16k.wav eight-bit.wav cut.wav text.wav empty.wav
compare check-missing reasons check tone.wav missing.wav
for encoder in reference search; do
  for source in tone noise square; do
    compare "encode-$source-$encoder" - encode "$source.wav" --encoder "$encoder" \
      -o "$source-$encoder.adpcm"
  done
done
compare encode-named - encode "Grüße №1.wav"
compare encode-refused - encode stereo.wav
for source in tone noise square; do
  compare "decode-$source" - decode "$source-search.adpcm" -o "$source-search-decoded.wav"
done
compare decode-named - decode "Grüße №1.adpcm"
compare convert-peak - convert cd.wav studio.flac float.wav take.aiff spoken.ogg music.mp3
compare convert-opus - convert music.opus -o opus_8k.wav
for source in cd.wav studio.flac spoken.ogg; do
  compare "convert-loudness-$source" - convert "$source" --level loudness --trim \
    -o "loudness-${source%.*}.wav"
done
compare convert-off - convert float.wav --level off -o off.wav
compare convert-named - convert take.aiff --level loudness=-20 -o "Ansage für Köln.wav"
compare convert-bad - convert text.wav
compare usage - encode

# The conversions of Vorbis and Opus: the same header, samples at most one step apart in at most
# one in a hundred (a decoding fault would move far more, by far more).
near=(spoken_8k.wav loudness-spoken.wav opus_8k.wav)
for output in "${near[@]}"; do
  linux="$work/linux/$output" windows="$work/windows/$output"
  if [ ! -s "$linux" ] || [ ! -s "$windows" ]; then
    fail "$output was not written by both"
    continue
  fi
  if ! cmp -s <(head -c 44 "$linux") <(head -c 44 "$windows"); then
    fail "$output: the WAV headers differ"
    continue
  fi
  read -r samples differing largest < <(sox -D -m -v 1 "$linux" -v -1 "$windows" -t raw -e signed \
    -b 16 - | od -An -td2 -v | tr -s ' ' '\n' |
    awk 'NF { n++; v = $1 < 0 ? -$1 : $1; if (v) d++; if (v > m) m = v } END { print n, d + 0, m + 0 }')
  if [ "$largest" -gt 1 ] || [ $((differing * 100)) -gt "$samples" ]; then
    fail "$output: $differing of $samples samples differ, by up to $largest steps"
  else
    echo "near: $output ($differing of $samples samples one step apart)"
  fi
  rm "$linux" "$windows"
done

# Every other file either program wrote, byte for byte, and nothing else beside them.
if ! diff -r "$work/linux" "$work/windows" >"$work/said/files.diff"; then
  fail "the programs wrote different files:"
  sed 's/^/    /' "$work/said/files.diff"
else
  echo "same: the $(find "$work/linux" -type f | wc -l) files in both folders, byte for byte"
fi
# Each command wrote what it was asked to (so that the comparison above compares something).
for output in tone-reference.adpcm noise-search.adpcm square-search.adpcm "Grüße №1.adpcm" \
  square-search-decoded.wav "Grüße №1_recovered.wav" cd_8k.wav studio_8k.wav float_8k.wav \
  take_8k.wav music_8k.wav loudness-cd.wav loudness-studio.wav off.wav "Ansage für Köln.wav"; do
  [ -s "$work/linux/$output" ] || fail "$output was not written"
done
[ "$failed" = 0 ] || exit 1
echo "PASS: orvane-cli and orvane-cli.exe agree"
