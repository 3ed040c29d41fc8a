// Any sound in: every format orvane-cli convert takes is converted in the page by the same
// importer (libsndfile built for WebAssembly, reading the chosen file a slice at a time), with
// the command line's line, into the bytes orvane-cli convert writes; the result becomes the
// source and loads.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  deviceEntries,
  download,
  infoLines,
  openPage,
  servedSite,
  waitForInfo,
} from '../support/Browser';
import { must, orvaneCli, readBytes, run, speech, temporaryFolder } from '../support/Tools';
import { readPcmWav } from '../support/Wav';

const site = servedSite();
const folder = temporaryFolder();
const made = new Map<string, string>();

// Each source made by its own encoder from the same speech, 44.1 kHz stereo unless said.
const formats: {
  name: string;
  make: (wav: string, path: string) => void;
  /** The decoder is exact: the page's bytes are orvane-cli's. */
  exact: boolean;
}[] = [
  {
    name: 'take.wav',
    make: (wav, path) => must('sox', [wav, '-r', '48000', '-c', '2', '-b', '24', path]),
    exact: true,
  },
  { name: 'take.aiff', make: (wav, path) => must('sox', [wav, path]), exact: true },
  { name: 'take.caf', make: (wav, path) => must('sox', [wav, path]), exact: true },
  { name: 'take.flac', make: (wav, path) => must('sox', [wav, path]), exact: true },
  { name: 'take.ogg', make: (wav, path) => must('sox', [wav, path]), exact: false },
  {
    name: 'take.opus',
    make: (wav, path) => must('opusenc', ['--quiet', wav, path]),
    exact: false,
  },
  {
    name: 'announcement.mp3',
    make: (wav, path) => must('lame', ['--quiet', '-b', '128', wav, path]),
    exact: false,
  },
];

beforeAll(() => {
  const raw = join(folder.path, 'raw.wav');
  const stereo = join(folder.path, 'stereo.wav');
  speech('The next train to the airport leaves from platform four in ten minutes.', raw);
  must('sox', [raw, '-r', '44100', '-c', '2', stereo]);
  for (const format of formats) {
    const path = join(folder.path, format.name);
    format.make(stereo, path);
    made.set(format.name, path);
  }
});

afterAll(() => {
  folder.remove();
});

/** orvane-cli convert's file and the summary of its line ("FILE -> OUT: SUMMARY"). */
function nativeConversion(
  path: string,
  args: string[] = [],
): { bytes: Uint8Array; summary: string } {
  const out = join(folder.path, `native-${basename(path)}.wav`);
  const result = run(orvaneCli, ['convert', path, '-o', out, ...args]);
  expect(result.status, result.stderr).toBe(0);
  const line = result.stdout.trim();
  return { bytes: readBytes(out), summary: line.slice(line.indexOf(`${out}: `) + out.length + 2) };
}

/** Converts `path` in the page with the options already set; the download and the log. */
async function convertInPage(
  session: Awaited<ReturnType<typeof openPage>>,
  path: string,
  setOptions: () => Promise<void> = () => Promise.resolve(),
): Promise<{ bytes: Uint8Array; lines: string[] }> {
  const { page } = session;
  const name = basename(path);
  await page.setInputFiles('#source-file', path);
  await page.waitForFunction(
    () => !(document.getElementById('convert') as HTMLButtonElement).disabled,
  );
  // The check's fault as orvane-cli check gives it, then the offer to convert.
  const check = run(orvaneCli, ['check', path]);
  expect(check.status).toBe(1);
  const fault = check.stderr.split('\n')[0]?.replace(`orvane-cli: ${path}: `, '') ?? '';
  expect(fault).toMatch(/^Error: /);
  expect(await infoLines(page)).toEqual([
    'File information:',
    `\t${fault}`,
    `Info: ${name} is sound the importer reads: Convert makes an 8 kHz source of it`,
  ]);
  await setOptions();
  await page.click('#convert');
  const target = name.replace(/\.[^.]+$/, '_8k.wav');
  await page.waitForFunction(
    (start) =>
      (document.getElementById('info')?.textContent ?? '')
        .split('\n')
        .some((line) => line.startsWith(start)),
    `Info: ${name} -> ${target}: `,
    { timeout: 60000 },
  );
  await page.waitForFunction(
    () => !(document.getElementById('download-converted') as HTMLButtonElement).disabled,
  );
  const converted = await download(page, '#download-converted');
  expect(converted.name).toBe(target);
  return { bytes: readBytes(converted.path), lines: await infoLines(page) };
}

