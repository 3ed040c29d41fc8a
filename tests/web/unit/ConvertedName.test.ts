import { describe, expect, it } from 'vitest';
import { convertedName } from '../../../web/src/audio/ConvertedName';

describe('convertedName', () => {
  it.each([
    ['hello.mp3', 'hello_8k.wav'],
    ['take 2.final.flac', 'take 2.final_8k.wav'],
    ['noextension', 'noextension_8k.wav'],
    ['.profile', '.profile_8k.wav'],
  ])('names the source made of %s %s', (name, expected) => {
    expect(convertedName(name)).toBe(expected);
  });
});
