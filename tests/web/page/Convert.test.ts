// Any sound in: an MP3 the check refuses is converted in the page, becomes the source, is
// downloaded as NAME_8k.wav and loaded; what it became is held against orvane-cli convert.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  deviceEntries,
  download,
  infoLines,
  openPage,
  serveSite,
  waitForInfo,
  type Site,
} from '../support/Browser';
import { must, orvaneCli, readBytes, run, speech, temporaryFolder } from '../support/Tools';
import { readPcmWav, snrDb } from '../support/Wav';

const folder = temporaryFolder();
let site: Site;
let mp3: string;

beforeAll(async () => {
  site = await serveSite();
  const raw = join(folder.path, 'raw.wav');
  const stereo = join(folder.path, 'stereo.wav');
  mp3 = join(folder.path, 'announcement.mp3');
  speech('The next train to the airport leaves from platform four in ten minutes.', raw);
  must('sox', [raw, '-r', '44100', '-c', '2', stereo]);
  must('lame', ['--quiet', '-b', '128', stereo, mp3]);
});

afterAll(async () => {
  await site.stop();
  folder.remove();
});

/** The lag (in samples, within ±range) at which `b` best matches `a`. */
function bestLag(a: Int16Array, b: Int16Array, range: number): number {
  let best = 0;
  let bestScore = -Infinity;
  for (let lag = -range; lag <= range; lag++) {
    let score = 0;
    for (let i = Math.max(0, -lag); i < a.length && i + lag < b.length; i += 4) {
      score += (a[i] ?? 0) * (b[i + lag] ?? 0);
    }
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

describe('converting an MP3', () => {
  it('refuses it as a source, converts it, offers NAME_8k.wav and loads it', async () => {
    const session = await openPage(`${site.origin}/?virtual=1`);
    try {
      const { page } = session;
      await page.setInputFiles('#source-file', mp3);
      await page.waitForFunction(
        () => !(document.getElementById('convert') as HTMLButtonElement).disabled,
      );
      expect(await infoLines(page)).toEqual([
        'File information:',
        '\tError: No RIFF identifier detected',
        'Info: announcement.mp3 is sound the browser can decode: Convert makes an 8 kHz source of it',
      ]);
      expect(await page.isDisabled('#load')).toBe(true);

      await page.click('#convert');
      await waitForInfo(page, 'Info: Converted announcement.mp3 into announcement_8k.wav');
      await page.waitForFunction(
        () => !(document.getElementById('load') as HTMLButtonElement).disabled,
      );
      const lines = await infoLines(page);
      const summary = lines.find((line) => line.startsWith('Info: MP3, 44100 Hz, 2 channels, '));
      expect(summary).toMatch(
        /-> 8000 Hz 16-bit mono, \d\.\d{3} s, peak -1 dBFS \(\+\d+\.\d dB\), dithered$/,
      );

      const converted = await download(page, '#download-converted');
      expect(converted.name).toBe('announcement_8k.wav');
      // A source the desktop takes, and the check listed it as such in the page.
      const listing = must(orvaneCli, ['check', converted.path])
        .split('\n')
        .filter((line) => line.startsWith('\t'));
      const after = lines.slice(lines.lastIndexOf('File information:') + 1);
      expect(after).toEqual(listing);

      // Against orvane-cli's conversion of the same MP3: another MP3 decoder, the same resampler
      // and level rule.
      const nativePath = join(folder.path, 'native_8k.wav');
      expect(run(orvaneCli, ['convert', mp3, '-o', nativePath]).status).toBe(0);
      const ours = readPcmWav(readBytes(converted.path)).samples;
      const theirs = readPcmWav(readBytes(nativePath)).samples;
      expect(Math.abs(ours.length - theirs.length)).toBeLessThan(800);
      const peak = ours.reduce((most, s) => Math.max(most, Math.abs(s)), 0);
      expect(peak).toBeGreaterThan(29000);
      expect(peak).toBeLessThanOrEqual(29204);
      const lag = bestLag(theirs, ours, 800);
      const aligned = lag >= 0 ? ours.subarray(lag) : ours;
      const reference = lag >= 0 ? theirs : theirs.subarray(-lag);
      expect(snrDb(reference, aligned)).toBeGreaterThan(30);

      await page.click('#load');
      await waitForInfo(page, 'Info: Operation completed');
      const adpcmPath = join(folder.path, 'converted.adpcm');
      must(orvaneCli, ['encode', converted.path, '-o', adpcmPath]);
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

  it('levels by loudness and trims when asked', async () => {
    const session = await openPage(`${site.origin}/`);
    try {
      const { page } = session;
      await page.setInputFiles('#source-file', mp3);
      await page.waitForFunction(
        () => !(document.getElementById('convert') as HTMLButtonElement).disabled,
      );
      expect(await page.isDisabled('#lufs')).toBe(true);
      await page.selectOption('#level', 'loudness');
      await page.fill('#lufs', '-23');
      await page.check('#trim');
      await page.click('#convert');
      await waitForInfo(page, 'Info: Converted announcement.mp3 into announcement_8k.wav');
      const summary = (await infoLines(page)).find((line) => line.startsWith('Info: MP3, '));
      expect(summary).toMatch(
        /loudness -23\.0 LUFS \([+-]\d+\.\d dB\), dithered; trimmed \d\.\d{3} s of silence$/,
      );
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
