// The page's DOM-free jobs on the real core (the emscripten build, in-process) and the device
// module's virtual devices: what Load, Load all, cancel and station mode send, say and log, and
// what choosing and converting a source leaves in the page's state.
import { createHash } from 'node:crypto';
import { beforeAll, describe, expect, it } from 'vitest';
import type { CoreApi } from '../../../web/src/core/CoreApi';
import type { CoreCaller } from '../../../web/src/core/CoreHandlers';
import { VirtualVoiceDevice } from '../../../web/src/device/VirtualVoiceDevice';
import { VoiceRoster, type HidLike, type VoiceEntry } from '../../../web/src/device/VoiceDevices';
import { ConvertJob } from '../../../web/src/jobs/ConvertJob';
import { LoadJob } from '../../../web/src/jobs/LoadJob';
import { PageState } from '../../../web/src/jobs/PageState';
import { StationJob } from '../../../web/src/jobs/StationJob';
import { loadCore } from '../support/Core';
import { localCore, type LocalCore } from '../support/LocalCore';
import { canonicalWav, sampleBytes } from '../support/Tools';

let api: CoreApi;

beforeAll(async () => {
  api = await loadCore();
});

function tone(count: number, hertz: number, amplitude = 8000): Uint8Array<ArrayBuffer> {
  return canonicalWav(
    sampleBytes(
      Array.from({ length: count }, (_, i) =>
        Math.round(amplitude * Math.sin((2 * Math.PI * hertz * i) / 8000)),
      ),
    ),
  );
}

const sha256 = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');

/** A WebHID with nothing granted: the roster then holds only virtual devices. */
const noHid: HidLike = {
  getDevices: () => Promise.resolve([]),
  requestDevice: () => Promise.resolve([]),
  addEventListener: () => undefined,
};

interface Page {
  state: PageState;
  core: LocalCore;
  roster: VoiceRoster;
  loads: LoadJob;
  station: StationJob;
  converting: ConvertJob;
  /** Streams each virtual device received, by its product name. */
  received: Map<string, { data: Uint8Array; sha256: string }[]>;
  /** Plugs in a virtual device; `leaveAfter` reports make it leave. */
  plug: (leaveAfter?: number) => VirtualVoiceDevice;
}

async function page(): Promise<Page> {
  const state = new PageState();
  const core = await localCore();
  const roster = new VoiceRoster(noHid);
  await roster.start();
  const loads = new LoadJob(state, core, roster);
  const station = new StationJob(state, loads, roster);
  const converting = new ConvertJob(state, core);
  const received = new Map<string, { data: Uint8Array; sha256: string }[]>();
  let plugged = 0;
  const plug = (leaveAfter = 0) => {
    const device = new VirtualVoiceDevice(
      plugged++,
      leaveAfter,
      (gone) => {
        roster.remove(gone);
      },
      (receiver, stream) => {
        const list = received.get(receiver.productName) ?? [];
        list.push(stream);
        received.set(receiver.productName, list);
      },
    );
    roster.add(device, true);
    return device;
  };
  return { state, core, roster, loads, station, converting, received, plug };
}

/** Waits until `done` holds, a few seconds at most. */
async function until(done: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 500 && !done(); i++) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  if (!done()) {
    throw new Error(`timed out waiting for ${what}`);
  }
}

const prompt = tone(16000, 440);
// 140 s: past what one transfer carries, and long enough to cancel mid-way.
const long = tone(1_120_000, 250, 6000);

