// The preview: the source above and the device's sound below on one time axis, with the cap's
// line, drawn from the core's column peaks; and either played through Web Audio.
import type { ColumnPeaks, PreviewResult } from '../core/CoreApi';

export const SampleRate = 8000;
/** One transfer's samples: the device plays no more. */
export const CapSamples = 1048568;

export type PeaksSource = (device: boolean, span: number, columns: number) => Promise<ColumnPeaks>;

interface Colours {
  background: string;
  axis: string;
  text: string;
  source: string;
  device: string;
  clip: string;
  cap: string;
  cursor: string;
}

function colours(element: HTMLElement): Colours {
  const style = getComputedStyle(element);
  const get = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return {
    background: get('--wave-background', '#ffffff'),
    axis: get('--wave-axis', '#888888'),
    text: get('--wave-text', '#333333'),
    source: get('--wave-source', '#1d5d8c'),
    device: get('--wave-device', '#2e7d32'),
    clip: get('--wave-clip', '#d32f2f'),
    cap: get('--wave-cap', '#ef6c00'),
    cursor: get('--wave-cursor', '#000000'),
  };
}

export class PreviewView {
  private sound: PreviewResult | undefined;
  private image: ImageData | undefined;
  private context: AudioContext | undefined;
  private playing: { node: AudioBufferSourceNode; start: number; from: number } | undefined;
  private frame = 0;
  private marked: number | undefined;

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly peaks: PeaksSource,
  ) {}

  get span(): number {
    return this.sound
      ? Math.max(this.sound.sourceSamples.length, this.sound.deviceSamples.length, 1)
      : 1;
  }

  get shown(): boolean {
    return this.sound !== undefined;
  }

  /** Forgets the sound shown: another source was chosen. */
  clear(): void {
    this.stop();
    this.sound = undefined;
    this.image = undefined;
    this.marked = undefined;
    this.canvas.getContext('2d')?.clearRect(0, 0, this.canvas.width, this.canvas.height);
  }

  /** Shows where the keyboard would play from (undefined: nowhere), while nothing plays. */
  mark(sample: number | undefined): void {
    this.marked = sample;
    if (!this.playing) {
      this.restore();
      if (sample !== undefined) {
        this.line(sample, [4, 3]);
      }
    }
  }

  async show(sound: PreviewResult): Promise<void> {
    this.stop();
    this.sound = sound;
    await this.draw();
  }

  async draw(): Promise<void> {
    const sound = this.sound;
    if (!sound) {
      return;
    }
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(200, Math.round(this.canvas.clientWidth * ratio));
    const height = Math.max(120, Math.round(this.canvas.clientHeight * ratio));
    const span = this.span;
    const [source, device] = await Promise.all([
      this.peaks(false, span, width),
      this.peaks(true, span, width),
    ]);
    this.canvas.width = width;
    this.canvas.height = height;
    const g = this.canvas.getContext('2d');
    if (!g) {
      return;
    }
    const c = colours(this.canvas);
    g.fillStyle = c.background;
    g.fillRect(0, 0, width, height);
    const axisHeight = Math.round(18 * ratio);
    const lane = (height - axisHeight) / 2;
    this.lane(g, source, 0, lane, c.source, c);
    this.lane(g, device, lane, lane, c.device, c);
    g.font = `${Math.round(11 * ratio)}px sans-serif`;
    g.fillStyle = c.text;
    g.fillText('Source', 4 * ratio, 12 * ratio);
    g.fillText("Device's sound", 4 * ratio, lane + 12 * ratio);
    this.axis(g, width, height - axisHeight, axisHeight, span, c);
    if (sound.sourceSamples.length > CapSamples) {
      const x = Math.floor((CapSamples * width) / span) + 0.5;
      g.strokeStyle = c.cap;
      g.lineWidth = 2 * ratio;
      g.setLineDash([6 * ratio, 4 * ratio]);
      g.beginPath();
      g.moveTo(x, 0);
      g.lineTo(x, height - axisHeight);
      g.stroke();
      g.setLineDash([]);
    }
    this.image = g.getImageData(0, 0, width, height);
    this.mark(this.marked);
  }

  private lane(
    g: CanvasRenderingContext2D,
    peaks: ColumnPeaks,
    top: number,
    height: number,
    colour: string,
    c: Colours,
  ): void {
    const middle = top + height / 2;
    const scale = (height / 2 - 2) / 32768;
    g.strokeStyle = c.axis;
    g.lineWidth = 1;
    g.beginPath();
    g.moveTo(0, Math.round(middle) + 0.5);
    g.lineTo(peaks.low.length, Math.round(middle) + 0.5);
    g.stroke();
    for (let x = 0; x < peaks.low.length; x++) {
      if (peaks.empty[x]) {
        continue;
      }
      const high = middle - (peaks.high[x] ?? 0) * scale;
      const low = middle - (peaks.low[x] ?? 0) * scale;
      g.fillStyle = colour;
      g.fillRect(x, high, 1, Math.max(1, low - high));
      if (peaks.clipped[x]) {
        g.fillStyle = c.clip;
        g.fillRect(x, high, 1, 2);
        g.fillRect(x, low - 2, 1, 2);
      }
    }
  }

  private axis(
    g: CanvasRenderingContext2D,
    width: number,
    top: number,
    height: number,
    span: number,
    c: Colours,
  ): void {
    const seconds = span / SampleRate;
    // About one mark every 100 pixels, at a round number of seconds.
    const steps = [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60];
    const wanted = (seconds * 100) / width;
    const step = steps.find((s) => s >= wanted) ?? 60;
    g.strokeStyle = c.axis;
    g.fillStyle = c.text;
    g.beginPath();
    g.moveTo(0, top + 0.5);
    g.lineTo(width, top + 0.5);
    g.stroke();
    for (let t = 0; t <= seconds; t += step) {
      const x = Math.round((t * SampleRate * width) / span) + 0.5;
      g.beginPath();
      g.moveTo(x, top);
      g.lineTo(x, top + height / 3);
      g.stroke();
      g.fillText(`${Number(t.toFixed(1))} s`, x + 2, top + height - 3);
    }
  }

  /** Plays the source or the device's sound, from `fromSample` on. */
  play(device: boolean, fromSample = 0): void {
    const sound = this.sound;
    if (!sound) {
      return;
    }
    this.stop();
    const samples = device ? sound.deviceSamples : sound.sourceSamples;
    if (samples.length === 0) {
      return;
    }
    this.context ??= new AudioContext({ sampleRate: SampleRate });
    const from = Math.min(Math.max(0, Math.floor(fromSample)), samples.length - 1);
    const buffer = this.context.createBuffer(1, samples.length - from, SampleRate);
    const channel = buffer.getChannelData(0);
    for (let i = from; i < samples.length; i++) {
      channel[i - from] = (samples[i] ?? 0) / 32768;
    }
    const node = this.context.createBufferSource();
    node.buffer = buffer;
    node.connect(this.context.destination);
    node.onended = () => {
      if (this.playing?.node === node) {
        this.stop();
      }
    };
    void this.context.resume();
    node.start();
    this.playing = { node, start: this.context.currentTime, from };
    // What plays, for whoever looks at the page.
    this.canvas.dataset.playing = device ? 'device' : 'source';
    this.frame = requestAnimationFrame(() => {
      this.cursor();
    });
  }

  stop(): void {
    if (this.playing) {
      const { node } = this.playing;
      this.playing = undefined;
      node.onended = null;
      node.stop();
      node.disconnect();
    }
    delete this.canvas.dataset.playing;
    cancelAnimationFrame(this.frame);
    this.mark(this.marked);
  }

  /** The sample under a click at `offsetX` CSS pixels. */
  sampleAt(offsetX: number): number {
    return (offsetX / Math.max(1, this.canvas.clientWidth)) * this.span;
  }

  private line(sample: number, dash: number[]): void {
    const g = this.canvas.getContext('2d');
    if (g && this.sound) {
      const x = Math.round((sample * this.canvas.width) / this.span) + 0.5;
      g.strokeStyle = colours(this.canvas).cursor;
      g.lineWidth = 1;
      g.setLineDash(dash);
      g.beginPath();
      g.moveTo(x, 0);
      g.lineTo(x, this.canvas.height);
      g.stroke();
      g.setLineDash([]);
    }
  }

  private restore(): void {
    const g = this.canvas.getContext('2d');
    if (g && this.image) {
      g.putImageData(this.image, 0, 0);
    }
  }

  // The cursor follows what is heard: the context's clock less its output latency.
  private cursor(): void {
    const playing = this.playing;
    const context = this.context;
    if (!playing || !context) {
      return;
    }
    const heard = Math.max(0, context.currentTime - playing.start - (context.outputLatency || 0));
    const sample = playing.from + heard * SampleRate;
    this.restore();
    this.line(sample, []);
    this.frame = requestAnimationFrame(() => {
      this.cursor();
    });
  }
}
