// The page's one module for voice devices: which are there (WebHID's granted devices, the
// chooser, connect and disconnect, and virtual ones), and sending a report stream to one.

export const VoiceVendorId = 0x04b4;
export const VoiceProductId = 0xf234;
export const VoiceFilter: HIDDeviceFilter = { vendorId: VoiceVendorId, productId: VoiceProductId };
export const ReportSize = 65;

/** What the page needs of a device: WebHID's HIDDevice, or a virtual one with the same calls. */
export interface VoiceLink {
  readonly opened: boolean;
  readonly productName: string;
  open(): Promise<void>;
  sendReport(reportId: number, data: BufferSource): Promise<void>;
  close?(): Promise<void>;
}

export interface VoiceEntry {
  readonly link: VoiceLink;
  readonly virtual: boolean;
  /** Set once the device has left; a transfer to it then ends. */
  gone: boolean;
  /** What the entry shows after the name, e.g. what a virtual device received. */
  status: string;
}

/** Why a transfer ended before its last report: unplugged, cancelled, or stuck. */
export type TerminatedWhy = 'left' | 'cancelled' | 'timeout';

export type TransferResult =
  | { kind: 'completed' }
  | { kind: 'terminated'; why: TerminatedWhy }
  | { kind: 'failed'; reason: string; refused: boolean };

export interface HidLike {
  getDevices(): Promise<HIDDevice[]>;
  requestDevice(options: HIDDeviceRequestOptions): Promise<HIDDevice[]>;
  addEventListener(
    type: 'connect' | 'disconnect',
    listener: (event: HIDConnectionEvent) => void,
  ): void;
}

/** Why a chooser or an open came to nothing; the page then explains the udev rule on Linux. */
export type AccessProblem = 'none-chosen' | 'open-refused';

/** The attached voice devices in the order they came; the first is the active one. */
export class VoiceRoster extends EventTarget {
  private readonly entries: VoiceEntry[] = [];
  private readonly arrivals: ((entry: VoiceEntry) => void)[] = [];

  constructor(private readonly hid: HidLike | undefined) {
    super();
  }

  get available(): boolean {
    return this.hid !== undefined;
  }

  get devices(): readonly VoiceEntry[] {
    return this.entries;
  }

  get active(): VoiceEntry | undefined {
    return this.entries[0];
  }

  /** "Mirelt: 0", "Mirelt: 1", … by place in the list, as the desktop names them. */
  nameOf(entry: VoiceEntry): string {
    return `Mirelt: ${this.entries.indexOf(entry)}`;
  }

  /** Lists the devices granted before and follows them as they come and go. */
  async start(): Promise<void> {
    if (!this.hid) {
      return;
    }
    this.hid.addEventListener('connect', (event) => {
      this.add(event.device, false);
    });
    this.hid.addEventListener('disconnect', (event) => {
      this.remove(event.device);
    });
    for (const device of await this.hid.getDevices()) {
      this.add(device, false);
    }
  }

  /** Opens the browser's chooser; only ever on a click. Undefined when something was added. */
  async choose(): Promise<AccessProblem | undefined> {
    if (!this.hid) {
      return 'none-chosen';
    }
    const chosen = await this.hid.requestDevice({ filters: [VoiceFilter] });
    const voice = chosen.filter(isVoiceDevice);
    for (const device of voice) {
      this.add(device, false);
    }
    return voice.length === 0 ? 'none-chosen' : undefined;
  }

  /** Calls `listener` with every device listed from now on, after the list has changed. */
  onArrival(listener: (entry: VoiceEntry) => void): void {
    this.arrivals.push(listener);
  }

  add(link: VoiceLink, virtual: boolean): void {
    if (this.entries.some((entry) => entry.link === link)) {
      return;
    }
    if (!virtual && !isVoiceDevice(link as unknown as HIDDevice)) {
      return;
    }
    const entry: VoiceEntry = { link, virtual, gone: false, status: '' };
    this.entries.push(entry);
    this.changed();
    for (const listener of this.arrivals) {
      listener(entry);
    }
  }

  remove(link: VoiceLink): void {
    const index = this.entries.findIndex((entry) => entry.link === link);
    if (index < 0) {
      return;
    }
    const [entry] = this.entries.splice(index, 1);
    if (entry) {
      entry.gone = true;
    }
    this.changed();
  }

