// Station mode, the page's orvane-cli load --watch: while it is on, every voice device listed
// (those there when it is switched on, and each that arrives) is loaded at once with the current
// source and encoder, and the completed and terminated loads are counted. Switched off, it
// starts no new load and lets the running ones finish.
import { errorText, type VoiceEntry, type VoiceRoster } from '../device/VoiceDevices';
import { endLines, type LoadJob } from './LoadJob';
import type { PageState } from './PageState';

export class StationJob {
  /** Devices that came while no source was ready: loaded once one is. */
  private readonly waiting = new Set<VoiceEntry>();
  /** Devices whose station load is being made or sent. */
  private readonly loading = new Set<VoiceEntry>();

  constructor(
    private readonly state: PageState,
    private readonly loads: LoadJob,
    private readonly roster: VoiceRoster,
  ) {
    roster.onArrival((entry) => {
      if (this.state.station.on) {
        this.serve(entry);
      }
    });
    // Another source or encoder: the next loads use it.
    let seen = { source: state.source, search: state.settings.bestSound };
    state.addEventListener('change', () => {
      const now = { source: state.source, search: state.settings.bestSound };
      if (now.source !== seen.source || now.search !== seen.search) {
        seen = now;
        this.refresh();
      }
    });
  }

  get on(): boolean {
    return this.state.station.on;
  }

  /** Station mode may be switched on once a source is ready, and off at any time. */
  get canSwitch(): boolean {
    return this.roster.available && (this.on || this.state.sourceReady);
  }

  setOn(on: boolean): void {
    const station = this.state.station;
    if (on === station.on || (on && !this.canSwitch)) {
      return;
    }
    station.on = on;
    this.waiting.clear();
    this.state.changed();
    if (on) {
      // Made now, so that the first device to arrive is loaded at once.
      this.refresh();
      for (const entry of this.roster.devices) {
        if (!this.loads.isSending(entry)) {
          this.serve(entry);
        }
      }
    }
  }

  /**
   * The source or the encoder changed: the next loads use the new one, made now so that a
   * device that arrives is loaded at once; devices that waited for a source are loaded.
   */
  private refresh(): void {
    const source = this.state.source;
    if (!this.on || !source?.passed) {
      return;
    }
    this.loads.prepare(source, this.state.settings.bestSound, false).catch(() => {
      // The load that needs it says why.
    });
    const waiting = [...this.waiting];
    this.waiting.clear();
    for (const entry of waiting) {
      if (!entry.gone) {
        this.serve(entry);
      }
    }
  }

  private serve(entry: VoiceEntry): void {
    if (this.loading.has(entry) || entry.gone) {
      return;
    }
    const source = this.state.source;
    if (!source?.passed) {
      this.waiting.add(entry);
      return;
    }
    this.loading.add(entry);
    void this.loadOne(entry).finally(() => {
      this.loading.delete(entry);
    });
  }

  private async loadOne(entry: VoiceEntry): Promise<void> {
    const state = this.state;
    const source = state.source;
    if (!source) {
      return;
    }
    const search = state.settings.bestSound;
    let load;
    try {
      load = await this.loads.prepare(source, search, false);
    } catch (error) {
      state.addInfo(`Error: Can't convert ${source.name}: ${errorText(error)}`);
      this.loads.logUnprepared(this.roster.nameOf(entry), source, errorText(error));
      this.count(false);
      return;
    }
    if (entry.gone || !this.roster.devices.includes(entry)) {
      return;
    }
    if (!this.on) {
      // Switched off while the load was being made: no new load starts.
      return;
    }
    const name = this.roster.nameOf(entry);
    if (load.truncated) {
      state.addInfo(`${name}: Info: Truncating an output ADPCM file`);
    }
    state.addInfo(`${name}: Info: Start transmission to Voice device`);
    const result = await this.loads.send(entry, load, name, true);
    const lines = endLines(result, `${name}: `);
    for (const line of lines.length === 0 ? [`${name}: Info: Operation completed`] : lines) {
      state.addInfo(line);
    }
    this.count(result.kind === 'completed');
  }

  private count(completed: boolean): void {
    const station = this.state.station;
    if (completed) {
      station.completed++;
    } else {
      station.terminated++;
    }
    this.state.changed();
  }
}
