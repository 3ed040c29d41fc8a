// The web edition's figures, in one run: the WebAssembly encoders against the native ones on the
// speech set's largest clip (ns per sample), the conversion's quality against sox's `rate -v`
// and orvane-cli's, the page's time to interactive in headless Chromium (cold and from the
// service worker's cache), and converting a 60 s and a 90-minute MP3 in the page against
// orvane-cli convert, in time and memory.
// Run it with `npm run bench` in web/ after scripts/web and a ci build of orvane_search_bench
// and orvane-cli (`npm run bench -- convert` for one section). Figures go on the issue; nothing
// here is a test.
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { openPage, serveSite } from '../../tests/web/support/Browser';
import { loadCore } from '../../tests/web/support/Core';
import {
  canonicalWav,
  must,
  speech,
  orvaneCli,
  readBytes,
  sampleBytes,
  temporaryFolder,
  treeRoot,
} from '../../tests/web/support/Tools';
import { readPcmWav, snrDb } from '../../tests/web/support/Wav';

const ClipSamples = 1048568;
// TSearchEncoder::DefaultBeamWidth: the width the page's core encodes with.
const SearchWidth = 32;
const searchBench =
  process.env.ORVANE_SEARCH_BENCH ?? join(treeRoot, 'build/ci/bench/audio/orvane_search_bench');
const folder = temporaryFolder();

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
}

/** The speech set joined and repeated to the largest clip, as orvane_search_bench makes it. */
function speechClip(dir: string): Int16Array {
  must(join(treeRoot, 'scripts/speech-set'), [dir]);
  const files = readdirSync(dir)
    .filter((name) => name.endsWith('.wav'))
    .sort()
    .map((name) => {
      const bytes = readBytes(join(dir, name));
      return new Int16Array(bytes.buffer.slice(44, 44 + ((bytes.length - 44) & ~1)));
    });
  const clip = new Int16Array(ClipSamples);
  let filled = 0;
  while (filled < ClipSamples) {
    for (const file of files) {
      const part = file.subarray(0, ClipSamples - filled);
      clip.set(part, filled);
      filled += part.length;
    }
  }
  return clip;
}

interface NativeRun {
  name: string;
  real_time: number;
  per_sample?: number;
}

async function encoders(): Promise<void> {
  const dir = join(folder.path, 'speech-set');
  const clip = speechClip(dir);
  const wav = canonicalWav(sampleBytes(clip));
  const native = spawnSync(
    searchBench,
    [
      `--benchmark_filter=BM_SearchEncodeLargestClip/${SearchWidth}/|BM_ReferenceEncodeLargestClip`,
      '--benchmark_format=json',
      '--benchmark_repetitions=3',
      '--benchmark_report_aggregates_only=true',
    ],
    { encoding: 'utf8', env: { ...process.env, ORVANE_SPEECH_DIR: dir } },
  );
  if (native.status !== 0) {
    throw new Error(`${searchBench} failed: ${native.stderr}`);
  }
  const runs = (JSON.parse(native.stdout) as { benchmarks: NativeRun[] }).benchmarks;
  const nativeNs = (name: string) => {
    const run = runs.find(
      (candidate) => candidate.name.startsWith(name) && candidate.name.endsWith('_median'),
    );
    return (run?.per_sample ?? NaN) * 1e9;
  };

  const core = await loadCore();
  // The encoder alone (samples in, stream out), and the page's whole call (the WAV file's bytes
  // in, through the core's file reading).
  const time = (search: boolean, repeats: number, whole: boolean) =>
    median(
      Array.from({ length: repeats }, () => {
        const start = performance.now();
        if (whole) {
          core.encode(wav, search);
        } else {
          core.encodeSamples(clip, search);
        }
        return ((performance.now() - start) * 1e6) / ClipSamples;
      }),
    );
  // The first runs compile and warm the module up.
  time(false, 3, false);
  time(true, 1, false);
  const rows = [
    [
      'reference',
      nativeNs('BM_ReferenceEncodeLargestClip'),
      time(false, 15, false),
      time(false, 9, true),
    ],
    [
      `search (K = ${SearchWidth})`,
      nativeNs(`BM_SearchEncodeLargestClip/${SearchWidth}/`),
      time(true, 3, false),
      time(true, 3, true),
    ],
  ] as const;
  console.log('\nEncoders on the largest clip (1,048,568 samples of speech), ns per sample');
  console.log("encoder          native     wasm   wasm/native   wasm, the page's whole call");
  for (const [name, nativeValue, wasmValue, wholeValue] of rows) {
    console.log(
      `${name.padEnd(16)} ${nativeValue.toFixed(2).padStart(7)} ${wasmValue.toFixed(2).padStart(8)}   ${(wasmValue / nativeValue).toFixed(2).padStart(9)}x   ${wholeValue.toFixed(2).padStart(8)}`,
    );
  }
  if (!Buffer.from(core.encodeSamples(clip, true)).equals(Buffer.from(core.encode(wav, true)))) {
    throw new Error('the two ways into the search encoder gave different streams');
  }
}

