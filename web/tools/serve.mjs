// Serves a built site on 127.0.0.1 only: node tools/serve.mjs FOLDER PORT [PREFIX]. No other
// origin is ever contacted; a path that leaves the folder is refused. With PREFIX (/tools/orvane/)
// the site lives under that path, as on a shared host, and nothing is served outside it.
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';

const [folderArgument, portArgument = '8080', prefix = '/'] = process.argv.slice(2);
const port = Number(portArgument);
if (
  !folderArgument ||
  !Number.isInteger(port) ||
  port < 0 ||
  port > 65535 ||
  !/^\/(?:[\w.-]+\/)*$/.test(prefix)
) {
  console.error('usage: node serve.mjs FOLDER [PORT [PREFIX]]');
  process.exit(2);
}
const folder = resolve(folderArgument);
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.rules': 'text/plain; charset=utf-8',
};

const server = createServer((request, response) => {
  const whole = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname);
  if (!whole.startsWith(prefix)) {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
    return;
  }
  const path = whole.slice(prefix.length - 1);
  let file = normalize(join(folder, path));
  if (file !== folder && !file.startsWith(folder + sep)) {
    response.writeHead(403).end('forbidden\n');
    return;
  }
  try {
    if (statSync(file).isDirectory()) {
      file = join(file, 'index.html');
    }
    const size = statSync(file).size;
    response.writeHead(200, {
      'Content-Type': types[extname(file)] ?? 'application/octet-stream',
      'Content-Length': size,
      // The service worker decides what is kept; the server asks for fresh copies.
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    if (request.method === 'HEAD') {
      response.end();
      return;
    }
    createReadStream(file).pipe(response);
  } catch {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
  }
});
server.on('error', (error) => {
  console.error(`serve: ${error.message}`);
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  const address = server.address();
  const bound = typeof address === 'object' && address ? address.port : port;
  console.log(`Orvane's web edition: http://127.0.0.1:${bound}${prefix}`);
});
const stop = () => {
  server.close();
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