describe('LoadJob', () => {
  it('loads the active device with one call of the core, says what the window says and logs it', async () => {
    const { state, core, loads, converting, received, plug } = await page();
    plug();
    await converting.select('prompt.wav', prompt);
    state.settings.decoded = true;
    core.calls.length = 0;
    state.clearInfo();
    await loads.load(false);
    expect(core.calls).toEqual(['prepareLoad']);
    expect(state.info).toEqual([
      'Info: Creating an output ADPCM file',
      'Info: Start transmission to Voice device',
      'Info: Create decoded wav file',
      'Info: Operation completed',
    ]);
    const adpcm = api.encode(prompt, false);
    await until(() => received.size === 1, 'the stream');
    expect(Buffer.from(received.get('Virtual voice device 1')?.[0]?.data ?? []).equals(adpcm)).toBe(
      true,
    );
    expect(state.decodedWav?.name).toBe('prompt_recovered.wav');
    expect(Buffer.from(state.decodedWav?.bytes ?? []).equals(api.decode(adpcm))).toBe(true);
    expect(state.log).toEqual([
      {
        time: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/) as string,
        device: 'Mirelt: 0',
        file: 'prompt.wav',
        bytes: adpcm.length,
        bytesSent: adpcm.length,
        seconds: expect.any(Number) as number,
        sha256: sha256(adpcm),
        result: 'completed',
        reason: '',
      },
    ]);
    expect(state.busy).toBeUndefined();
    expect(state.transfers).toEqual([]);
    // Loading again, and the ADPCM download, need no call of the core at all.
    core.calls.length = 0;
    await loads.load(false);
    expect((await loads.adpcmFile())?.bytes).toEqual(adpcm);
    expect(core.calls).toEqual([]);
  });

  it('loads all, names each device as listed at the start, and logs the one that left', async () => {
    const { state, loads, converting, plug } = await page();
    plug();
    plug();
    plug(10);
    await converting.select('long.wav', long);
    state.clearInfo();
    await loads.load(true);
    expect(state.info).toEqual([
      'Info: Creating an output ADPCM file',
      'Info: Truncating an output ADPCM file',
      'Info: Start transmission to Voice device',
      'Mirelt: 0: Info: Operation completed',
      'Mirelt: 1: Info: Operation completed',
      'Mirelt: 2: Info: Operation terminated',
    ]);
    const stream = api.encode(long, false).subarray(0, 524284);
    // The log holds them as they ended: the one that left first.
    const byDevice = [...state.log].sort((a, b) => a.device.localeCompare(b.device));
    expect(
      byDevice.map(({ device, result, reason, bytes, bytesSent, sha256: digest }) => ({
        device,
        result,
        reason,
        bytes,
        bytesSent,
        digest,
      })),
    ).toEqual([
      ...['Mirelt: 0', 'Mirelt: 1'].map((device) => ({
        device,
        result: 'completed',
        reason: '',
        bytes: 524284,
        bytesSent: 524284,
        digest: sha256(stream),
      })),
      // Ten reports went: the length and 60 data bytes, then 64 in each of nine.
      {
        device: 'Mirelt: 2',
        result: 'terminated',
        reason: 'the device left',
        bytes: 524284,
        bytesSent: 60 + 9 * 64,
        digest: sha256(stream),
      },
    ]);
  });

  it('ends every running transfer as terminated on cancel, and loads again afterwards', async () => {
    const { state, loads, converting, plug, received } = await page();
    plug();
    plug();
    await converting.select('long.wav', long);
    const running = loads.load(true);
    await loads.whenSending();
    await until(() => state.transfers.every((transfer) => transfer.sent > 0), 'progress');
    loads.cancel();
    await running;
    expect(state.info.slice(-2)).toEqual([
      'Mirelt: 0: Info: Operation terminated',
      'Mirelt: 1: Info: Operation terminated',
    ]);
    for (const record of state.log) {
      expect(record.result).toBe('terminated');
      expect(record.reason).toBe('cancelled');
      expect(record.bytesSent).toBeGreaterThan(0);
      expect(record.bytesSent).toBeLessThan(record.bytes);
    }
    expect(received.size).toBe(0);
    expect(loads.canLoad).toBe(true);
    await loads.load(false);
    expect(state.log.at(-1)?.result).toBe('completed');
  });
});

