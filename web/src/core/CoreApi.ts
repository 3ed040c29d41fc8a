// Typed calls into Orvane's C++ core (web/core/OrvaneCore.cpp). Runs wherever the module runs:
// in the page's worker, and under node in the tests that hold it against the native tools.

/** The parts of emscripten's file system the binding uses. */
export interface CoreFileSystem {
  filesystems: Record<string, unknown>;
  mkdir(path: string): void;
  mount(type: unknown, options: { blobs: { name: string; data: Blob }[] }, path: string): void;
  unmount(path: string): void;
  analyzePath(path: string): { exists: boolean };
  writeFile(path: string, data: Uint8Array): void;
  readFile(path: string): Uint8Array;
  /** MEMFS's node of a file: its bytes and how many of them the file holds. */
  lookupPath(path: string): { node: { contents?: unknown; usedBytes?: number } };
  unlink(path: string): void;
}

/** The emscripten module's exports that the binding uses. */
export interface CoreModule {
  FS: CoreFileSystem;
  HEAPU8: Uint8Array;
  HEAPF32: Float32Array;
  onProgress?: (done: number, total: number) => void;
  UTF8ToString(pointer: number): string;
  stringToUTF8(text: string, pointer: number, maxBytes: number): void;
  lengthBytesUTF8(text: string): number;
  _malloc(size: number): number;
  _free(pointer: number): void;
  _orvane_result_data(): number;
  _orvane_result_size(): number;
  _orvane_result_text(): number;
  _orvane_max_stream_length(): number;
  _orvane_check(bytes: number, size: number): number;
  _orvane_output_names(name: number): number;
  _orvane_readable(path: number): number;
  _orvane_import(
    path: number,
    name: number,
    output: number,
    spill: number,
    level: number,
    lufs: number,
    trim: number,
  ): number;
  _orvane_encode(wav: number, size: number, search: number): number;
  _orvane_encode_samples(samples: number, count: number, search: number): number;
  _orvane_decode(adpcm: number, size: number): number;
  _orvane_frame(adpcm: number, size: number): number;
  _orvane_prepare_load(
    wav: number,
    size: number,
    search: number,
    decoded: number,
    name: number,
  ): number;
  _orvane_preview(wav: number, size: number, search: number): number;
  _orvane_preview_samples(device: number): number;
  _orvane_preview_peaks(device: number, span: number, columns: number): number;
  _orvane_convert(
    planar: number,
    channels: number,
    frames: number,
    rate: number,
    level: number,
    lufs: number,
    trim: number,
    dither: number,
    format: number,
  ): number;
}

/** Bytes the page owns: never a view of shared memory. */
export type Bytes = Uint8Array<ArrayBuffer>;

export interface CheckResult {
  passed: boolean;
  lines: string[];
}

export interface PreviewResult {
  qualityLine: string;
  sentSamples: number;
  sourceSamples: Int16Array;
  deviceSamples: Int16Array;
}

export interface ColumnPeaks {
  low: Int16Array;
  high: Int16Array;
  empty: boolean[];
  clipped: boolean[];
}

/** What one load sends and leaves behind, made by one call of the core. */
export interface PreparedLoad {
  /** The whole ADPCM file, as Download ADPCM saves it. */
  adpcm: Bytes;
  /** Every 65-byte report of the stream, report ID first. */
  reports: Bytes;
  /** The stream carries only the file's first MaxStreamLength bytes. */
  truncated: boolean;
  /** The data bytes the stream carries. */
  streamLength: number;
  /** The decoded WAV file of the whole ADPCM file, when asked for. */
  decoded?: Bytes;
  names: { adpcm: string; decoded: string };
}

export type LevelMode = 'peak' | 'loudness' | 'off';

export interface ConvertOptions {
  level: LevelMode;
  lufs: number;
  trim: boolean;
}

export interface ConvertInput {
  channels: Float32Array[];
  rate: number;
  /** Dither to 16 bits: the source had more resolution than that. */
  dither: boolean;
  /** What the source was, for the summary, e.g. "MP3". */
  format: string;
}

export interface ConvertResult {
  ok: boolean;
  wav: Bytes;
  /** The importer's summary when ok, else the reason it failed. */
  text: string;
}

export class CoreError extends Error {}

