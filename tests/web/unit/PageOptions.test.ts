import { describe, expect, it } from 'vitest';
import { pageOptions } from '../../../web/src/ui/PageOptions';

describe('pageOptions', () => {
  it.each([
    ['', 0, 0],
    ['?virtual=2', 2, 0],
    ['?virtual=3&leave-after=40', 3, 40],
    ['?virtual=999', 16, 0],
    ['?virtual=-1', 0, 0],
    ['?virtual=two', 0, 0],
    ['?virtual=1.5', 0, 0],
    ['?leave-after=5', 0, 5],
  ])('reads %j as %i virtual devices leaving after %i reports', (search, devices, leave) => {
    expect(pageOptions(search)).toEqual({ virtualDevices: devices, leaveAfter: leave });
  });
});
