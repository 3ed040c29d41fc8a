// The page: the desktop window's jobs in a browser, over the core's worker and the device module.
import './page.css';
import { CoreClient } from './core/CoreClient';
import type { Bytes, LevelMode } from './core/CoreApi';
import { convertedName } from './audio/ConvertedName';
import {
  VoiceRoster,
  sendStream,
  errorText,
  type HidLike,
  type VoiceEntry,
  type TransferResult,
} from './device/VoiceDevices';
import { VirtualVoiceDevice } from './device/VirtualVoiceDevice';
import { PreviewView } from './ui/Preview';
import { pageOptions } from './ui/PageOptions';
import { keepOffline } from './ui/Offline';
import { showUpdate } from './ui/UpdateNotice';
import { StepResults, isFailure } from './ui/Results';

function element<T extends HTMLElement>(id: string, kind: new () => T): T {
  const found = document.getElementById(id);
  if (!(found instanceof kind)) {
    throw new Error(`the page has no #${id}`);
  }
  return found;
}

const ui = {
  noWebHid: element('no-webhid', HTMLElement),
  devices: element('devices', HTMLUListElement),
  noDevices: element('no-devices', HTMLElement),
  addDevice: element('add-device', HTMLButtonElement),
  udevHint: element('udev-hint', HTMLElement),
  chooserHint: element('chooser-hint', HTMLElement),
  sourceFile: element('source-file', HTMLInputElement),
  level: element('level', HTMLSelectElement),
  lufs: element('lufs', HTMLInputElement),
  trim: element('trim', HTMLInputElement),
  convert: element('convert', HTMLButtonElement),
  downloadConverted: element('download-converted', HTMLButtonElement),
  decoded: element('decoded', HTMLInputElement),
  bestSound: element('best-sound', HTMLInputElement),
  load: element('load', HTMLButtonElement),
  loadAll: element('load-all', HTMLButtonElement),
  preview: element('preview', HTMLButtonElement),
  progress: element('progress', HTMLProgressElement),
  workRow: element('work-row', HTMLElement),
  workLabel: element('work-label', HTMLElement),
  workProgress: element('work-progress', HTMLProgressElement),
  downloadAdpcm: element('download-adpcm', HTMLButtonElement),
  downloadDecoded: element('download-decoded', HTMLButtonElement),
  previewPanel: element('preview-panel', HTMLElement),
  waveforms: element('waveforms', HTMLCanvasElement),
  quality: element('quality', HTMLElement),
  playSource: element('play-source', HTMLButtonElement),
  playDevice: element('play-device', HTMLButtonElement),
  stop: element('stop', HTMLButtonElement),
  info: element('info', HTMLElement),
  update: element('update', HTMLElement),
  devicesResult: element('devices-result', HTMLElement),
  soundResult: element('sound-result', HTMLElement),
  convertResult: element('convert-result', HTMLElement),
  loadResult: element('load-result', HTMLElement),
};

interface Source {
  name: string;
  bytes: Bytes;
  passed: boolean;
  /** A file the check refused that the importer reads as sound: what Convert converts. */
  sound?: Blob;
}

interface Download {
  name: string;
  bytes: Bytes;
}

const options = pageOptions(location.search);
const core = new CoreClient();
const hid: HidLike | undefined = 'hid' in navigator ? navigator.hid : undefined;
const roster = new VoiceRoster(hid);
const preview = new PreviewView(ui.waveforms, (device, span, columns) =>
  core.call('peaks', { device, span, columns }),
);

let source: Source | undefined;
let converted: Download | undefined;
let adpcm: (Download & { search: boolean; source: Source }) | undefined;
let decodedWav: Download | undefined;
let busy = false;
let previewShown = false;
const results = new StepResults({
  devices: ui.devicesResult,
  sound: ui.soundResult,
  convert: ui.convertResult,
  load: ui.loadResult,
});

function addInfo(line: string): void {
  const item = document.createElement('span');
  if (isFailure(line)) {
    item.className = 'error';
  }
  item.textContent = `${line}\n`;
  ui.info.append(item);
  ui.info.scrollTop = ui.info.scrollHeight;
  results.note(line);
}

function clearInfo(): void {
  ui.info.textContent = '';
}

function canLoad(): boolean {
  return roster.available && source?.passed === true && roster.devices.length > 0 && !busy;
}

