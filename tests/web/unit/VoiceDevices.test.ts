// The device module against a fake WebHID: the roster as devices are granted, come and go, and
// the reports that sendStream hands each device, byte for byte, with a device leaving mid-way.
import { createHash } from 'node:crypto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  ReportSize,
  VoiceRoster,
  sendStream,
  type HidLike,
  type VoiceEntry,
} from '../../../web/src/device/VoiceDevices';
import { VirtualVoiceDevice, plugVirtualDevices } from '../../../web/src/device/VirtualVoiceDevice';

class FakeDevice {
  opened = false;
  readonly sent: { id: number; data: Uint8Array }[] = [];
  constructor(
    readonly vendorId: number,
    readonly productId: number,
    readonly productName: string,
    private readonly fault: (report: number) => Error | undefined = () => undefined,
    private readonly openFault?: Error,
  ) {}
  open(): Promise<void> {
    if (this.openFault) {
      return Promise.reject(this.openFault);
    }
    this.opened = true;
    return Promise.resolve();
  }
  sendReport(id: number, data: BufferSource): Promise<void> {
    const error = this.fault(this.sent.length);
    if (error) {
      return Promise.reject(error);
    }
    const view = data as Uint8Array;
    this.sent.push({ id, data: view.slice() });
    return Promise.resolve();
  }
}

class FakeHid implements HidLike {
  granted: FakeDevice[] = [];
  chooserPicks: FakeDevice[] = [];
  lastFilters: HIDDeviceFilter[] = [];
  private readonly listeners: { type: string; listener: (event: HIDConnectionEvent) => void }[] =
    [];
  getDevices(): Promise<HIDDevice[]> {
    return Promise.resolve(this.granted as unknown as HIDDevice[]);
  }
  requestDevice(options: HIDDeviceRequestOptions): Promise<HIDDevice[]> {
    this.lastFilters = options.filters;
    return Promise.resolve(this.chooserPicks as unknown as HIDDevice[]);
  }
  addEventListener(
    type: 'connect' | 'disconnect',
    listener: (event: HIDConnectionEvent) => void,
  ): void {
    this.listeners.push({ type, listener });
  }
  fire(type: 'connect' | 'disconnect', device: FakeDevice): void {
    const event = { type, device } as unknown as HIDConnectionEvent;
    for (const entry of this.listeners.filter((candidate) => candidate.type === type)) {
      entry.listener(event);
    }
  }
}

const voice = (name: string, fault?: (report: number) => Error | undefined, openFault?: Error) =>
  new FakeDevice(0x04b4, 0xf234, name, fault, openFault);

function names(roster: VoiceRoster): string[] {
  return roster.devices.map((entry) => `${roster.nameOf(entry)} ${entry.link.productName}`);
}

describe('VoiceRoster', () => {
  it('lists granted voice devices, follows connect and disconnect, and renames as the window does', async () => {
    const hid = new FakeHid();
    const a = voice('a');
    const b = voice('b');
    const c = voice('c');
    hid.granted = [a, new FakeDevice(0x046d, 0xc52b, 'a mouse'), b];
    const roster = new VoiceRoster(hid);
    let changes = 0;
    roster.addEventListener('change', () => changes++);
    await roster.start();
    expect(names(roster)).toEqual(['Mirelt: 0 a', 'Mirelt: 1 b']);
    expect(roster.active?.link).toBe(a);
    hid.fire('connect', c);
    hid.fire('connect', c);
    hid.fire('disconnect', a);
    expect(names(roster)).toEqual(['Mirelt: 0 b', 'Mirelt: 1 c']);
    expect(roster.active?.link).toBe(b);
    hid.fire('disconnect', a);
    expect(changes).toBe(4);
  });

  it('asks the chooser for voice devices only and says when nothing was chosen', async () => {
    const hid = new FakeHid();
    const roster = new VoiceRoster(hid);
    await roster.start();
    expect(await roster.choose()).toBe('none-chosen');
    expect(hid.lastFilters).toEqual([{ vendorId: 0x04b4, productId: 0xf234 }]);
    hid.chooserPicks = [voice('picked')];
    expect(await roster.choose()).toBeUndefined();
    expect(names(roster)).toEqual(['Mirelt: 0 picked']);
  });

  it('has no devices and no chooser without WebHID', async () => {
    const roster = new VoiceRoster(undefined);
    await roster.start();
    expect(roster.available).toBe(false);
    expect(await roster.choose()).toBe('none-chosen');
  });
});

// Reports as the core frames them, made independently here: ID 0, the length, the data, and
// the rest of a last report left as the report before it had it.
function reportsOf(data: Uint8Array): Uint8Array<ArrayBuffer> {
  const payload = new Uint8Array(data.length + 4);
  new DataView(payload.buffer).setUint32(0, data.length, true);
  payload.set(data, 4);
  const count = Math.ceil(payload.length / 64);
  const reports = new Uint8Array(count * ReportSize);
  for (let r = 0; r < count; r++) {
    reports.set(payload.subarray(r * 64, (r + 1) * 64), r * ReportSize + 1);
  }
  return reports;
}

