// The core in WebAssembly against the native core: the same check texts, the same codes from
// both encoders, the same decoded file, the same quality line and the same conversion, for a
// table of sources made here.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { coreSuite } from '../support/Core';
import {
  canonicalWav,
  must,
  orvaneCli,
  random,
  readBytes,
  run,
  sampleBytes,
  speech,
} from '../support/Tools';
import { readPcmWav, snrDb } from '../support/Wav';

const suite = coreSuite();
const { folder } = suite;

function sine(count: number, amplitude: number, hertz: number): number[] {
  return Array.from({ length: count }, (_, i) =>
    Math.round(amplitude * Math.sin((2 * Math.PI * hertz * i) / 8000)),
  );
}

function noise(count: number, seed: number): number[] {
  const next = random(seed);
  return Array.from({ length: count }, () => Math.floor(next() * 65536) - 32768);
}

function withTail(samples: number[], tail: number[]): Uint8Array {
  const bytes = sampleBytes(samples);
  const data = new Uint8Array(bytes.length + tail.length);
  data.set(bytes);
  data.set(tail, bytes.length);
  return data;
}

function speechAt8k(): Uint8Array {
  const raw = join(folder.path, 'speech-raw.wav');
  const at8k = join(folder.path, 'speech-8k.wav');
  speech('Welcome to the shop. Please mind the gap between the train and the platform.', raw);
  must('sox', [raw, '-r', '8000', '-c', '1', '-b', '16', '-t', 'wavpcm', at8k]);
  // sox may write a longer header; the source keeps only the samples.
  return readPcmWav(readBytes(at8k)).data;
}

// Sources that pass the check; their data covers every way the samples' bytes can end.
const sources: { name: string; data: () => Uint8Array }[] = [
  { name: 'a 440 Hz tone', data: () => sampleBytes(sine(8000, 12000, 440)) },
  {
    name: 'full-scale noise, an odd count',
    data: () => sampleBytes(noise(4001, 7)),
  },
  {
    name: 'a clipped square wave',
    data: () =>
      sampleBytes(sine(3000, 60000, 200).map((s) => Math.max(-32768, Math.min(32767, s)))),
  },
  {
    name: 'a lone last byte (length % 4 == 1)',
    data: () => withTail(noise(1000, 3), [0x9c]),
  },
  {
    name: 'an unused last byte (length % 4 == 3)',
    data: () => withTail(noise(1001, 4), [0x55]),
  },
  { name: 'no samples', data: () => new Uint8Array(0) },
  { name: 'one sample', data: () => sampleBytes([-20000]) },
  { name: 'speech', data: speechAt8k },
  // Past what one transfer carries: 140 s.
  {
    name: 'longer than a transfer',
    data: () => sampleBytes(sine(1_120_000, 9000, 300)),
  },
];

describe.each(sources)('a source of $name', ({ name, data }) => {
  const base = join(folder.path, name.replace(/[^a-z0-9]+/gi, '-'));
  const wavPath = `${base}.wav`;
  let wav: Uint8Array;

  beforeAll(() => {
    wav = canonicalWav(data());
    writeFileSync(wavPath, wav);
  });

  it.each([
    { encoder: 'reference', search: false },
    { encoder: 'search', search: true },
  ])('gives the $encoder encoder the same codes as orvane-cli', ({ encoder, search }) => {
    const adpcmPath = `${base}.${encoder}.adpcm`;
    must(orvaneCli, ['encode', '--encoder', encoder, wavPath, '-o', adpcmPath]);
    const native = readBytes(adpcmPath);
    const fractions: number[] = [];
    const web = suite.core.encode(wav, search, (fraction) => fractions.push(fraction));
    expect(web.length).toBe(native.length);
    expect(Buffer.from(web).equals(Buffer.from(native))).toBe(true);
    if (search && native.length > 0) {
      // The search encoder reports how far it is, ending at the whole.
      expect(fractions.at(-1)).toBe(1);
      expect(fractions).toEqual([...fractions].sort((a, b) => a - b));
    }
  });

  it('decodes the ADPCM file into the same WAV file as orvane-cli', () => {
    const adpcmPath = `${base}.reference.adpcm`;
    const decodedPath = `${base}.decoded.wav`;
    must(orvaneCli, ['encode', wavPath, '-o', adpcmPath]);
    must(orvaneCli, ['decode', adpcmPath, '-o', decodedPath]);
    const web = suite.core.decode(readBytes(adpcmPath));
    expect(Buffer.from(web).equals(Buffer.from(readBytes(decodedPath)))).toBe(true);
  });

  it("shows the same quality line as orvane-cli's preview", () => {
    const native = must(orvaneCli, ['preview', wavPath]).trim();
    expect(suite.core.preview(wav, false).qualityLine).toBe(native);
  });
});

