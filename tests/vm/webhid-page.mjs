// Inside the web test's VM: a real headless Chromium on the served page loads a prompt through
// WebHID into orvane-emulator's voice device, then into one that leaves mid-transfer. Prints one
// line per check, "PASS name" or "FAIL name: reason", as the VM tests do.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: {
    origin: { type: 'string' },
    emulator: { type: 'string' },
    prompt: { type: 'string' },
    expected: { type: 'string' },
    'single-file': { type: 'string' },
  },
});
const { chromium } = await import(
  new URL('../../web/node_modules/playwright-core/index.mjs', import.meta.url).href
);

const started = Date.now();
// Where the time goes under TCG, for whoever reads the console.
const note = (what) =>
  console.log(`checks: ${what} after ${((Date.now() - started) / 1000).toFixed(1)} s`);
const pass = (name) => {
  note(name);
  console.log(`PASS ${name}`);
};
const fail = (name, reason) => console.log(`FAIL ${name}: ${String(reason).replace(/\s+/g, ' ')}`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Under TCG everything is slow: generous limits, each check still bounded.
const limit = 150000;

/** orvane-emulator with its own folder; its standard error kept for the checks. */
function startEmulator(serial, extra) {
  const folder = mkdtempSync(`/tmp/rx-${serial}-`);
  const child = spawn(options.emulator, ['--serial', serial, ...extra, folder], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let said = '';
  child.stderr.on('data', (chunk) => {
    said += chunk.toString();
  });
  const ended = new Promise((resolve) => child.on('exit', resolve));
  return { child, folder, said: () => said, ended };
}

async function devicesShown(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('#devices li').length === n, count, {
    timeout: limit,
  });
}

async function infoHas(page, line) {
  await page.waitForFunction(
    (wanted) => (document.getElementById('info')?.textContent ?? '').split('\n').includes(wanted),
    line,
    { timeout: limit },
  );
}

const first = startEmulator('web-a', []);
const context = await chromium.launchPersistentContext(mkdtempSync('/tmp/profile-'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-dev-shm-usage',
    // Fewer processes and no optimising tier for the wasm: under TCG every process and every
    // compile costs many seconds.
    '--no-zygote',
    '--in-process-gpu',
    '--renderer-process-limit=1',
    '--disable-extensions',
    '--js-flags=--no-wasm-tier-up',
  ],
  timeout: limit,
});
const page = context.pages()[0] ?? (await context.newPage());
page.setDefaultTimeout(limit);
note('Chromium started');
const pageErrors = [];
page.on('pageerror', (error) => pageErrors.push(error.message));

try {
  await page.goto(`${options.origin}/`);
  await page.waitForSelector('body[data-ready=true]');
  note('page ready');
  // The policy grants the device: it is listed with no chooser and no click.
  try {
    await devicesShown(page, 1);
    const entry = await page.textContent('#devices li');
    if (entry === 'Mirelt: 0') {
      pass('webhid-listed');
    } else {
      fail('webhid-listed', `the list shows "${entry}"`);
    }
  } catch (error) {
    fail('webhid-listed', `no device listed: ${error.message}`);
  }

  await page.setInputFiles('#source-file', options.prompt);
  await page.waitForFunction(() => !document.getElementById('load').disabled);
  note('source checked');
  await page.click('#load');
  try {
    await infoHas(page, 'Info: Operation completed');
    pass('webhid-load');
  } catch (error) {
    fail('webhid-load', `${error.message}; log: ${await page.textContent('#info')}`);
  }

  // The emulator saves a stream once all of it has come.
  const saved = join(first.folder, 'received-1.adpcm');
  for (let i = 0; i < 100 && !existsSync(saved); i++) {
    await sleep(100);
  }
  const expected = readFileSync(options.expected);
  if (!existsSync(saved)) {
    // What the emulator makes of the stream it holds shows once it ends.
    first.child.kill('SIGTERM');
    await first.ended;
    fail('webhid-stream', `nothing saved; the emulator said: ${first.said()}`);
  } else if (readFileSync(saved).equals(expected)) {
    pass('webhid-stream');
  } else {
    fail(
      'webhid-stream',
      `received-1.adpcm (${readFileSync(saved).length} bytes) differs from orvane-cli's ${expected.length}`,
    );
  }

  // Unplugged: the page lets it go; a device that leaves after 20 reports comes instead.
  first.child.kill('SIGTERM');
  await first.ended;
  await devicesShown(page, 0);
  const second = startEmulator('web-b', ['--leave-after', '20']);
  await devicesShown(page, 1);
  await page.click('#load');
  try {
    await infoHas(page, 'Info: Operation terminated');
    await devicesShown(page, 0);
    const lines = (await page.textContent('#info')).trim().split('\n');
    if (
      lines.includes(
        'Info: Operation completed',
        lines.lastIndexOf('Info: Start transmission to Voice device'),
      )
    ) {
      fail('webhid-unplug', 'the page also said the operation completed');
    } else if (!(await page.isDisabled('#load'))) {
      fail('webhid-unplug', 'Load stays enabled with no device');
    } else {
      pass('webhid-unplug');
    }
  } catch (error) {
    fail('webhid-unplug', `${error.message}; log: ${await page.textContent('#info')}`);
  }
  await second.ended;
  if (
    /Interrupted stream: \d+ of \d+ bytes in 20 reports/.test(second.said()) &&
    readdirSync(second.folder).length === 0
  ) {
    pass('webhid-unplug-stream');
  } else {
    fail(
      'webhid-unplug-stream',
      `the emulator said: ${second.said()}; saved: ${readdirSync(second.folder)}`,
    );
  }
  // The one file, opened from disk: the policy's "file:///" grants it the device as well.
  const third = startEmulator('web-c', []);
  try {
    await page.goto(new URL(`file://${options['single-file']}`).href);
    await page.waitForSelector('body[data-ready=true]');
    note('the one file ready');
    await devicesShown(page, 1);
    pass('webhid-file-policy');
    await page.setInputFiles('#source-file', options.prompt);
    await page.waitForFunction(() => !document.getElementById('load').disabled);
    await page.click('#load');
    await infoHas(page, 'Info: Operation completed');
    const from = join(third.folder, 'received-1.adpcm');
    for (let i = 0; i < 100 && !existsSync(from); i++) {
      await sleep(100);
    }
    if (existsSync(from) && readFileSync(from).equals(expected)) {
      pass('webhid-file-load');
    } else {
      fail('webhid-file-load', `the emulator saved ${readdirSync(third.folder)}: ${third.said()}`);
    }
  } catch (error) {
    fail('webhid-file-policy', `${error.message}; log: ${await page.textContent('#info')}`);
  } finally {
    third.child.kill('SIGTERM');
  }
  if (pageErrors.length > 0) {
    console.log(`page errors: ${pageErrors.join('; ')}`);
  }
} catch (error) {
  console.log(`FAIL webhid-page: ${String(error.message).replace(/\s+/g, ' ')}`);
} finally {
  // The VM powers off next: a browser slow to close is not waited for long.
  await Promise.race([context.close(), sleep(5000)]);
  first.child.kill('SIGTERM');
}
