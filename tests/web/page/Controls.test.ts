// The page's controls in a real headless Chromium: a transfer cancelled by keyboard, a device
// that takes no report for 5 s, where focus goes after Convert and Load, the waveform played by
// keyboard, and the preview following the source chosen.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  chooseSource,
  deviceEntries,
  infoLines,
  servedSite,
  waitForInfo,
  withPage as withSession,
} from '../support/Browser';
import { canonicalSpeech, must, orvaneCli, temporaryFolder } from '../support/Tools';

const site = servedSite();
const folder = temporaryFolder();
let prompt: string;
let other: string;
let wide: string;

beforeAll(() => {
  const raw = join(folder.path, 'raw.wav');
  prompt = join(folder.path, 'prompt.wav');
  canonicalSpeech('Thank you for waiting.', raw, prompt);
  other = join(folder.path, 'other.wav');
  canonicalSpeech(
    'The shop opens at nine in the morning and closes at six.',
    join(folder.path, 'raw2.wav'),
    other,
  );
  // Sound the check refuses (44.1 kHz stereo): Convert makes a source of it.
  wide = join(folder.path, 'wide.wav');
  must('sox', [raw, '-r', '44100', '-c', '2', '-b', '16', wide]);
});

afterAll(() => {
  folder.remove();
});

/** A page on `url` that logs no error while `work` runs. */
async function withPage(url: string, work: (page: Page, errors: string[]) => Promise<void>) {
  await withSession(url, async ({ page, errors }) => {
    await work(page, errors);
    expect(errors).toEqual([]);
  });
}

const choose = (page: Page, file: string, ready = '#preview') => chooseSource(page, file, ready);

const focused = (page: Page) => page.evaluate(() => document.activeElement?.id ?? '');

async function logRows(page: Page): Promise<string[][]> {
  return page.$$eval('#load-log tbody tr', (rows) =>
    rows.map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent)),
  );
}

describe('a transfer', () => {
  it('is cancelled from the keyboard: focus moves to Cancel, then back to Load', async () => {
    // Each report takes 20 ms: time enough to cancel.
    await withPage(`${site.origin}/?virtual=1&write-delay-us=20000`, async (page) => {
      await choose(page, prompt, '#load');
      await page.focus('#load');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.activeElement?.id === 'cancel');
      await page.waitForFunction(
        () => (document.querySelector<HTMLProgressElement>('#transfers progress')?.value ?? 0) > 0,
      );
      await page.keyboard.press('Enter');
      await waitForInfo(page, 'Info: Operation terminated');
      expect((await infoLines(page)).slice(-3)).toEqual([
        'Info: Creating an output ADPCM file',
        'Info: Start transmission to Voice device',
        'Info: Operation terminated',
      ]);
      await page.waitForFunction(() => document.activeElement?.id === 'load');
      expect(await page.isDisabled('#cancel')).toBe(true);
      const rows = await logRows(page);
      expect(rows.map((row) => [row[1], row[5]])).toEqual([
        ['Mirelt: 0', 'terminated (cancelled)'],
      ]);
      // The device stays, and loads again.
      expect(await deviceEntries(page)).toEqual(['Mirelt: 0']);
      await page.keyboard.press('Enter');
      await waitForInfo(page, 'Info: Operation completed', 30000);
      expect(await focused(page)).toBe('load');
    });
  });

  it('to a device that takes no report for 5 s ends with "Info: Operation terminated"', async () => {
    await withPage(`${site.origin}/?virtual=1&stall-after=20`, async (page) => {
      await choose(page, prompt, '#load');
      await page.click('#load');
      await page.waitForFunction(() => document.querySelectorAll('#transfers li').length === 1);
      const started = Date.now();
      await waitForInfo(page, 'Info: Operation terminated', 20000);
      const waited = Date.now() - started;
      expect(waited).toBeGreaterThan(4500);
      expect(waited).toBeLessThan(9000);
      const lines = await infoLines(page);
      expect(lines.at(-1)).toBe('Info: Operation terminated');
      expect(lines.includes('Info: Operation completed')).toBe(false);
      const rows = await logRows(page);
      expect(rows.map((row) => [row[3], row[5]])).toEqual([
        [String(60 + 19 * 64), 'terminated (the device took no report for 5 s)'],
      ]);
      // Still listed, and the page takes the next job.
      expect(await deviceEntries(page)).toEqual(['Mirelt: 0']);
      expect(await page.isEnabled('#load')).toBe(true);
    });
  });
});

