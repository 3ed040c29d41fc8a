import { describe, expect, it } from 'vitest';
import { isFailure } from '../../../web/src/ui/Results';

describe('isFailure', () => {
  it.each([
    ['Error: No RIFF identifier detected', true],
    ['\tError: Samples rate must 8000', true],
    ["Mirelt: 0: Error: Can't write to the voice device (gone)", true],
    ['Info: Operation terminated', true],
    ['Mirelt: 1: Info: Operation terminated', true],
    ['Info: Operation completed', false],
    ['Mirelt: 0: Info: Operation completed', false],
    // A file's own name is no error.
    ['Info: Converted Error.mp3 into Error_8k.wav', false],
    ['Info: Operation terminated early.wav is sound the importer reads', false],
    ['prompt.wav passes the check', false],
  ])('%j is a failure: %s', (line, failure) => {
    expect(isFailure(line)).toBe(failure);
  });
});
