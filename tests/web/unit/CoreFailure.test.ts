import { describe, expect, it } from 'vitest';
import { CoreError } from '../../../web/src/core/CoreApi';
import { failureText } from '../../../web/src/core/CoreFailure';

const cases: [unknown, string][] = [
  [
    new CoreError('cannot encode the source: Error: No RIFF identifier detected'),
    'cannot encode the source: Error: No RIFF identifier detected',
  ],
  [new RangeError('Array buffer allocation failed'), 'out of memory'],
  [
    new WebAssembly.RuntimeError('Aborted(Cannot enlarge memory arrays to size 4294967296 bytes)'),
    'out of memory',
  ],
  [
    new WebAssembly.RuntimeError('Aborted(). Build with -s ASSERTIONS=1 for more info.'),
    'the core stopped on an internal fault; the next call starts it afresh',
  ],
  [
    new WebAssembly.RuntimeError('unreachable'),
    'the core stopped on an internal fault; the next call starts it afresh',
  ],
  [
    new WebAssembly.RuntimeError('memory access out of bounds'),
    'the core stopped on an internal fault; the next call starts it afresh',
  ],
  [new Error('Aborted(native code called abort())'), 'the core failed without a reason'],
  [5251272, 'the core failed without a reason'],
  ['Aborted()', 'the core failed without a reason'],
  [
    new DOMException('The requested file could not be read', 'NotReadableError'),
    'cannot read the file: it was changed or removed after it was chosen',
  ],
];

describe('failureText', () => {
  it.each(cases)("puts %s in the core's words", (error, text) => {
    expect(failureText(error)).toBe(text);
  });
});