function update(): void {
  ui.load.disabled = !canLoad();
  ui.loadAll.disabled = !canLoad();
  ui.addDevice.disabled = !roster.available;
  ui.preview.disabled = source?.passed !== true || busy;
  ui.convert.disabled = source?.passed !== false || source.sound === undefined || busy;
  ui.downloadConverted.disabled = converted === undefined;
  ui.downloadAdpcm.disabled = source?.passed !== true || busy;
  ui.downloadDecoded.disabled = decodedWav === undefined;
  ui.sourceFile.disabled = busy;
  ui.lufs.disabled = ui.level.value !== 'loudness';
}

function showDevices(): void {
  ui.devices.replaceChildren(
    ...roster.devices.map((entry) => {
      const item = document.createElement('li');
      const name = roster.nameOf(entry);
      item.textContent = entry.status ? `${name} — ${entry.status}` : name;
      item.dataset.device = name;
      if (entry === roster.active) {
        item.classList.add('active');
        item.setAttribute('aria-current', 'true');
      }
      return item;
    }),
  );
  ui.noDevices.hidden = roster.devices.length > 0;
  update();
}

function showWork(label: string | undefined, fraction = 0): void {
  ui.workRow.hidden = label === undefined;
  if (label !== undefined) {
    ui.workLabel.textContent = label;
    ui.workProgress.value = fraction;
  }
}

async function withWork<T>(
  label: string,
  work: (progress: (f: number) => void) => Promise<T>,
): Promise<T> {
  showWork(label, 0);
  try {
    return await work((fraction) => {
      showWork(label, fraction);
    });
  } finally {
    showWork(undefined);
  }
}

function save(download: Download): void {
  const blob = new Blob([download.bytes], {
    type: download.name.endsWith('.wav') ? 'audio/wav' : 'application/octet-stream',
  });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = download.name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => {
    URL.revokeObjectURL(url);
  }, 60000);
}

/**
 * Checks a file as the window does and lists it under "File information:". Only a source that
 * passes is read whole; any other file stays where it is until the importer reads it.
 */
async function selectSource(name: string, file: Blob | Bytes): Promise<void> {
  previewShown = previewShown && !ui.previewPanel.hidden;
  adpcm = undefined;
  decodedWav = undefined;
  source = undefined;
  update();
  addInfo('File information:');
  // The check reads the 44-byte header alone.
  const header =
    file instanceof Blob
      ? new Uint8Array(await file.slice(0, 44).arrayBuffer())
      : file.slice(0, 44);
  const check = await core.call('check', { file: header });
  for (const line of check.lines) {
    addInfo(`\t${line}`);
  }
  const whole = (): Promise<Bytes> =>
    file instanceof Blob
      ? file.arrayBuffer().then((buffer) => new Uint8Array(buffer))
      : Promise.resolve(file);
  const bytes: Bytes = check.passed ? await whole() : new Uint8Array();
  source = { name, bytes, passed: check.passed };
  results.set(
    'sound',
    check.passed ? [`${name} passes the check`] : check.lines.filter((line) => isFailure(line)),
  );
  const sound = file instanceof Blob ? file : new Blob([file]);
  if (!check.passed && (await core.call('readable', { file: sound }))) {
    source.sound = sound;
    addInfo(`Info: ${name} is sound the importer reads: Convert makes an 8 kHz source of it`);
  }
  update();
  if (check.passed && previewShown) {
    await showPreview();
  }
}

async function pickFile(file: File): Promise<void> {
  if (busy) {
    return;
  }
  clearInfo();
  results.begin('sound');
  converted = undefined;
  try {
    await selectSource(file.name, file);
  } catch (error) {
    addInfo(`Error: Can't read ${file.name}: ${errorText(error)}`);
  }
  update();
}

async function convert(): Promise<void> {
  const from = source;
  if (!from?.sound || busy) {
    return;
  }
  busy = true;
  results.begin('convert');
  update();
  try {
    const level = ui.level.value as LevelMode;
    const lufs = Number(ui.lufs.value);
    if (level === 'loudness' && !(lufs >= -70 && lufs <= 0)) {
      addInfo('Error: the loudness target must lie between -70 and 0 LUFS');
      return;
    }
    const result = await withWork('Converting', (progress) =>
      core.call(
        'importFile',
        {
          file: from.sound as Blob,
          name: from.name,
          options: { level, lufs, trim: ui.trim.checked },
        },
        { onProgress: progress },
      ),
    );
    if (!result.ok) {
      addInfo(`Error: ${result.text}`);
      return;
    }
    const name = convertedName(from.name);
    converted = { name, bytes: result.wav };
    // The line orvane-cli convert prints.
    addInfo(`Info: ${from.name} -> ${name}: ${result.text}`);
    busy = false;
    await selectSource(name, result.wav);
  } catch (error) {
    addInfo(`Error: ${from.name}: ${errorText(error)}`);
  } finally {
    busy = false;
    update();
  }
}

