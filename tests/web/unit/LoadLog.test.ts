// The load log's downloads read back as CSV (RFC 4180) and as JSON lines, field for field.
import { describe, expect, it } from 'vitest';
import {
  LogColumns,
  logCsv,
  logJsonLines,
  sha256Hex,
  type LoadRecord,
} from '../../../web/src/jobs/LoadLog';
import { readCsv } from '../support/Csv';

const record = (changes: Partial<LoadRecord>): LoadRecord => ({
  time: '2026-12-18T01:02:03.456Z',
  device: 'Mirelt: 0',
  file: 'prompt.wav',
  bytes: 6025,
  bytesSent: 6025,
  seconds: 0.25,
  sha256: 'ab'.repeat(32),
  result: 'completed',
  reason: '',
  ...changes,
});

describe('the load log', () => {
  const records = [
    record({}),
    record({
      device: 'Mirelt: 1',
      file: 'Prompt, "final"\nv2.wav',
      bytesSent: 636,
      result: 'terminated',
      reason: 'the device left',
    }),
    record({ file: '=HYPERLINK("x").wav', result: 'failed', reason: 'stalled', bytesSent: 0 }),
  ];

  it('writes CSV with a header and one line a load, quoting what needs it', () => {
    const rows = readCsv(logCsv(records));
    expect(rows[0]).toEqual([...LogColumns]);
    expect(rows.slice(1)).toEqual([
      [
        '2026-12-18T01:02:03.456Z',
        'Mirelt: 0',
        'prompt.wav',
        '6025',
        '6025',
        '0.25',
        'ab'.repeat(32),
        'completed',
        '',
      ],
      [
        '2026-12-18T01:02:03.456Z',
        'Mirelt: 1',
        'Prompt, "final"\nv2.wav',
        '6025',
        '636',
        '0.25',
        'ab'.repeat(32),
        'terminated',
        'the device left',
      ],
      // A spreadsheet would run it as a formula: it is kept as text.
      [
        '2026-12-18T01:02:03.456Z',
        'Mirelt: 0',
        `'=HYPERLINK("x").wav`,
        '6025',
        '0',
        '0.25',
        'ab'.repeat(32),
        'failed',
        'stalled',
      ],
    ]);
    expect(logCsv([])).toBe(`${LogColumns.join(',')}\r\n`);
  });

  it('writes a JSON object a line, as orvane-cli load --json names the fields', () => {
    const lines = logJsonLines(records).split('\n');
    expect(lines.at(-1)).toBe('');
    const read = lines.slice(0, -1).map((line) => JSON.parse(line) as Record<string, unknown>);
    expect(read).toEqual(
      records.map(({ reason, ...rest }) => ({
        type: 'transfer',
        ...rest,
        ...(reason ? { reason } : {}),
      })),
    );
    expect(read[1]?.file).toBe('Prompt, "final"\nv2.wav');
    expect(logJsonLines([])).toBe('');
  });

  it('digests as SHA-256 does', async () => {
    expect(await sha256Hex(new TextEncoder().encode('abc'))).toBe(
      'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    );
  });
});
