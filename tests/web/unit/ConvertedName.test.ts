// The sound format sniffer on files made by real encoders (sox, lame) and on headers made here
// for the kinds those tools do not write.
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { convertedName, soundFormat } from '../../../web/src/audio/SoundFormat';
import { must, readBytes, temporaryFolder } from '../support/Tools';

const folder = temporaryFolder();
afterAll(() => {
  folder.remove();
});

function made(name: string, soxArgs: string[], after?: (path: string) => string): Uint8Array {
  const path = join(folder.path, name);
  must('sox', ['-n', ...soxArgs, path, 'synth', '0.2', 'sine', '440']);
  return readBytes(after ? after(path) : path);
}

function mp3(rate: number): (path: string) => string {
  return (path) => {
    const out = `${path}.mp3`;
    must('lame', ['--quiet', '--resample', String(rate / 1000), '--add-id3v2', path, out]);
    return out;
  };
}

describe('soundFormat on files from real encoders', () => {
  it.each([
    {
      name: 'a.wav',
      args: ['-r', '44100', '-b', '16', '-c', '2'],
      format: 'WAV, 16-bit PCM',
      rate: 44100,
      wide: false,
    },
    {
      name: 'b.wav',
      args: ['-r', '48000', '-b', '24', '-c', '1'],
      format: 'WAV, 24-bit PCM',
      rate: 48000,
      wide: true,
    },
    {
      name: 'c.wav',
      args: ['-r', '96000', '-e', 'floating-point', '-b', '32'],
      format: 'WAV, 32-bit float',
      rate: 96000,
      wide: true,
    },
    {
      name: 'd.wav',
      args: ['-r', '11025', '-b', '8', '-e', 'unsigned'],
      format: 'WAV, 8-bit PCM',
      rate: 11025,
      wide: false,
    },
    {
      name: 'e.flac',
      args: ['-r', '22050', '-b', '16'],
      format: 'FLAC, 16-bit',
      rate: 22050,
      wide: false,
    },
    {
      name: 'f.flac',
      args: ['-r', '88200', '-b', '24'],
      format: 'FLAC, 24-bit',
      rate: 88200,
      wide: true,
    },
    {
      name: 'g.ogg',
      args: ['-r', '32000', '-c', '2'],
      format: 'Ogg Vorbis',
      rate: 32000,
      wide: true,
    },
  ])('reads $name as $format at $rate Hz', ({ name, args, format, rate, wide }) => {
    expect(soundFormat(made(name, args))).toEqual({ name: format, rate, moreThan16Bits: wide });
  });

  it.each([44100, 32000, 22050, 16000])('reads an MP3 of %i Hz behind its ID3 tag', (rate) => {
    const bytes = made(`m${rate}.wav`, ['-r', String(rate), '-b', '16'], mp3(rate));
    expect(String.fromCharCode(...bytes.subarray(0, 3))).toBe('ID3');
    expect(soundFormat(bytes)).toEqual({ name: 'MP3', rate, moreThan16Bits: true });
  });
});

function bytes(...parts: (string | number[])[]): Uint8Array {
  const out: number[] = [];
  for (const part of parts) {
    if (typeof part === 'string') {
      out.push(...Array.from(part, (c) => c.charCodeAt(0)));
    } else {
      out.push(...part);
    }
  }
  return new Uint8Array(out);
}

describe('soundFormat on headers made here', () => {
  const oggPage = (packet: Uint8Array) =>
    bytes('OggS', new Array<number>(22).fill(0), [1, packet.length], Array.from(packet));
  it.each([
    {
      kind: 'Ogg Opus',
      file: oggPage(bytes('OpusHead', [1, 2, 0, 0, 0x80, 0xbb, 0, 0])),
      expected: { name: 'Ogg Opus', rate: 48000, moreThan16Bits: true },
    },
    {
      // ADTS, MPEG-4 AAC LC at 44100 Hz (frequency index 4).
      kind: 'AAC in ADTS',
      file: bytes([0xff, 0xf1, 0x50, 0x80, 0x02, 0x1f, 0xfc]),
      expected: { name: 'AAC', rate: 44100, moreThan16Bits: true },
    },
    {
      kind: 'AAC in MP4',
      file: bytes(
        [0, 0, 0, 24],
        'ftypM4A ',
        new Array<number>(12).fill(0),
        'mp4a',
        new Array<number>(24).fill(0),
        [0x5d, 0xc0, 0, 0],
      ),
      expected: { name: 'AAC (MP4)', rate: 24000, moreThan16Bits: true },
    },
    {
      kind: 'anything else',
      file: bytes('%PDF-1.4 not sound at all'),
      expected: { name: 'sound decoded by the browser', moreThan16Bits: true },
    },
    {
      kind: 'an empty file',
      file: new Uint8Array(0),
      expected: { name: 'sound decoded by the browser', moreThan16Bits: true },
    },
    {
      kind: 'a WAV file cut inside its header',
      file: bytes('RIFF', [0, 0, 0, 0], 'WAVEfmt '),
      expected: { name: 'WAV', moreThan16Bits: true },
    },
  ])('reads $kind', ({ file, expected }) => {
    expect(soundFormat(file)).toEqual(expected);
  });
});

describe('convertedName', () => {
  it.each([
    ['hello.mp3', 'hello_8k.wav'],
    ['take 2.final.flac', 'take 2.final_8k.wav'],
    ['noextension', 'noextension_8k.wav'],
    ['.profile', '.profile_8k.wav'],
  ])('names the source made of %s %s', (name, expected) => {
    expect(convertedName(name)).toBe(expected);
  });
});
