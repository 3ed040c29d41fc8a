// The page's view: shows the state (jobs/PageState) and hands the controls to the jobs, which
// hold everything the page knows and does (converting, loading, station mode).
import './page.css';
import { CoreClient } from './core/CoreClient';
import type { LevelMode } from './core/CoreApi';
import { VoiceRoster, errorText, type HidLike } from './device/VoiceDevices';
import { plugVirtualDevices } from './device/VirtualVoiceDevice';
import { PreviewView, SampleRate } from './ui/Preview';
import { pageOptions } from './ui/PageOptions';
import { keepOffline } from './ui/Offline';
import { showUpdate } from './ui/UpdateNotice';
import { StepResults, isFailure, type Step } from './ui/Results';
import { PageState, type Download, type Source } from './jobs/PageState';
import { ConvertJob } from './jobs/ConvertJob';
import { LoadJob } from './jobs/LoadJob';
import { StationJob } from './jobs/StationJob';
import { logCsv, logJsonLines, type LoadRecord } from './jobs/LoadLog';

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
  cancel: element('cancel', HTMLButtonElement),
  preview: element('preview', HTMLButtonElement),
  station: element('station', HTMLInputElement),
  stationCount: element('station-count', HTMLElement),
  progress: element('progress', HTMLProgressElement),
  transfers: element('transfers', HTMLUListElement),
  workRow: element('work-row', HTMLElement),
  workLabel: element('work-label', HTMLElement),
  workProgress: element('work-progress', HTMLProgressElement),
  downloadAdpcm: element('download-adpcm', HTMLButtonElement),
  downloadDecoded: element('download-decoded', HTMLButtonElement),
  loadLogBox: element('load-log-box', HTMLElement),
  loadLog: element('load-log', HTMLTableElement),
  downloadLogCsv: element('download-log-csv', HTMLButtonElement),
  downloadLogJson: element('download-log-json', HTMLButtonElement),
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

const options = pageOptions(location.search);
const core = new CoreClient();
const hid: HidLike | undefined = 'hid' in navigator ? navigator.hid : undefined;
const roster = new VoiceRoster(hid);
const state = new PageState();
const converting = new ConvertJob(state, core);
const loads = new LoadJob(state, core, roster);
const station = new StationJob(state, loads, roster);
const preview = new PreviewView(ui.waveforms, (device, span, columns) =>
  core.call('peaks', { device, span, columns }),
);
const results = new StepResults({
  devices: ui.devicesResult,
  sound: ui.soundResult,
  convert: ui.convertResult,
  load: ui.loadResult,
});

// What the view has shown so far of what only grows.
const shown = {
  infoLines: 0,
  infoCleared: 0,
  logRecords: 0,
  source: undefined as Source | undefined,
  bestSound: false,
};
/** The preview was asked for: it follows the source and the encoder until it is closed. */
let previewWanted = false;
/** Where the keyboard plays the waveform from, in samples. */
let playFrom = 0;

function setDisabled(control: HTMLButtonElement | HTMLInputElement, disabled: boolean): void {
  if (control.disabled !== disabled) {
    control.disabled = disabled;
  }
}

function render(): void {
  const busy = state.busy !== undefined;
  const ready = state.sourceReady;
  setDisabled(ui.load, !loads.canLoad);
  setDisabled(ui.loadAll, !loads.canLoad);
  setDisabled(ui.cancel, !loads.transferring);
  setDisabled(ui.addDevice, !roster.available);
  setDisabled(ui.preview, !ready || busy);
  setDisabled(ui.convert, !converting.canConvert);
  setDisabled(ui.downloadConverted, state.converted === undefined);
  setDisabled(ui.downloadAdpcm, !ready || busy);
  setDisabled(ui.downloadDecoded, state.decodedWav === undefined);
  setDisabled(ui.sourceFile, busy);
  setDisabled(ui.station, !station.canSwitch);
  ui.station.checked = state.station.on;
  ui.stationCount.textContent = `${state.station.completed} completed, ${state.station.terminated} terminated`;
  setDisabled(ui.downloadLogCsv, state.log.length === 0);
  setDisabled(ui.downloadLogJson, state.log.length === 0);
  ui.lufs.disabled = ui.level.value !== 'loudness';

  ui.workRow.hidden = state.work === undefined;
  if (state.work) {
    ui.workLabel.textContent = state.work.label;
    ui.workProgress.value = state.work.fraction;
  }
  renderTransfers();
  renderInfo();
  renderLog();
  if (state.source !== shown.source) {
    shown.source = state.source;
    sourceChanged();
  }
}

