// What each call of the core's protocol does with the core: shared by the page's worker and by
// the tests that run the same calls in-process.
import type { CoreApi } from './CoreApi';
import type { CoreCall, CoreCalls } from './CoreProtocol';
import { openSpill, type EmscriptenFs } from './PrivateSpill';

export type Handler<K extends CoreCall> = (
  api: CoreApi,
  args: CoreCalls[K]['args'],
  progress: (fraction: number) => void,
) => CoreCalls[K]['result'] | Promise<CoreCalls[K]['result']>;

export const handlers: { [K in CoreCall]: Handler<K> } = {
  check: (api, { file }) => api.check(file),
  prepareLoad: (api, { wav, search, decoded, name }, progress) =>
    api.prepareLoad(wav, { search, decoded, name }, progress),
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

/** The calls the page makes of the core, wherever it runs: the worker's client or in-process. */
export interface CoreCaller {
  call<K extends CoreCall>(
    call: K,
    args: CoreCalls[K]['args'],
    options?: { onProgress?: (fraction: number) => void; transfer?: Transferable[] },
  ): Promise<CoreCalls[K]['result']>;
}
