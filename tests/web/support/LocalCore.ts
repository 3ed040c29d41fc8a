// The core's calls as the page makes them, run in-process on the emscripten build: the same
// handlers as the worker's, with arguments and results copied as a message copies them.
import { handlers, type CoreCaller, type Handler } from '../../../web/src/core/CoreHandlers';
import type { CoreCall, CoreCalls } from '../../../web/src/core/CoreProtocol';
import { loadCore } from './Core';

export interface LocalCore extends CoreCaller {
  /** The calls made, by name, in order. */
  readonly calls: CoreCall[];
}

export async function localCore(): Promise<LocalCore> {
  const api = await loadCore();
  const calls: CoreCall[] = [];
  return {
    calls,
    call<K extends CoreCall>(
      call: K,
      args: CoreCalls[K]['args'],
      options: { onProgress?: (fraction: number) => void } = {},
    ): Promise<CoreCalls[K]['result']> {
      calls.push(call);
      const handler = handlers[call] as Handler<K>;
      try {
        const result = handler(api, structuredClone(args), options.onProgress ?? (() => undefined));
        return Promise.resolve(structuredClone(result));
      } catch (error) {
        return Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
    },
  };
}