describe('converting every format orvane-cli convert takes', () => {
  it.each(formats)("$name: the command line's line and bytes", async ({ name, exact }) => {
    const path = made.get(name) ?? '';
    const native = nativeConversion(path);
    const session = await openPage(`${site.origin}/`);
    try {
      const { bytes, lines } = await convertInPage(session, path);
      const target = name.replace(/\.[^.]+$/, '_8k.wav');
      const line = lines.find((candidate) => candidate.startsWith(`Info: ${name} -> `));
      if (exact) {
        expect(line).toBe(`Info: ${name} -> ${target}: ${native.summary}`);
        expect(Buffer.from(bytes).equals(Buffer.from(native.bytes))).toBe(true);
      } else {
        // Floating-point decoders: the same length and header, no sample more than a step off;
        // the level's gain may differ in its last printed digit.
        expect(line?.replace(/\(\+\d+\.\d dB\)/, '(gain)')).toBe(
          `Info: ${name} -> ${target}: ${native.summary.replace(/\(\+\d+\.\d dB\)/, '(gain)')}`,
        );
        expect(bytes.length).toBe(native.bytes.length);
        expect(
          Buffer.from(bytes.subarray(0, 44)).equals(Buffer.from(native.bytes.subarray(0, 44))),
        ).toBe(true);
        const ours = readPcmWav(bytes).samples;
        const theirs = readPcmWav(native.bytes).samples;
        let differing = 0;
        let most = 0;
        ours.forEach((sample, i) => {
          const step = Math.abs(sample - (theirs[i] ?? 0));
          differing += step > 0 ? 1 : 0;
          most = Math.max(most, step);
        });
        expect(most).toBeLessThanOrEqual(1);
        console.log(
          `${name}: ${differing} of ${ours.length} samples differ by one step; ${line ?? ''}`,
        );
      }
      expect(session.errors).toEqual([]);
    } finally {
      await session.close();
    }
  });

  it('loads a converted MP3 as the stream orvane-cli encode makes of it', async () => {
    const mp3 = made.get('announcement.mp3') ?? '';
    const session = await openPage(`${site.origin}/?virtual=1`);
    try {
      const { page } = session;
      const { bytes, lines } = await convertInPage(session, mp3);
      expect(await page.isDisabled('#load')).toBe(false);
      // The result is the source now, listed by the check as the desktop lists it.
      const convertedPath = join(folder.path, 'page_8k.wav');
      writeFileSync(convertedPath, bytes);
      const listing = must(orvaneCli, ['check', convertedPath])
        .split('\n')
        .filter((line) => line.startsWith('\t'));
      expect(lines.slice(lines.lastIndexOf('File information:') + 1)).toEqual(listing);

      await page.click('#load');
      await waitForInfo(page, 'Info: Operation completed');
      const adpcmPath = join(folder.path, 'converted.adpcm');
      must(orvaneCli, ['encode', convertedPath, '-o', adpcmPath]);
      const adpcm = readFileSync(adpcmPath);
      const sha256 = createHash('sha256').update(adpcm).digest('hex');
      await page.waitForFunction(() =>
        document.getElementById('devices')?.textContent.includes('SHA-256'),
      );
      expect(await deviceEntries(page)).toEqual([
        `Mirelt: 0 — received ${adpcm.length} bytes, SHA-256 ${sha256}`,
      ]);
      expect(session.errors).toEqual([]);
    } finally {
      await session.close();
    }
  });

  it("converts a source longer than the importer keeps in memory to orvane-cli's bytes", async () => {
    // Three minutes: past the 2^20 samples (131 s) kept in memory between the passes, the rest
    // goes to the page's private storage, which is empty again afterwards.
    const long = join(folder.path, 'long.flac');
    must('sox', [made.get('take.wav') ?? '', '-b', '16', long, 'repeat', '50', 'trim', '0', '180']);
    const native = nativeConversion(long);
    const session = await openPage(`${site.origin}/`);
    try {
      const { bytes, lines } = await convertInPage(session, long);
      expect(lines).toContain(`Info: long.flac -> long_8k.wav: ${native.summary}`);
      expect(bytes.length).toBe(44 + 180 * 8000 * 2);
      expect(Buffer.from(bytes).equals(Buffer.from(native.bytes))).toBe(true);
      const left = await session.page.evaluate(async () => {
        const names: string[] = [];
        const root = (await navigator.storage.getDirectory()) as unknown as {
          keys(): AsyncIterable<string>;
        };
        for await (const name of root.keys()) {
          names.push(name);
        }
        return names;
      });
      expect(left).toEqual([]);
      expect(session.errors).toEqual([]);
    } finally {
      await session.close();
    }
  });

  it('levels by loudness and trims when asked, as orvane-cli does', async () => {
    const flac = made.get('take.flac') ?? '';
    const native = nativeConversion(flac, ['--level', 'loudness=-23', '--trim']);
    expect(native.summary).toMatch(/loudness -23\.0 LUFS .*; trimmed \d\.\d{3} s of silence$/);
    const session = await openPage(`${site.origin}/`);
    try {
      const { page } = session;
      const { bytes, lines } = await convertInPage(session, flac, async () => {
        expect(await page.isDisabled('#lufs')).toBe(true);
        await page.selectOption('#level', 'loudness');
        await page.fill('#lufs', '-23');
        await page.check('#trim');
      });
      expect(lines).toContain(`Info: take.flac -> take_8k.wav: ${native.summary}`);
      expect(Buffer.from(bytes).equals(Buffer.from(native.bytes))).toBe(true);
    } finally {
      await session.close();
    }
  });

  it('says why a file it took for sound cannot be converted', async () => {
    // A FLAC file cut in half: it opens, then ends before the length its header gives.
    const cut = join(folder.path, 'cut.flac');
    const flac = readFileSync(made.get('take.flac') ?? '');
    writeFileSync(cut, flac.subarray(0, Math.floor(flac.length / 2)));
    const native = run(orvaneCli, ['convert', cut, '-o', join(folder.path, 'cut_8k.wav')]);
    expect(native.status).toBe(1);
    const reason = native.stderr.trim().replace(`orvane-cli: ${cut}: `, '');
    const session = await openPage(`${site.origin}/`);
    try {
      const { page } = session;
      await page.setInputFiles('#source-file', cut);
      await page.waitForFunction(
        () => !(document.getElementById('convert') as HTMLButtonElement).disabled,
      );
      await page.click('#convert');
      await waitForInfo(page, `Error: cut.flac: ${reason}`);
      expect(await page.isDisabled('#download-converted')).toBe(true);
    } finally {
      await session.close();
    }
  });

  it('says why a file is neither a source nor sound, and offers no conversion', async () => {
    const text = join(folder.path, 'notes.txt');
    writeFileSync(text, 'not sound at all\n');
    const session = await openPage(`${site.origin}/`);
    try {
      const { page } = session;
      await page.setInputFiles('#source-file', text);
      await waitForInfo(page, '\tError: No RIFF identifier detected');
      expect(await infoLines(page)).toEqual([
        'File information:',
        '\tError: No RIFF identifier detected',
      ]);
      expect(await page.isDisabled('#convert')).toBe(true);
      expect(await page.isDisabled('#preview')).toBe(true);
    } finally {
      await session.close();
    }
  });
});
