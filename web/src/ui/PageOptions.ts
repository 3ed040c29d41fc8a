// What the page's address asks for: ?virtual=N adds N virtual voice devices, &plug-after-ms=A,B,…
// one more after each of those delays from the start, as orvane-cli's --virtual-plug-after-ms
// does; &leave-after=K makes the last of them to arrive leave after K reports, as if unplugged,
// and &stall-after=K makes it take no report after K, as a hung device; &write-delay-us=US makes
// each report to a virtual device take that long, as --virtual-write-delay-us does.

export interface PageOptions {
  virtualDevices: number;
  leaveAfter: number;
  stallAfter: number;
  writeDelayUs: number;
  /** Delays in milliseconds after which one more virtual device arrives. */
  plugAfterMs: number[];
}

const MaxVirtualDevices = 16;

function count(text: string | null, limit: number): number {
  if (text === null || !/^\d+$/.test(text)) {
    return 0;
  }
  return Math.min(Number(text), limit);
}

/** "A,B,…" of whole milliseconds; nothing when any of them is not one. */
function delays(text: string | null): number[] {
  if (text === null || !/^\d+(,\d+)*$/.test(text)) {
    return [];
  }
  return text
    .split(',')
    .slice(0, MaxVirtualDevices)
    .map((item) => Math.min(Number(item), 2 ** 31 - 1));
}

export function pageOptions(search: string): PageOptions {
  const query = new URLSearchParams(search);
  const virtualDevices = count(query.get('virtual'), MaxVirtualDevices);
  return {
    virtualDevices,
    leaveAfter: count(query.get('leave-after'), Number.MAX_SAFE_INTEGER),
    stallAfter: count(query.get('stall-after'), Number.MAX_SAFE_INTEGER),
    writeDelayUs: count(query.get('write-delay-us'), 10_000_000),
    plugAfterMs: delays(query.get('plug-after-ms')).slice(0, MaxVirtualDevices - virtualDevices),
  };
}
