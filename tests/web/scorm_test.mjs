// The SCORM package in a real SCORM 2004 run-time: scorm-again (npm,
// pinned) on a test page that hosts the package as a learning environment
// does, the SCO in a frame below it, in headless Chromium.
//
// - The score rule on a table of verdicts.
// - A student who only looks at the title and leaves: neither completed
//   nor passed, no score.
// - A typed session (Shift+S with the generator out, a refusal, a trip on
//   over-frequency, then paralleled and loaded): completion, success, score,
//   session time and one interaction per closing attempt and trip, each the
//   value the --report of the same recording gives; the page left with
//   suspend_data whose recording replays in vonar-headless to the picture
//   the page showed.
// - The same attempt opened again: the recording replayed, the page shows
//   what it showed when left, a key more, and the recording goes on.
// - No error logged by the run-time in any of it.
//
//   node tests/web/scorm_test.mjs VONAR_HEADLESS VONAR_SCORM_ZIP [KEEP_DIR]
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateRawSync } from 'node:zlib';

import { serve } from '../../tools/serve_web.mjs';
import { canvasPixels, headlessPictures, launchChromium, reporter, sleep, type, until,
  waitForPicture } from './page_tools.mjs';

const [headlessTool, packageArgument, keepDir] = process.argv.slice(2);
if (!headlessTool || !packageArgument) {
  console.error('usage: scorm_test.mjs VONAR_HEADLESS VONAR_SCORM_ZIP [KEEP_DIR]');
  process.exit(2);
}
const packageZip = resolve(packageArgument);
const { log, fail } = reporter('scorm_test');
const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const work = mkdtempSync(join(tmpdir(), 'vonar-scorm-'));

// ---- The package, unpacked as a learning environment does -------------------------

const packageDir = join(work, 'package');
mkdirSync(packageDir);
execFileSync('cmake', ['-E', 'tar', 'xf', packageZip], { cwd: packageDir });
const manifest = readFileSync(join(packageDir, 'imsmanifest.xml'), 'utf8');
const launch = /adlcp:scormType="sco"\s+href="([^"]+)"/.exec(manifest);
if (!launch || !manifest.includes('<schemaversion>2004 4th Edition</schemaversion>')) {
  fail('the manifest names no SCO or is not SCORM 2004 4th edition');
}
const launchData = (/<adlcp:dataFromLMS>([^<]*)<\/adlcp:dataFromLMS>/.exec(manifest) || [])[1] || '';
copyFileSync(join(here, 'node_modules', 'scorm-again', 'dist', 'scorm2004.min.js'),
  join(work, 'scorm2004.min.js'));
// The mapping itself, as the page runs it, for the expected values.
const VonarScorm = require(join(here, '..', '..', 'platform', 'web', 'vonar_scorm.js'));

writeFileSync(join(work, 'lms.html'), `<!doctype html>
<html><head><meta charset="utf-8"><title>Leeromgeving</title><link rel="icon" href="data:,">
<script src="scorm2004.min.js"></script>
<script>
  window.lmsLog = [];
  // An attempt: the run-time made afresh, with what the learning
  // environment kept of the attempt so far, and the SCO below it.
  window.startAttempt = (kept) => {
    window.API_1484_11 = new Scorm2004API({ logLevel: 1, autocommit: false,
      onLogMessage: (level, message) => window.lmsLog.push({ level, message }) });
    window.API_1484_11.loadFromJSON(kept);
    const frame = document.createElement('iframe');
    frame.id = 'sco';
    frame.style.cssText = 'width: 1300px; height: 1000px; border: 0';
    frame.src = 'package/${launch[1]}';
    document.body.appendChild(frame);
  };
  // The student leaves: the frame goes elsewhere.
  window.leaveAttempt = () => { document.getElementById('sco').src = 'about:blank'; };
  window.attemptValues = () => JSON.parse(JSON.stringify(window.API_1484_11.cmi));
</script></head><body style="margin: 0"></body></html>
`);

// ---- The score rule -----------------------------------------------------------------

const scoreCases = [
  [{ verdict: 'within_practice', criteria_met: 3 }, 1],
  [{ verdict: 'simulator_only', criteria_met: 2 }, 0.7666667],
  [{ verdict: 'simulator_only', criteria_met: 1 }, 0.6333333],
  [{ verdict: 'simulator_only', criteria_met: 0 }, 0.5],
  [{ verdict: 'tripped', criteria_met: 3 }, 0],
  [{ verdict: 'refused', criteria_met: 0 }, 0],
  [{ verdict: 'ignored' }, 0],
  [null, 0],
];
for (const [assessment, score] of scoreCases) {
  if (VonarScorm.closingScore(assessment) !== score) {
    fail(`the score of ${JSON.stringify(assessment)} is ${VonarScorm.closingScore(assessment)}, not ${score}`);
  }
}
const notLoaded = VonarScorm.scormValues({ closings: [], trips: [],
  summary: { reached_goal: false, closings: 1, best_closing: { verdict: 'within_practice', criteria_met: 3 } } });
