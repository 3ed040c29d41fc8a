// What users get from scripts/web --release: orvane-web.html, the whole page in one file opened
// from disk, and the site's zip unpacked and served under a sub-path. Each does the whole job
// (check, convert, preview, load one and all, the downloads) against orvane-cli, asks for nothing
// outside itself, passes an axe scan, and the hosted site installs and offers its new versions.
import { createHash } from 'node:crypto';
import { appendFileSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  chooseSource,
  deviceEntries,
  download,
  infoLines,
  installability,
  serveSite,
  waitForInfo,
  withPage,
  type Site,
} from '../support/Browser';
import { canonicalSpeech, must, orvaneCli, temporaryFolder, treeRoot } from '../support/Tools';

const releaseDir = process.env.ORVANE_RELEASE_DIR ?? join(treeRoot, 'build/web-release');
const singleFile = join(releaseDir, 'orvane-web.html');
const version = /project\(Orvane VERSION ([\d.]+)/.exec(
  readFileSync(join(treeRoot, 'CMakeLists.txt'), 'utf8'),
)?.[1];
const zip = join(releaseDir, `orvane-web-${version ?? ''}.zip`);
const prefix = '/tools/orvane/';

const folder = temporaryFolder();
let prompt: string;
let flac: string;

beforeAll(() => {
  const raw = join(folder.path, 'raw.wav');
  prompt = join(folder.path, 'prompt.wav');
  canonicalSpeech('Thank you for calling. Your order is on its way.', raw, prompt);
  // A recording as an editor saves it: 44.1 kHz stereo FLAC, which Convert makes a source of.
  flac = join(folder.path, 'recording.flac');
  must('sox', [raw, '-r', '44100', '-c', '2', flac]);
});

afterAll(() => {
  folder.remove();
});

/** What orvane-cli encodes of the prompt with `encoder`, and the SHA-256 of that stream. */
function nativeStream(encoder: 'reference' | 'search'): { bytes: Buffer; sha256: string } {
  const adpcm = join(folder.path, `${encoder}.adpcm`);
  must(orvaneCli, ['encode', '--encoder', encoder, prompt, '-o', adpcm]);
  const bytes = readFileSync(adpcm);
  return { bytes, sha256: createHash('sha256').update(bytes).digest('hex') };
}

function received(count: number, stream: { bytes: Buffer; sha256: string }): string[] {
  return Array.from(
    { length: count },
    (_, i) => `Mirelt: ${i} — received ${stream.bytes.length} bytes, SHA-256 ${stream.sha256}`,
  );
}

/** The whole job on a page with three virtual devices, each step held against orvane-cli. */
async function wholeJob(page: Page): Promise<void> {
  const listing = must(orvaneCli, ['check', prompt])
    .split('\n')
    .filter((line) => line.startsWith('\t'));

  // Check, and the check's result beside the file chooser.
  await chooseSource(page, prompt, '#load');
  expect((await infoLines(page)).slice(0, 1 + listing.length)).toEqual([
    'File information:',
    ...listing,
  ]);
  expect(await page.textContent('#sound-result')).toBe('prompt.wav passes the check');

  // Load to the active device: the stream orvane-cli encodes, and its result beside Load.
  const reference = nativeStream('reference');
  await page.click('#load');
  await waitForInfo(page, 'Info: Operation completed');
  await page.waitForFunction(() =>
    (document.querySelector('#devices li')?.textContent ?? '').includes('SHA-256'),
  );
  expect((await deviceEntries(page))[0]).toBe(received(1, reference)[0]);
  expect(await page.textContent('#load-result')).toBe('Info: Operation completed');
  const adpcm = await download(page, '#download-adpcm');
  expect(adpcm.name).toBe('prompt.adpcm');
  expect(readFileSync(adpcm.path).equals(reference.bytes)).toBe(true);

  // Best sound and Load all: every device gets the search encoder's stream.
  await page.check('#best-sound');
  await page.check('#decoded');
  await page.click('#load-all');
  await waitForInfo(page, 'Info: Create decoded wav file');
  const search = nativeStream('search');
  await page.waitForFunction(
    (sha) =>
      [...document.querySelectorAll('#devices li')].every((li) => li.textContent.includes(sha)),
    search.sha256,
  );
  expect(await deviceEntries(page)).toEqual(received(3, search));
  expect(
    await page.$$eval('#load-result .line', (lines) => lines.map((l) => l.textContent)),
  ).toEqual(
    [0, 1, 2]
      .map((i) => `Mirelt: ${i}: Info: Operation completed`)
      .concat('Info: Create decoded wav file'),
  );
  const decoded = await download(page, '#download-decoded');
  expect(decoded.name).toBe('prompt_recovered.wav');
  const expectedDecoded = join(folder.path, 'expected_recovered.wav');
  must(orvaneCli, ['decode', join(folder.path, 'search.adpcm'), '-o', expectedDecoded]);
  expect(readFileSync(decoded.path).equals(readFileSync(expectedDecoded))).toBe(true);

  // Preview and play: the quality line orvane-cli preview prints for the same encoder.
  await page.click('#preview');
  await page.waitForFunction(() => (document.getElementById('quality')?.textContent ?? '') !== '');
  expect(await page.textContent('#quality')).toBe(
    must(orvaneCli, ['preview', '--encoder', 'search', prompt]).trim(),
  );
  await page.click('#play-device');
  await page.click('#stop');

  // Convert: a 44.1 kHz stereo FLAC becomes a source that passes orvane-cli's check.
  await chooseSource(page, flac, '#convert');
  await page.click('#convert');
  await page.waitForFunction(
    () => !(document.getElementById('download-converted') as HTMLButtonElement).disabled,
  );
  const converted = await download(page, '#download-converted');
  expect(converted.name).toBe('recording_8k.wav');
  must(orvaneCli, ['check', converted.path]);
  await page.waitForFunction(
    () => !(document.getElementById('load') as HTMLButtonElement).disabled,
  );
}

interface AxeResult {
  violations: { id: string; impact: string | null; nodes: { target: string[] }[] }[];
}

const axe = readFileSync(join(treeRoot, 'web/node_modules/axe-core/axe.min.js'), 'utf8');

/** Every axe violation of the page as it is, by rule and element. */
async function axeViolations(page: Page): Promise<string[]> {
  await page.evaluate(axe);
  const result = await page.evaluate(async () =>
    (window as unknown as { axe: { run: (context: Document) => Promise<AxeResult> } }).axe.run(
      document,
    ),
  );
  return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')}`));
}

describe('orvane-web.html, opened from disk', () => {
  const url = `${pathToFileURL(singleFile).href}?virtual=3`;

  it('is one file that names no other', () => {
    const html = readFileSync(singleFile, 'utf8');
    const named = [...html.matchAll(/\s(?:src|href)="([^"]*)"/g)].map((match) => match[1] ?? '');
    expect(named.length).toBeGreaterThan(0);
    expect(named.filter((value) => !value.startsWith('data:') && !value.startsWith('#'))).toEqual(
      [],
    );
    for (const name of ['manifest.webmanifest', 'sw.js', '.wasm"', 'assets/']) {
      expect(html.includes(name), name).toBe(false);
    }
  });

  it('does the whole job with no request beyond itself and no error', async () => {
    await withPage(url, async ({ page, requests, errors }) => {
      expect(await page.evaluate(() => location.protocol)).toBe('file:');
      await wholeJob(page);
      // No worker to register from disk, and no line about it.
      expect((await infoLines(page)).filter((line) => line.includes('offline'))).toEqual([]);
      const page_ = pathToFileURL(singleFile).href;
      expect(
        requests.filter((request) => !request.startsWith(page_) && !request.startsWith('blob:')),
      ).toEqual([]);
      expect(errors).toEqual([]);
    });
  });

  it('keeps Best sound across a reload, and offers the udev rule from itself', async () => {
    // The chooser closed with nothing chosen, as when no device shows up in it.
    const emptyChooser = 'HID.prototype.requestDevice = async () => [];';
    await withPage(
      url,
      async ({ page }) => {
        await page.check('#best-sound');
        await page.reload();
        await page.waitForSelector('body[data-ready=true]');
        expect(await page.isChecked('#best-sound')).toBe(true);
        await page.click('#add-device');
        await page.waitForSelector('#udev-hint', { state: 'visible' });
        const rule = await download(page, '#udev-rule');
        expect(rule.name).toBe('70-orvane-voice-device.rules');
        expect(readFileSync(rule.path, 'utf8')).toBe(
          readFileSync(join(treeRoot, 'packaging/70-orvane-voice-device.rules'), 'utf8'),
        );
      },
      { initScript: emptyChooser },
    );
  });

  it.each(['light', 'dark'] as const)(
    'has no axe violation in the %s scheme, empty and after a load',
    async (colorScheme) => {
      await withPage(
        url,
        async ({ page }) => {
          expect(await axeViolations(page)).toEqual([]);
          await chooseSource(page, prompt, '#load');
          await page.click('#preview');
          await page.waitForFunction(
            () => (document.getElementById('quality')?.textContent ?? '') !== '',
          );
          await page.click('#load');
          await waitForInfo(page, 'Info: Operation completed');
          expect(await axeViolations(page)).toEqual([]);
        },
        { colorScheme },
      );
    },
  );
});

describe('the site from the zip, under a sub-path', () => {
  let site: Site;
  let root: string;
  let home: string;

  beforeAll(async () => {
    root = join(folder.path, 'site');
    must('unzip', ['-q', zip, '-d', root]);
    site = await serveSite(root, prefix);
    home = `${site.origin}${prefix}`;
  });

  afterAll(async () => {
    await site.stop();
  });

  it('has index.html at its root', () => {
    expect(readdirSync(root)).toContain('index.html');
    expect(readdirSync(root)).toContain('sw.js');
  });

  it('does the whole job under its worker, and offline, asking only its own path', async () => {
    await withPage(`${home}?virtual=3`, async ({ context, page, requests, errors }) => {
      const scope = await page.evaluate(async () => (await navigator.serviceWorker.ready).scope);
      expect(scope).toBe(home);
      await page.reload();
      await page.waitForSelector('body[data-ready=true]');
      expect(await page.evaluate(() => navigator.serviceWorker.controller !== null)).toBe(true);
      await context.setOffline(true);
      await page.reload();
      await page.waitForSelector('body[data-ready=true]');
      await wholeJob(page);
      expect(
        requests.filter((request) => !request.startsWith(home) && !request.startsWith('blob:')),
      ).toEqual([]);
      expect(errors).toEqual([]);
    });
  });

  it('installs as an app: Chromium finds no installability error', async () => {
    await withPage(home, async ({ context, page }) => {
      const app = await installability(context, page);
      expect(app.installabilityErrors).toEqual([]);
      expect(app.manifestErrors).toEqual([]);
      expect(app.manifestUrl).toBe(`${home}manifest.webmanifest`);
    });
  });

  it('says when a new version is ready, and reloads into it only when asked', async () => {
    await withPage(home, async ({ page }) => {
      await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
      });
      await page.reload();
      await page.waitForSelector('body[data-ready=true]');
      const first = await page.evaluate(() => navigator.serviceWorker.controller?.scriptURL);
      expect(first).toBe(`${home}sw.js`);
      expect(await page.isVisible('#update')).toBe(false);

      // A new version on the server: the worker's text changes, as every build's does.
      appendFileSync(join(root, 'sw.js'), '\n// the next version\n');
      await page.evaluate(async () => {
        await (await navigator.serviceWorker.ready).update();
      });
      await page.waitForSelector('#update', { state: 'visible' });
      // The running page stays as it is until asked.
      await page.evaluate(() => {
        (window as unknown as { unchanged: boolean }).unchanged = true;
      });
      expect(await page.evaluate(() => navigator.serviceWorker.controller?.state)).toBe(
        'activated',
      );
      expect(
        await page.evaluate(async () => (await navigator.serviceWorker.ready).waiting !== null),
      ).toBe(true);

      await Promise.all([page.waitForEvent('load'), page.click('#reload')]);
      await page.waitForSelector('body[data-ready=true]');
      expect(await page.evaluate(() => 'unchanged' in window)).toBe(false);
      expect(await page.isVisible('#update')).toBe(false);
      expect(
        await page.evaluate(async () => (await navigator.serviceWorker.ready).waiting === null),
      ).toBe(true);
    });
  });

  it('has no axe violation', async () => {
    await withPage(`${home}?virtual=1`, async ({ page }) => {
      expect(await axeViolations(page)).toEqual([]);
    });
  });
});
