// The one call that prepares a load, against orvane-cli: the ADPCM file its encode writes, the
// decoded WAV file its decode writes, and the reports of the stream, framed here independently.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { CoreError } from '../../../web/src/core/CoreApi';
import { coreSuite } from '../support/Core';
import { canonicalWav, must, orvaneCli, random, sampleBytes } from '../support/Tools';

const suite = coreSuite();
const { folder } = suite;

/**
 * The reports of a stream of `adpcm`: ID 0, the length, the data, cut to one transfer; one
 * report buffer serves them all, so the rest of a last report is what the one before held
 * there.
 */
function reportsOf(adpcm: Uint8Array): Uint8Array {
  const length = Math.min(adpcm.length, 524284);
  // A report goes only with data in it, so an empty file sends none.
  if (length === 0) {
    return new Uint8Array(0);
  }
  const payload = new Uint8Array(length + 4);
  new DataView(payload.buffer).setUint32(0, length, true);
  payload.set(adpcm.subarray(0, length), 4);
  const count = Math.ceil(payload.length / 64);
  const reports = new Uint8Array(count * 65);
  const report = new Uint8Array(65);
  for (let r = 0; r < count; r++) {
    report.set(payload.subarray(r * 64, (r + 1) * 64), 1);
    reports.set(report, r * 65);
  }
  return reports;
}

function noise(count: number, seed: number): number[] {
  const next = random(seed);
  return Array.from({ length: count }, () => Math.round((next() - 0.5) * 20000));
}

describe('prepareLoad', () => {
  it.each([
    { what: 'a short source', samples: 3001, search: false },
    { what: 'a short source, search encoder', samples: 3001, search: true },
    { what: 'an empty source', samples: 0, search: false },
    { what: 'a source past the cap', samples: 1_100_000, search: false },
  ])('makes of $what what orvane-cli makes', ({ samples, search }) => {
    const wav = canonicalWav(sampleBytes(noise(samples, samples + 1)));
    const source = join(folder.path, `source-${samples}-${String(search)}.wav`);
    writeFileSync(source, wav);
    const adpcmPath = join(folder.path, `native-${samples}-${String(search)}.adpcm`);
    const decodedPath = join(folder.path, `native-${samples}-${String(search)}.wav`);
    must(orvaneCli, [
      'encode',
      '--encoder',
      search ? 'search' : 'reference',
      source,
      '-o',
      adpcmPath,
    ]);
    must(orvaneCli, ['decode', adpcmPath, '-o', decodedPath]);
    const native = readFileSync(adpcmPath);

    const load = suite.core.prepareLoad(wav, { search, decoded: true, name: 'hello.wav' });
    expect(Buffer.from(load.adpcm).equals(native)).toBe(true);
    expect(Buffer.from(load.decoded ?? []).equals(readFileSync(decodedPath))).toBe(true);
    expect(Buffer.from(load.reports).equals(Buffer.from(reportsOf(native)))).toBe(true);
    expect(load.truncated).toBe(native.length > 524284);
    expect(load.streamLength).toBe(Math.min(native.length, 524284));
    expect(load.names).toEqual({ adpcm: 'hello.adpcm', decoded: 'hello_recovered.wav' });

    // Without the decoded file, the rest is the same.
    const plain = suite.core.prepareLoad(wav, { search, decoded: false, name: 'hello.wav' });
    expect(plain.decoded).toBeUndefined();
    expect(Buffer.from(plain.reports).equals(Buffer.from(load.reports))).toBe(true);
  });

  it('names the files of any name, also one that holds a newline or spaces', () => {
    const wav = canonicalWav(sampleBytes(noise(100, 1)));
    for (const name of [' Ansage Nr. 2 — final.wav', 'no-extension', 'a.b.c.WAV']) {
      expect(suite.core.prepareLoad(wav, { search: false, decoded: false, name }).names).toEqual(
        suite.core.outputNames(name),
      );
    }
    expect(
      suite.core.prepareLoad(wav, { search: false, decoded: false, name: 'two\nlines.wav' }).names,
    ).toEqual({ adpcm: 'two\nlines.adpcm', decoded: 'two\nlines_recovered.wav' });
  });

  it('refuses bytes that fail the check', () => {
    const wav = canonicalWav(sampleBytes(noise(100, 2)));
    wav[22] = 2; // two channels
    expect(() =>
      suite.core.prepareLoad(wav, { search: false, decoded: false, name: 'x.wav' }),
    ).toThrow(CoreError);
    expect(() =>
      suite.core.prepareLoad(new Uint8Array(10), { search: false, decoded: false, name: 'x.wav' }),
    ).toThrow('cannot prepare the load: the source did not pass the check');
  });
});
