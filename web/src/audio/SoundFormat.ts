// What a sound file is, read from its first bytes: the name for the conversion's summary, the
// sample rate (so that the browser decodes it at its own rate and the core's resampler does the
// only resampling) and whether it holds more than 16 bits (which then get TPDF dither).

export interface SoundFormat {
  name: string;
  /** The file's own sample rate, when its header tells. */
  rate?: number;
  /** True for lossy and float sound, and PCM wider than 16 bits. */
  moreThan16Bits: boolean;
}

const Mp3Rates: Record<number, number[]> = {
  3: [44100, 48000, 32000], // MPEG-1
  2: [22050, 24000, 16000], // MPEG-2
  0: [11025, 12000, 8000], // MPEG-2.5
};
const AacRates = [
  96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350,
];

function text(bytes: Uint8Array, at: number, length: number): string {
  return String.fromCharCode(...bytes.subarray(at, at + length));
}

function view(bytes: Uint8Array): DataView {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

function wav(bytes: Uint8Array): SoundFormat {
  const data = view(bytes);
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = text(bytes, at, 4);
    const size = data.getUint32(at + 4, true);
    if (id === 'fmt ' && at + 24 <= bytes.length) {
      let tag = data.getUint16(at + 8, true);
      const rate = data.getUint32(at + 12, true);
      const bits = data.getUint16(at + 22, true);
      // WAVE_FORMAT_EXTENSIBLE: the real tag starts the sub-format's GUID.
      if (tag === 0xfffe && at + 34 <= bytes.length) {
        tag = data.getUint16(at + 32, true);
      }
      const float = tag === 3;
      const pcm = tag === 1;
      return {
        name: float ? `WAV, ${bits}-bit float` : pcm ? `WAV, ${bits}-bit PCM` : 'WAV',
        rate,
        moreThan16Bits: !pcm || bits > 16,
      };
    }
    at += 8 + size + (size % 2);
  }
  return { name: 'WAV', moreThan16Bits: true };
}

function flac(bytes: Uint8Array): SoundFormat {
  // STREAMINFO follows the marker and its block header: 20 bits of rate, then 3 of channels
  // and 5 of bits per sample, less one.
  if (bytes.length < 26) {
    return { name: 'FLAC', moreThan16Bits: true };
  }
  const b = (i: number) => bytes[i] ?? 0;
  const rate = (b(18) << 12) | (b(19) << 4) | (b(20) >> 4);
  const bits = (((b(20) & 1) << 4) | (b(21) >> 4)) + 1;
  return { name: `FLAC, ${bits}-bit`, rate: rate || undefined, moreThan16Bits: bits > 16 };
}

function afterId3(bytes: Uint8Array): number {
  if (text(bytes, 0, 3) !== 'ID3' || bytes.length < 10) {
    return 0;
  }
  const b = (i: number) => bytes[i] ?? 0;
  return 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
}

function mpegFrame(bytes: Uint8Array, start: number): SoundFormat | undefined {
  const limit = Math.min(bytes.length - 4, start + 65536);
  for (let at = start; at < limit; at++) {
    const first = bytes[at] ?? 0;
    const second = bytes[at + 1] ?? 0;
    if (first !== 0xff || (second & 0xe0) !== 0xe0) {
      continue;
    }
    const version = (second >> 3) & 3;
    const layer = (second >> 1) & 3;
    const third = bytes[at + 2] ?? 0;
    if (layer === 0 && (second & 0xf0) === 0xf0) {
      // ADTS: AAC, whose sync word has the layer bits 0.
      const rate = AacRates[(third >> 2) & 15];
      if (rate) {
        return { name: 'AAC', rate, moreThan16Bits: true };
      }
      continue;
    }
    const rate = Mp3Rates[version]?.[(third >> 2) & 3];
    if (rate && layer !== 0 && third >> 4 !== 15) {
      return { name: layer === 1 ? 'MP3' : 'MPEG audio', rate, moreThan16Bits: true };
    }
  }
  return undefined;
}

function ogg(bytes: Uint8Array): SoundFormat {
  // The first page's packet: a Vorbis or Opus identification header.
  const segments = bytes[26] ?? 0;
  const packet = 27 + segments;
  if (text(bytes, packet, 8) === 'OpusHead') {
    return { name: 'Ogg Opus', rate: 48000, moreThan16Bits: true };
  }
  if (text(bytes, packet + 1, 6) === 'vorbis' && packet + 16 <= bytes.length) {
    return {
      name: 'Ogg Vorbis',
      rate: view(bytes).getUint32(packet + 12, true),
      moreThan16Bits: true,
    };
  }
  if (text(bytes, packet, 5) === '\x7fFLAC') {
    return { ...flac(bytes.subarray(packet + 9)), name: 'Ogg FLAC' };
  }
  return { name: 'Ogg', moreThan16Bits: true };
}

function mp4(bytes: Uint8Array): SoundFormat {
  // The AAC sample entry's rate, a 16.16 number 28 bytes after its type.
  for (let at = 0; at + 32 <= bytes.length; at++) {
    if (bytes[at] === 0x6d && text(bytes, at, 4) === 'mp4a') {
      const rate = view(bytes).getUint16(at + 28, false);
      return { name: 'AAC (MP4)', rate: rate || undefined, moreThan16Bits: true };
    }
  }
  return { name: 'MP4 audio', moreThan16Bits: true };
}

/** The format of a sound file from its bytes; unknown kinds are left to the browser. */
export function soundFormat(bytes: Uint8Array): SoundFormat {
  if (text(bytes, 0, 4) === 'RIFF' && text(bytes, 8, 4) === 'WAVE') {
    return wav(bytes);
  }
  if (text(bytes, 0, 4) === 'fLaC') {
    return flac(bytes);
  }
  if (text(bytes, 0, 4) === 'OggS') {
    return ogg(bytes);
  }
  if (text(bytes, 4, 4) === 'ftyp') {
    return mp4(bytes);
  }
  return (
    mpegFrame(bytes, afterId3(bytes)) ?? {
      name: 'sound decoded by the browser',
      moreThan16Bits: true,
    }
  );
}

/** The name of the converted source: "hello.mp3" gives "hello_8k.wav", as the desktop names it. */
export function convertedName(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + '_8k.wav';
}
