import { describe, expect, it } from 'vitest';
import { readInWindows } from '../../../web/src/core/WindowedReads';
import { random } from '../support/Tools';

function same(a: Uint8Array, b: Uint8Array): boolean {
  return Buffer.from(a.buffer, a.byteOffset, a.length).equals(
    Buffer.from(b.buffer, b.byteOffset, b.length),
  );
}

/** A file of `size` bytes as WORKERFS holds it, and a count of the slices read from it. */
function file(size: number) {
  const bytes = new Uint8Array(size).map((_, i) => (i * 131 + (i >> 9)) & 255);
  const slices: [number, number][] = [];
  const contents = {
    slice: (start: number, end: number) => ({ start, end: Math.min(end, size) }),
  } as unknown as Blob;
  const readSync = (blob: Blob) => {
    const { start, end } = blob as unknown as { start: number; end: number };
    slices.push([start, end]);
    return bytes.slice(start, end).buffer;
  };
  const plainReads: number[] = [];
  const workerfs = {
    stream_ops: {
      read: (
        _stream: unknown,
        buffer: Uint8Array,
        offset: number,
        length: number,
        position: number,
      ) => {
        plainReads.push(length);
        const part = bytes.subarray(position, Math.min(position + length, size));
        buffer.set(part, offset);
        return part.length;
      },
    },
  };
  readInWindows(workerfs, readSync);
  return {
    bytes,
    slices,
    plainReads,
    read: workerfs.stream_ops.read,
    stream: { node: { size, contents } },
  };
}

describe('readInWindows', () => {
  it('gives the bytes of every read, whatever its place and length, in few slices', () => {
    const size = 5 * 1048576 + 321;
    const { bytes, slices, read, stream } = file(size);
    const next = random(7);
    let position = 0;
    let reads = 0;
    // Mostly forward, as decoders read, with a jump back now and then (a seek to the start).
    while (position < size) {
      const length = 1 + Math.floor(next() * 2000);
      const buffer = new Uint8Array(length + 8);
      const got = read(stream, buffer, 8, length, position);
      expect(got).toBe(Math.min(length, size - position));
      expect(same(buffer.subarray(8, 8 + got), bytes.subarray(position, position + got))).toBe(
        true,
      );
      position += got;
      reads++;
      if (reads === 50) {
        position = 0;
      }
    }
    expect(read(stream, new Uint8Array(10), 0, 10, size)).toBe(0);
    expect(reads).toBeGreaterThan(5000);
    expect(slices.length).toBeLessThanOrEqual(8);
    expect(slices.every(([start, end]) => end - start <= 1048576)).toBe(true);
  });

  it('reads a large request straight through', () => {
    const { bytes, slices, plainReads, read, stream } = file(3 * 1048576);
    const buffer = new Uint8Array(2 * 1048576);
    expect(read(stream, buffer, 0, buffer.length, 100)).toBe(buffer.length);
    expect(same(buffer, bytes.subarray(100, 100 + buffer.length))).toBe(true);
    expect(slices).toEqual([]);
    expect(plainReads).toEqual([2 * 1048576]);
  });
});
