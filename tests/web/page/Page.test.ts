// The page as a whole: the preview, what it says without WebHID, the udev rule's hint on Linux,
// working offline, installing as an app, keyboard use, the accessibility scan, and that no
// request leaves its origin.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  chooseSource,
  download,
  infoLines,
  installability,
  servedSite,
  waitForInfo,
  withPage,
} from '../support/Browser';
import { canonicalSpeech, must, orvaneCli, temporaryFolder, treeRoot } from '../support/Tools';

const site = servedSite();
const folder = temporaryFolder();
let prompt: string;

beforeAll(() => {
  prompt = join(folder.path, 'prompt.wav');
  canonicalSpeech('Please hold the line.', join(folder.path, 'raw.wav'), prompt);
});

afterAll(() => {
  folder.remove();
});

const checkSource = (page: Page) => chooseSource(page, prompt, '#preview');

/** Pixels of the canvas that are not its background, per lane. */
async function drawnPixels(page: Page): Promise<{ top: number; bottom: number }> {
  return page.$eval('#waveforms', (element) => {
    const canvas = element as HTMLCanvasElement;
    const g = canvas.getContext('2d');
    if (!g) {
      return { top: 0, bottom: 0 };
    }
    const { data, width, height } = g.getImageData(0, 0, canvas.width, canvas.height);
    const [r0, g0, b0] = [data[0], data[1], data[2]];
    const count = (from: number, to: number) => {
      let n = 0;
      for (let y = from; y < to; y++) {
        for (let x = Math.floor(width * 0.1); x < width; x++) {
          const i = 4 * (y * width + x);
          if (data[i] !== r0 || data[i + 1] !== g0 || data[i + 2] !== b0) {
            n++;
          }
        }
      }
      return n;
    };
    return {
      top: count(20, Math.floor(height / 2) - 20),
      bottom: count(Math.floor(height / 2) + 20, height - 40),
    };
  });
}

describe('the preview', () => {
  it("draws both sounds and shows orvane-cli's quality line, and follows Best sound", async () => {
    await withPage(`${site.origin}/`, async ({ page, errors }) => {
      await checkSource(page);
      await page.click('#preview');
      await page.waitForFunction(
        () => (document.getElementById('quality')?.textContent ?? '') !== '',
      );
      expect(await page.textContent('#quality')).toBe(must(orvaneCli, ['preview', prompt]).trim());
      const pixels = await drawnPixels(page);
      expect(pixels.top).toBeGreaterThan(500);
      expect(pixels.bottom).toBeGreaterThan(500);
      const reference = await page.textContent('#quality');
      await page.check('#best-sound');
      await page.waitForFunction(
        (before) => document.getElementById('quality')?.textContent !== before,
        reference,
      );
      // The search encoder comes closer to the source.
      const snr = (line: string | null) => Number(/, SNR (-?[\d.]+) dB/.exec(line ?? '')?.[1]);
      expect(snr(await page.textContent('#quality'))).toBeGreaterThan(snr(reference));
      await page.click('#play-device');
      await page.click('#stop');
      await page.click('#play-source');
      await page.click('#stop');
      expect(errors).toEqual([]);
    });
  });
});

describe('dropping a file', () => {
  it('checks a file dropped anywhere on the page as a chosen one', async () => {
    await withPage(`${site.origin}/?virtual=1`, async ({ page }) => {
      const bytes = Array.from(readFileSync(prompt));
      const dropped = await page.evaluateHandle((data) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(data)], 'dropped.wav', { type: 'audio/wav' }));
        return transfer;
      }, bytes);
      await page.dispatchEvent('footer', 'dragover', { dataTransfer: dropped });
      await page.dispatchEvent('footer', 'drop', { dataTransfer: dropped });
      await page.waitForFunction(
        () => !(document.getElementById('load') as HTMLButtonElement).disabled,
      );
      const listing = must(orvaneCli, ['check', prompt])
        .split('\n')
        .filter((line) => line.startsWith('\t'));
      expect(await infoLines(page)).toEqual(['File information:', ...listing]);
      const adpcm = await download(page, '#download-adpcm');
      expect(adpcm.name).toBe('dropped.adpcm');
    });
  });
});

describe('without WebHID', () => {
  // A name that is not localhost, over http: no secure context, so no WebHID, as in a browser
  // without it.
  const flags = ['--host-resolver-rules=MAP orvane.test 127.0.0.1'];

  it('names the browsers that work, disables loading, and checks, previews and downloads', async () => {
    const url = `${site.origin.replace('127.0.0.1', 'orvane.test')}/?virtual=2`;
    await withPage(
      url,
      async ({ page, errors }) => {
        expect(await page.evaluate(() => 'hid' in navigator)).toBe(false);
        expect(await page.isVisible('#no-webhid')).toBe(true);
        const notice = (await page.textContent('#no-webhid')) ?? '';
        for (const name of ['Chrome', 'Edge', 'Opera', 'Windows', 'macOS', 'Linux', 'ChromeOS']) {
          expect(notice).toContain(name);
        }
        // No virtual devices either: loading is for browsers that can load.
        expect(await page.$$('#devices li')).toHaveLength(0);
        await checkSource(page);
        for (const control of ['#load', '#load-all', '#add-device']) {
          expect(await page.isDisabled(control)).toBe(true);
        }
        await page.click('#preview');
        await page.waitForFunction(
          () => (document.getElementById('quality')?.textContent ?? '') !== '',
        );
        const adpcm = await download(page, '#download-adpcm');
        const expected = join(folder.path, 'expected.adpcm');
        must(orvaneCli, ['encode', prompt, '-o', expected]);
        expect(readFileSync(adpcm.path).equals(readFileSync(expected))).toBe(true);
        expect(errors).toEqual([]);
      },
      { extraFlags: flags },
    );
  });
});