describe('focus', () => {
  it('after Convert moves to Load, or to Preview with no device to load', async () => {
    for (const [url, next] of [
      [`${site.origin}/?virtual=1`, 'load'],
      [`${site.origin}/`, 'preview'],
    ] as const) {
      await withPage(url, async (page) => {
        await choose(page, wide, '#convert');
        await page.focus('#convert');
        await page.keyboard.press('Enter');
        await page.waitForFunction((id) => document.activeElement?.id === id, next, {
          timeout: 30000,
        });
        expect(
          (await infoLines(page)).some((line) =>
            line.startsWith('Info: wide.wav -> wide_8k.wav: '),
          ),
        ).toBe(true);
      });
    }
  });
});

describe('the preview', () => {
  it('plays the waveform from a place the keyboard chose', async () => {
    await withPage(`${site.origin}/`, async (page) => {
      await choose(page, prompt);
      await page.click('#preview');
      await page.waitForFunction(
        () => (document.getElementById('quality')?.textContent ?? '') !== '',
      );
      const wave = '#waveforms';
      const attribute = (name: string) => page.getAttribute(wave, name);
      const seconds = Number(/(\d+\.\d+) s/.exec((await page.textContent('#quality')) ?? '')?.[1]);
      await page.focus(wave);
      expect(await attribute('role')).toBe('slider');
      expect(Number(await attribute('aria-valuemax'))).toBeCloseTo(seconds, 1);
      await page.keyboard.press('End');
      expect(Number(await attribute('aria-valuenow'))).toBeCloseTo(seconds, 1);
      await page.keyboard.press('Home');
      for (let i = 0; i < 5; i++) {
        await page.keyboard.press('ArrowRight');
      }
      expect(await attribute('aria-valuenow')).toBe('0.5');
      expect(await attribute('aria-valuetext')).toBe('0.5 s');
      await page.keyboard.press('Enter');
      expect(await attribute('data-playing')).toBe('source');
      await page.keyboard.press('Escape');
      expect(await attribute('data-playing')).toBeNull();
      await page.keyboard.press('Shift+Enter');
      expect(await attribute('data-playing')).toBe('device');
      await page.keyboard.press('Escape');
      // Focus stays on the waveform throughout.
      expect(await focused(page)).toBe('waveforms');
    });
  });

  it('follows another source chosen, and goes with a source that is none', async () => {
    await withPage(`${site.origin}/`, async (page) => {
      await choose(page, prompt);
      await page.click('#preview');
      await page.waitForFunction(
        () => (document.getElementById('quality')?.textContent ?? '') !== '',
      );
      expect(await page.textContent('#quality')).toBe(must(orvaneCli, ['preview', prompt]).trim());
      await choose(page, other);
      const wanted = must(orvaneCli, ['preview', other]).trim();
      await page.waitForFunction(
        (line) => document.getElementById('quality')?.textContent === line,
        wanted,
      );
      expect(await page.isVisible('#preview-panel')).toBe(true);
      // Sound to convert first: the old preview goes at once.
      await choose(page, wide, '#convert');
      expect(await page.isVisible('#preview-panel')).toBe(false);
      expect(await page.textContent('#quality')).toBe('');
      // Converted, it is the source, and the preview shows it.
      await page.click('#convert');
      await page.waitForSelector('#preview-panel', { state: 'visible', timeout: 30000 });
      await page.waitForFunction(
        () => (document.getElementById('quality')?.textContent ?? '') !== '',
      );
      expect((await page.textContent('#quality')) === wanted).toBe(false);
    });
  });
});
