// Reading the 16-bit PCM WAV files that the tools and the page write, and comparing sounds.

export interface PcmWav {
  rate: number;
  /** The data chunk's bytes as they are. */
  data: Uint8Array;
  /** The samples of every channel, interleaved. */
  samples: Int16Array;
  /** Each channel as floats of full scale 1, as a browser decodes them. */
  channels: Float32Array[];
}

export function readPcmWav(bytes: Uint8Array): PcmWav {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  if (text(0) !== 'RIFF' || text(8) !== 'WAVE') {
    throw new Error('not a WAV file');
  }
  let rate = 0;
  let count = 0;
  let bits = 0;
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = view.getUint32(at + 4, true);
    if (text(at) === 'fmt ') {
      count = view.getUint16(at + 10, true);
      rate = view.getUint32(at + 12, true);
      bits = view.getUint16(at + 22, true);
    } else if (text(at) === 'data') {
      if (bits !== 16) {
        throw new Error(`${bits}-bit samples, not 16`);
      }
      const data = bytes.slice(at + 8, at + 8 + size);
      const samples = new Int16Array(data.buffer, 0, data.length >> 1);
      const frames = Math.floor(samples.length / count);
      const channels = Array.from({ length: count }, (_, c) =>
        Float32Array.from({ length: frames }, (_, i) => (samples[i * count + c] ?? 0) / 32768),
      );
      return { rate, data, samples, channels };
    }
    at += 8 + size + (size % 2);
  }
  throw new Error('no data chunk');
}

/** 10 log10 of the reference's energy over the difference's, over the length both have. */
export function snrDb(reference: ArrayLike<number>, test: ArrayLike<number>): number {
  const length = Math.min(reference.length, test.length);
  let signal = 0;
  let noise = 0;
  for (let i = 0; i < length; i++) {
    const r = reference[i] ?? 0;
    const d = r - (test[i] ?? 0);
    signal += r * r;
    noise += d * d;
  }
  return noise === 0 ? Infinity : 10 * Math.log10(signal / noise);
}