if (notLoaded.completed || notLoaded.passed || notLoaded.score !== 1) fail('a closing alone completes the lesson');
log(`the score rule: ${scoreCases.length} verdicts scored as documented; passed needs the goal too`);

// ---- In the run-time ------------------------------------------------------------------

const server = await serve(work, 0);
const lmsUrl = `http://127.0.0.1:${server.address().port}/lms.html`;
const browser = await launchChromium();
const problems = [];

async function openAttempt(kept) {
  const page = await browser.newPage({ viewport: { width: 1300, height: 1000 } });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (entry) => {
    if (entry.type() === 'error') problems.push(`console error: ${entry.text()}`);
  });
  await page.goto(lmsUrl);
  await page.evaluate((values) => window.startAttempt(values), kept);
  await until(() => page.frame({ url: /vonar\.html/ }) !== null, 10);
  const sco = page.frame({ url: /vonar\.html/ });
  if (!(await until(() => sco.evaluate(() => VonarPage.stats.firstFrameMs !== null), 15))) {
    fail('the SCO shows no picture');
  }
  return { page, sco };
}

// The canvas once the machine has settled (the meters follow a change of
// load for a while): the same picture twice, half a second apart.
async function stillPicture(frame) {
  let last = await canvasPixels(frame);
  for (let i = 0; i < 40; i += 1) {
    await sleep(500);
    const now = await canvasPixels(frame);
    if (now.equals(last)) return now;
    last = now;
  }
  return fail('the picture does not settle');
}

// Leaves the SCO; what the run-time kept, and its log's errors.
async function leave(attempt) {
  await attempt.page.evaluate(() => window.leaveAttempt());
  await sleep(500);
  const values = await attempt.page.evaluate(() => window.attemptValues());
  // Errors, and the SCORM error codes the run-time logs as warnings (a
  // GetValue of an element not yet set, say).
  const errors = await attempt.page.evaluate(() => window.lmsLog.filter((e) => e.level >= 3 ||
    /scorm ?error/i.test(e.message)).map((e) => e.message));
  const terminated = await attempt.page.evaluate(() => window.API_1484_11.isTerminated());
  await attempt.page.close();
  if (errors.length > 0) fail(`the run-time logged errors: ${errors.slice(0, 5).join(' | ')}`);
  if (!terminated) fail('the SCO did not terminate when it was left');
  return values;
}

function suspended(values) {
  const data = values.suspend_data || '';
  if (!data.startsWith('VONAR1:')) fail(`suspend_data is "${data.slice(0, 40)}"`);
  return JSON.parse(inflateRawSync(Buffer.from(data.slice(7), 'base64')).toString('utf8'));
}

// The run-time's interactions, in order (its JSON numbers them as keys).
function interactionsOf(values) {
  const all = values.interactions || {};
  return Object.keys(all).filter((key) => /^\d+$/.test(key)).sort((a, b) => a - b).map((key) => all[key]);
}