// Headers the check refuses, each for its first fault; bytes made here.
function header(change: (view: DataView, bytes: Uint8Array) => void, data = 64): Uint8Array {
  const file = canonicalWav(sampleBytes(sine(data / 2, 1000, 500)));
  change(new DataView(file.buffer), file);
  return file;
}
const checks: { name: string; file: () => Uint8Array }[] = [
  { name: 'a canonical source', file: () => header(() => undefined) },
  {
    name: 'no RIFF',
    file: () =>
      header((_, b) => {
        b.set([0x52, 0x49, 0x46, 0x58], 0);
      }),
  },
  {
    name: 'no WAVE',
    file: () =>
      header((_, b) => {
        b.set([0x41, 0x56, 0x49, 0x20], 8);
      }),
  },
  {
    name: 'no fmt',
    file: () =>
      header((_, b) => {
        b.set([0x4c, 0x49, 0x53, 0x54], 12);
      }),
  },
  {
    name: 'no data',
    file: () =>
      header((_, b) => {
        b.set([0x66, 0x61, 0x63, 0x74], 36);
      }),
  },
  {
    name: 'float samples',
    file: () =>
      header((v) => {
        v.setUint16(20, 3, true);
      }),
  },
  {
    name: 'a wrong RIFF length',
    file: () =>
      header((v) => {
        v.setUint32(4, 1000, true);
      }),
  },
  {
    name: '44100 Hz',
    file: () =>
      header((v) => {
        v.setUint32(24, 44100, true);
      }),
  },
  {
    name: 'stereo',
    file: () =>
      header((v) => {
        v.setUint16(22, 2, true);
      }),
  },
  {
    name: '8-bit samples',
    file: () =>
      header((v) => {
        v.setUint16(34, 8, true);
      }),
  },
  {
    name: 'a negative data length',
    file: () =>
      header((v) => {
        v.setUint32(40, 0xfffffff0, true);
      }),
  },
  { name: 'a short file', file: () => header(() => undefined).subarray(0, 30) },
  { name: 'an empty file', file: () => new Uint8Array(0) },
  {
    name: 'a PNG image',
    file: () => new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]),
  },
];

describe('the WAV check', () => {
  it.each(checks)('lists $name as the desktop does', ({ name, file }) => {
    const bytes = file();
    const path = join(folder.path, `check-${name.replace(/[^a-z0-9]+/gi, '-')}.wav`);
    writeFileSync(path, bytes);
    const native = run(orvaneCli, ['check', path]);
    // orvane-cli prints the values on stdout and "orvane-cli: FILE: fault" on stderr; the
    // window lists the values, then an empty line and the fault.
    const values = native.stdout
      .split('\n')
      .slice(1)
      .filter((line) => line.startsWith('\t'))
      .map((line) => line.slice(1));
    const fault = native.stderr
      .split('\n')
      .find((line) => line.startsWith(`orvane-cli: ${path}: `))
      ?.slice(`orvane-cli: ${path}: `.length);
    const expected =
      fault === undefined ? values : values.length > 0 ? [...values, '', fault] : [fault];
    const web = suite.core.check(bytes);
    expect(web.passed).toBe(native.status === 0);
    expect(web.lines).toEqual(expected);
  });
});

describe('the report framing', () => {
  it.each([0, 1, 60, 61, 124, 125, 5000, 524284, 524285, 600000])(
    'frames %i ADPCM bytes as the device takes them',
    (size) => {
      const adpcm = new Uint8Array(size).map((_, i) => (i * 37 + 11) & 255);
      const reports = suite.core.frame(adpcm);
      const length = Math.min(size, 524284);
      // As the desktop sends them: an empty file sends nothing at all, not even its length.
      const count = length === 0 ? 0 : Math.ceil((length + 4) / 64);
      expect(reports.length).toBe(count * 65);
      const payload = new Uint8Array(count * 64);
      for (let r = 0; r < count; r++) {
        expect(reports[r * 65]).toBe(0);
        payload.set(reports.subarray(r * 65 + 1, (r + 1) * 65), r * 64);
      }
      if (count === 0) {
        return;
      }
      expect(new DataView(payload.buffer).getUint32(0, true)).toBe(length);
      expect(
        Buffer.from(payload.subarray(4, 4 + length)).equals(Buffer.from(adpcm.subarray(0, length))),
      ).toBe(true);
      // Behind the data, a last partial report repeats what the report before it held there.
      const end = 4 + length;
      if (count > 1 && end % 64 !== 0) {
        const last = payload.subarray((count - 1) * 64);
        const before = payload.subarray((count - 2) * 64, (count - 1) * 64);
        expect(
          Buffer.from(last.subarray(end % 64)).equals(Buffer.from(before.subarray(end % 64))),
        ).toBe(true);
      }
    },
  );
});