describe('StationJob', () => {
  it('loads each device that arrives at once, counts the ends, and logs every load', async () => {
    const { state, station, converting, roster, received, plug } = await page();
    expect(station.canSwitch).toBe(false);
    station.setOn(true);
    expect(state.station.on).toBe(false);
    await converting.select('prompt.wav', prompt);
    station.setOn(true);
    expect(state.station.on).toBe(true);
    plug();
    await until(() => state.station.completed === 1, 'the first load');
    plug();
    await until(() => state.station.completed === 2, 'the second load');
    plug(10);
    await until(() => state.station.terminated === 1, 'the third load');
    expect(state.station).toEqual({ on: true, completed: 2, terminated: 1 });
    const adpcm = api.encode(prompt, false);
    expect([...received.keys()]).toEqual(['Virtual voice device 1', 'Virtual voice device 2']);
    for (const streams of received.values()) {
      expect(streams.map((stream) => stream.sha256)).toEqual([sha256(adpcm)]);
    }
    expect(state.log.map((record) => [record.device, record.result])).toEqual([
      ['Mirelt: 0', 'completed'],
      ['Mirelt: 1', 'completed'],
      ['Mirelt: 2', 'terminated'],
    ]);
    expect(state.info.filter((line) => line.startsWith('Mirelt: 2'))).toEqual([
      'Mirelt: 2: Info: Start transmission to Voice device',
      'Mirelt: 2: Info: Operation terminated',
    ]);
    expect(roster.devices.length).toBe(2);
  });

  it('loads the devices listed when switched on, and none twice', async () => {
    const { state, station, converting, loads, plug } = await page();
    plug();
    plug();
    await converting.select('prompt.wav', prompt);
    station.setOn(true);
    // Manual loads wait while the station loads.
    expect(loads.canLoad).toBe(false);
    await until(() => state.station.completed === 2, 'both loads');
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(state.log.length).toBe(2);
  });

  it('switched off, starts no new load and lets the running one finish', async () => {
    const { state, station, converting, received, plug } = await page();
    await converting.select('long.wav', long);
    station.setOn(true);
    plug();
    await until(() => state.transfers.some((transfer) => transfer.sent > 0), 'the transfer');
    station.setOn(false);
    plug();
    await until(() => state.transfers.length === 0, 'the end of the transfer');
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(state.station).toEqual({ on: false, completed: 1, terminated: 0 });
    expect(state.log.length).toBe(1);
    expect([...received.keys()]).toEqual(['Virtual voice device 1']);
  });

  it('holds a device that came while no source was ready, and loads it with the next one', async () => {
    const { state, station, converting, received, plug } = await page();
    await converting.select('first.wav', prompt);
    station.setOn(true);
    // Another file: not a source, and the browser reads no sound in it.
    await converting.select('notes.txt', new TextEncoder().encode('not a sound file at all'));
    expect(state.sourceReady).toBe(false);
    plug();
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(state.log).toEqual([]);
    const second = tone(12000, 300);
    await converting.select('second.wav', second);
    await until(() => state.station.completed === 1, 'the load');
    expect(state.log[0]?.file).toBe('second.wav');
    expect(received.get('Virtual voice device 1')?.[0]?.sha256).toBe(
      sha256(api.encode(second, false)),
    );
  });

  it('loads the devices that arrive after Best sound was ticked with the search encoder', async () => {
    const { state, station, converting, received, plug } = await page();
    await converting.select('prompt.wav', prompt);
    station.setOn(true);
    plug();
    await until(() => state.station.completed === 1, 'the first load');
    state.settings.bestSound = true;
    state.changed();
    plug();
    await until(() => state.station.completed === 2, 'the second load');
    const streams = [...received.values()].map((list) => list[0]?.sha256);
    expect(streams).toEqual([sha256(api.encode(prompt, false)), sha256(api.encode(prompt, true))]);
    // The two encoders make different streams of it, so the test tells which one loaded.
    expect(streams[0] === streams[1]).toBe(false);
  });
});

describe('a load the core cannot prepare', () => {
  it('says why, logs each device as failed, counts it, and tries again on the next load', async () => {
    const state = new PageState();
    const real = await localCore();
    let failures = 2;
    const core: CoreCaller = {
      call: (call, args, options) => {
        if (call === 'prepareLoad' && failures > 0) {
          failures--;
          return Promise.reject(new Error('not enough memory for the file'));
        }
        return real.call(call, args, options);
      },
    };
    const roster = new VoiceRoster(noHid);
    const loads = new LoadJob(state, core, roster);
    const station = new StationJob(state, loads, roster);
    const converting = new ConvertJob(state, core);
    const first = new VirtualVoiceDevice(
      0,
      0,
      () => undefined,
      () => undefined,
    );
    roster.add(first, true);
    await converting.select('prompt.wav', prompt);
    state.clearInfo();
    await loads.load(false);
    expect(state.info).toEqual([
      'Info: Creating an output ADPCM file',
      "Error: Can't convert prompt.wav: not enough memory for the file",
    ]);
    expect(state.log.map((r) => [r.device, r.result, r.reason])).toEqual([
      ['Mirelt: 0', 'failed', 'not enough memory for the file'],
    ]);
    // Station mode: the device listed fails as well, and is counted.
    station.setOn(true);
    await until(() => state.station.terminated === 1, 'the failed station load');
    expect(state.log.length).toBe(2);
    expect(state.info.at(-1)).toBe(
      "Error: Can't convert prompt.wav: not enough memory for the file",
    );
    // The next device to arrive is loaded: the failure was not kept.
    roster.add(
      new VirtualVoiceDevice(
        1,
        0,
        () => undefined,
        () => undefined,
      ),
      true,
    );
    await until(() => state.station.completed === 1, 'the next station load');
    expect(state.log.at(-1)?.result).toBe('completed');
  });
});

