// A real headless Chromium (Debian's, through playwright-core) on the built site, served by the
// site's own server on a free port of 127.0.0.1.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { chromiumFlags, chromiumPath } from '../../../web/tools/chromium.mjs';
import { siteDir, treeRoot } from './Tools';

export interface Site {
  origin: string;
  stop: () => Promise<void>;
}

/**
 * The site's server (web/tools/serve.mjs) on a port the system picks, for the built site or
 * `folder`, under `prefix` (the origin's root unless named).
 */
export async function serveSite(folder = siteDir, prefix = '/'): Promise<Site> {
  const server: ChildProcess = spawn(
    process.execPath,
    [join(treeRoot, 'web/tools/serve.mjs'), folder, '0', prefix],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const origin = await new Promise<string>((resolve, reject) => {
    let said = '';
    server.stdout?.on('data', (chunk: Buffer) => {
      said += chunk.toString();
      const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(said);
      if (found) {
        resolve(`http://127.0.0.1:${found[1] ?? ''}`);
      }
    });
    server.on('exit', (code) => {
      reject(new Error(`the site's server ended with ${String(code)}: ${said}`));
    });
  });
  return {
    origin,
    stop: () =>
      new Promise((resolve) => {
        server.on('exit', () => {
          resolve();
        });
        server.kill('SIGTERM');
      }),
  };
}

/** The built site served while the tests of the calling file run; its origin once they start. */
export function servedSite(): { origin: string } {
  const served = { origin: '' };
  let site: Site | undefined;
  beforeAll(async () => {
    site = await serveSite();
    served.origin = site.origin;
  });
  afterAll(async () => {
    await site?.stop();
  });
  return served;
}

export interface Session {
  context: BrowserContext;
  page: Page;
  /** Every address the page asked for. */
  requests: string[];
  /** Errors the page threw or logged. */
  errors: string[];
  /** The browser's user data folder, which its main process names on its command line. */
  profile: string;
  close: () => Promise<void>;
}

/**
 * A page of a fresh profile (a new, empty user data folder, as a person's browser has one, so
 * that the app can be installed) on `url`, once the page says it is ready.
 */
export async function openPage(
  url: string,
  options: { colorScheme?: 'light' | 'dark'; extraFlags?: string[]; initScript?: string } = {},
): Promise<Session> {
  const profile = mkdtempSync(join(tmpdir(), 'orvane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: [...chromiumFlags, ...(options.extraFlags ?? [])],
    acceptDownloads: true,
    colorScheme: options.colorScheme ?? 'light',
    viewport: { width: 1100, height: 900 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const requests: string[] = [];
  const errors: string[] = [];
  context.on('request', (request) => {
    requests.push(request.url());
  });
  page.on('pageerror', (error) => {
    errors.push(error.message);
  });
  page.on('console', (message) => {
    if (message.type() === 'error') {
      errors.push(message.text());
    }
  });
  if (options.initScript) {
    await page.addInitScript(options.initScript);
  }
  await page.goto(url);
  await page.waitForSelector('body[data-ready=true]');
  return {
    context,
    page,
    requests,
    errors,
    profile,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Runs `work` on a page opened as openPage opens it, and closes the page however it ends. */
export async function withPage(
  url: string,
  work: (session: Session) => Promise<void>,
  options: Parameters<typeof openPage>[1] = {},
): Promise<void> {
  const session = await openPage(url, options);
  try {
    await work(session);
  } finally {
    await session.close();
  }
}

/** Chooses `file` as the source and waits until the control `ready` (a selector) is enabled. */
export async function chooseSource(page: Page, file: string, ready: string): Promise<void> {
  await page.setInputFiles('#source-file', file);
  await page.waitForFunction(
    (selector) => !(document.querySelector(selector) as HTMLButtonElement).disabled,
    ready,
  );
}

/**
 * What Chromium says of the page as an app, once its service worker is ready: its installability
 * errors, and the errors and address of the manifest it found.
 */
export async function installability(
  context: BrowserContext,
  page: Page,
): Promise<{ installabilityErrors: unknown[]; manifestErrors: unknown[]; manifestUrl: string }> {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
  });
  const cdp = await context.newCDPSession(page);
  const { installabilityErrors } = (await cdp.send('Page.getInstallabilityErrors')) as {
    installabilityErrors: unknown[];
  };
  const manifest = (await cdp.send('Page.getAppManifest')) as { errors: unknown[]; url: string };
  return { installabilityErrors, manifestErrors: manifest.errors, manifestUrl: manifest.url };
}

/** The text of the Information log, line by line. */
export async function infoLines(page: Page): Promise<string[]> {
  const text = (await page.textContent('#info')) ?? '';
  return text.replace(/\n$/, '').split('\n');
}

/** Waits until the log holds `line`. */
export async function waitForInfo(page: Page, line: string, timeout = 60000): Promise<void> {
  await page.waitForFunction(
    (wanted) => (document.getElementById('info')?.textContent ?? '').split('\n').includes(wanted),
    line,
    { timeout },
  );
}

/** Clicks and returns the download that the click starts: its suggested name and bytes. */
export async function download(
  page: Page,
  selector: string,
): Promise<{ name: string; path: string }> {
  const [started] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const path = await started.path();
  return { name: started.suggestedFilename(), path };
}

/** The entries of the device list as shown. */
export async function deviceEntries(page: Page): Promise<string[]> {
  return page.$$eval('#devices li', (items) => items.map((item) => item.textContent));
}