describe('the conversion', () => {
  // Speech at 44.1 kHz in two channels of 16 bits, as a phone or an editor would give it.
  let stereoPath: string;
  let stereo: ReturnType<typeof readPcmWav>;

  beforeAll(() => {
    const raw = join(folder.path, 'convert-raw.wav');
    stereoPath = join(folder.path, 'convert-44k.wav');
    speech('The next train to the airport leaves from platform four in ten minutes.', raw);
    must('sox', [
      raw,
      '-r',
      '44100',
      '-c',
      '2',
      '-b',
      '16',
      '-t',
      'wavpcm',
      stereoPath,
      'remix',
      '1',
      '1v0.7',
    ]);
    stereo = readPcmWav(readBytes(stereoPath));
  });

  it.each([
    { level: 'peak' as const, args: ['--level', 'peak'], trim: false },
    {
      level: 'loudness' as const,
      args: ['--level', 'loudness=-20'],
      trim: true,
    },
    { level: 'off' as const, args: ['--level', 'off'], trim: false },
  ])('gives the same samples as orvane-cli convert --level $level', ({ level, args, trim }) => {
    const nativePath = join(folder.path, `convert-${level}.wav`);
    const summary = must(orvaneCli, [
      'convert',
      stereoPath,
      '-o',
      nativePath,
      ...args,
      ...(trim ? ['--trim'] : []),
    ]);
    const web = suite.core.convert(
      {
        channels: stereo.channels,
        rate: stereo.rate,
        dither: false,
        format: 'WAV, 16-bit PCM',
      },
      { level, lufs: -20, trim },
    );
    expect(web.ok).toBe(true);
    const native = readPcmWav(readBytes(nativePath));
    const ours = readPcmWav(web.wav);
    expect(ours.rate).toBe(8000);
    expect(ours.samples.length).toBe(native.samples.length);
    // The same resampler, built without its x86 SIMD code: within one step of 16 bits.
    let largest = 0;
    ours.samples.forEach((s, i) => {
      largest = Math.max(largest, Math.abs(s - (native.samples[i] ?? 0)));
    });
    expect(largest).toBeLessThanOrEqual(1);
    // The same words for what happened, after the source's own format name.
    const line = summary.trim();
    expect(web.text.slice(web.text.indexOf(' Hz, '))).toBe(line.slice(line.indexOf(' Hz, ')));
  });

  it("comes within 60 dB of sox's very high quality rate", () => {
    const soxPath = join(folder.path, 'convert-sox.f32');
    // sox mixes the two channels to their mean, as Orvane does, and keeps float samples.
    must('sox', [stereoPath, '-t', 'f32', '-c', '1', soxPath, 'rate', '-v', '8000']);
    const reference = new Float32Array(readBytes(soxPath).buffer);
    const web = suite.core.convert(
      {
        channels: stereo.channels,
        rate: stereo.rate,
        dither: false,
        format: 'WAV',
      },
      { level: 'off', lufs: -16, trim: false },
    );
    const ours = readPcmWav(web.wav).samples;
    const snr = snrDb(
      Array.from(reference, (x) => x * 32768),
      Array.from(ours),
    );
    expect(snr).toBeGreaterThan(60);
  });

  it('refuses what it cannot convert with its reason', () => {
    const empty = suite.core.convert(
      {
        channels: [new Float32Array(0)],
        rate: 44100,
        dither: false,
        format: 'WAV',
      },
      { level: 'peak', lufs: -16, trim: false },
    );
    expect(empty).toMatchObject({ ok: false, text: 'holds no samples' });
    const silent = suite.core.convert(
      {
        channels: [new Float32Array(8000)],
        rate: 8000,
        dither: false,
        format: 'WAV',
      },
      { level: 'peak', lufs: -16, trim: true },
    );
    expect(silent).toMatchObject({
      ok: false,
      text: 'nothing louder than -50 dBFS to keep after trimming silence',
    });
  });
});

