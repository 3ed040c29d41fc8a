// Choosing a source and converting one the check refused: the window's "File information:"
// listing, then, for sound in another format, the command line's importer in the core.
import type { Bytes } from '../core/CoreApi';
import type { CoreCaller } from '../core/CoreHandlers';
import { convertedName } from '../audio/ConvertedName';
import { errorText } from '../device/VoiceDevices';
import type { PageState } from './PageState';

export class ConvertJob {
  /** Told of each check's result once its lines are in the Information panel. */
  onChecked: (name: string, check: { passed: boolean; lines: readonly string[] }) => void = () =>
    undefined;

  constructor(
    private readonly state: PageState,
    private readonly core: CoreCaller,
  ) {}

  /** A file the user chose: a fresh Information panel, then the check. */
  async pick(name: string, read: () => Promise<Blob | Bytes>): Promise<void> {
    const state = this.state;
    if (state.busy) {
      return;
    }
    state.clearInfo();
    state.converted = undefined;
    state.busy = 'reading';
    try {
      await this.select(name, await read());
    } catch (error) {
      state.source = undefined;
      state.addInfo(`Error: Can't read ${name}: ${errorText(error)}`);
    } finally {
      state.busy = undefined;
      state.changed();
    }
  }

  /**
   * Checks a file as the window does and lists it under "File information:". Only a source that
   * passes is read whole; any other file stays where it is until the importer reads it.
   */
  async select(name: string, file: Blob | Bytes): Promise<void> {
    const state = this.state;
    state.decodedWav = undefined;
    state.source = undefined;
    state.changed();
    state.addInfo('File information:');
    // The check reads the 44-byte header alone.
    const header =
      file instanceof Blob
        ? new Uint8Array(await file.slice(0, 44).arrayBuffer())
        : file.slice(0, 44);
    const check = await this.core.call('check', { file: header });
    for (const line of check.lines) {
      state.addInfo(`\t${line}`);
    }
    this.onChecked(name, check);
    let bytes: Bytes = new Uint8Array();
    if (check.passed) {
      bytes = file instanceof Blob ? new Uint8Array(await file.arrayBuffer()) : file;
    }
    const source = { name, bytes, passed: check.passed, sound: undefined as Blob | undefined };
    if (!check.passed) {
      const sound = file instanceof Blob ? file : new Blob([file]);
      if (await this.core.call('readable', { file: sound })) {
        source.sound = sound;
        state.addInfo(
          `Info: ${name} is sound the importer reads: Convert makes an 8 kHz source of it`,
        );
      }
    }
    state.source = source;
    state.changed();
  }

  get canConvert(): boolean {
    const source = this.state.source;
    return source?.passed === false && source.sound !== undefined && !this.state.busy;
  }

  /** Converts the refused source into an 8 kHz one and checks that; true when it did. */
  async convert(): Promise<boolean> {
    const state = this.state;
    const from = state.source;
    if (!from?.sound || state.busy) {
      return false;
    }
    const sound = from.sound;
    const { level, lufs, trim } = state.settings;
    if (level === 'loudness' && !(lufs >= -70 && lufs <= 0)) {
      state.addInfo('Error: the loudness target must lie between -70 and 0 LUFS');
      return false;
    }
    state.busy = 'converting';
    state.changed();
    try {
      const result = await state.withWork('Converting', (progress) =>
        this.core.call(
          'importFile',
          { file: sound, name: from.name, options: { level, lufs, trim } },
          { onProgress: progress },
        ),
      );
      if (!result.ok) {
        // The importer's reason names the file.
        state.addInfo(`Error: ${result.text}`);
        return false;
      }
      const name = convertedName(from.name);
      state.converted = { name, bytes: result.wav };
      // The line orvane-cli convert prints.
      state.addInfo(`Info: ${from.name} -> ${name}: ${result.text}`);
      await this.select(name, result.wav);
      return true;
    } catch (error) {
      state.addInfo(`Error: ${from.name}: ${errorText(error)}`);
      return false;
    } finally {
      state.busy = undefined;
      state.changed();
    }
  }
}