function entryOf(roster: VoiceRoster, link: unknown): VoiceEntry {
  const entry = roster.devices.find((candidate) => candidate.link === link);
  if (!entry) {
    throw new Error('not listed');
  }
  return entry;
}

describe('sendStream', () => {
  const data = new Uint8Array(1000).map((_, i) => (i * 7) & 255);
  const reports = reportsOf(data);

  it('hands the device every report through sendReport(0, 64 bytes), in order', async () => {
    const hid = new FakeHid();
    const device = voice('a');
    hid.granted = [device];
    const roster = new VoiceRoster(hid);
    await roster.start();
    const progress: number[] = [];
    const result = await sendStream(entryOf(roster, device), reports, (sent) =>
      progress.push(sent),
    );
    expect(result).toEqual({ kind: 'completed' });
    expect(device.opened).toBe(true);
    expect(device.sent.length).toBe(16);
    device.sent.forEach((report, r) => {
      expect(report.id).toBe(0);
      expect(Array.from(report.data)).toEqual(
        Array.from(reports.subarray(r * 65 + 1, (r + 1) * 65)),
      );
    });
    expect(progress.at(-1)).toBe(reports.length);
  });

  it('ends as terminated when the device leaves mid-way, and sends nothing more', async () => {
    const hid = new FakeHid();
    const device = voice('a', (report) => {
      if (report === 5) {
        hid.fire('disconnect', device);
        return new DOMException('Failed to write the report.', 'NotAllowedError');
      }
      return undefined;
    });
    hid.granted = [device];
    const roster = new VoiceRoster(hid);
    await roster.start();
    const result = await sendStream(entryOf(roster, device), reports, () => undefined);
    expect(result).toEqual({ kind: 'terminated', why: 'left' });
    expect(device.sent.length).toBe(5);
    expect(roster.devices.length).toBe(0);
  });

  it('ends as failed with the reason when a write fails and the device stays', async () => {
    const hid = new FakeHid();
    const device = voice('a', (report) => (report === 2 ? new Error('stalled') : undefined));
    hid.granted = [device];
    const roster = new VoiceRoster(hid);
    await roster.start();
    const result = await sendStream(entryOf(roster, device), reports, () => undefined);
    expect(result).toEqual({ kind: 'failed', reason: 'stalled', refused: false });
  });

  it('says when the system refused to open the device', async () => {
    const hid = new FakeHid();
    const device = voice(
      'a',
      undefined,
      new DOMException('Failed to open the device.', 'NotAllowedError'),
    );
    hid.granted = [device];
    const roster = new VoiceRoster(hid);
    await roster.start();
    const result = await sendStream(entryOf(roster, device), reports, () => undefined);
    expect(result).toEqual({ kind: 'failed', reason: 'Failed to open the device.', refused: true });
  });
});

describe('sendStream, cancelled or stuck', () => {
  const reports = reportsOf(new Uint8Array(5000));

  /** A device that takes reports until `hangAt`, then takes none (its write never ends). */
  class HangingDevice {
    opened = false;
    closed = 0;
    taken = 0;
    constructor(
      readonly productName: string,
      private readonly hangAt: number,
    ) {}
    open(): Promise<void> {
      this.opened = true;
      return Promise.resolve();
    }
    close(): Promise<void> {
      this.opened = false;
      this.closed++;
      return Promise.resolve();
    }
    sendReport(): Promise<void> {
      if (this.taken >= this.hangAt) {
        return new Promise(() => undefined);
      }
      this.taken++;
      return new Promise((resolve) => setTimeout(resolve, 1));
    }
  }

  async function entryFor(device: HangingDevice): Promise<VoiceEntry> {
    const roster = new VoiceRoster(new FakeHid());
    roster.add(device, true);
    await roster.start();
    return entryOf(roster, device);
  }

  it('ends as terminated by timeout when the device takes no report in time, and closes it', async () => {
    const device = new HangingDevice('a', 7);
    const started = Date.now();
    let sent = 0;
    const result = await sendStream(
      await entryFor(device),
      reports,
      (bytes) => {
        sent = bytes;
      },
      { reportTimeoutMs: 200 },
    );
    expect(result).toEqual({ kind: 'terminated', why: 'timeout' });
    expect(sent).toBe(7 * ReportSize);
    expect(Date.now() - started).toBeGreaterThanOrEqual(200);
    expect(device.closed).toBe(1);
  });

  it('waits out a slow device that keeps taking reports', async () => {
    // Each report takes 1 ms, far below the timeout: it completes.
    const device = new HangingDevice('a', Number.MAX_SAFE_INTEGER);
    const result = await sendStream(await entryFor(device), reports, () => undefined, {
      reportTimeoutMs: 200,
    });
    expect(result).toEqual({ kind: 'completed' });
    expect(device.taken).toBe(reports.length / ReportSize);
  });

  it('ends as terminated by cancel at once, even in the middle of a stuck write', async () => {
    const device = new HangingDevice('a', 3);
    const cancel = new AbortController();
    const entry = await entryFor(device);
    const result = sendStream(entry, reports, () => undefined, { signal: cancel.signal });
    await new Promise((resolve) => setTimeout(resolve, 50));
    cancel.abort();
    expect(await result).toEqual({ kind: 'terminated', why: 'cancelled' });
    expect(device.taken).toBe(3);
    // A cancel leaves the device open: it has done nothing wrong.
    expect(device.closed).toBe(0);
    // Cancelled before the start: nothing is sent.
    const fresh = new HangingDevice('b', 100);
    expect(
      await sendStream(await entryFor(fresh), reports, () => undefined, { signal: cancel.signal }),
    ).toEqual({ kind: 'terminated', why: 'cancelled' });
    expect(fresh.taken).toBe(0);
  });
});