/** Where the worker mounts the chosen file for the importer. */
const InputFolder = '/input';
const InputName = 'source';
/** Where the importer writes its result, read and removed at once. */
const ImportOutput = '/converted.wav';

/** One wasm instance; not reentrant: every call finishes before the next starts. */
export class CoreApi {
  constructor(private readonly core: CoreModule) {}

  /** The core's file system, for callers that hand it files by path (the tests under node). */
  get fileSystem(): CoreFileSystem {
    return this.core.FS;
  }

  get maxStreamLength(): number {
    return this.core._orvane_max_stream_length();
  }

  check(file: Uint8Array): CheckResult {
    const passed = this.withBytes(file, (p, n) => this.core._orvane_check(p, n)) === 1;
    return { passed, lines: this.textLines() };
  }

  /** The names of the ADPCM file and the decoded WAV file made of a source named `name`. */
  outputNames(name: string): { adpcm: string; decoded: string } {
    const ok = this.withText(name, (pointer) => this.core._orvane_output_names(pointer));
    const bytes = this.resultOrThrow(ok, 'cannot name the output files');
    // The two names, split at the zero byte between them: a name may hold a line break.
    const zero = bytes.indexOf(0);
    const text = new TextDecoder();
    return {
      adpcm: text.decode(bytes.subarray(0, zero)),
      decoded: text.decode(bytes.subarray(zero + 1)),
    };
  }

  /**
   * The sound file `file` converted by the importer as orvane-cli convert converts it. The file
   * is mounted (WORKERFS, in a worker only) and read a slice at a time: neither it nor its
   * decoded sound is ever held whole.
   */
  importFile(
    file: Blob,
    name: string,
    options: ConvertOptions,
    onProgress?: (fraction: number) => void,
    spillFolder = '',
  ): ConvertResult {
    return this.withMounted(file, (path) =>
      this.importPath(path, name, options, onProgress, spillFolder),
    );
  }

  /** Whether the importer reads `file` as sound: what Convert would take. */
  readable(file: Blob): boolean {
    return this.withMounted(file, (path) => this.readablePath(path));
  }

  readablePath(path: string): boolean {
    return this.withText(path, (pointer) => this.core._orvane_readable(pointer)) === 1;
  }

  /**
   * The same for a file already in the core's file system, named `name` to the user; the
   * samples between the importer's passes go to `spillFolder` (empty: the core's memory).
   */
  importPath(
    path: string,
    name: string,
    options: ConvertOptions,
    onProgress?: (fraction: number) => void,
    spillFolder = '',
  ): ConvertResult {
    const level = options.level === 'loudness' ? 1 : options.level === 'off' ? 2 : 0;
    const texts = [path, name, ImportOutput, spillFolder];
    const ok = this.withTexts(texts, ([pathAt = 0, nameAt = 0, outputAt = 0, spillAt = 0]) =>
      this.withProgress(onProgress, () =>
        this.core._orvane_import(
          pathAt,
          nameAt,
          outputAt,
          spillAt,
          level,
          options.lufs,
          options.trim ? 1 : 0,
        ),
      ),
    );
    const text = this.text();
    if (ok !== 1) {
      return { ok: false, wav: new Uint8Array(), text };
    }
    const fs = this.core.FS;
    try {
      return { ok: true, wav: this.takeFile(ImportOutput), text };
    } finally {
      fs.unlink(ImportOutput);
    }
  }

  encode(wav: Uint8Array, search: boolean, onProgress?: (fraction: number) => void): Bytes {
    return this.withProgress(onProgress, () => {
      const ok = this.withBytes(wav, (p, n) => this.core._orvane_encode(p, n, search ? 1 : 0));
      return this.resultOrThrow(ok, 'cannot encode the source');
    });
  }

  /** The stream of samples that are no file: the encoders alone, as the native core runs them. */
  encodeSamples(samples: Int16Array, search: boolean): Bytes {
    const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
    this.withBytes(bytes, (p, n) => this.core._orvane_encode_samples(p, n / 2, search ? 1 : 0));
    return this.resultBytes();
  }

  decode(adpcm: Uint8Array): Bytes {
    const ok = this.withBytes(adpcm, (p, n) => this.core._orvane_decode(p, n));
    return this.resultOrThrow(ok, 'cannot decode the ADPCM file');
  }

