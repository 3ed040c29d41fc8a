// The page's code runs where WebCrypto is a global, as it is in browsers and in Node.js from 19
// on; Debian 12's Node.js 18 has it only as node:crypto's webcrypto. The tests give it the same.
import { webcrypto } from 'node:crypto';

if (!('crypto' in globalThis)) {
  Object.defineProperty(globalThis, 'crypto', {
    value: webcrypto,
    configurable: true,
    enumerable: true,
    writable: true,
  });
}
