// The core's worker: Orvane's C++ core in WebAssembly, one call at a time, off the page's thread.
import factory from '@core/orvane-core.js';
import wasmUrl from '@core/orvane-core.wasm?url';
import { CoreApi } from './CoreApi';
import { failureText } from './CoreFailure';
import { openSpill, type EmscriptenFs } from './PrivateSpill';
import { readInWindows } from './WindowedReads';
import type { CoreCall, CoreCalls, CoreReply, CoreRequest } from './CoreProtocol';

// The worker's global scope, as far as this file uses it (the DOM's types know no workers).
interface WorkerScope {
  postMessage(message: CoreReply, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<CoreRequest>) => void) | null;
}

// The synchronous reader that only workers have.
declare class FileReaderSync {
  readAsArrayBuffer(blob: Blob): ArrayBuffer;
}

const scope = self as unknown as WorkerScope;
const start = (): Promise<CoreApi> =>
  factory({ locateFile: () => wasmUrl }).then((module) => {
    const reader = new FileReaderSync();
    readInWindows(module.FS.filesystems.WORKERFS, (blob) => reader.readAsArrayBuffer(blob));
    return new CoreApi(module);
  });
let core = start();

function reply(message: CoreReply, transfer: Transferable[] = []): void {
  scope.postMessage(message, transfer);
}

type Handler<K extends CoreCall> = (
  api: CoreApi,
  args: CoreCalls[K]['args'],
  progress: (fraction: number) => void,
) => CoreCalls[K]['result'] | Promise<CoreCalls[K]['result']>;

const handlers: { [K in CoreCall]: Handler<K> } = {
  check: (api, { file }) => api.check(file),
  outputNames: (api, { name }) => api.outputNames(name),
  encode: (api, { wav, search }, progress) => api.encode(wav, search, progress),
  decode: (api, { adpcm }) => api.decode(adpcm),
  frame: (api, { adpcm }) => api.frame(adpcm),
  preview: (api, { wav, search }, progress) => api.preview(wav, search, progress),
  peaks: (api, { device, span, columns }) => api.peaks(device, span, columns),
  convert: (api, { input, options }, progress) => api.convert(input, options, progress),
  readable: (api, { file }) => api.readable(file),
  importFile: async (api, { file, name, options }, progress) => {
    const spill = await openSpill(api.fileSystem as unknown as EmscriptenFs);
    try {
      return api.importFile(file, name, options, progress, spill?.folder);
    } finally {
      await spill?.release();
    }
  },
  maxStreamLength: (api) => api.maxStreamLength,
};

// Buffers of the result move to the page instead of being copied.
function buffersOf(result: unknown): Transferable[] {
  if (ArrayBuffer.isView(result)) {
    return [result.buffer as ArrayBuffer];
  }
  if (result && typeof result === 'object') {
    return Object.values(result).flatMap((value) =>
      ArrayBuffer.isView(value) ? [value.buffer as ArrayBuffer] : [],
    );
  }
  return [];
}

// One call at a time, in the order they came: the core is not reentrant.
let queue = Promise.resolve();
scope.onmessage = (event: MessageEvent<CoreRequest>) => {
  const { id, call, args } = event.data;
  queue = queue.then(async () => {
    try {
      const api = await core;
      let lastShown = -1;
      const progress = (fraction: number) => {
        // A few dozen messages for a whole clip are enough for a progress bar.
        if (fraction - lastShown >= 0.02 || fraction >= 1) {
          lastShown = fraction;
          reply({ id, kind: 'progress', fraction });
        }
      };
      const handler = handlers[call] as Handler<CoreCall>;
      const result = await handler(api, args, progress);
      reply({ id, kind: 'done', result }, buffersOf(result));
    } catch (error) {
      // A trap leaves the instance unusable: the next call gets a new one.
      if (error instanceof WebAssembly.RuntimeError) {
        core = start();
      }
      reply({ id, kind: 'error', message: failureText(error) });
    }
  });
};
