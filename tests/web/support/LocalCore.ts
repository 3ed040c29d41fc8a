// The core's calls as the page makes them, run in-process on the emscripten build: the same
// handlers as the worker's, with arguments and results copied as a message copies them.
import { handlers, type CoreCaller, type Handler } from '../../../web/src/core/CoreHandlers';
import type { CoreCall, CoreCalls } from '../../../web/src/core/CoreProtocol';
import { readInWindows } from '../../../web/src/core/WindowedReads';
import { loadCore } from './Core';

export interface LocalCore extends CoreCaller {
  /** The calls made, by name, in order. */
  readonly calls: CoreCall[];
}

/**
 * A file whose bytes are at hand, and so readable at once as the worker's FileReaderSync reads
 * a file: node has no synchronous read of a Blob.
 */
class HeldBlob extends Blob {
  constructor(readonly held: Uint8Array<ArrayBuffer>) {
    super([held]);
  }

  override slice(start?: number, end?: number): HeldBlob {
    return new HeldBlob(this.held.slice(start, end));
  }
}

function readHeld(blob: Blob): ArrayBuffer {
  if (!(blob instanceof HeldBlob)) {
    throw new Error('a file not read beforehand');
  }
  return blob.held.slice().buffer;
}

// WORKERFS's own reads of a mebibyte and more go through FileReaderSync.
(globalThis as unknown as { FileReaderSync: unknown }).FileReaderSync ??= class {
  readAsArrayBuffer(blob: Blob): ArrayBuffer {
    return readHeld(blob);
  }
};

/** The arguments as a message hands them over: files read beforehand, the rest copied. */
async function delivered<T extends object>(args: T): Promise<T> {
  const copy: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    copy[key] =
      value instanceof Blob
        ? new HeldBlob(new Uint8Array(await value.arrayBuffer()))
        : structuredClone(value);
  }
  return copy as T;
}

export async function localCore(): Promise<LocalCore> {
  const api = await loadCore();
  readInWindows(api.fileSystem.filesystems.WORKERFS, readHeld);
  const calls: CoreCall[] = [];
  return {
    calls,
    async call<K extends CoreCall>(
      call: K,
      args: CoreCalls[K]['args'],
      options: { onProgress?: (fraction: number) => void } = {},
    ): Promise<CoreCalls[K]['result']> {
      calls.push(call);
      const handler = handlers[call] as Handler<K>;
      try {
        const result = await handler(
          api,
          await delivered(args),
          options.onProgress ?? (() => undefined),
        );
        return structuredClone(result);
      } catch (error) {
        throw error instanceof Error ? error : new Error(String(error));
      }
    },
  };
}
