// The page in a real headless Chromium with virtual devices: a canonical source checked and
// loaded to one device and to all, with the reference and the search encoder; what each device
// received against what orvane-cli makes of the same source; a device that leaves mid-transfer.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  deviceEntries,
  download,
  infoLines,
  openPage,
  servedSite,
  waitForInfo,
} from '../support/Browser';
import {
  canonicalSpeech,
  canonicalWav,
  must,
  orvaneCli,
  sampleBytes,
  temporaryFolder,
} from '../support/Tools';

const site = servedSite();
const folder = temporaryFolder();
let prompt: string;
let long: string;

beforeAll(() => {
  prompt = join(folder.path, 'prompt.wav');
  canonicalSpeech(
    'Thank you for calling. Your order is on its way.',
    join(folder.path, 'raw.wav'),
    prompt,
  );
  // A source longer than a transfer carries, 140 s of a soft tone: its stream is cut.
  long = join(folder.path, 'long.wav');
  const tone = Array.from({ length: 1_120_000 }, (_, i) =>
    Math.round(6000 * Math.sin((2 * Math.PI * 250 * i) / 8000)),
  );
  writeFileSync(long, canonicalWav(sampleBytes(tone)));
});

afterAll(() => {
  folder.remove();
});

/** What orvane-cli encodes of a source, and the SHA-256 of the part one transfer carries. */
function nativeStream(
  source: string,
  encoder: string,
): { bytes: Buffer; sent: number; sha256: string } {
  const adpcm = join(folder.path, `${encoder}-${source.replace(/\W+/g, '-')}.adpcm`);
  must(orvaneCli, ['encode', '--encoder', encoder, source, '-o', adpcm]);
  const bytes = readFileSync(adpcm);
  const sent = Math.min(bytes.length, 524284);
  const sha256 = createHash('sha256').update(bytes.subarray(0, sent)).digest('hex');
  return { bytes, sent, sha256 };
}

function checkListing(source: string): string[] {
  return must(orvaneCli, ['check', source])
    .split('\n')
    .filter((line) => line.startsWith('\t'));
}

describe('loading a canonical source', () => {
  it.each([
    { what: 'a prompt to one device', file: () => prompt, devices: 1, all: false, best: false },
    {
      what: 'a prompt to all of three devices',
      file: () => prompt,
      devices: 3,
      all: true,
      best: false,
    },
    { what: 'a prompt with Best sound', file: () => prompt, devices: 1, all: false, best: true },
    {
      what: 'a source past the cap to two devices',
      file: () => long,
      devices: 2,
      all: true,
      best: false,
    },
  ])('sends $what byte for byte as orvane-cli encodes it', async ({ file, devices, all, best }) => {
    const source = file();
    const session = await openPage(`${site.origin}/?virtual=${devices}`);
    try {
      const { page } = session;
      await page.setInputFiles('#source-file', source);
      await page.waitForFunction(
        () => !(document.getElementById('load') as HTMLButtonElement).disabled,
      );
      if (best) {
        await page.check('#best-sound');
      }
      await page.check('#decoded');
      await page.click(all ? '#load-all' : '#load');
      const expected = nativeStream(source, best ? 'search' : 'reference');
      await waitForInfo(page, all ? 'Info: Create decoded wav file' : 'Info: Operation completed');
      await page.waitForFunction(
        (count) =>
          [...document.querySelectorAll('#devices li')].filter((li) =>
            li.textContent.includes('SHA-256'),
          ).length === count,
        devices,
      );

      // The window's lines, in the window's order.
      const truncated = expected.bytes.length > 524284;
      const ending = all
        ? Array.from({ length: devices }, (_, i) => `Mirelt: ${i}: Info: Operation completed`)
        : [];
      expect(await infoLines(page)).toEqual([
        'File information:',
        ...checkListing(source),
        ...(best ? ['Info: Encoding for best sound'] : []),
        'Info: Creating an output ADPCM file',
        ...(truncated ? ['Info: Truncating an output ADPCM file'] : []),
        'Info: Start transmission to Voice device',
        ...ending,
        'Info: Create decoded wav file',
        ...(all ? [] : ['Info: Operation completed']),
      ]);
      expect(await deviceEntries(page)).toEqual(
        Array.from(
          { length: devices },
          (_, i) => `Mirelt: ${i} — received ${expected.sent} bytes, SHA-256 ${expected.sha256}`,
        ),
      );

      // The downloads are the files orvane-cli makes of the same source.
      const name = source.slice(source.lastIndexOf('/') + 1, -'.wav'.length);
      const adpcm = await download(page, '#download-adpcm');
      expect(adpcm.name).toBe(`${name}.adpcm`);
      expect(readFileSync(adpcm.path).equals(expected.bytes)).toBe(true);
      const decoded = await download(page, '#download-decoded');
      expect(decoded.name).toBe(`${name}_recovered.wav`);
      const adpcmPath = join(folder.path, `${name}-check.adpcm`);
      const decodedPath = join(folder.path, `${name}-check_recovered.wav`);
      writeFileSync(adpcmPath, expected.bytes);
      must(orvaneCli, ['decode', adpcmPath, '-o', decodedPath]);
      expect(readFileSync(decoded.path).equals(readFileSync(decodedPath))).toBe(true);
      expect(await page.$eval('#progress', (bar) => (bar as HTMLProgressElement).value)).toBe(0);
      expect(session.errors).toEqual([]);
      // Nothing was fetched from anywhere but the page's own origin.
      expect(
        session.requests.filter(
          (url) => !url.startsWith(`${site.origin}/`) && !url.startsWith('blob:'),
        ),
      ).toEqual([]);
    } finally {
      await session.close();
    }
  });
});

