// The browser build's costs in headless Chromium, for scripts/measure: CPU
// of the page's renderer process and of the GPU process, in % of one core,
// on the title screen and on the panel with the lamps beating (grid and
// generator in, 49 Hz against the grid's 50), each over SECONDS of wall
// time, and the lamps' beat period. Prints one JSON line.
//
//   node tests/web/measure_browser.mjs SITE_DIR [SECONDS]
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { chromium } from 'playwright-core';

import { serve } from '../../tools/serve_web.mjs';

const [siteDir, secondsArg] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: measure_browser.mjs SITE_DIR [SECONDS]');
  process.exit(2);
}
const seconds = Number(secondsArg || 10);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const ticksPerSecond = 100;  // USER_HZ on Linux

function children(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) found.push(Number(entry), ...children(Number(entry)));
    } catch {
      // the process ended meanwhile
    }
  }
  return found;
}

function processesOfType(browserPid, type) {
  return [browserPid, ...children(browserPid)].filter((pid) => {
    try {
      // Chromium rewrites its command line into one string of words.
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/).includes(`--type=${type}`);
    } catch {
      return false;
    }
  });
}

function cpuTicks(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(')').pop().trim().split(' ');
      total += Number(fields[11]) + Number(fields[12]);
    } catch {
      // the process ended meanwhile
    }
  }
  return total;
}

async function cpuUse(browserPid) {
  const renderer = processesOfType(browserPid, 'renderer');
  const gpu = processesOfType(browserPid, 'gpu-process');
  const before = [cpuTicks(renderer), cpuTicks(gpu)];
  const start = Date.now();
  await sleep(seconds * 1000);
  const elapsed = (Date.now() - start) / 1000;
  const [r, g] = [cpuTicks(renderer) - before[0], cpuTicks(gpu) - before[1]];
  return { renderer: (100 * r) / ticksPerSecond / elapsed, gpu: (100 * g) / ticksPerSecond / elapsed };
}

const server = await serve(siteDir, 0);
const browser = await chromium.launch({
  executablePath: process.env.VONAR_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  const browserPid = process.pid;  // Chromium's processes descend from this one
  const page = await browser.newPage({ viewport: { width: 1280, height: 1024 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => VonarPage.stats.firstFrameMs !== null);
  await sleep(1000);
  const title = await cpuUse(browserPid);
  const press = async (key, count = 1) => {
    for (let i = 0; i < count; i += 1) {
      await page.keyboard.press(key);
      await sleep(60);
    }
  };
  await press('Space');
  await sleep(200);
  await press('Space');
  await press('n');
  await press('g');
  await press(']', 49);
  await press('t', 36);
  await sleep(1000);
  const framesBefore = await page.evaluate(() => VonarPage.stats.frames);
  const panel = await cpuUse(browserPid);
  const frames = (await page.evaluate(() => VonarPage.stats.frames)) - framesBefore;
  console.log(JSON.stringify({ title, panel, panelFramesPerSecond: frames / seconds }));
} finally {
  await browser.close();
  server.close();
}