describe('VirtualVoiceDevice', () => {
  it.each([0, 1, 59, 60, 61, 1000, 5000])(
    'keeps exactly the %i data bytes the length announced, with their SHA-256',
    async (size) => {
      const data = new Uint8Array(size).map((_, i) => (i * 13 + 5) & 255);
      const roster = new VoiceRoster(new FakeHid());
      const streams: { data: Uint8Array; sha256: string }[] = [];
      const device = new VirtualVoiceDevice(
        0,
        0,
        () => undefined,
        (_, stream) => streams.push(stream),
      );
      roster.add(device, true);
      const first = await sendStream(entryOf(roster, device), reportsOf(data), () => undefined);
      // A second stream after the first: the device starts over at its length.
      const second = await sendStream(
        entryOf(roster, device),
        reportsOf(data.slice().reverse()),
        () => undefined,
      );
      expect([first.kind, second.kind]).toEqual(['completed', 'completed']);
      await new Promise((resolve) => setTimeout(resolve, 50));
      expect(streams.map((stream) => Array.from(stream.data))).toEqual([
        Array.from(data),
        Array.from(data.slice().reverse()),
      ]);
      const digest = Buffer.from(await crypto.subtle.digest('SHA-256', data)).toString('hex');
      expect(streams[0]?.sha256).toBe(digest);
    },
  );

  it('leaves after the reports it was told, as an unplugged device', async () => {
    const roster = new VoiceRoster(new FakeHid());
    const device = new VirtualVoiceDevice(
      0,
      3,
      (gone) => {
        roster.remove(gone);
      },
      () => undefined,
    );
    roster.add(device, true);
    const entry = entryOf(roster, device);
    const result = await sendStream(entry, reportsOf(new Uint8Array(1000)), () => undefined);
    expect(result).toEqual({ kind: 'terminated', why: 'left' });
    expect(roster.devices.length).toBe(0);
    await expect(device.open()).rejects.toThrow('gone');
  });

  it('refuses reports that are not 64 bytes of ID 0', async () => {
    const device = new VirtualVoiceDevice(
      0,
      0,
      () => undefined,
      () => undefined,
    );
    await device.open();
    await expect(device.sendReport(1, new Uint8Array(64))).rejects.toThrow(
      '64-byte reports of ID 0',
    );
    await expect(device.sendReport(0, new Uint8Array(65))).rejects.toThrow(
      '64-byte reports of ID 0',
    );
  });
});

describe('plugVirtualDevices', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('lists N at once and one more after each delay, the last to arrive faulty', async () => {
    vi.useFakeTimers();
    const roster = new VoiceRoster(new FakeHid());
    const arrived: string[] = [];
    roster.onArrival((entry) => arrived.push(entry.link.productName));
    plugVirtualDevices(roster, {
      virtualDevices: 1,
      plugAfterMs: [300, 100],
      leaveAfter: 3,
      stallAfter: 0,
      writeDelayUs: 0,
    });
    expect(arrived).toEqual(['Virtual voice device 1']);
    vi.advanceTimersByTime(99);
    expect(arrived.length).toBe(1);
    vi.advanceTimersByTime(1);
    vi.advanceTimersByTime(200);
    // Numbered as they arrived; the last to arrive is the faulty one.
    expect(arrived).toEqual([
      'Virtual voice device 1',
      'Virtual voice device 2',
      'Virtual voice device 3',
    ]);
    vi.useRealTimers();
    const data = new Uint8Array(1000);
    const results = [];
    for (const entry of [...roster.devices]) {
      results.push((await sendStream(entry, reportsOf(data), () => undefined)).kind);
    }
    expect(results).toEqual(['completed', 'completed', 'terminated']);
    expect(roster.devices.map((entry) => entry.link.productName)).toEqual([
      'Virtual voice device 1',
      'Virtual voice device 2',
    ]);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(roster.devices.map((entry) => entry.status)).toEqual([
      `received 1000 bytes, SHA-256 ${createHash('sha256').update(data).digest('hex')}`,
      `received 1000 bytes, SHA-256 ${createHash('sha256').update(data).digest('hex')}`,
    ]);
  });
});