/** The page's conversion (level off, no dither) against sox's `rate -v` and orvane-cli's. */
async function resamplerQuality(): Promise<void> {
  const core = await loadCore();
  const raw = join(folder.path, 'quality-raw.wav');
  speech('The next train to the airport leaves from platform four in ten minutes.', raw);
  console.log('\nConversion of speech to 8000 Hz (level off), SNR in dB');
  console.log(
    'source            against sox rate -v   orvane-cli against sox   against orvane-cli',
  );
  for (const [rate, channels] of [
    [44100, 2],
    [48000, 1],
    [22050, 1],
    [16000, 1],
  ] as const) {
    const source = join(folder.path, `quality-${rate}.wav`);
    must('sox', [
      raw,
      '-r',
      String(rate),
      '-c',
      String(channels),
      '-b',
      '16',
      '-t',
      'wavpcm',
      source,
    ]);
    const wav = readPcmWav(readBytes(source));
    const soxPath = join(folder.path, 'quality-sox.f32');
    must('sox', [source, '-t', 'f32', '-c', '1', soxPath, 'rate', '-v', '8000']);
    const sox = Array.from(new Float32Array(readBytes(soxPath).buffer), (x) => x * 32768);
    const nativePath = join(folder.path, 'quality-native.wav');
    must(orvaneCli, ['convert', source, '-o', nativePath, '--level', 'off']);
    const native = Array.from(readPcmWav(readBytes(nativePath)).samples);
    const ours = Array.from(
      readPcmWav(
        core.convert(
          { channels: wav.channels, rate: wav.rate, dither: false, format: 'WAV' },
          { level: 'off', lufs: -16, trim: false },
        ).wav,
      ).samples,
    );
    const name = `${rate} Hz, ${channels} ch`;
    console.log(
      `${name.padEnd(17)} ${snrDb(sox, ours).toFixed(1).padStart(19)}   ${snrDb(sox, native).toFixed(1).padStart(22)}   ${snrDb(native, ours).toFixed(1).padStart(18)}`,
    );
  }
}

async function timeToInteractive(): Promise<void> {
  const site = await serveSite();
  try {
    console.log('\nTime to interactive in headless Chromium (ms from navigation start)');
    for (let run = 0; run < 3; run++) {
      const session = await openPage(`${site.origin}/`);
      try {
        const cold = await session.page.evaluate(() => {
          const navigation = window.performance.getEntriesByType(
            'navigation',
          )[0] as PerformanceNavigationTiming;
          return {
            dom: navigation.domContentLoadedEventEnd,
            ready: Number(document.body.dataset.readyAt),
          };
        });
        await session.page.evaluate(async () => {
          await navigator.serviceWorker.ready;
        });
        await session.page.reload();
        await session.page.waitForSelector('body[data-ready=true]');
        const warm = await session.page.evaluate(() => Number(document.body.dataset.readyAt));
        console.log(
          `run ${run + 1}: DOMContentLoaded ${cold.dom.toFixed(0)}, interactive ${cold.ready.toFixed(0)} cold, ${warm.toFixed(0)} from the service worker`,
        );
      } finally {
        await session.close();
      }
    }
  } finally {
    await site.stop();
  }
}

/** Every process of the browser whose main process was started on `profile`. */
function browserProcesses(profile: string): number[] {
  const parents = new Map<number, number>();
  let main: number | undefined;
  for (const entry of readdirSync('/proc')) {
    const pid = Number(entry);
    if (!Number.isInteger(pid)) {
      continue;
    }
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(pid, Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (main === undefined && command.includes(`--user-data-dir=${profile}`)) {
        const parent = parents.get(pid) ?? 0;
        const parentCommand = readFileSync(`/proc/${parent}/cmdline`, 'utf8');
        if (!parentCommand.includes(`--user-data-dir=${profile}`)) {
          main = pid;
        }
      }
    } catch {
      // Gone meanwhile.
    }
  }
  const all = new Set<number>(main === undefined ? [] : [main]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!all.has(pid) && all.has(parent)) {
        all.add(pid);
        grew = true;
      }
    }
  }
  return [...all];
}

/** The memory of those processes, shared pages shared out among them (PSS), in MB. */
function browserMemory(profile: string): number {
  let kilobytes = 0;
  for (const pid of browserProcesses(profile)) {
    try {
      const found = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      kilobytes += Number(found?.[1] ?? 0);
    } catch {
      // Gone meanwhile.
    }
  }
  return kilobytes / 1024;
}

/** orvane-cli convert's time (ms, process included) and peak resident memory (MB). */
function nativeConvert(mp3: string, out: string): { ms: number; mb: number } {
  const start = performance.now();
  const result = spawnSync('/usr/bin/time', ['-f', '%M', orvaneCli, 'convert', mp3, '-o', out], {
    encoding: 'utf8',
  });
  const ms = performance.now() - start;
  if (result.status !== 0) {
    throw new Error(`orvane-cli convert failed: ${result.stderr}`);
  }
  const lines = result.stderr.trim().split('\n');
  return { ms, mb: Number(lines[lines.length - 1]) / 1024 };
}

