#!/usr/bin/env bash
# Writes the seed files of corpus/<target>/: a few small inputs each, valid and just wrong.
# Run again after changing it; the fuzzers never write into this folder. Inputs that once made
# a target fail are kept beside these, under names of their own, and left alone here.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus/{wav,adpcm,stream_assembler,report_descriptor,uhid_events,emulator_options,device_options}

le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }

# wav: the canonical header (format, channels, rate, bits) and DATA bytes of samples.
wav() {
    local format=$1 channels=$2 rate=$3 bits=$4 data=$5
    printf RIFF; le32 $((data + 36)); printf 'WAVEfmt '; le32 16; le16 "$format"; le16 "$channels"
    le32 "$rate"; le32 $((rate * channels * bits / 8)); le16 $((channels * bits / 8)); le16 "$bits"
    printf data; le32 "$data"
    head -c "$data" /dev/urandom
}
wav 1 1 8000 16 0 >corpus/wav/empty.wav
wav 1 1 8000 16 8 >corpus/wav/four-samples.wav
wav 1 1 8000 16 7 >corpus/wav/odd-length.wav
wav 1 2 8000 16 8 >corpus/wav/stereo.wav
wav 1 1 44100 16 8 >corpus/wav/wrong-rate.wav
wav 3 1 8000 32 8 >corpus/wav/float.wav
wav 1 1 8000 16 4 >corpus/wav/short-header.wav && truncate -s 40 corpus/wav/short-header.wav

head -c 0 /dev/zero >corpus/adpcm/empty.adpcm
printf '\x08' >corpus/adpcm/one-byte.adpcm
printf '\x77\x77\x77\x77\xff\xff\x00\x88' >corpus/adpcm/steps.adpcm
head -c 300 /dev/urandom >corpus/adpcm/past-one-buffer.adpcm

# Free-form inputs, cut into payloads and events by the targets themselves.
for i in 1 2 3; do
    head -c $((40 * i)) /dev/urandom >corpus/stream_assembler/random-$i
    head -c $((60 * i)) /dev/urandom >corpus/uhid_events/random-$i
done
{ le32 8; head -c 60 /dev/zero; printf '\x40\x01'; } >corpus/stream_assembler/one-stream

# The voice device's own descriptor, one with report IDs, and one that has 0x85 only as data.
printf '\x06\x00\xff\x09\x01\xa1\x01\x15\x00\x26\xff\x00\x75\x08\x95\x40\x09\x02\x81\x02\x09\x03\x91\x02\xc0' \
    >corpus/report_descriptor/voice-device
printf '\x06\x00\xff\x09\x01\xa1\x01\x85\x01\x75\x08\x95\x40\x09\x02\x81\x02\xc0' \
    >corpus/report_descriptor/report-ids
printf '\x06\x85\x00\xfe\x02\x10\x85\x01\x09\x01\xc0' >corpus/report_descriptor/id-byte-as-data

printf '%s\0' --leave-after 5 --return-after 100 /tmp/received >corpus/emulator_options/hot-plug
printf '%s\0' --decoded --name Voice --serial 123 --uhid /dev/uhid out >corpus/emulator_options/named
printf '%s\0' --help >corpus/emulator_options/help

# The first byte picks a command that sends (odd) or one that does not (even).
{ printf '\x01'; printf '%s\0' --virtual-devices 2 --save-received /tmp --virtual-write-delay-us 1000; } \
    >corpus/device_options/load-virtual
{ printf '\x01'; printf '%s\0' --virtual-device --virtual-device --virtual-unplug-after 3 \
    --virtual-fail-writes; } >corpus/device_options/load-unplug
{ printf '\x00'; printf '%s\0' --virtual-devices 1; } >corpus/device_options/devices

# import: a few short sounds in formats libsndfile reads, made by sox, and bytes that are none.
mkdir -p corpus/import
sox -n -r 44100 -c 2 -b 16 corpus/import/stereo-44k.wav synth 0.004 sine 1000
sox -n -r 48000 -c 1 -e floating-point -b 32 corpus/import/float-48k.wav synth 0.004 sine 440
sox -n -r 16000 -c 1 -b 16 corpus/import/tone.flac synth 0.01 sine 300
sox -n -r 8000 -c 1 -b 16 corpus/import/tone.aiff synth 0.01 sine 300
sox -n -r 8000 -c 1 -e mu-law corpus/import/tone.au synth 0.01 sine 300
head -c 64 /dev/urandom >corpus/import/random
