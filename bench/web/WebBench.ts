// The web edition's figures, in one run: the WebAssembly encoders against the native ones on the
// speech set's largest clip (ns per sample), the conversion's quality against sox's `rate -v`
// and orvane-cli's, the page's time to interactive in headless Chromium (cold and from the
// service worker's cache), and converting a 60 s MP3 in the page against orvane-cli convert.
// Run it with `npm run bench` in web/ after scripts/web and a ci build of orvane_search_bench
// and orvane-cli. Figures go on the issue; nothing here is a test.
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { openPage, serveSite, waitForInfo } from '../../tests/web/support/Browser';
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

async function convertMp3(): Promise<void> {
  const raw = join(folder.path, 'speech.wav');
  const long = join(folder.path, 'speech60.wav');
  const mp3 = join(folder.path, 'speech60.mp3');
  must('espeak-ng', [
    '-w',
    raw,
    'Welcome aboard. The doors are closing; mind the gap between the train and the platform. The next station is Kings Cross.',
  ]);
  // 60 s of 44.1 kHz stereo speech, as a phone or an editor would give it.
  must('sox', [raw, '-r', '44100', '-c', '2', long, 'repeat', '10', 'trim', '0', '60']);
  must('lame', ['--quiet', '-b', '128', long, mp3]);
  const seconds = readPcmWav(readBytes(long)).samples.length / 2 / 44100;

  const nativeTimes: number[] = [];
  for (let run = 0; run < 3; run++) {
    const start = performance.now();
    must(orvaneCli, ['convert', mp3, '-o', join(folder.path, 'native.wav')]);
    nativeTimes.push(performance.now() - start);
  }
  const site = await serveSite();
  const pageTimes: number[] = [];
  const decodeTimes: number[] = [];
  try {
    for (let run = 0; run < 3; run++) {
      const session = await openPage(`${site.origin}/`);
      try {
        const { page } = session;
        const start = performance.now();
        await page.setInputFiles('#source-file', mp3);
        await page.waitForFunction(
          () => !(document.getElementById('convert') as HTMLButtonElement).disabled,
        );
        decodeTimes.push(performance.now() - start);
        await page.click('#convert');
        await waitForInfo(page, 'Info: Converted speech60.mp3 into speech60_8k.wav');
        pageTimes.push(performance.now() - start);
      } finally {
        await session.close();
      }
    }
  } finally {
    await site.stop();
  }
  console.log(
    `\nConverting a ${seconds.toFixed(0)} s MP3 (44.1 kHz stereo, 128 kbit/s), median of 3, ms`,
  );
  console.log(`orvane-cli convert (process included): ${median(nativeTimes).toFixed(0)}`);
  console.log(
    `the page: ${median(pageTimes).toFixed(0)} in all, of which ${median(decodeTimes).toFixed(0)} the check and the browser's decoding`,
  );
}

try {
  await encoders();
  await resamplerQuality();
  await timeToInteractive();
  await convertMp3();
} finally {
  folder.remove();
}
