// Choosing a source and converting one the check refused: the window's "File information:"
// listing, then, for sound in another format, the importer's last steps in the core.
import type { Bytes, ConvertInput } from '../core/CoreApi';
import type { CoreCaller } from '../core/CoreHandlers';
import { convertedName } from '../audio/SoundFormat';
import { errorText } from '../device/VoiceDevices';
import type { PageState } from './PageState';

/** Decodes sound the check refused, or throws when it is none this browser reads. */
export type SoundDecoder = (bytes: Bytes) => Promise<ConvertInput>;

export class ConvertJob {
  /** Told of each check's result once its lines are in the Information panel. */
  onChecked: (name: string, check: { passed: boolean; lines: readonly string[] }) => void = () =>
    undefined;

  constructor(
    private readonly state: PageState,
    private readonly core: CoreCaller,
    private readonly decode: SoundDecoder,
  ) {}

  /** A file the user chose: a fresh Information panel, then the check. */
  async pick(name: string, read: () => Promise<Bytes>): Promise<void> {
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

  /** Checks a file as the window does and lists it under "File information:". */
  async select(name: string, bytes: Bytes): Promise<void> {
    const state = this.state;
    state.decodedWav = undefined;
    state.source = undefined;
    state.changed();
    state.addInfo('File information:');
    // The check reads the 44-byte header alone: no need to hand the worker a copy of it all.
    const check = await this.core.call('check', { file: bytes.slice(0, 44) });
    for (const line of check.lines) {
      state.addInfo(`\t${line}`);
    }
    this.onChecked(name, check);
    const source = {
      name,
      bytes,
      passed: check.passed,
      sound: undefined as ConvertInput | undefined,
    };
    if (!check.passed) {
      try {
        source.sound = await this.decode(bytes);
        state.addInfo(
          `Info: ${name} is sound the browser can decode: Convert makes an 8 kHz source of it`,
        );
      } catch {
        // Neither a source nor sound this browser decodes: the check's lines say why.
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
          'convert',
          { input: sound, options: { level, lufs, trim } },
          { onProgress: progress },
        ),
      );
      if (!result.ok) {
        state.addInfo(`Error: ${from.name}: ${result.text}`);
        return false;
      }
      const name = convertedName(from.name);
      state.converted = { name, bytes: result.wav };
      state.addInfo(`Info: Converted ${from.name} into ${name}`);
      state.addInfo(`Info: ${result.text}`);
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