/** The ADPCM file of the source with the encoder Best sound chooses, made once. */
async function encodeSource(from: Source): Promise<Download> {
  const search = ui.bestSound.checked;
  if (adpcm && adpcm.source === from && adpcm.search === search) {
    return adpcm;
  }
  const names = await core.call('outputNames', { name: from.name });
  const bytes = await withWork(search ? 'Encoding for best sound' : 'Encoding', (progress) =>
    core.call('encode', { wav: from.bytes, search }, { onProgress: progress }),
  );
  adpcm = { name: names.adpcm, bytes, search, source: from };
  return adpcm;
}

function endLine(result: TransferResult, prefix: string): string[] {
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

// Load all names each device as it was listed when its transfer started.
const nameAtStart = new Map<VoiceEntry, string>();

/** Encodes, frames and sends to the active device, or to every listed one at once. */
async function load(all: boolean): Promise<void> {
  const from = source;
  const targets = all ? [...roster.devices] : roster.active ? [roster.active] : [];
  if (!from?.passed || targets.length === 0 || busy) {
    return;
  }
  busy = true;
  results.begin('load');
  decodedWav = undefined;
  update();
  try {
    if (ui.bestSound.checked) {
      addInfo('Info: Encoding for best sound');
    }
    addInfo('Info: Creating an output ADPCM file');
    let file: Download;
    try {
      file = await encodeSource(from);
    } catch (error) {
      addInfo(`Error: Can't convert ${from.name}: ${errorText(error)}`);
      return;
    }
    const maxLength = await core.call('maxStreamLength', {});
    if (file.bytes.length > maxLength) {
      addInfo('Info: Truncating an output ADPCM file');
    }
    const reports = await core.call('frame', { adpcm: file.bytes });
    addInfo('Info: Start transmission to Voice device');
    const results = await transfer(targets, reports);
    const anyCompleted = results.some((result) => result.kind === 'completed');
    results.forEach((result, i) => {
      const target = targets[i];
      // Load all names each device as it was listed when the transfer started.
      const prefix = all && target ? `${nameAtStart.get(target) ?? ''}: ` : '';
      const lines = endLine(result, prefix);
      for (const line of all && lines.length === 0
        ? [`${prefix}Info: Operation completed`]
        : lines) {
        addInfo(line);
      }
    });
    if (!anyCompleted) {
      return;
    }
    if (ui.decoded.checked) {
      addInfo('Info: Create decoded wav file');
      try {
        const names = await core.call('outputNames', { name: from.name });
        decodedWav = {
          name: names.decoded,
          bytes: await core.call('decode', { adpcm: file.bytes }),
        };
      } catch (error) {
        addInfo(`Error: Can't write the decoded wav file: ${errorText(error)}`);
        return;
      }
    }
    if (!all) {
      addInfo('Info: Operation completed');
    }
  } finally {
    ui.progress.value = 0;
    busy = false;
    update();
  }
}

async function transfer(targets: VoiceEntry[], reports: Bytes): Promise<TransferResult[]> {
  const total = reports.length * targets.length;
  const sent = targets.map(() => 0);
  nameAtStart.clear();
  for (const target of targets) {
    nameAtStart.set(target, roster.nameOf(target));
  }
  ui.progress.max = Math.max(1, total);
  ui.progress.value = 0;
  return Promise.all(
    targets.map(async (target, i) => {
      const result = await sendStream(target, reports, (bytes) => {
        sent[i] = bytes;
        ui.progress.value = sent.reduce((a, b) => a + b, 0);
      });
      if (result.kind === 'failed' && result.refused) {
        showUdevHint();
      }
      return result;
    }),
  );
}

async function showPreview(): Promise<void> {
  const from = source;
  if (!from?.passed) {
    return;
  }
  ui.previewPanel.hidden = false;
  previewShown = true;
  try {
    const sound = await withWork(
      ui.bestSound.checked ? 'Preview: encoding for best sound' : 'Preview',
      (progress) =>
        core.call(
          'preview',
          { wav: from.bytes, search: ui.bestSound.checked },
          { onProgress: progress },
        ),
    );
    ui.quality.textContent = sound.qualityLine;
    await preview.show(sound);
  } catch (error) {
    const line = `Error: Can't preview ${from.name}: ${errorText(error)}`;
    addInfo(line);
    results.set('sound', [line]);
  }
}

function isLinux(): boolean {
  return /Linux/.test(navigator.userAgent) && !/Android|CrOS/.test(navigator.userAgent);
}

/** Why the chooser may list nothing: Orvane's udev rule on Linux, elsewhere the usual causes. */
function showUdevHint(): void {
  if (isLinux()) {
    ui.udevHint.hidden = false;
  } else {
    ui.chooserHint.hidden = false;
  }
}

async function addDevice(): Promise<void> {
  results.begin('devices');
  try {
    const problem = await roster.choose();
    if (problem) {
      results.set('devices', [
        problem === 'none-chosen'
          ? 'No voice device was chosen.'
          : 'The browser could not open the voice device.',
      ]);
      showUdevHint();
    }
  } catch (error) {
    addInfo(`Error: the browser's device chooser failed: ${errorText(error)}`);
  }
}

function addVirtualDevices(count: number, leaveAfter: number): void {
  for (let i = 0; i < count; i++) {
    // The last one leaves after `leaveAfter` reports, to rehearse an unplugged device.
    const device = new VirtualVoiceDevice(
      i,
      i === count - 1 ? leaveAfter : 0,
      (gone) => {
        roster.remove(gone);
      },
      (receiver, stream) => {
        const entry = roster.devices.find((candidate) => candidate.link === receiver);
        if (entry) {
          roster.setStatus(entry, `received ${stream.data.length} bytes, SHA-256 ${stream.sha256}`);
        }
      },
    );
    roster.add(device, true);
  }
}

function wire(): void {
  roster.addEventListener('change', showDevices);
  ui.sourceFile.addEventListener('change', () => {
    const file = ui.sourceFile.files?.[0];
    if (file) {
      void pickFile(file);
    }
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    const file = event.dataTransfer?.files[0];
    if (file) {
      void pickFile(file);
    }
  });
  ui.addDevice.addEventListener('click', () => void addDevice());
  ui.convert.addEventListener('click', () => void convert());
  ui.level.addEventListener('change', update);
  ui.load.addEventListener('click', () => void load(false));
  ui.loadAll.addEventListener('click', () => void load(true));
  ui.preview.addEventListener('click', () => void showPreview());
  ui.bestSound.addEventListener('change', () => {
    localStorage.setItem('orvane.bestSound', ui.bestSound.checked ? '1' : '0');
    // An open preview shows the sound of the encoder that Load would now use.
    if (previewShown && !ui.previewPanel.hidden) {
      void showPreview();
    }
  });
  ui.downloadConverted.addEventListener('click', () => {
    if (converted) {
      save(converted);
    }
  });
  ui.downloadAdpcm.addEventListener('click', () => {
    const from = source;
    if (from?.passed && !busy) {
      results.begin('load');
      encodeSource(from).then(save, (error: unknown) => {
        addInfo(`Error: Can't convert ${from.name}: ${errorText(error)}`);
      });
    }
  });
  ui.downloadDecoded.addEventListener('click', () => {
    if (decodedWav) {
      save(decodedWav);
    }
  });
  ui.playSource.addEventListener('click', () => {
    preview.play(false);
  });
  ui.playDevice.addEventListener('click', () => {
    preview.play(true);
  });
  ui.stop.addEventListener('click', () => {
    preview.stop();
  });
  ui.waveforms.addEventListener('click', (event) => {
    const lowerHalf = event.offsetY > ui.waveforms.clientHeight / 2;
    preview.play(lowerHalf, preview.sampleAt(event.offsetX));
  });
  let resizing = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = window.setTimeout(() => void preview.draw(), 150);
  });
}

async function start(): Promise<void> {
  ui.bestSound.checked = localStorage.getItem('orvane.bestSound') === '1';
  wire();
  ui.noWebHid.hidden = roster.available;
  if (roster.available) {
    if (options.virtualDevices > 0) {
      addVirtualDevices(options.virtualDevices, options.leaveAfter);
    }
    try {
      await roster.start();
    } catch (error) {
      addInfo(`Error: the browser did not list the voice devices: ${errorText(error)}`);
    }
  }
  showDevices();
  void keepOffline({
    updateReady: (apply) => {
      showUpdate(ui.update, apply);
    },
    failed: (reason) => {
      addInfo(`Info: this page will not work offline: ${reason}`);
    },
  });
  // Interactive once the core has answered: every control then works at once.
  try {
    await core.call('maxStreamLength', {});
    document.body.dataset.readyAt = String(performance.now());
    document.body.dataset.ready = 'true';
  } catch (error) {
    addInfo(`Error: Orvane's core did not start in this browser: ${errorText(error)}`);
  }
}

void start();
