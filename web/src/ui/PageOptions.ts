// What the page's address asks for: ?virtual=N adds N virtual voice devices, and
// &leave-after=K makes the last of them leave after K reports, as if unplugged.

export interface PageOptions {
  virtualDevices: number;
  leaveAfter: number;
}

const MaxVirtualDevices = 16;

function count(text: string | null, limit: number): number {
  if (text === null || !/^\d+$/.test(text)) {
    return 0;
  }
  return Math.min(Number(text), limit);
}

export function pageOptions(search: string): PageOptions {
  const query = new URLSearchParams(search);
  return {
    virtualDevices: count(query.get('virtual'), MaxVirtualDevices),
    leaveAfter: count(query.get('leave-after'), Number.MAX_SAFE_INTEGER),
  };
}
