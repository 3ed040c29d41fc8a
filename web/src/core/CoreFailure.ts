// What a failure of the core's worker says to the user: the core's own words, never the
// runtime's ("Aborted(...)", a trap's name, a bare number thrown by compiled code).
import { CoreError } from './CoreApi';

/** The runtime's words for memory that ran out, as browsers and emscripten put them. */
const OutOfMemory =
  /out of memory|Cannot enlarge memory|allocation failed|Array buffer allocation/i;

export function failureText(error: unknown): string {
  if (error instanceof CoreError) {
    return error.message;
  }
  const message = error instanceof Error ? error.message : '';
  if (error instanceof RangeError || OutOfMemory.test(message)) {
    return 'out of memory';
  }
  if (error instanceof WebAssembly.RuntimeError) {
    return 'the core stopped on an internal fault; the next call starts it afresh';
  }
  if (error instanceof DOMException && error.name === 'NotReadableError') {
    return 'cannot read the file: it was changed or removed after it was chosen';
  }
  if (error instanceof Error && message !== '' && !message.startsWith('Aborted(')) {
    return message;
  }
  return 'the core failed without a reason';
}