/**
 * The page converting `mp3`: from choosing it to the command line's line, the growth of the
 * browser's memory over the ready page's (peak, sampled every 100 ms), how many progress steps
 * the page showed on the way, and the longest the page's own thread was busy meanwhile.
 */
async function pageConvert(
  origin: string,
  mp3: string,
  timeout: number,
): Promise<{ ms: number; baseMb: number; growthMb: number; steps: number; stallMs: number }> {
  const session = await openPage(`${origin}/`);
  try {
    const { page } = session;
    const baseMb = browserMemory(session.profile);
    let peakMb = baseMb;
    const sampler = setInterval(() => {
      peakMb = Math.max(peakMb, browserMemory(session.profile));
    }, 100);
    try {
      const start = performance.now();
      await page.setInputFiles('#source-file', mp3);
      await page.waitForFunction(
        () => !(document.getElementById('convert') as HTMLButtonElement).disabled,
        undefined,
        { timeout },
      );
      await page.evaluate(() => {
        // The page stays usable: the longest its thread was held, from a 50 ms timer's lateness.
        let last = performance.now();
        let longest = 0;
        setInterval(() => {
          const now = performance.now();
          longest = Math.max(longest, now - last - 50);
          last = now;
          document.body.dataset.longestStall = String(Math.round(longest));
        }, 50);
        const seen = new Set<number>();
        const bar = document.getElementById('work-progress') as HTMLProgressElement | null;
        new MutationObserver(() => {
          if (bar) {
            seen.add(Math.round(bar.value * 100));
          }
          document.body.dataset.progressSteps = String(seen.size);
        }).observe(bar ?? document.body, { attributes: true });
      });
      await page.click('#convert');
      const name = basename(mp3);
      const line = `Info: ${name} -> ${name.replace(/\.mp3$/, '_8k.wav')}: `;
      await page.waitForFunction(
        (start) => (document.getElementById('info')?.textContent ?? '').includes(start),
        line,
        { timeout, polling: 500 },
      );
      const ms = performance.now() - start;
      const steps = Number(await page.evaluate(() => document.body.dataset.progressSteps ?? 0));
      const stallMs = Number(await page.evaluate(() => document.body.dataset.longestStall ?? 0));
      return { ms, baseMb, growthMb: peakMb - baseMb, steps, stallMs };
    } finally {
      clearInterval(sampler);
    }
  } finally {
    await session.close();
  }
}

/** The page against orvane-cli converting a 60 s and a 90-minute MP3, in time and memory. */
async function convertMp3(): Promise<void> {
  const raw = join(folder.path, 'speech.wav');
  must('espeak-ng', [
    '-w',
    raw,
    'Welcome aboard. The doors are closing; mind the gap between the train and the platform. The next station is Kings Cross.',
  ]);
  const site = await serveSite();
  try {
    console.log('\nConverting an MP3 (44.1 kHz stereo speech, 128 kbit/s): the page against');
    console.log('orvane-cli convert; ms from choosing the file to the line, memory in MB');
    console.log('(the browser: PSS of all its processes, growth over the ready page; the');
    console.log('command line: peak RSS)');
    for (const seconds of [60, 5400]) {
      const mp3 = join(folder.path, `speech${seconds}.mp3`);
      // Made as a stream: the 90 minutes never lie on disk as WAV.
      must('bash', [
        '-c',
        `sox "$0" -t wav -r 44100 -c 2 - repeat ${Math.ceil(seconds / 6)} trim 0 ${seconds} | lame --quiet -b 128 - "$1"`,
        raw,
        mp3,
      ]);
      const native = nativeConvert(mp3, join(folder.path, 'native.wav'));
      const web = await pageConvert(site.origin, mp3, 3600000);
      const length = seconds >= 60 ? `${seconds / 60} min` : `${seconds} s`;
      console.log(
        `${length}: orvane-cli ${native.ms.toFixed(0)} ms, ${native.mb.toFixed(0)} MB; the page ${web.ms.toFixed(0)} ms, ${web.growthMb.toFixed(0)} MB over ${web.baseMb.toFixed(0)} MB, ${web.steps} progress steps, the page's thread held ${web.stallMs} ms at most`,
      );
    }
  } finally {
    await site.stop();
  }
}

// Sections by name (encoders, quality, start, convert); all of them when none is named.
const sections: Record<string, () => Promise<void>> = {
  encoders,
  quality: resamplerQuality,
  start: timeToInteractive,
  convert: convertMp3,
};
const named = process.argv.slice(2);
try {
  for (const [name, section] of Object.entries(sections)) {
    if (named.length === 0 || named.includes(name)) {
      await section();
    }
  }
} finally {
  folder.remove();
}
