// Station mode in a real headless Chromium, with virtual devices that arrive while it is on
// (?plug-after-ms): each is loaded by itself with what orvane-cli encodes, the one that leaves
// is counted terminated, unticking lets the running load finish and starts none, and the log
// downloads as CSV and JSON lines that say the same.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  chooseSource,
  deviceEntries,
  download,
  infoLines,
  openPage,
  servedSite,
} from '../support/Browser';
import { readCsv } from '../support/Csv';
import { canonicalSpeech, must, orvaneCli, temporaryFolder } from '../support/Tools';

const site = servedSite();
const folder = temporaryFolder();
let prompt: string;

beforeAll(() => {
  prompt = join(folder.path, 'prompt.wav');
  canonicalSpeech('Your parcel has been delivered.', join(folder.path, 'raw.wav'), prompt);
});

afterAll(() => {
  folder.remove();
});

function nativeStream(source: string): { sent: number; sha256: string } {
  const adpcm = join(folder.path, `${source.replace(/\W+/g, '-')}.adpcm`);
  must(orvaneCli, ['encode', source, '-o', adpcm]);
  const bytes = readFileSync(adpcm).subarray(0, 524284);
  return { sent: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') };
}

async function startStation(page: Page, source: string): Promise<void> {
  expect(await page.isDisabled('#station')).toBe(true);
  await chooseSource(page, source, '#station');
  await page.check('#station');
}

describe('station mode', () => {
  it('loads each device that arrives by itself, counts the one that left, and logs them all', async () => {
    const expected = nativeStream(prompt);
    // Three devices arrive after the page opened with none; the last leaves after 10 reports.
    const session = await openPage(`${site.origin}/?plug-after-ms=2500,4500,6500&leave-after=10`);
    try {
      const { page } = session;
      expect(await deviceEntries(page)).toEqual([]);
      await startStation(page, prompt);
      // Ticked before any device came: the loads below are the arrivals'.
      expect(await deviceEntries(page)).toEqual([]);
      await page.waitForFunction(
        () => document.getElementById('station-count')?.textContent === '1 completed, 0 terminated',
        undefined,
        { timeout: 20000 },
      );
      await page.waitForFunction(
        () => document.getElementById('station-count')?.textContent === '2 completed, 0 terminated',
        undefined,
        { timeout: 20000 },
      );
      await page.waitForFunction(
        () => document.getElementById('station-count')?.textContent === '2 completed, 1 terminated',
        undefined,
        { timeout: 20000 },
      );
      await page.waitForFunction(
        () =>
          [...document.querySelectorAll('#devices li')].filter((li) =>
            li.textContent.includes('SHA-256'),
          ).length === 2,
      );
      expect(await deviceEntries(page)).toEqual(
        ['Mirelt: 0', 'Mirelt: 1'].map(
          (name) => `${name} — received ${expected.sent} bytes, SHA-256 ${expected.sha256}`,
        ),
      );
      const lines = await infoLines(page);
      for (const name of ['Mirelt: 0', 'Mirelt: 1']) {
        expect(lines).toContain(`${name}: Info: Start transmission to Voice device`);
        expect(lines).toContain(`${name}: Info: Operation completed`);
      }
      expect(lines).toContain('Mirelt: 2: Info: Operation terminated');
      // Beside Load: each device's latest line, the one that left looking like an error.
      expect(
        await page.$$eval('#load-result .line', (items) =>
          items.map((item) => [item.textContent, item.classList.contains('error')]),
        ),
      ).toEqual([
        ['Mirelt: 0: Info: Operation completed', false],
        ['Mirelt: 1: Info: Operation completed', false],
        ['Mirelt: 2: Info: Operation terminated', true],
      ]);

      // The log on the page, and its two downloads, field for field.
      const rows = await page.$$eval('#load-log tbody tr', (trs) =>
        trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)),
      );
      expect(rows.map((row) => [row[1], row[2], row[3], row[4], row[5]])).toEqual([
        ['Mirelt: 0', 'prompt.wav', String(expected.sent), expected.sha256, 'completed'],
        ['Mirelt: 1', 'prompt.wav', String(expected.sent), expected.sha256, 'completed'],
        [
          'Mirelt: 2',
          'prompt.wav',
          String(60 + 9 * 64),
          expected.sha256,
          'terminated (the device left)',
        ],
      ]);
      const csv = await download(page, '#download-log-csv');
      expect(csv.name).toBe('orvane-load-log.csv');
      const csvText = readFileSync(csv.path, 'utf8');
      expect(csvText.slice(0, csvText.indexOf('\r\n'))).toBe(
        'time,device,file,bytes,bytesSent,seconds,sha256,result,reason',
      );
      const table = readCsv(csvText);
      const json = await download(page, '#download-log-json');
      expect(json.name).toBe('orvane-load-log.jsonl');
      const records = readFileSync(json.path, 'utf8')
        .trimEnd()
        .split('\n')
        .map((line) => JSON.parse(line) as Record<string, unknown>);
      // Time and duration vary; they are checked below.
      const fixed = records.map((record) => {
        const rest = { ...record };
        delete rest.time;
        delete rest.seconds;
        return rest;
      });
      expect(fixed).toEqual([
        ...['Mirelt: 0', 'Mirelt: 1'].map((device) => ({
          type: 'transfer',
          device,
          file: 'prompt.wav',
          bytes: expected.sent,
          bytesSent: expected.sent,
          sha256: expected.sha256,
          result: 'completed',
        })),
        {
          type: 'transfer',
          device: 'Mirelt: 2',
          file: 'prompt.wav',
          bytes: expected.sent,
          bytesSent: 60 + 9 * 64,
          sha256: expected.sha256,
          result: 'terminated',
          reason: 'the device left',
        },
      ]);
      // The CSV's rows, read by its header, hold the same known values as text; its time and
      // duration are the JSON lines'.
      const header = table[0] ?? [];
      const csvRecords = table
        .slice(1)
        .map((row) => Object.fromEntries(header.map((name, i) => [name, row[i]])));
      const csvFixed = csvRecords.map((record) => {
        const rest = { ...record };
        delete rest.time;
        delete rest.seconds;
        return rest;
      });
      expect(csvFixed).toEqual([
        ...['Mirelt: 0', 'Mirelt: 1'].map((device) => ({
          device,
          file: 'prompt.wav',
          bytes: String(expected.sent),
          bytesSent: String(expected.sent),
          sha256: expected.sha256,
          result: 'completed',
          reason: '',
        })),
        {
          device: 'Mirelt: 2',
          file: 'prompt.wav',
          bytes: String(expected.sent),
          bytesSent: String(60 + 9 * 64),
          sha256: expected.sha256,
          result: 'terminated',
          reason: 'the device left',
        },
      ]);
      expect(csvRecords.map((record) => [record.time, record.seconds])).toEqual(
        records.map((record) => [String(record.time), String(record.seconds)]),
      );
      for (const record of records) {
        expect(Date.parse(String(record.time))).toBeGreaterThan(Date.now() - 120000);
        expect(typeof record.seconds).toBe('number');
      }
      // Manual loads wait while the station runs.
      expect(await page.isDisabled('#load')).toBe(true);
      expect(session.errors).toEqual([]);
    } finally {
      await session.close();
    }
  });

  it('reports its loads beside Load while another source is chosen', async () => {
    const other = join(folder.path, 'other.wav');
    must('sox', [prompt, other, 'reverse']);
    const expected = nativeStream(other);
    const session = await openPage(`${site.origin}/?plug-after-ms=4000`);
    try {
      const { page } = session;
      await startStation(page, prompt);
      // Another source before the device comes: its check beside the file chooser, and the
      // device's load, with the new source, beside Load.
      await page.setInputFiles('#source-file', other);
      await page.waitForFunction(
        () => document.getElementById('station-count')?.textContent === '1 completed, 0 terminated',
        undefined,
        { timeout: 20000 },
      );
      expect(await page.textContent('#sound-result')).toBe('other.wav passes the check');
      expect(
        await page.$$eval('#load-result .line', (items) => items.map((i) => i.textContent)),
      ).toEqual(['Mirelt: 0: Info: Operation completed']);
      await page.waitForFunction(() =>
        (document.querySelector('#devices li')?.textContent ?? '').includes('SHA-256'),
      );
      expect(await deviceEntries(page)).toEqual([
        `Mirelt: 0 — received ${expected.sent} bytes, SHA-256 ${expected.sha256}`,
      ]);
      expect(session.errors).toEqual([]);
    } finally {
      await session.close();
    }
  });

  it('unticked, lets the running load finish and starts no new one', async () => {
    const expected = nativeStream(prompt);
    // Each report takes 20 ms: the prompt's transfer runs for about two seconds.
    const session = await openPage(`${site.origin}/?plug-after-ms=2500,7000&write-delay-us=20000`);
    try {
      const { page } = session;
      await startStation(page, prompt);
      // The first device's transfer is under way: untick.
      await page.waitForFunction(
        () => (document.querySelector<HTMLProgressElement>('#transfers progress')?.value ?? 0) > 0,
        undefined,
        { timeout: 20000 },
      );
      // At a phone's width the device's name stays on one line, its bar beside it.
      await page.setViewportSize({ width: 390, height: 844 });
      const row = await page.evaluate(() => {
        const item = document.querySelector('#transfers li') as HTMLElement;
        const [label, bar] = [item.querySelector('span'), item.querySelector('progress')].map(
          (part) => (part as HTMLElement).getBoundingClientRect(),
        );
        const line = parseFloat(getComputedStyle(item).lineHeight) || 20;
        return { oneLine: (label?.height ?? 0) < 1.5 * line, right: bar?.right ?? 999 };
      });
      expect(row).toEqual({ oneLine: true, right: expect.any(Number) as number });
      expect(row.right).toBeLessThanOrEqual(390);
      // Unticked with the transfer still shown as running.
      expect(
        await page.evaluate(() => {
          document.getElementById('station')?.click();
          return document.querySelectorAll('#transfers li').length;
        }),
      ).toBe(1);
      await page.waitForFunction(
        () => document.getElementById('station-count')?.textContent === '1 completed, 0 terminated',
        undefined,
        { timeout: 30000 },
      );
      // The second arrives and is only listed.
      await page.waitForFunction(
        () => document.querySelectorAll('#devices li').length === 2,
        undefined,
        {
          timeout: 20000,
        },
      );
      await new Promise((resolve) => setTimeout(resolve, 1000));
      expect(await deviceEntries(page)).toEqual([
        `Mirelt: 0 — received ${expected.sent} bytes, SHA-256 ${expected.sha256}`,
        'Mirelt: 1',
      ]);
      expect(await page.$$eval('#load-log tbody tr', (trs) => trs.length)).toBe(1);
      expect(await page.isChecked('#station')).toBe(false);
      // Off, the page loads by hand again.
      expect(await page.isEnabled('#load-all')).toBe(true);
      expect(session.errors).toEqual([]);
    } finally {
      await session.close();
    }
  });
});