  /** Every 65-byte report of the stream that carries `adpcm`, one after another. */
  frame(adpcm: Uint8Array): Bytes {
    this.withBytes(adpcm, (p, n) => this.core._orvane_frame(p, n));
    return this.resultBytes();
  }

  /** Encodes, caps, frames and (with `decoded`) decodes a checked source, in one call. */
  prepareLoad(
    wav: Uint8Array,
    options: { search: boolean; decoded: boolean; name: string },
    onProgress?: (fraction: number) => void,
  ): PreparedLoad {
    const nameSize = this.core.lengthBytesUTF8(options.name) + 1;
    const name = this.core._malloc(nameSize);
    if (name === 0) {
      throw new CoreError('not enough memory for the file');
    }
    try {
      this.core.stringToUTF8(options.name, name, nameSize);
      const ok = this.withProgress(onProgress, () =>
        this.withBytes(wav, (p, n) =>
          this.core._orvane_prepare_load(
            p,
            n,
            options.search ? 1 : 0,
            options.decoded ? 1 : 0,
            name,
          ),
        ),
      );
      if (ok !== 1) {
        throw new CoreError(`cannot prepare the load: ${this.text()}`);
      }
    } finally {
      this.core._free(name);
    }
    const [
      adpcmSize = 0,
      reportsSize = 0,
      decodedSize = 0,
      adpcmNameSize = 0,
      decodedNameSize = 0,
    ] = this.text().split(' ').map(Number);
    const truncated = this.text().endsWith(' 1');
    const data = this.core._orvane_result_data();
    const heap = this.core.HEAPU8;
    let at = data;
    const take = (size: number): Bytes => {
      const part = heap.slice(at, at + size);
      at += size;
      return part;
    };
    const adpcm = take(adpcmSize);
    const reports = take(reportsSize);
    const decoded = options.decoded ? take(decodedSize) : undefined;
    const names = new TextDecoder();
    return {
      adpcm,
      reports,
      truncated,
      streamLength: Math.min(adpcm.length, this.maxStreamLength),
      decoded,
      names: {
        adpcm: names.decode(take(adpcmNameSize)),
        decoded: names.decode(take(decodedNameSize)),
      },
    };
  }

  preview(
    wav: Uint8Array,
    search: boolean,
    onProgress?: (fraction: number) => void,
  ): PreviewResult {
    return this.withProgress(onProgress, () => {
      const ok = this.withBytes(wav, (p, n) => this.core._orvane_preview(p, n, search ? 1 : 0));
      if (ok !== 1) {
        throw new CoreError(this.text() || 'cannot read the source');
      }
      const [qualityLine = '', sent = '0'] = this.textLines();
      this.core._orvane_preview_samples(0);
      const sourceSamples = this.resultSamples();
      this.core._orvane_preview_samples(1);
      const deviceSamples = this.resultSamples();
      return { qualityLine, sentSamples: Number(sent), sourceSamples, deviceSamples };
    });
  }

  /** The last preview's waveform, one lowest and highest sample per column. */
  peaks(device: boolean, span: number, columns: number): ColumnPeaks {
    if (this.core._orvane_preview_peaks(device ? 1 : 0, span, columns) !== 1) {
      throw new CoreError(this.text() || 'no preview to draw');
    }
    const bytes = this.resultBytes();
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const count = bytes.length / 5;
    const low = new Int16Array(count);
    const high = new Int16Array(count);
    const empty: boolean[] = [];
    const clipped: boolean[] = [];
    for (let c = 0; c < count; c++) {
      low[c] = view.getInt16(4 * c, true);
      high[c] = view.getInt16(4 * c + 2, true);
      const flags = bytes[4 * count + c] ?? 1;
      empty.push((flags & 1) !== 0);
      clipped.push((flags & 2) !== 0);
    }
    return { low, high, empty, clipped };
  }

