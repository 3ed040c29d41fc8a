// Folds the built site into one HTML file that names no other file and asks for nothing:
// node tools/single-file.mjs SITE OUT.html. The page's script and styles go inline (allowed by
// their hashes in the page's policy), the core's worker becomes a blob URL made from its text,
// and everything else the code or the page names (the WebAssembly, the icon, the udev rule)
// becomes a data URL. SITE is the build made with ORVANE_SINGLE_FILE=1, which has no manifest
// and no service worker: a file opened from disk is offline already, and a file:// page can
// neither install nor register a worker. Anything this tool cannot fold in fails the build.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, extname, join, posix, relative, resolve } from 'node:path';

const [siteArgument, outArgument] = process.argv.slice(2);
if (!siteArgument || !outArgument) {
  console.error('usage: node single-file.mjs SITE OUT.html');
  process.exit(2);
}
const site = resolve(siteArgument);

function fail(message) {
  console.error(`single-file: ${message}`);
  process.exit(1);
}

const types = {
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.rules': 'text/plain',
  '.js': 'text/javascript',
  '.css': 'text/css',
};

/** A file of the site that `reference` names from `base` (a folder of the site), if any. */
function siteFile(base, reference) {
  if (/^[a-z][a-z\d+.-]*:/i.test(reference) || reference.startsWith('#')) {
    return undefined;
  }
  const path = resolve(base, reference.split(/[?#]/)[0] ?? '');
  if (relative(site, path).startsWith('..') || !existsSync(path) || !statSync(path).isFile()) {
    return undefined;
  }
  return path;
}

function dataUrl(path) {
  const type = types[extname(path)];
  if (!type) {
    fail(`no type known for ${relative(site, path)}`);
  }
  return `data:${type};base64,${readFileSync(path).toString('base64')}`;
}

/** Every file of the site, by path. */
function filesOf(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesOf(join(folder, entry.name)) : [join(folder, entry.name)],
  );
}
const allFiles = filesOf(site);

/**
 * A script's text with every file it opens through `new URL("file", import.meta.url)` inlined:
 * scripts (workers) as blob URLs of their own inlined text, the rest as data URLs.
 */
function inlineScript(path, seen = []) {
  const worker = seen.length > 0;
  if (seen.includes(path)) {
    fail(`${relative(site, path)} names itself`);
  }
  let code = readFileSync(path, 'utf8');
  // Each file once, in a constant in front of the code, however often the code names it.
  const inlined = new Map();
  const constant = (file, value) => {
    if (!inlined.has(file)) {
      inlined.set(file, { name: `orvaneInlined${inlined.size}`, value });
    }
    return inlined.get(file).name;
  };
  // One file per script: a chunk split off would be one more file to fetch.
  const imported = /\b(?:import|from)\s*\(?\s*["'][^"']*\.js["']/.exec(code);
  if (imported) {
    fail(`${relative(site, path)} imports another script: ${imported[0]}`);
  }
  code = code.replace(/new URL\(("[^"]+"),import\.meta\.url\)/g, (whole, literal) => {
    const file = siteFile(dirname(path), JSON.parse(literal));
    if (!file) {
      return whole;
    }
    if (extname(file) === '.js') {
      const text = JSON.stringify(inlineScript(file, [...seen, path]));
      const name = constant(
        file,
        `URL.createObjectURL(new Blob([${text}],{type:"text/javascript"}))`,
      );
      return `new URL(${name})`;
    }
    return `new URL(${constant(file, JSON.stringify(dataUrl(file)))})`;
  });
  // Chromium starts no module worker from a blob in a file:// page (its origin is opaque), but a
  // classic one: the worker, one script with no imports, runs as a classic script, where
  // import.meta is self.location.
  if (worker) {
    code = code.replace(/\bimport\.meta\.url\b/g, 'self.location.href');
    if (/\bimport\.meta\b|\bexport\s*[{*]/.test(code)) {
      fail(`${relative(site, path)} is a module that cannot run as a classic worker`);
    }
  }
  code = code.replace(
    /new Worker\(([^{}]*?\borvaneInlined\d+\b[^{}]*?),\{type:"module"\}\)/g,
    'new Worker($1)',
  );
  if (/new Worker\([^{}]*?\borvaneInlined\d+\b[^{}]*?,\{type:"module"\}/.test(code)) {
    fail(`${relative(site, path)} starts an inlined worker as a module`);
  }
  code =
    [...inlined.values()].map(({ name, value }) => `const ${name}=${value};\n`).join('') + code;
  // Any other mention of a file of the site would be a request from disk that fails.
  for (const file of allFiles) {
    const at = code.indexOf(`"${posix.basename(file)}"`);
    if (at >= 0 && !file.endsWith('.html')) {
      fail(
        `${relative(site, path)} names ${relative(site, file)} in a way not inlined: ` +
          code.slice(Math.max(0, at - 60), at + 60),
      );
    }
  }
  return code;
}

// Text inside <script> and <style> must not end the element early.
const scriptText = (code) => code.replace(/<\/script/gi, '<\\/script').replace(/<!--/g, '<\\!--');
const styleText = (css) => css.replace(/<\/style/gi, '<\\/style');
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

let html = readFileSync(join(site, 'index.html'), 'utf8');
const scripts = [];
const styles = [];

html = html.replace(/<script type="module" crossorigin src="([^"]+)"><\/script>/g, (_, src) => {
  const file = siteFile(site, src) ?? fail(`index.html names a missing script ${src}`);
  const code = scriptText(inlineScript(file));
  scripts.push(code);
  return `<script type="module">${code}</script>`;
});
html = html.replace(/<link rel="stylesheet" crossorigin href="([^"]+)">/g, (_, href) => {
  const file = siteFile(site, href) ?? fail(`index.html names a missing style sheet ${href}`);
  let css = readFileSync(file, 'utf8');
  css = css.replace(/url\(([^)]+)\)/g, (whole, reference) => {
    const named = siteFile(dirname(file), reference.replace(/^["']|["']$/g, ''));
    return named ? `url(${dataUrl(named)})` : whole;
  });
  css = styleText(css);
  styles.push(css);
  return `<style>${css}</style>`;
});
// Installing is for the hosted site; a file has no manifest to offer.
html = html.replace(/\s*<link rel="manifest"[^>]*>/, '');
html = html.replace(/ (src|href)="([^"]+)"/g, (whole, attribute, reference) => {
  const file = siteFile(site, reference);
  return file ? ` ${attribute}="${dataUrl(file)}"` : whole;
});

// The hosted page's policy, with 'self' (which a file:// page cannot name) replaced by the
// hashes of its inline script and styles, the worker's blob URL and the data URLs.
const policy = [
  "default-src 'none'",
  `script-src ${scripts.map(hash).join(' ')} 'wasm-unsafe-eval'`,
  'worker-src blob:',
  'connect-src data:',
  'img-src data: blob:',
  'media-src blob:',
  `style-src ${styles.map(hash).join(' ')}`,
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');
const before = html;
html = html.replace(
  /<meta\s+http-equiv="Content-Security-Policy"\s+content="[^"]*"\s*\/>/,
  `<meta http-equiv="Content-Security-Policy" content="${policy}" />`,
);
if (html === before) {
  fail('index.html has no Content-Security-Policy to adapt');
}

// What is left must name no file: every src and href is a data URL or a fragment.
for (const [, attribute, value] of html.matchAll(/ (src|href)="([^"]*)"/g)) {
  if (!value.startsWith('data:') && !value.startsWith('#')) {
    fail(`the page still names ${value} (${attribute})`);
  }
}
writeFileSync(outArgument, html);
console.log(`single-file: wrote ${outArgument} (${(html.length / 1e6).toFixed(1)} MB)`);
