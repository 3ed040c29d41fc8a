// Loading: one call of the core prepares what a source sends (the ADPCM file, the reports of its
// stream, the decoded WAV file), then each device gets the reports, with its own progress, a
// line in the Information panel and a record in the log. Load and Load all say what the window
// says; station mode (StationJob) sends through the same transfer.
import type { PreparedLoad } from '../core/CoreApi';
import type { CoreCaller } from '../core/CoreHandlers';
import {
  ReportSize,
  errorText,
  sendStream,
  type TransferResult,
  type VoiceEntry,
  type VoiceRoster,
} from '../device/VoiceDevices';
import { sha256Hex, type LoadRecord } from './LoadLog';
import type { PageState, Source, Transfer } from './PageState';

/** A prepared load, of a source and encoder. */
export interface Prepared extends PreparedLoad {
  source: Source;
  search: boolean;
}

const StreamLengthSize = 4;

/** The data bytes a device took once `reportBytes` of the stream's reports went out. */
export function dataBytesSent(reportBytes: number, streamLength: number): number {
  const reports = Math.floor(reportBytes / ReportSize);
  return Math.max(0, Math.min(streamLength, reports * (ReportSize - 1) - StreamLengthSize));
}

function reasonOf(result: TransferResult): string {
  switch (result.kind) {
    case 'completed':
      return '';
    case 'terminated':
      return result.why === 'left'
        ? 'the device left'
        : result.why === 'cancelled'
          ? 'cancelled'
          : 'the device took no report for 5 s';
    case 'failed':
      return result.reason;
  }
}

/** The window's lines for how a transfer ended, each after `prefix`. */
export function endLines(result: TransferResult, prefix: string): string[] {
  switch (result.kind) {
    case 'completed':
      return [];
    case 'terminated':
      return [`${prefix}Info: Operation terminated`];
    case 'failed':
      return [
        `${prefix}Error: Can't write to the voice device (${result.reason})`,
        `${prefix}Info: Operation terminated`,
      ];
  }
}

export class LoadJob {
  private prepared:
    { source: Source; search: boolean; decoded: boolean; made: Promise<Prepared> } | undefined;
  private cancelling = new AbortController();
  private nextTransfer = 1;
  /** Devices with a transfer under way. */
  private readonly sending = new Set<VoiceEntry>();
  private sendingStarted: (() => void)[] = [];
  // The digest of what a load's stream carries, made for its first transfer (loads need a
  // secure context, which the digest needs too).
  private readonly digests = new WeakMap<Prepared, Promise<string>>();
  /** Told when a device's system refused it, so that the page can explain why. */
  onRefused: () => void = () => undefined;

  constructor(
    private readonly state: PageState,
    private readonly core: CoreCaller,
    private readonly roster: VoiceRoster,
  ) {}

  get transferring(): boolean {
    return this.sending.size > 0;
  }

  /** Resolves once the next transfer has started. */
  whenSending(): Promise<void> {
    return new Promise((resolve) => {
      this.sendingStarted.push(resolve);
    });
  }

  isSending(entry: VoiceEntry): boolean {
    return this.sending.has(entry);
  }

  get canLoad(): boolean {
    return (
      this.roster.available &&
      this.state.sourceReady &&
      this.roster.devices.length > 0 &&
      !this.state.busy &&
      !this.transferring &&
      !this.state.station.on
    );
  }

  /**
   * What `source` sends with the encoder Best sound chooses, made once per source and encoder
   * (and again when the decoded WAV file is wanted and was not made).
   */
  prepare(source: Source, search: boolean, decoded: boolean): Promise<Prepared> {
    const kept = this.prepared;
    if (kept?.source === source && kept.search === search && (kept.decoded || !decoded)) {
      return kept.made;
    }
    const made = this.state
      .withWork(search ? 'Encoding for best sound' : 'Encoding', (progress) =>
        this.core.call(
          'prepareLoad',
          { wav: source.bytes, search, decoded, name: source.name },
          { onProgress: progress },
        ),
      )
      .then((load) => ({ ...load, source, search }));
    const entry = { source, search, decoded, made };
    this.prepared = entry;
    made.catch(() => {
      // A failed preparation is not kept: the next load tries again.
      if (this.prepared === entry) {
        this.prepared = undefined;
      }
    });
    return made;
  }

  /** Ends every running transfer as terminated. */
  cancel(): void {
    this.cancelling.abort();
    this.cancelling = new AbortController();
  }

