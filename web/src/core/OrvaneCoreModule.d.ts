// The types of the emscripten build of web/core, which vite finds through the alias @core (set
// to scripts/web's build of it) and TypeScript through this file (tsconfig's paths).
import type { CoreModule } from './CoreApi';

declare const factory: (options: {
  locateFile?: (path: string) => string;
  wasmBinary?: Uint8Array;
}) => Promise<CoreModule>;
export default factory;