function reportOf(recording, name, criteria) {
  const script = join(work, `${name}.txt`);
  const report = join(work, `${name}.json`);
  writeFileSync(script, recording);
  execFileSync(headlessTool, ['--script', script, '--report', report, ...(criteria ? ['--criteria', criteria] : [])],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  return JSON.parse(readFileSync(report, 'utf8'));
}

const fresh = { cmi: { learner_name: 'Vries, Anna de', learner_id: 'anna', launch_data: launchData,
  entry: 'ab-initio' } };

try {
  // A look at the title, and gone.
  const glance = await openAttempt(fresh);
  await sleep(2500);
  const glanced = await leave(glance);
  if (glanced.completion_status === 'completed' || glanced.success_status === 'passed' ||
      glanced.score.scaled !== '') {
    fail(`a look at the title set completion ${glanced.completion_status}, success ` +
      `${glanced.success_status}, score "${glanced.score.scaled}"`);
  }
  log(`a look at the title: ${glanced.completion_status}, ${glanced.success_status}, no score`);

  // A typed session, judged by the criteria set the teacher chose in the
  // launch data.
  const teacherCriteria = '1547';
  const attempt = await openAttempt({ cmi: { ...fresh.cmi, launch_data: `criteria=${teacherCriteria}` } });
  const { sco } = attempt;
  await sco.focus('#vonar-screen');
  const keys = async (...list) => {
    for (const key of list) {
      await attempt.page.keyboard.press(key);
      await sleep(60);
    }
  };
  await keys('Space');
  await sleep(200);
  await keys('Space', 'n', 'Shift+S', 'g', 'Shift+S');  // ignored, then refused below 48 Hz
  await sleep(300);
  await keys(...Array(61).fill(']'));  // past 60 Hz running alone: a trip
  await sleep(2000);
  await keys('n', 'g', ...Array(50).fill(']'), ...Array(33).fill('t'), ...Array(75).fill('r'));
  await sleep(500);
  await keys('Shift+S');
  await sleep(500);
  await keys(']', ']');  // loaded
  const shown = await stillPicture(sco);
  const values = await leave(attempt);
  const stored = suspended(values);
  const report = reportOf(stored.recording, 'first', teacherCriteria);
  if (report.closings.some((c) => c.assessment && c.assessment.criteria !== teacherCriteria)) {
    fail('the closings were not judged by the launch data\'s criteria set');
  }
  const expected = VonarScorm.scormValues(report);
  const interactions = interactionsOf(values);
  if (!report.summary.reached_goal) {
    fail(`the typed session did not reach the goal in its --report: ${JSON.stringify(report.summary)}`);
  }
  if (values.completion_status !== 'completed') fail(`completion_status is ${values.completion_status}`);
  if (values.success_status !== (expected.passed ? 'passed' : 'failed')) {
    fail(`success_status is ${values.success_status}, the report gives ${expected.passed ? 'passed' : 'failed'}`);
  }
  if (Number(values.score.scaled) !== expected.score) {
    fail(`score.scaled is ${values.score.scaled}, the report's best closing gives ${expected.score}`);
  }
  if (values.session_time !== VonarScorm.scormInterval(report.summary.duration_s)) {
    fail(`session_time is ${values.session_time}, the report's duration ${report.summary.duration_s} s`);
  }
  if (interactions.length !== report.closings.length + report.trips.length ||
      interactions.length !== expected.interactions.length) {
    fail(`${interactions.length} interactions for ${report.closings.length} closings and` +
      ` ${report.trips.length} trips`);
  }
  expected.interactions.forEach((want, i) => {
    const got = interactions[i];
    if (got.id !== `run1-${want.id}` || got.learner_response !== want.learner_response ||
        got.result !== want.result || got.description !== want.description) {
      fail(`interaction ${i} is ${JSON.stringify(got).slice(0, 300)}, the report gives ${JSON.stringify(want)}`);
    }
  });
  const kinds = report.closings.map((c) => c.outcome).concat(report.trips.map((t) => `trip:${t.cause}`));
  for (const kind of ['ignored', 'refused', 'closed', 'trip:over_frequency']) {
    if (!kinds.includes(kind)) fail(`the session has no ${kind}: ${kinds.join(', ')}`);
  }
  const replay = headlessPictures(headlessTool, stored.recording.split('\n')
    .filter((line) => !line.startsWith('#')).join(' ').trim().split(/\s+/));
  if (!replay.last.equals(shown)) fail('the suspend_data\'s recording does not replay to the picture the page showed');
  log(`a typed session judged by ${teacherCriteria}: ${values.completion_status}, ${values.success_status}, score ${values.score.scaled},` +
    ` ${values.session_time}, ${interactions.length} interactions (${kinds.join(', ')}), as the --report` +
    ` of its recording gives; suspend_data ${values.suspend_data.length} characters for a recording of` +
    ` ${stored.recording.length}, replayed to the same picture`);

  // Back again: the session goes on where it stopped.
  const kept = { cmi: { ...values, entry: 'resume', learner_name: 'Vries, Anna de', learner_id: 'anna',
    launch_data: `criteria=${teacherCriteria}` } };
  delete kept.cmi.session_time;
  delete kept.cmi.exit;
  const again = await openAttempt(kept);
  const resumed = await waitForPicture(again.sco, shown);
  if (resumed.count !== 0) fail(`opened again, the page does not show what it showed: ${resumed.first}`);
  await again.sco.focus('#vonar-screen');
  await again.page.keyboard.press(']');
  const shownAgain = await stillPicture(again.sco);
  const valuesAgain = await leave(again);
  const storedAgain = suspended(valuesAgain);
  if (!storedAgain.recording.startsWith(stored.recording)) fail('the second visit\'s recording does not go on from the first');
  const reportAgain = reportOf(storedAgain.recording, 'second', teacherCriteria);
  if (interactionsOf(valuesAgain).length !== interactions.length) {
    fail('the second visit wrote the first visit\'s interactions again');
  }
  const secondSeconds = reportAgain.summary.duration_s - report.summary.duration_s;
  if (Math.abs(VonarScorm.scormInterval(secondSeconds).replace(/\D/g, '') -
      valuesAgain.session_time.replace(/\D/g, '')) > 1) {
    fail(`the second visit's session_time is ${valuesAgain.session_time}, not ${secondSeconds.toFixed(2)} s`);
  }
  const replayAgain = headlessPictures(headlessTool, storedAgain.recording.split('\n')
    .filter((line) => !line.startsWith('#')).join(' ').trim().split(/\s+/));
  if (!replayAgain.last.equals(shownAgain)) fail('the continued recording does not replay to the page\'s picture');
  log(`opened again: the recording replayed to the picture left, a key more, the recording goes on` +
    ` (${valuesAgain.session_time} this visit, no interaction written twice)`);

  if (problems.length > 0) fail(problems.join('; '));
  if (keepDir) {
    mkdirSync(keepDir, { recursive: true });
    writeFileSync(join(keepDir, 'scorm_values.json'), JSON.stringify(valuesAgain, null, 2));
    writeFileSync(join(keepDir, 'scorm_recording.txt'), storedAgain.recording);
  }
  log('the run-time logged no error; all checks passed');
} catch (error) {
  if (!process.exitCode) {
    console.error(`scorm_test: FAIL: ${error.stack || error}`);
    process.exitCode = 1;
  }
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
