// Everything the page knows, in one place: the jobs change it, the view shows it. DOM-free, so
// that the jobs run under node in the tests as they run in the page.
import type { Bytes, LevelMode } from '../core/CoreApi';
import type { LoadRecord } from './LoadLog';

export interface Source {
  name: string;
  bytes: Bytes;
  passed: boolean;
  /** A file the check refused that the importer reads as sound: what Convert converts. */
  sound?: Blob;
}

export interface Download {
  name: string;
  bytes: Bytes;
}

/** The choices the controls hold. */
export interface Settings {
  level: LevelMode;
  lufs: number;
  trim: boolean;
  decoded: boolean;
  bestSound: boolean;
}

/** One running transfer, as its progress shows. */
export interface Transfer {
  readonly id: number;
  readonly device: string;
  readonly station: boolean;
  /** Report bytes sent, of all of them. */
  sent: number;
  readonly total: number;
}

export interface StationCounts {
  on: boolean;
  completed: number;
  terminated: number;
}

/** The job that holds the page: no other starts until it has ended. */
export type Busy = 'converting' | 'loading' | 'encoding' | 'reading';

export class PageState extends EventTarget {
  settings: Settings = { level: 'peak', lufs: -16, trim: false, decoded: false, bestSound: false };
  source: Source | undefined;
  converted: Download | undefined;
  decodedWav: Download | undefined;
  busy: Busy | undefined;
  /** The core's long call under way, with how far it is. */
  work: { label: string; fraction: number } | undefined;
  /** The Information panel's lines. */
  readonly info: string[] = [];
  /** How often the Information panel was cleared: a view that saw fewer starts it afresh. */
  infoCleared = 0;
  readonly transfers: Transfer[] = [];
  readonly station: StationCounts = { on: false, completed: 0, terminated: 0 };
  /** Every load's result, oldest first. */
  readonly log: LoadRecord[] = [];

  get sourceReady(): boolean {
    return this.source?.passed === true;
  }

  changed(): void {
    this.dispatchEvent(new Event('change'));
  }

  addInfo(line: string): void {
    this.info.push(line);
    this.changed();
  }

  clearInfo(): void {
    this.info.length = 0;
    this.infoCleared++;
    this.changed();
  }

  /** Runs one of the core's long calls with its progress shown under `label`. */
  async withWork<T>(
    label: string,
    work: (progress: (f: number) => void) => Promise<T>,
  ): Promise<T> {
    this.work = { label, fraction: 0 };
    this.changed();
    try {
      return await work((fraction) => {
        this.work = { label, fraction };
        this.changed();
      });
    } finally {
      this.work = undefined;
      this.changed();
    }
  }
}