  convert(
    input: ConvertInput,
    options: ConvertOptions,
    onProgress?: (fraction: number) => void,
  ): ConvertResult {
    const channels = input.channels.length;
    const frames = channels > 0 ? (input.channels[0]?.length ?? 0) : 0;
    const formatSize = this.core.lengthBytesUTF8(input.format) + 1;
    const planar = this.core._malloc(Math.max(1, channels * frames * 4));
    const format = this.core._malloc(formatSize);
    if (planar === 0 || format === 0) {
      this.core._free(planar);
      this.core._free(format);
      throw new CoreError('not enough memory for the decoded sound');
    }
    try {
      input.channels.forEach((data, c) => {
        this.core.HEAPF32.set(data.subarray(0, frames), planar / 4 + c * frames);
      });
      this.core.stringToUTF8(input.format, format, formatSize);
      const level = options.level === 'loudness' ? 1 : options.level === 'off' ? 2 : 0;
      const ok = this.withProgress(onProgress, () =>
        this.core._orvane_convert(
          planar,
          channels,
          frames,
          input.rate,
          level,
          options.lufs,
          options.trim ? 1 : 0,
          input.dither ? 1 : 0,
          format,
        ),
      );
      return { ok: ok === 1, wav: this.resultBytes(), text: this.text() };
    } finally {
      this.core._free(planar);
      this.core._free(format);
    }
  }

  private withProgress<T>(onProgress: ((fraction: number) => void) | undefined, work: () => T): T {
    this.core.onProgress = onProgress
      ? (done, total) => {
          onProgress(total > 0 ? done / total : 1);
        }
      : undefined;
    try {
      return work();
    } finally {
      this.core.onProgress = undefined;
    }
  }

  /**
   * The bytes of a file of the in-memory file system, without a copy where the file system
   * holds exactly them (the importer sizes its result before writing it): a long result is
   * large. The caller removes the file.
   */
  private takeFile(path: string): Bytes {
    const node = this.core.FS.lookupPath(path).node;
    if (node.contents instanceof Uint8Array && node.contents.length === node.usedBytes) {
      return node.contents as Bytes;
    }
    return this.core.FS.readFile(path) as Bytes;
  }

  private withMounted<T>(file: Blob, work: (path: string) => T): T {
    const fs = this.core.FS;
    if (!fs.analyzePath(InputFolder).exists) {
      fs.mkdir(InputFolder);
    }
    fs.mount(fs.filesystems.WORKERFS, { blobs: [{ name: InputName, data: file }] }, InputFolder);
    try {
      return work(`${InputFolder}/${InputName}`);
    } finally {
      fs.unmount(InputFolder);
    }
  }

  private withTexts(texts: string[], call: (pointers: number[]) => number): number {
    const [first, ...rest] = texts;
    if (first === undefined) {
      return call([]);
    }
    return this.withText(first, (pointer) =>
      this.withTexts(rest, (others) => call([pointer, ...others])),
    );
  }

  private withText(text: string, call: (pointer: number) => number): number {
    const size = this.core.lengthBytesUTF8(text) + 1;
    const pointer = this.core._malloc(size);
    if (pointer === 0) {
      throw new CoreError('out of memory');
    }
    try {
      this.core.stringToUTF8(text, pointer, size);
      return call(pointer);
    } finally {
      this.core._free(pointer);
    }
  }

  private withBytes(bytes: Uint8Array, call: (pointer: number, size: number) => number): number {
    const pointer = this.core._malloc(Math.max(1, bytes.length));
    if (pointer === 0) {
      throw new CoreError('not enough memory for the file');
    }
    try {
      this.core.HEAPU8.set(bytes, pointer);
      return call(pointer, bytes.length);
    } finally {
      this.core._free(pointer);
    }
  }

  private resultOrThrow(ok: number, what: string): Bytes {
    if (ok !== 1) {
      const reason = this.text();
      throw new CoreError(reason ? `${what}: ${reason}` : what);
    }
    return this.resultBytes();
  }

  /** A copy: the heap may move when it grows. */
  private resultBytes(): Bytes {
    const data = this.core._orvane_result_data();
    return this.core.HEAPU8.slice(data, data + this.core._orvane_result_size());
  }

  private resultSamples(): Int16Array {
    const bytes = this.resultBytes();
    return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length >> 1);
  }

  private text(): string {
    return this.core.UTF8ToString(this.core._orvane_result_text());
  }

  private textLines(): string[] {
    const text = this.text();
    return text === '' ? [] : text.replace(/\n$/, '').split('\n');
  }
}
