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
    expect(pageOptions(search)).toEqual({
      virtualDevices: devices,
      leaveAfter: leave,
      stallAfter: 0,
      writeDelayUs: 0,
      plugAfterMs: [],
    });
  });

  it.each([
    ['?plug-after-ms=500', 0, [500]],
    ['?virtual=1&plug-after-ms=0,250,1000', 1, [0, 250, 1000]],
    ['?plug-after-ms=500,', 0, []],
    ['?plug-after-ms=500,-1', 0, []],
    ['?plug-after-ms=1.5', 0, []],
    ['?plug-after-ms=', 0, []],
    // No more than 16 virtual devices in all.
    ['?virtual=15&plug-after-ms=1,2,3', 15, [1]],
    ['?plug-after-ms=99999999999', 0, [2 ** 31 - 1]],
  ])('reads %j as %i devices at the start and more after %j ms', (search, devices, delays) => {
    const read = pageOptions(search);
    expect(read.virtualDevices).toBe(devices);
    expect(read.plugAfterMs).toEqual(delays);
  });

  it('reads &stall-after as the reports a hung virtual device takes', () => {
    expect(pageOptions('?virtual=1&stall-after=20').stallAfter).toBe(20);
    expect(pageOptions('?virtual=1&stall-after=x').stallAfter).toBe(0);
  });

  it('reads &write-delay-us as the time each report takes, up to 10 s', () => {
    expect(pageOptions('?virtual=1&write-delay-us=1000').writeDelayUs).toBe(1000);
    expect(pageOptions('?virtual=1&write-delay-us=99999999999').writeDelayUs).toBe(10_000_000);
    expect(pageOptions('?virtual=1&write-delay-us=-5').writeDelayUs).toBe(0);
  });
});
