// The emscripten build of the core, run under node as the page's worker runs it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { afterAll, beforeAll } from 'vitest';
import { CoreApi, type CoreModule } from '../../../web/src/core/CoreApi';
import { coreDir, temporaryFolder } from './Tools';

type Factory = (options: { wasmBinary: Uint8Array }) => Promise<CoreModule>;

export async function loadCore(): Promise<CoreApi> {
  const script = join(coreDir, 'orvane-core.js');
  // The build targets a worker: it reads its own address from these.
  const worker = globalThis as unknown as { self?: unknown; location?: URL };
  worker.self ??= globalThis;
  worker.location ??= pathToFileURL(script);
  const imported = (await import(/* @vite-ignore */ pathToFileURL(script).href)) as {
    default: Factory;
  };
  const module = await imported.default({
    wasmBinary: readFileSync(join(coreDir, 'orvane-core.wasm')),
  });
  return new CoreApi(module);
}

/**
 * The core, loaded before the tests of the calling file run, and a folder for their files,
 * removed after them.
 */
export function coreSuite(): { core: CoreApi; folder: ReturnType<typeof temporaryFolder> } {
  const folder = temporaryFolder();
  const suite = { folder } as { core: CoreApi; folder: typeof folder };
  beforeAll(async () => {
    suite.core = await loadCore();
  });
  afterAll(() => {
    folder.remove();
  });
  return suite;
}