  setStatus(entry: VoiceEntry, status: string): void {
    entry.status = status;
    this.changed();
  }

  private changed(): void {
    this.dispatchEvent(new Event('change'));
  }
}

function isVoiceDevice(device: HIDDevice): boolean {
  return device.vendorId === VoiceVendorId && device.productId === VoiceProductId;
}

/** An open that the system refused: on Linux, the missing udev rule. */
export function isAccessRefusal(error: unknown): boolean {
  return (
    error instanceof DOMException &&
    (error.name === 'NotAllowedError' || error.name === 'SecurityError')
  );
}

/** A device that takes no report for this long ends its transfer. */
export const ReportTimeoutMs = 5000;

export interface SendOptions {
  /** Aborting it ends the transfer at once as cancelled. */
  signal?: AbortSignal;
  reportTimeoutMs?: number;
}

/**
 * Sends every 65-byte report of `reports` (report ID first, as the core frames them) to one
 * device through sendReport, in order, each after the last was taken. A device that leaves, a
 * cancel, or a device that takes no report within the timeout ends the transfer as terminated;
 * a write that fails otherwise ends it as failed.
 */
export async function sendStream(
  entry: VoiceEntry,
  reports: Uint8Array<ArrayBuffer>,
  onProgress: (sentBytes: number) => void,
  options: SendOptions = {},
): Promise<TransferResult> {
  const count = Math.floor(reports.length / ReportSize);
  const timeoutMs = options.reportTimeoutMs ?? ReportTimeoutMs;
  const signal = options.signal;
  const cancelled = new Promise<'cancelled'>((resolve) => {
    if (signal?.aborted) {
      resolve('cancelled');
    }
    signal?.addEventListener('abort', () => {
      resolve('cancelled');
    });
  });
  // One step of the transfer, unless it is cancelled or the device does not finish it in time.
  const step = async (work: () => Promise<void>): Promise<'done' | 'cancelled' | 'timeout'> => {
    if (signal?.aborted) {
      return 'cancelled';
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<'timeout'>((resolve) => {
      timer = setTimeout(() => {
        resolve('timeout');
      }, timeoutMs);
    });
    try {
      return await Promise.race([work().then(() => 'done' as const), late, cancelled]);
    } finally {
      clearTimeout(timer);
    }
  };
  const stopped = async (why: 'cancelled' | 'timeout'): Promise<TransferResult> => {
    if (why === 'timeout') {
      // A device stuck in a write is closed, so that a later load opens it afresh.
      await entry.link.close?.().catch(() => undefined);
    }
    return { kind: 'terminated', why: entry.gone ? 'left' : why };
  };
  try {
    if (!entry.link.opened) {
      const opened = await step(() => entry.link.open());
      if (opened !== 'done') {
        return await stopped(opened);
      }
    }
  } catch (error) {
    if (entry.gone) {
      return { kind: 'terminated', why: 'left' };
    }
    return { kind: 'failed', reason: errorText(error), refused: isAccessRefusal(error) };
  }
  for (let i = 0; i < count; i++) {
    if (entry.gone) {
      return { kind: 'terminated', why: 'left' };
    }
    const report = reports.subarray(i * ReportSize, (i + 1) * ReportSize);
    try {
      const sent = await step(() => entry.link.sendReport(report[0] ?? 0, report.subarray(1)));
      if (sent !== 'done') {
        return await stopped(sent);
      }
    } catch (error) {
      // A device unplugged mid-transfer fails its write before its disconnect event arrives.
      if (await leavesSoon(entry)) {
        return { kind: 'terminated', why: 'left' };
      }
      return { kind: 'failed', reason: errorText(error), refused: false };
    }
    onProgress((i + 1) * ReportSize);
  }
  return { kind: 'completed' };
}

const LeaveGraceMs = 1000;

async function leavesSoon(entry: VoiceEntry): Promise<boolean> {
  const until = Date.now() + LeaveGraceMs;
  while (!entry.gone && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return entry.gone;
}

export function errorText(error: unknown): string {
  if (error instanceof Error) {
    return error.message || error.name;
  }
  return String(error);
}