describe('ConvertJob', () => {
  it('lists a chosen source as the window does and offers no conversion of one that passed', async () => {
    const { state, converting } = await page();
    await converting.pick('prompt.wav', () => Promise.resolve(prompt));
    expect(state.info).toEqual([
      'File information:',
      ...api.check(prompt).lines.map((l) => `\t${l}`),
    ]);
    expect(state.sourceReady).toBe(true);
    expect(converting.canConvert).toBe(false);
    expect(state.busy).toBeUndefined();
  });

  it('converts sound the check refused into NAME_8k.wav, which then is the source', async () => {
    const state = new PageState();
    const core = await localCore();
    const converting = new ConvertJob(state, core);
    // Each check's result is told once its lines are listed, before the line that follows it.
    const checks: [string, boolean, string | undefined][] = [];
    converting.onChecked = (name, check) => {
      checks.push([name, check.passed, state.info.at(-1)]);
    };
    // A second of 44.1 kHz sound: refused by the check, read by the importer.
    const rate = 44100;
    const sound = canonicalWav(
      sampleBytes(
        Array.from({ length: rate }, (_, i) =>
          Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)),
        ),
      ),
    );
    const header = new DataView(sound.buffer);
    header.setUint32(24, rate, true);
    header.setUint32(28, rate * 2, true);
    await converting.pick('tone.wav', () => Promise.resolve(new Blob([sound])));
    expect(checks).toEqual([['tone.wav', false, `\t${String(api.check(sound).lines.at(-1))}`]]);
    expect(state.sourceReady).toBe(false);
    expect(state.info.at(-1)).toBe(
      'Info: tone.wav is sound the importer reads: Convert makes an 8 kHz source of it',
    );
    expect(converting.canConvert).toBe(true);
    state.settings.level = 'loudness';
    state.settings.lufs = 3;
    expect(await converting.convert()).toBe(false);
    expect(state.info.at(-1)).toBe('Error: the loudness target must lie between -70 and 0 LUFS');
    state.settings.lufs = -20;
    expect(await converting.convert()).toBe(true);
    expect(state.converted?.name).toBe('tone_8k.wav');
    expect(state.source?.name).toBe('tone_8k.wav');
    expect(state.sourceReady).toBe(true);
    expect(state.source?.bytes).toEqual(state.converted?.bytes);
    expect(state.info.find((line) => line.startsWith('Info: tone.wav -> tone_8k.wav: '))).toMatch(
      /44100 Hz/,
    );
    expect(checks.at(-1)).toEqual([
      'tone_8k.wav',
      true,
      `\t${String(api.check(state.converted?.bytes ?? sound).lines.at(-1))}`,
    ]);
    expect(state.busy).toBeUndefined();
  });

  it('offers no conversion of a file that is neither a source nor sound the importer reads', async () => {
    const { state, converting } = await page();
    await converting.pick('notes.txt', () => Promise.resolve(new Blob(['not sound at all'])));
    expect(state.source?.passed).toBe(false);
    expect(converting.canConvert).toBe(false);
    expect(state.info.some((line) => line.includes('the importer reads'))).toBe(false);
  });

  it('says so when the file cannot be read, and leaves no source', async () => {
    const { state, converting } = await page();
    await converting.pick('gone.wav', () => Promise.reject(new Error('the file is gone')));
    expect(state.info).toEqual(["Error: Can't read gone.wav: the file is gone"]);
    expect(state.source).toBeUndefined();
  });
});

// The station's devices are the roster's: a device listed twice is one device.
describe('VoiceRoster arrivals', () => {
  it('tells of each device once, after it is listed', () => {
    const roster = new VoiceRoster(noHid);
    const seen: [VoiceEntry, number][] = [];
    roster.onArrival((entry) => seen.push([entry, roster.devices.length]));
    const device = new VirtualVoiceDevice(
      0,
      0,
      () => undefined,
      () => undefined,
    );
    roster.add(device, true);
    roster.add(device, true);
    expect(seen.map(([entry, listed]) => [entry.link, listed])).toEqual([[device, 1]]);
  });
});
