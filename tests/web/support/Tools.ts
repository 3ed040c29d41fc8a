// What the web tests share: the native tools they are held against, temporary folders, and
// small sources made on the spot.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

/** The source tree: ORVANE_TREE where this file was bundled elsewhere (the benchmarks). */
export const treeRoot =
  process.env.ORVANE_TREE ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

/** orvane-cli of the ci build, or the one ORVANE_CLI names. */
export const orvaneCli = process.env.ORVANE_CLI ?? join(treeRoot, 'build/ci/cli/orvane-cli');
/** The emscripten build of the core, or the folder ORVANE_CORE_DIR names. */
export const coreDir = process.env.ORVANE_CORE_DIR ?? join(treeRoot, 'build/web-core');
/** The built site, or the folder ORVANE_WEB_DIR names. */
export const siteDir = process.env.ORVANE_WEB_DIR ?? join(treeRoot, 'build/web');

export interface Run {
  status: number;
  stdout: string;
  stderr: string;
}

export function run(command: string, args: string[]): Run {
  const result = spawnSync(command, args, {
    encoding: 'utf8',
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
  });
  if (result.error) {
    throw result.error;
  }
  return {
    status: result.status ?? -1,
    stdout: result.stdout,
    stderr: result.stderr,
  };
}

/** Runs a tool that must succeed; its standard output. */
export function must(command: string, args: string[]): string {
  return execFileSync(command, args, {
    encoding: 'utf8',
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
}

export function temporaryFolder(): { path: string; remove: () => void } {
  const path = mkdtempSync(join(tmpdir(), 'orvane-web-test-'));
  return {
    path,
    remove: () => {
      rmSync(path, { recursive: true, force: true });
    },
  };
}

export function readBytes(path: string): Uint8Array<ArrayBuffer> {
  const buffer = readFileSync(path);
  return new Uint8Array(buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.length));
}

/** A canonical source: the 44-byte header for `data`, then `data` itself. */
export function canonicalWav(data: Uint8Array): Uint8Array<ArrayBuffer> {
  const file = new Uint8Array(44 + data.length);
  const view = new DataView(file.buffer);
  const text = (at: number, value: string) => {
    for (let i = 0; i < value.length; i++) {
      file[at + i] = value.charCodeAt(i);
    }
  };
  text(0, 'RIFF');
  view.setUint32(4, data.length + 36, true);
  text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 8000, true);
  view.setUint32(28, 16000, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, data.length, true);
  file.set(data, 44);
  return file;
}

/** 16-bit little-endian bytes of samples. */
export function sampleBytes(samples: ArrayLike<number>): Uint8Array {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < samples.length; i++) {
    view.setInt16(2 * i, samples[i] ?? 0, true);
  }
  return bytes;
}

/** A repeatable noise generator, so that a failing case can be made again. */
export function random(seed: number): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state / 4294967296;
  };
}

/** Speech-like test sound: a few seconds of espeak-ng at its own rate, as WAV bytes. */
export function speech(text: string, path: string): void {
  must('espeak-ng', ['-w', path, text]);
}

/** `text` spoken into `raw`, then made a canonical source at `path`: 8 kHz mono 16-bit PCM WAV. */
export function canonicalSpeech(text: string, raw: string, path: string): void {
  speech(text, raw);
  must('sox', [raw, '-r', '8000', '-c', '1', '-b', '16', '-t', 'wavpcm', path]);
}
