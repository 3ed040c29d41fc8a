// Any sound the browser can decode, as planar float samples at the file's own rate where its
// header tells it (else 48000 Hz), for the core's importer to mix, resample and level.
import type { ConvertInput } from '../core/CoreApi';
import { soundFormat } from './SoundFormat';

const FallbackRate = 48000;
// The rates an OfflineAudioContext takes in every browser that has one.
const MinRate = 8000;
const MaxRate = 384000;

export async function decodeSound(bytes: Uint8Array): Promise<ConvertInput> {
  const format = soundFormat(bytes);
  const rate =
    format.rate !== undefined && format.rate >= MinRate && format.rate <= MaxRate
      ? format.rate
      : FallbackRate;
  const context = new OfflineAudioContext(1, 1, rate);
  // decodeAudioData takes the buffer away, so it gets a copy.
  const buffer = await context.decodeAudioData(bytes.slice().buffer);
  const channels: Float32Array[] = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    channels.push(buffer.getChannelData(c));
  }
  return { channels, rate: buffer.sampleRate, dither: format.moreThan16Bits, format: format.name };
}