let renderQueued = false;
function scheduleRender(): void {
  if (!renderQueued) {
    renderQueued = true;
    requestAnimationFrame(() => {
      renderQueued = false;
      render();
    });
  }
}

function renderTransfers(): void {
  // The bar sums the transfers of Load and Load all; each transfer also shows on its own.
  const manual = state.transfers.filter((transfer) => !transfer.station);
  const total = manual.reduce((sum, transfer) => sum + transfer.total, 0);
  ui.progress.max = Math.max(1, total);
  ui.progress.value = manual.reduce((sum, transfer) => sum + transfer.sent, 0);
  const items = [...ui.transfers.children] as HTMLLIElement[];
  const ids = state.transfers.map((transfer) => String(transfer.id));
  if (items.map((item) => item.dataset.transfer).join() !== ids.join()) {
    ui.transfers.replaceChildren(
      ...state.transfers.map((transfer) => {
        const item = document.createElement('li');
        item.dataset.transfer = String(transfer.id);
        const label = document.createElement('span');
        label.textContent = transfer.device;
        const bar = document.createElement('progress');
        bar.setAttribute('aria-label', `Transmission Progress, ${transfer.device}`);
        item.append(label, bar);
        return item;
      }),
    );
  }
  state.transfers.forEach((transfer, i) => {
    const bar = ui.transfers.children[i]?.querySelector('progress');
    if (bar) {
      bar.max = Math.max(1, transfer.total);
      bar.value = transfer.sent;
    }
  });
}

function renderInfo(): void {
  if (state.infoCleared !== shown.infoCleared) {
    shown.infoCleared = state.infoCleared;
    ui.info.textContent = '';
    shown.infoLines = 0;
  }
  if (state.info.length > shown.infoLines) {
    // Appended, not rewritten: a station's day of loads makes a long log.
    const added = state.info.slice(shown.infoLines);
    ui.info.append(
      ...added.map((line) => {
        const item = document.createElement('span');
        if (isFailure(line)) {
          item.className = 'error';
        }
        item.textContent = `${line}\n`;
        return item;
      }),
    );
    shown.infoLines = state.info.length;
    ui.info.scrollTop = ui.info.scrollHeight;
    for (const line of added) {
      results.note(line);
    }
  }
}

/** An action of `step` starts: the lines before it stay with the action they came from. */
function beginResults(step: Step): void {
  renderInfo();
  results.begin(step);
}

function renderLog(): void {
  const body = ui.loadLog.tBodies[0] ?? ui.loadLog.createTBody();
  const added = state.log.slice(shown.logRecords);
  shown.logRecords = state.log.length;
  for (const record of added) {
    const row = body.insertRow();
    // The time as the clock here shows it; the downloads keep it in UTC.
    const time = document.createElement('time');
    time.dateTime = record.time;
    time.textContent = new Date(record.time).toLocaleTimeString();
    row.insertCell().append(time);
    const cells: (keyof LoadRecord)[] = ['device', 'file', 'bytesSent', 'sha256', 'result'];
    for (const column of cells) {
      row.insertCell().textContent = String(record[column]);
    }
    if (record.reason) {
      row.cells[row.cells.length - 1]?.append(` (${record.reason})`);
    }
  }
  ui.loadLogBox.hidden = state.log.length === 0;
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
  render();
}

/** Another source: the old one's preview goes, and an open preview shows the new one. */
function sourceChanged(): void {
  preview.clear();
  ui.quality.textContent = '';
  playFrom = 0;
  updatePosition();
  if (state.sourceReady && previewWanted) {
    void showPreview();
  } else {
    ui.previewPanel.hidden = true;
  }
}

