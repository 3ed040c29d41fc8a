import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const here = dirname(fileURLToPath(import.meta.url));
const tests = resolve(here, '../tests/web');

export default defineConfig({
  root: here,
  server: { fs: { allow: [resolve(here, '..')] } },
  test: {
    // The page tests start browsers and the core tests encode long clips: one file at a time.
    fileParallelism: false,
    setupFiles: [join(tests, 'support/NodeGlobals.ts')],
    projects: [
      {
        extends: true,
        test: { name: 'unit', include: [join(tests, 'unit/**/*.test.ts')], environment: 'node' },
      },
      {
        extends: true,
        // The core in WebAssembly against orvane-cli: long encodes, one file at a time.
        test: {
          name: 'core',
          include: [join(tests, 'core/**/*.test.ts')],
          environment: 'node',
          testTimeout: 120000,
          hookTimeout: 120000,
        },
      },
      {
        extends: true,
        // The built site in a real headless Chromium; each test has a browser of its own.
        test: {
          name: 'page',
          include: [join(tests, 'page/**/*.test.ts')],
          environment: 'node',
          testTimeout: 180000,
          hookTimeout: 120000,
        },
      },
    ],
  },
});
