import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');
// scripts/web builds the core there; the tests may point elsewhere.
const coreDir = process.env.ORVANE_CORE_DIR ?? join(root, 'build/web-core');
// ORVANE_SINGLE_FILE=1 builds the page for tools/single-file.mjs to fold into one file: no
// service worker, manifest or app icons, which a page opened from disk cannot use.
const singleFile = process.env.ORVANE_SINGLE_FILE === '1';
const outDir =
  process.env.ORVANE_WEB_OUT ?? join(root, singleFile ? 'build/web-single' : 'build/web');

// Files the build takes from the rest of the tree: the icon and the udev rule.
const treeFiles: Record<string, string> = {
  'orvane.svg': join(root, 'packaging/org.orvane.Orvane.svg'),
  '70-orvane-voice-device.rules': join(root, 'packaging/70-orvane-voice-device.rules'),
};

// The app's icon as PNG for installing, drawn from the same SVG by librsvg.
function iconPng(size: number): Buffer {
  return execFileSync('rsvg-convert', [
    '-w',
    String(size),
    '-h',
    String(size),
    treeFiles['orvane.svg'] ?? '',
  ]);
}

/**
 * Emits the service worker with the list of every file of the site, so that the page works
 * offline once loaded; its text changes whenever any file does, which makes browsers update it.
 */
function offlinePlugin(): Plugin {
  return {
    name: 'orvane-offline',
    enforce: 'post',
    generateBundle(_options, bundle) {
      for (const [name, path] of Object.entries(treeFiles)) {
        this.emitFile({ type: 'asset', fileName: name, source: readFileSync(path) });
      }
      if (singleFile) {
        return;
      }
      for (const size of [192, 512]) {
        this.emitFile({ type: 'asset', fileName: `orvane-${size}.png`, source: iconPng(size) });
      }
      const publicDir = join(here, 'public');
      const publicFiles = readdirSync(publicDir);
      const files = [...new Set([...Object.keys(bundle), ...publicFiles])].sort();
      const hash = createHash('sha256');
      for (const name of files) {
        const item = bundle[name];
        hash.update(name);
        if (item) {
          hash.update(item.type === 'chunk' ? item.code : item.source);
        } else {
          hash.update(readFileSync(join(publicDir, name)));
        }
      }
      const template = readFileSync(join(here, 'sw/service-worker.js'), 'utf8');
      const list = ['./', ...files.map((name) => `./${name}`)];
      const source =
        `const ORVANE_VERSION = ${JSON.stringify(hash.digest('hex').slice(0, 16))};\n` +
        `const ORVANE_FILES = ${JSON.stringify(list)};\n` +
        template;
      this.emitFile({ type: 'asset', fileName: 'sw.js', source });
    },
  };
}

export default defineConfig({
  base: './',
  root: here,
  resolve: {
    alias: { '@core': coreDir },
  },
  define: { __ORVANE_SINGLE_FILE__: JSON.stringify(singleFile) },
  // The manifest is the hosted site's alone.
  publicDir: singleFile ? false : 'public',
  build: {
    outDir,
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  worker: {
    format: 'es',
  },
  server: {
    fs: { allow: [root] },
  },
  plugins: [offlinePlugin()],
});