function save(download: Download, type?: string): void {
  const blob = new Blob([download.bytes], {
    type: type ?? (download.name.endsWith('.wav') ? 'audio/wav' : 'application/octet-stream'),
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

function saveText(name: string, text: string, type: string): void {
  save({ name, bytes: new TextEncoder().encode(text) }, type);
}

/** Focus to the first of `controls` that takes it, unless the user has moved it elsewhere. */
function moveFocus(from: readonly HTMLElement[], to: readonly HTMLElement[]): void {
  const active = document.activeElement;
  if (active && active !== document.body && !from.includes(active as HTMLElement)) {
    return;
  }
  const target = to.find(
    (control) => !(control as HTMLButtonElement).disabled && !control.closest('[hidden]'),
  );
  target?.focus();
}

async function convert(): Promise<void> {
  if (!converting.canConvert) {
    return;
  }
  beginResults('convert');
  const converted = await converting.convert();
  render();
  // Done converting, the next step is loading the source it made.
  moveFocus(
    [ui.convert],
    converted ? [ui.load, ui.preview, ui.convert] : [ui.convert, ui.sourceFile],
  );
}

async function load(all: boolean): Promise<void> {
  if (!loads.canLoad) {
    return;
  }
  beginResults('load');
  const from = all ? ui.loadAll : ui.load;
  const running = loads.load(all);
  // While it sends, Cancel is the one thing to do; then back to where it started.
  if (await Promise.race([running.then(() => false), loads.whenSending().then(() => true)])) {
    render();
    moveFocus([from], [ui.cancel]);
  }
  await running;
  render();
  moveFocus([from, ui.cancel], [from, ui.load, ui.addDevice]);
}

async function showPreview(): Promise<void> {
  const from = state.source;
  if (!from?.passed) {
    return;
  }
  ui.previewPanel.hidden = false;
  previewWanted = true;
  const search = state.settings.bestSound;
  try {
    const sound = await state.withWork(
      search ? 'Preview: encoding for best sound' : 'Preview',
      (progress) => core.call('preview', { wav: from.bytes, search }, { onProgress: progress }),
    );
    // Another source or encoder came meanwhile: its own preview follows.
    if (state.source !== from || state.settings.bestSound !== search) {
      return;
    }
    ui.quality.textContent = sound.qualityLine;
    await preview.show(sound);
    updatePosition();
  } catch (error) {
    const line = `Error: Can't preview ${from.name}: ${errorText(error)}`;
    state.addInfo(line);
    renderInfo();
    results.set('sound', [line]);
  }
}

/** The waveform as a slider over the play position, for the keyboard and for screen readers. */
function updatePosition(): void {
  const seconds = (samples: number) => Number((samples / SampleRate).toFixed(1));
  playFrom = Math.min(Math.max(0, playFrom), preview.span);
  ui.waveforms.setAttribute('aria-valuemin', '0');
  ui.waveforms.setAttribute('aria-valuemax', String(seconds(preview.span)));
  ui.waveforms.setAttribute('aria-valuenow', String(seconds(playFrom)));
  ui.waveforms.setAttribute('aria-valuetext', `${seconds(playFrom)} s`);
  preview.mark(document.activeElement === ui.waveforms && preview.shown ? playFrom : undefined);
}

function waveformKey(event: KeyboardEvent): void {
  if (!preview.shown) {
    return;
  }
  const span = preview.span;
  const small = Math.max(SampleRate / 10, span / 100);
  const steps: Record<string, number> = {
    ArrowLeft: -small,
    ArrowDown: -small,
    ArrowRight: small,
    ArrowUp: small,
    PageDown: -span / 10,
    PageUp: span / 10,
  };
  const step = steps[event.key];
  if (step !== undefined) {
    playFrom += step;
  } else if (event.key === 'Home') {
    playFrom = 0;
  } else if (event.key === 'End') {
    playFrom = span;
  } else if (event.key === 'Enter' || event.key === ' ') {
    // As a click in the upper (source) or lower (device's sound) half.
    preview.play(event.shiftKey, playFrom);
  } else if (event.key === 'Escape') {
    preview.stop();
  } else {
    return;
  }
  event.preventDefault();
  updatePosition();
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
  beginResults('devices');
  try {
    const problem = await roster.choose();
    if (problem) {
      renderInfo();
      results.set('devices', [
        problem === 'none-chosen'
          ? 'No voice device was chosen.'
          : 'The browser could not open the voice device.',
      ]);
      showUdevHint();
    }
  } catch (error) {
    state.addInfo(`Error: the browser's device chooser failed: ${errorText(error)}`);
  }
}

function readSettings(): void {
  state.settings = {
    level: ui.level.value as LevelMode,
    lufs: Number(ui.lufs.value),
    trim: ui.trim.checked,
    decoded: ui.decoded.checked,
    bestSound: ui.bestSound.checked,
  };
  if (state.settings.bestSound !== shown.bestSound) {
    shown.bestSound = state.settings.bestSound;
    localStorage.setItem('orvane.bestSound', shown.bestSound ? '1' : '0');
    // An open preview shows the sound of the encoder that Load would now use.
    if (previewWanted && !ui.previewPanel.hidden) {
      void showPreview();
    }
  }
  state.changed();
  render();
}

function pick(file: File): void {
  if (state.busy) {
    return;
  }
  beginResults('sound');
  void converting.pick(file.name, () => Promise.resolve(file));
}

/** The check's result beside the file chooser, before any line that follows it. */
function checked(name: string, check: { passed: boolean; lines: readonly string[] }): void {
  renderInfo();
  results.set(
    'sound',
    check.passed ? [`${name} passes the check`] : check.lines.filter((line) => isFailure(line)),
  );
}

function wire(): void {
  state.addEventListener('change', scheduleRender);
  roster.addEventListener('change', showDevices);
  loads.onRefused = showUdevHint;
  converting.onChecked = checked;
  for (const control of [ui.level, ui.lufs, ui.trim, ui.decoded, ui.bestSound]) {
    control.addEventListener('change', readSettings);
  }
  ui.sourceFile.addEventListener('change', () => {
    const file = ui.sourceFile.files?.[0];
    if (file) {
      pick(file);
    }
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    const file = event.dataTransfer?.files[0];
    if (file) {
      pick(file);
    }
  });
  ui.addDevice.addEventListener('click', () => void addDevice());
  ui.convert.addEventListener('click', () => void convert());
  ui.load.addEventListener('click', () => void load(false));
  ui.loadAll.addEventListener('click', () => void load(true));
  ui.cancel.addEventListener('click', () => {
    loads.cancel();
  });
  ui.station.addEventListener('change', () => {
    if (ui.station.checked && !state.station.on) {
      // The station's loads report beside Load.
      beginResults('load');
    }
    station.setOn(ui.station.checked);
    render();
  });
  ui.preview.addEventListener('click', () => void showPreview());
  ui.downloadConverted.addEventListener('click', () => {
    if (state.converted) {
      save(state.converted);
    }
  });
  ui.downloadAdpcm.addEventListener('click', () => {
    if (!state.sourceReady || state.busy) {
      return;
    }
    beginResults('load');
    void loads.adpcmFile().then((file) => {
      if (file) {
        save(file);
      }
    });
  });
  ui.downloadDecoded.addEventListener('click', () => {
    if (state.decodedWav) {
      save(state.decodedWav);
    }
  });
  ui.downloadLogCsv.addEventListener('click', () => {
    saveText('orvane-load-log.csv', logCsv(state.log), 'text/csv');
  });
  ui.downloadLogJson.addEventListener('click', () => {
    saveText('orvane-load-log.jsonl', logJsonLines(state.log), 'application/jsonl');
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
    playFrom = preview.sampleAt(event.offsetX);
    preview.play(lowerHalf, playFrom);
    updatePosition();
  });
  ui.waveforms.addEventListener('keydown', waveformKey);
  ui.waveforms.addEventListener('focus', updatePosition);
  ui.waveforms.addEventListener('blur', updatePosition);
  let resizing = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = window.setTimeout(() => void preview.draw(), 150);
  });
}

async function start(): Promise<void> {
  ui.bestSound.checked = localStorage.getItem('orvane.bestSound') === '1';
  shown.bestSound = ui.bestSound.checked;
  wire();
  readSettings();
  ui.noWebHid.hidden = roster.available;
  if (roster.available) {
    if (options.virtualDevices > 0 || options.plugAfterMs.length > 0) {
      plugVirtualDevices(roster, options);
    }
    try {
      await roster.start();
    } catch (error) {
      state.addInfo(`Error: the browser did not list the voice devices: ${errorText(error)}`);
    }
  }
  showDevices();
  void keepOffline({
    updateReady: (apply) => {
      showUpdate(ui.update, apply);
    },
    failed: (reason) => {
      state.addInfo(`Info: this page will not work offline: ${reason}`);
    },
  });
  // Interactive once the core has answered: every control then works at once.
  try {
    await core.call('maxStreamLength', {});
    document.body.dataset.readyAt = String(performance.now());
    document.body.dataset.ready = 'true';
  } catch (error) {
    state.addInfo(`Error: Orvane's core did not start in this browser: ${errorText(error)}`);
  }
}

void start();
