// The log of every load: one record a device and transfer, downloaded as CSV or as JSON lines
// with the fields orvane-cli load --json names them by.

export type LoadOutcome = 'completed' | 'terminated' | 'failed';

export interface LoadRecord {
  /** When the transfer ended, ISO 8601 in UTC. */
  time: string;
  /** The device as it was listed when its transfer started, e.g. "Mirelt: 0". */
  device: string;
  /** The source loaded. */
  file: string;
  /** The data bytes the stream carries. */
  bytes: number;
  /** The data bytes the device took. */
  bytesSent: number;
  seconds: number;
  /** SHA-256 of the data bytes the stream carries, in hex. */
  sha256: string;
  result: LoadOutcome;
  /** Why it did not complete; empty when it did. */
  reason: string;
}

export const LogColumns = [
  'time',
  'device',
  'file',
  'bytes',
  'bytesSent',
  'seconds',
  'sha256',
  'result',
  'reason',
] as const satisfies readonly (keyof LoadRecord)[];

// A spreadsheet runs a cell that starts like a formula: such a field is kept as text.
const FormulaStart = /^[=+\-@\t\r]/;

function csvField(value: string | number): string {
  let text = String(value);
  if (typeof value === 'string' && FormulaStart.test(text)) {
    text = `'${text}`;
  }
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/** RFC 4180: a header line, then a line per record, CRLF after each. */
export function logCsv(records: readonly LoadRecord[]): string {
  const lines = [LogColumns.join(',')];
  for (const record of records) {
    lines.push(LogColumns.map((column) => csvField(record[column])).join(','));
  }
  return lines.map((line) => `${line}\r\n`).join('');
}

/** One JSON object a line, as orvane-cli load --json writes a transfer's result. */
export function logJsonLines(records: readonly LoadRecord[]): string {
  return records
    .map((record) => {
      const { reason, ...rest } = record;
      return `${JSON.stringify({ type: 'transfer', ...rest, ...(reason ? { reason } : {}) })}\n`;
    })
    .join('');
}

/** SHA-256 of `bytes` in hex. */
export async function sha256Hex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}
