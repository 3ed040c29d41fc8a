// A voice device without hardware (?virtual=N): it takes reports as a device would and keeps
// the stream they carry, so that a user and a test can compare it with the ADPCM file.
import type { VoiceLink, VoiceRoster } from './VoiceDevices';

const LengthSize = 4;
const Payload = 64;

export interface ReceivedStream {
  /** The data bytes the length header announced, once they have all arrived. */
  data: Uint8Array;
  sha256: string;
}

export class VirtualVoiceDevice implements VoiceLink {
  readonly productName: string;
  opened = false;
  private reports = 0;
  private left = false;
  private announced = -1;
  private received: Uint8Array<ArrayBuffer> = new Uint8Array(0);
  private filled = 0;
  // Digests may finish in any order: each stream is reported after the one before it.
  private reported: Promise<void> = Promise.resolve();

  /**
   * `leaveAfter` reports (0: never) make it leave as if unplugged, as orvane-emulator's
   * --leave-after does; `onLeave` then tells the roster. After `stallAfter` reports (0: never)
   * it takes none more, as a device that hangs. Each report takes `writeDelayUs` microseconds,
   * as orvane-cli's --virtual-write-delay-us does (about 1000 on a real device).
   */
  constructor(
    index: number,
    private readonly leaveAfter: number,
    private readonly onLeave: (device: VirtualVoiceDevice) => void,
    private readonly onStream: (device: VirtualVoiceDevice, stream: ReceivedStream) => void,
    private readonly faults: { stallAfter?: number; writeDelayUs?: number } = {},
  ) {
    this.productName = `Virtual voice device ${index + 1}`;
  }

  open(): Promise<void> {
    if (this.left) {
      return Promise.reject(new DOMException('The device is gone.', 'NotFoundError'));
    }
    this.opened = true;
    return Promise.resolve();
  }

  close(): Promise<void> {
    this.opened = false;
    return Promise.resolve();
  }

  async sendReport(reportId: number, data: BufferSource): Promise<void> {
    if (this.left || !this.opened) {
      throw new DOMException('The device is gone.', 'NotFoundError');
    }
    const bytes = ArrayBuffer.isView(data)
      ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
      : new Uint8Array(data);
    if (reportId !== 0 || bytes.length !== Payload) {
      throw new DOMException('The device takes 64-byte reports of ID 0.', 'NotAllowedError');
    }
    const stallAfter = this.faults.stallAfter ?? 0;
    if (stallAfter > 0 && this.reports >= stallAfter) {
      // Never taken; a hung device forgets the stream it was in.
      this.announced = -1;
      return new Promise(() => undefined);
    }
    this.take(bytes);
    this.reports++;
    // Like a real device, it takes a report at a time; a break now and then lets the page breathe.
    const delayUs = this.faults.writeDelayUs ?? 0;
    if (delayUs > 0) {
      await new Promise((resolve) => setTimeout(resolve, delayUs / 1000));
    } else if (this.reports % 64 === 0) {
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    if (this.leaveAfter > 0 && this.reports >= this.leaveAfter) {
      this.left = true;
      this.opened = false;
      this.onLeave(this);
    }
  }

  private take(payload: Uint8Array): void {
    let data = payload;
    if (this.announced < 0) {
      const header = new DataView(payload.buffer, payload.byteOffset, LengthSize);
      this.announced = header.getUint32(0, true);
      this.received = new Uint8Array(this.announced);
      this.filled = 0;
      data = payload.subarray(LengthSize);
    }
    const count = Math.min(data.length, this.announced - this.filled);
    this.received.set(data.subarray(0, count), this.filled);
    this.filled += count;
    if (this.filled === this.announced) {
      const stream = this.received;
      this.announced = -1;
      const digest = crypto.subtle.digest('SHA-256', stream);
      this.reported = this.reported.finally(() =>
        digest.then((bytes) => {
          this.onStream(this, { data: stream, sha256: hex(new Uint8Array(bytes)) });
        }),
      );
    }
  }
}

export function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** What the page's address asks of virtual devices (see PageOptions). */
export interface VirtualPlugging {
  virtualDevices: number;
  plugAfterMs: readonly number[];
  leaveAfter: number;
  stallAfter: number;
  writeDelayUs: number;
}

/**
 * Lists `virtualDevices` virtual devices in `roster` now and one more after each delay of
 * `plugAfterMs`; the last to arrive leaves or hangs as asked, to rehearse a faulty device. Each
 * shows what it received in its entry.
 */
export function plugVirtualDevices(roster: VoiceRoster, plugging: VirtualPlugging): void {
  const total = plugging.virtualDevices + plugging.plugAfterMs.length;
  const plug = (index: number) => {
    const last = index === total - 1;
    const device = new VirtualVoiceDevice(
      index,
      last ? plugging.leaveAfter : 0,
      (gone) => {
        roster.remove(gone);
      },
      (receiver, stream) => {
        const entry = roster.devices.find((candidate) => candidate.link === receiver);
        if (entry) {
          roster.setStatus(entry, `received ${stream.data.length} bytes, SHA-256 ${stream.sha256}`);
        }
      },
      { stallAfter: last ? plugging.stallAfter : 0, writeDelayUs: plugging.writeDelayUs },
    );
    roster.add(device, true);
  };
  for (let i = 0; i < plugging.virtualDevices; i++) {
    plug(i);
  }
  // Numbered as they arrive, whatever the order the delays were given in.
  [...plugging.plugAfterMs]
    .sort((a, b) => a - b)
    .forEach((delay, i) => {
      setTimeout(() => {
        plug(plugging.virtualDevices + i);
      }, delay);
    });
}