describe('the importer in WebAssembly', () => {
  const options = { level: 'peak', lufs: -16, trim: false } as const;
  let sources: { name: string; path: string }[] = [];

  beforeAll(() => {
    const raw = join(folder.path, 'import-raw.wav');
    speech('Mind the gap between the train and the platform.', raw);
    sources = [
      { name: 'import.wav', args: ['-r', '44100', '-c', '2', '-b', '16'] },
      { name: 'import.aiff', args: ['-r', '32000', '-c', '1', '-b', '24'] },
      { name: 'import.caf', args: ['-r', '11025', '-c', '2'] },
      { name: 'import.flac', args: ['-r', '48000', '-c', '2', '-b', '24'] },
    ].map(({ name, args }) => {
      const path = join(folder.path, name);
      must('sox', [raw, ...args, path]);
      return { name, path };
    });
  });

  it('writes the bytes orvane-cli convert writes, with its summary', () => {
    for (const { name, path } of sources) {
      const nativePath = join(folder.path, `native-${name}.wav`);
      const native = run(orvaneCli, ['convert', path, '-o', nativePath]);
      expect(native.status, native.stderr).toBe(0);
      const inCore = `/${name}`;
      suite.core.fileSystem.writeFile(inCore, readBytes(path));
      expect(suite.core.readablePath(inCore)).toBe(true);
      let lastFraction = 0;
      const result = suite.core.importPath(inCore, name, options, (fraction) => {
        expect(fraction).toBeGreaterThanOrEqual(lastFraction);
        lastFraction = fraction;
      });
      suite.core.fileSystem.unlink(inCore);
      expect(result.ok, result.text).toBe(true);
      expect(native.stdout.trim()).toBe(`${path} -> ${nativePath}: ${result.text}`);
      expect(Buffer.from(result.wav).equals(Buffer.from(readBytes(nativePath)))).toBe(true);
      expect(lastFraction).toBe(1);
    }
  });

  it('names the file as the user chose it when it refuses one', () => {
    suite.core.fileSystem.writeFile('/notes.txt', new TextEncoder().encode('not sound at all\n'));
    const text = suite.core.importPath('/notes.txt', 'my notes.txt', options);
    suite.core.fileSystem.unlink('/notes.txt');
    expect(text.ok).toBe(false);
    expect(text.text).toMatch(/^my notes\.txt: not a sound file that can be read \(.+\)$/);
    expect(text.wav.length).toBe(0);
  });
});

describe('the core refuses in its own words', () => {
  it('keeps a line break inside a name', () => {
    expect(suite.core.outputNames('two\nlines.wav')).toEqual({
      adpcm: 'two\nlines.adpcm',
      decoded: 'two\nlines_recovered.wav',
    });
  });

  it('encodes no bytes that fail the check, and says why', () => {
    const good = canonicalWav(sampleBytes(sine(800, 8000, 440)));
    expect(suite.core.encode(good, false).length).toBe(400);
    const notWav = new TextEncoder().encode('RIFX and then nothing a source would hold');
    expect(() => suite.core.encode(notWav, false)).toThrow(
      'cannot encode the source: Error: No RIFF identifier detected',
    );
    const stereo = good.slice();
    new DataView(stereo.buffer).setUint16(22, 2, true);
    expect(() => suite.core.encode(stereo, false)).toThrow(/^cannot encode the source: Error: /);
  });

  it.each([2 ** 31, 2 ** 32, 2 ** 40, 44100.5, -8000])(
    'refuses a sample rate of %d Hz at once',
    (rate) => {
      const result = suite.core.convert(
        { channels: [new Float32Array(8000).fill(0.25)], rate, dither: false, format: 'WAV' },
        { level: 'peak', lufs: -16, trim: false },
      );
      expect(result).toMatchObject({
        ok: false,
        text: 'has no sample rate the importer takes (1 to 2147483647 Hz)',
      });
    },
  );

  it('says "out of memory" when a call asks for more than there is, and goes on', () => {
    const wav = canonicalWav(sampleBytes(sine(8000, 8000, 440)));
    suite.core.preview(wav, false);
    expect(() => suite.core.peaks(false, 8000, 2 ** 31 - 1)).toThrow(/^out of memory$/);
    // The failed call freed what it held; the instance takes the next call.
    expect(() => suite.core.peaks(false, 8000, 10)).toThrow('no preview to draw');
    suite.core.preview(wav, false);
    expect(suite.core.peaks(false, 8000, 10).low.length).toBe(10);
  });
});
