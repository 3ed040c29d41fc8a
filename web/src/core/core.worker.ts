// The core's worker: Orvane's C++ core in WebAssembly, one call at a time, off the page's thread.
import factory from '@core/orvane-core.js';
import wasmUrl from '@core/orvane-core.wasm?url';
import { CoreApi } from './CoreApi';
import { handlers, type Handler } from './CoreHandlers';
import { failureText } from './CoreFailure';
import { readInWindows } from './WindowedReads';
import type { CoreCall, CoreReply, CoreRequest } from './CoreProtocol';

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