  /**
   * Sends a prepared load to one device: its progress in the state while it runs, and a record
   * in the log when it ends. `name` is how the device was listed when the transfer started.
   */
  async send(
    entry: VoiceEntry,
    load: Prepared,
    name: string,
    station: boolean,
  ): Promise<TransferResult> {
    const state = this.state;
    const transfer: Transfer = {
      id: this.nextTransfer++,
      device: name,
      station,
      sent: 0,
      total: load.reports.length,
    };
    let digest = this.digests.get(load);
    if (!digest) {
      digest = sha256Hex(load.adpcm.slice(0, load.streamLength));
      this.digests.set(load, digest);
    }
    const started = performance.now();
    this.sending.add(entry);
    state.transfers.push(transfer);
    state.changed();
    for (const started of this.sendingStarted.splice(0)) {
      started();
    }
    let result: TransferResult;
    try {
      result = await sendStream(
        entry,
        load.reports,
        (bytes) => {
          transfer.sent = bytes;
          state.changed();
        },
        { signal: this.cancelling.signal },
      );
    } catch (error) {
      result = { kind: 'failed', reason: errorText(error), refused: false };
    } finally {
      this.sending.delete(entry);
      state.transfers.splice(state.transfers.indexOf(transfer), 1);
    }
    if (result.kind === 'failed' && result.refused) {
      this.onRefused();
    }
    const record: LoadRecord = {
      time: new Date().toISOString(),
      device: name,
      file: load.source.name,
      bytes: load.streamLength,
      bytesSent:
        result.kind === 'completed'
          ? load.streamLength
          : dataBytesSent(transfer.sent, load.streamLength),
      seconds: Math.round(performance.now() - started) / 1000,
      sha256: await digest.catch(() => ''),
      result: result.kind,
      reason: reasonOf(result),
    };
    state.log.push(record);
    state.changed();
    return result;
  }

  /** Logs a load to `device` that could not begin, as the source could not be encoded. */
  logUnprepared(device: string, source: Source, reason: string): void {
    this.state.log.push({
      time: new Date().toISOString(),
      device,
      file: source.name,
      bytes: 0,
      bytesSent: 0,
      seconds: 0,
      sha256: '',
      result: 'failed',
      reason,
    });
    this.state.changed();
  }

  /** The ADPCM file of the source with the encoder Best sound chooses. */
  async adpcmFile(): Promise<{ name: string; bytes: Uint8Array<ArrayBuffer> } | undefined> {
    const state = this.state;
    const from = state.source;
    if (!from?.passed || state.busy) {
      return undefined;
    }
    state.busy = 'encoding';
    state.changed();
    try {
      const load = await this.prepare(from, state.settings.bestSound, false);
      return { name: load.names.adpcm, bytes: load.adpcm };
    } catch (error) {
      state.addInfo(`Error: Can't convert ${from.name}: ${errorText(error)}`);
      return undefined;
    } finally {
      state.busy = undefined;
      state.changed();
    }
  }

  /** Load (the active device) or Load all (every listed one at once), as the window does. */
  async load(all: boolean): Promise<void> {
    const state = this.state;
    const roster = this.roster;
    const from = state.source;
    const targets = all ? [...roster.devices] : roster.active ? [roster.active] : [];
    if (!from?.passed || targets.length === 0 || !this.canLoad) {
      return;
    }
    const { bestSound, decoded } = state.settings;
    state.busy = 'loading';
    state.decodedWav = undefined;
    state.changed();
    try {
      if (bestSound) {
        state.addInfo('Info: Encoding for best sound');
      }
      state.addInfo('Info: Creating an output ADPCM file');
      let load: Prepared;
      try {
        load = await this.prepare(from, bestSound, decoded);
      } catch (error) {
        state.addInfo(`Error: Can't convert ${from.name}: ${errorText(error)}`);
        for (const target of targets) {
          this.logUnprepared(roster.nameOf(target), from, errorText(error));
        }
        return;
      }
      if (load.truncated) {
        state.addInfo('Info: Truncating an output ADPCM file');
      }
      state.addInfo('Info: Start transmission to Voice device');
      // Load all names each device as it was listed when the transfer started.
      const names = targets.map((target) => roster.nameOf(target));
      const results = await Promise.all(
        targets.map((target, i) => this.send(target, load, names[i] ?? '', false)),
      );
      results.forEach((result, i) => {
        const prefix = all ? `${names[i] ?? ''}: ` : '';
        const lines = endLines(result, prefix);
        for (const line of all && lines.length === 0
          ? [`${prefix}Info: Operation completed`]
          : lines) {
          state.addInfo(line);
        }
      });
      if (!results.some((result) => result.kind === 'completed')) {
        return;
      }
      if (decoded && load.decoded) {
        state.addInfo('Info: Create decoded wav file');
        state.decodedWav = { name: load.names.decoded, bytes: load.decoded };
      }
      if (!all) {
        state.addInfo('Info: Operation completed');
      }
    } finally {
      state.busy = undefined;
      state.changed();
    }
  }
}