describe('a device that leaves mid-transfer', () => {
  it('ends its own transfer with "Info: Operation terminated" and nothing else breaks', async () => {
    const expected = nativeStream(prompt, 'reference');
    const session = await openPage(`${site.origin}/?virtual=2&leave-after=10`);
    try {
      const { page } = session;
      await page.setInputFiles('#source-file', prompt);
      await page.waitForFunction(
        () => !(document.getElementById('load-all') as HTMLButtonElement).disabled,
      );
      await page.click('#load-all');
      await waitForInfo(page, 'Mirelt: 0: Info: Operation completed');
      expect(await infoLines(page)).toContain('Mirelt: 1: Info: Operation terminated');
      await page.waitForFunction(() => document.querySelectorAll('#devices li').length === 1);
      await page.waitForFunction(() =>
        document.getElementById('devices')?.textContent.includes('SHA-256'),
      );
      expect(await deviceEntries(page)).toEqual([
        `Mirelt: 0 — received ${expected.sent} bytes, SHA-256 ${expected.sha256}`,
      ]);
      // The page goes on: the device left behind loads again.
      await page.click('#load');
      await waitForInfo(page, 'Info: Operation completed');
      expect(session.errors).toEqual([]);
    } finally {
      await session.close();
    }
  });

  it('ends a load to the active device with "Info: Operation terminated" and disables Load', async () => {
    const session = await openPage(`${site.origin}/?virtual=1&leave-after=10`);
    try {
      const { page } = session;
      await page.setInputFiles('#source-file', prompt);
      await page.waitForFunction(
        () => !(document.getElementById('load') as HTMLButtonElement).disabled,
      );
      await page.click('#load');
      await waitForInfo(page, 'Info: Operation terminated');
      const lines = await infoLines(page);
      expect(lines.slice(-3)).toEqual([
        'Info: Creating an output ADPCM file',
        'Info: Start transmission to Voice device',
        'Info: Operation terminated',
      ]);
      expect(await deviceEntries(page)).toEqual([]);
      expect(await page.isDisabled('#load')).toBe(true);
      expect(await page.isEnabled('#preview')).toBe(true);
      expect(session.errors).toEqual([]);
    } finally {
      await session.close();
    }
  });
});
