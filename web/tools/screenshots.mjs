// Screenshots of the page in use, in the light and the dark colour scheme, for looking at by
// eye: node tools/screenshots.mjs SITE-FOLDER OUT-FOLDER. Needs espeak-ng and sox for the
// source it shows, and Debian's chromium.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumFlags, chromiumPath } from './chromium.mjs';

const [site, out] = process.argv.slice(2).map((path) => resolve(path));
if (!site || !out) {
  console.error('usage: node screenshots.mjs SITE-FOLDER OUT-FOLDER');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'orvane-screenshots-'));
const source = join(work, 'welcome.wav');
execFileSync('espeak-ng', [
  '-w',
  join(work, 'raw.wav'),
  'Welcome to the shop. We are open from nine to six.',
]);
execFileSync('sox', [
  join(work, 'raw.wav'),
  '-r',
  '8000',
  '-c',
  '1',
  '-b',
  '16',
  '-t',
  'wavpcm',
  source,
]);

const server = spawn(
  process.execPath,
  [new URL('./serve.mjs', import.meta.url).pathname, site, '0'],
  {
    stdio: ['ignore', 'pipe', 'inherit'],
  },
);
const origin = await new Promise((done) => {
  server.stdout.on('data', (chunk) => {
    const found = /http:\/\/127\.0\.0\.1:\d+/.exec(chunk.toString());
    if (found) {
      done(found[0]);
    }
  });
});

// A desktop window and a phone's width, each light and dark, before and after a load, and with
// station mode on.
const viewports = [
  { name: 'wide', width: 1280, height: 800 },
  { name: 'narrow', width: 390, height: 844 },
];

try {
  for (const viewport of viewports) {
    for (const scheme of ['light', 'dark']) {
      const profile = mkdtempSync(join(tmpdir(), 'orvane-profile-'));
      const context = await chromium.launchPersistentContext(profile, {
        executablePath: chromiumPath,
        headless: true,
        args: chromiumFlags,
        colorScheme: scheme,
        viewport: { width: viewport.width, height: viewport.height },
      });
      const page = context.pages()[0] ?? (await context.newPage());
      await page.goto(`${origin}/?virtual=2`);
      await page.waitForSelector('body[data-ready=true]');
      const shoot = async (moment) => {
        const path = join(out, `orvane-web-${viewport.name}-${scheme}-${moment}.png`);
        await page.screenshot({ path, fullPage: true });
        console.log(path);
      };
      await shoot('empty');
      await page.setInputFiles('#source-file', source);
      await page.waitForFunction(() => !document.getElementById('preview').disabled);
      await page.check('#best-sound');
      await page.check('#decoded');
      await page.click('#preview');
      await page.waitForFunction(() => document.getElementById('quality').textContent !== '');
      await page.click('#load-all');
      await page.waitForFunction(() =>
        document.getElementById('info').textContent.includes('Create decoded wav file'),
      );
      await shoot('loaded');
      // Station mode on: both listed devices loaded again, counted and logged.
      await page.check('#station');
      await page.waitForFunction(
        () => document.getElementById('station-count').textContent === '2 completed, 0 terminated',
      );
      await shoot('station');
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    }
  }
} finally {
  server.kill('SIGTERM');
  rmSync(work, { recursive: true, force: true });
}