describe('on Linux', () => {
  it("explains Orvane's udev rule when the chooser lists nothing", async () => {
    // The chooser closed with nothing chosen, as when no device shows up in it.
    const emptyChooser = 'HID.prototype.requestDevice = async () => [];';
    await withPage(
      `${site.origin}/`,
      async ({ page }) => {
        expect(await page.isVisible('#udev-hint')).toBe(false);
        await page.click('#add-device');
        await page.waitForSelector('#udev-hint', { state: 'visible' });
        const hint = (await page.textContent('#udev-hint')) ?? '';
        expect(hint).toContain('sudo udevadm control --reload-rules && sudo udevadm trigger');
        expect(hint).toContain('/etc/udev/rules.d/');
        const rule = await download(page, '#udev-rule');
        expect(rule.name).toBe('70-orvane-voice-device.rules');
        expect(readFileSync(rule.path, 'utf8')).toBe(
          readFileSync(join(treeRoot, 'packaging/70-orvane-voice-device.rules'), 'utf8'),
        );
      },
      { initScript: emptyChooser },
    );
  });
});

describe('on Windows, macOS and ChromeOS', () => {
  it.each([
    ['Windows', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/140.0'],
    ['macOS', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 Chrome/140.0'],
    ['ChromeOS', 'Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 Chrome/140.0'],
  ])('asks on %s whether the device is plugged in or held by another program', async (_, agent) => {
    const emptyChooser =
      'HID.prototype.requestDevice = async () => [];' +
      `Object.defineProperty(Navigator.prototype, 'userAgent', { get: () => ${JSON.stringify(agent)} });`;
    await withPage(
      `${site.origin}/`,
      async ({ page }) => {
        expect(await page.isVisible('#chooser-hint')).toBe(false);
        await page.click('#add-device');
        await page.waitForSelector('#chooser-hint', { state: 'visible' });
        const hint = (await page.textContent('#chooser-hint')) ?? '';
        expect(hint).toContain('plugged in');
        expect(hint).toContain('another program');
        expect(await page.isVisible('#udev-hint')).toBe(false);
        expect(await page.textContent('#devices-result')).toBe('No voice device was chosen.');
      },
      { initScript: emptyChooser },
    );
  });
});

describe('the three steps', () => {
  it('are sections in order, each showing its latest result beside its action', async () => {
    await withPage(`${site.origin}/?virtual=1`, async ({ page }) => {
      const steps = await page.$$eval('main > section.step h2', (titles) =>
        titles.map((title) => title.textContent.trim()),
      );
      expect(steps).toEqual(['1Voice devices', '2Sound', '3Load']);
      for (const id of ['devices-result', 'sound-result', 'convert-result', 'load-result']) {
        expect(await page.getAttribute(`#${id}`, 'role')).toBe('status');
      }

      // A file the check refuses: its error beside the file chooser, looking like an error.
      const refused = join(folder.path, 'refused.wav');
      must('sox', [prompt, '-r', '16000', refused]);
      await page.setInputFiles('#source-file', refused);
      // The offer to convert follows the check's error once the importer has looked at the file.
      await page.waitForFunction(
        () => document.querySelectorAll('#sound-result .line').length >= 2,
      );
      expect(
        await page.$$eval('#sound-result .line', (lines) => lines.map((l) => l.textContent)),
      ).toEqual([
        'Error: Samples rate must 8000',
        'Info: refused.wav is sound the importer reads: Convert makes an 8 kHz source of it',
      ]);
      const colours = await page.evaluate(() => {
        const error = document.querySelector('#sound-result .line.error') as HTMLElement;
        const info = document.getElementById('info') as HTMLElement;
        return [getComputedStyle(error).color, getComputedStyle(info).color];
      });
      expect(colours[0] === colours[1]).toBe(false);
      expect(await page.$$eval('#info .error', (lines) => lines.map((l) => l.textContent))).toEqual(
        ['\tError: Samples rate must 8000\n'],
      );

      // A source that passes, loaded: the load's last line beside Load, and the check's result
      // stays beside the file chooser.
      await checkSource(page);
      expect(await page.textContent('#sound-result')).toBe('prompt.wav passes the check');
      await page.click('#load');
      await waitForInfo(page, 'Info: Operation completed');
      expect(await page.textContent('#load-result')).toBe('Info: Operation completed');
      expect(await page.$$('#load-result .error')).toHaveLength(0);
    });
  });

  it('keeps each checkbox beside its label at 390 pixels', async () => {
    await withPage(`${site.origin}/`, async ({ page }) => {
      await page.setViewportSize({ width: 390, height: 844 });
      for (const id of ['best-sound', 'decoded', 'trim']) {
        const box = await page.locator(`#${id}`).boundingBox();
        const label = await page.locator(`label[for=${id}]`).boundingBox();
        expect(box && label).toBeTruthy();
        if (box && label) {
          // On one line, the label just right of its box, and whole within the page.
          expect(Math.abs(box.y + box.height / 2 - (label.y + label.height / 2))).toBeLessThan(4);
          expect(label.x - (box.x + box.width)).toBeLessThan(16);
          expect(label.x + label.width).toBeLessThanOrEqual(390);
          expect(label.height).toBeLessThan(2 * box.height + 8);
        }
      }
    });
  });
});

describe('offline', () => {
  it('reloads and loads a device with the network gone', async () => {
    await withPage(`${site.origin}/?virtual=1`, async ({ context, page, requests }) => {
      await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
      });
      // The first load happened before the worker took over; the second is under it.
      await page.reload();
      await page.waitForSelector('body[data-ready=true]');
      expect(await page.evaluate(() => navigator.serviceWorker.controller !== null)).toBe(true);
      await context.setOffline(true);
      await page.reload();
      await page.waitForSelector('body[data-ready=true]');
      await checkSource(page);
      await page.click('#load');
      await waitForInfo(page, 'Info: Operation completed');
      await page.click('#preview');
      await page.waitForFunction(
        () => (document.getElementById('quality')?.textContent ?? '') !== '',
      );
      for (const url of requests) {
        expect(url.startsWith(`${site.origin}/`) || url.startsWith('blob:')).toBe(true);
      }
    });
  });

  it('installs as an app: Chromium finds no installability error', async () => {
    await withPage(`${site.origin}/`, async ({ context, page }) => {
      const app = await installability(context, page);
      expect(app.installabilityErrors).toEqual([]);
      expect(app.manifestErrors).toEqual([]);
      expect(app.manifestUrl).toBe(`${site.origin}/manifest.webmanifest`);
    });
  });
});

