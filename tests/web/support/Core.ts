// The emscripten build of the core, run under node as the page's worker runs it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { CoreApi, type CoreModule } from '../../../web/src/core/CoreApi';
import { coreDir } from './Tools';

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