interface AxeResult {
  violations: { id: string; impact: string | null; nodes: { target: string[] }[] }[];
}

describe('accessibility', () => {
  const axe = readFileSync(join(treeRoot, 'web/node_modules/axe-core/axe.min.js'), 'utf8');

  async function scan(page: Page): Promise<AxeResult['violations']> {
    // Through the debugger, which the page's own script policy does not restrict.
    await page.evaluate(axe);
    const result = await page.evaluate(async () => {
      const run = (window as unknown as { axe: { run: (context: Document) => Promise<AxeResult> } })
        .axe.run;
      return run(document);
    });
    return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  }

  it.each(['light', 'dark'] as const)(
    'has no serious or critical violation in the %s scheme, empty and in use',
    async (colorScheme) => {
      await withPage(
        `${site.origin}/?virtual=2`,
        async ({ page }) => {
          expect(await scan(page)).toEqual([]);
          await checkSource(page);
          await page.click('#preview');
          await page.waitForFunction(
            () => (document.getElementById('quality')?.textContent ?? '') !== '',
          );
          await page.click('#load');
          await waitForInfo(page, 'Info: Operation completed');
          expect(await scan(page)).toEqual([]);
        },
        { colorScheme },
      );
    },
  );

  it('reaches every control by Tab under its name, and loads by keyboard', async () => {
    await withPage(`${site.origin}/?virtual=1`, async ({ page }) => {
      await checkSource(page);
      await page.click('#preview');
      await page.waitForFunction(
        () => (document.getElementById('quality')?.textContent ?? '') !== '',
      );
      await page.focus('body');
      const reached: string[] = [];
      for (let i = 0; i < 40; i++) {
        await page.keyboard.press('Tab');
        const name = await page.evaluate(() => {
          const active = document.activeElement as HTMLElement | null;
          if (!active || active === document.body) {
            return '';
          }
          const labelled = active.getAttribute('aria-label');
          const label = (active as HTMLInputElement).labels?.[0]?.textContent;
          return (labelled ?? label ?? active.textContent).trim();
        });
        reached.push(name);
      }
      for (const name of [
        'USB Voice Device list',
        'Add device',
        'Source file',
        'Level',
        'Trim silence',
        'Create decoded wav file',
        'Best sound',
        'Load to voice device',
        'Preview',
        'Download ADPCM',
        'Play source',
        'Play device sound',
        'Stop',
        'Information',
      ]) {
        expect(reached).toContain(name);
      }
      // Load by keyboard alone.
      await page.focus('#load');
      await page.keyboard.press('Enter');
      await waitForInfo(page, 'Info: Operation completed');
      await page.focus('#decoded');
      await page.keyboard.press('Space');
      expect(await page.isChecked('#decoded')).toBe(true);
      expect((await infoLines(page)).at(-1)).toBe('Info: Operation completed');
    });
  });
});
