// Recording a session in the page and replaying it: the file the page offers
// passes `talvor-panel run`, and the replay's trace is the live session's,
// event for event and value for value. And Save report's zip.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { centre, childAreas, frame, openBrowser, openPanel, pagePoint, panelOf, until, stopServer } from './support.mjs';

const CLICK = 0x20000000;
const CLICK_REPEAT = 0x20200000;
const CLICK_DRAG = 0x20800000;
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const program = process.env.TALVOR_PROGRAM || join(root, 'build/native/emulator/talvor-panel');

let browser;
let dir;
before(async () => {
  browser = await openBrowser();
  dir = await mkdtemp(join(tmpdir(), 'talvor-record-'));
});
after(async () => {
  await browser?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

const updates = async (page, n) => {
  const first = (await frame(page)).update;
  await until(async () => (await frame(page)).update >= first + n, `${n} updates`);
};

async function pressAt(page, gauge, [fx, fy]) {
  const p = await pagePoint(page, gauge, fx, fy);
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  return p;
}

test('a recorded session replays with talvor-panel run, its trace the live one, value for value', async () => {
  const page = await openPanel(browser.context);
  const panel = await panelOf(page);
  await page.locator('#record').click();
  await until(async () => (await page.locator('#record').getAttribute('aria-pressed')) === 'true', 'recording on');

  // A click on the autopilot, a hold on the preselector's knob, a drag of
  // the throttle, a failure, night lighting.
  const button = childAreas(panel, 'S_TEC55', CLICK)[0];
  await pressAt(page, 'S_TEC55', centre(button));
  await page.mouse.up();
  await updates(page, 3);
  const knob = childAreas(panel, 'jovAltPreselector', CLICK_REPEAT)[0];
  await pressAt(page, 'jovAltPreselector', centre(knob));
  await updates(page, 20);
  await page.mouse.up();
  const lever = childAreas(panel, 'Throttle Lever', CLICK_DRAG)[0];
  const start = await pressAt(page, 'Throttle Lever', [centre(lever)[0], lever.box[1] + Math.floor(lever.box[3] * 0.7)]);
  await page.mouse.move(start.x, start.y - 60, { steps: 6 });
  await page.mouse.up();
  await page.locator('#failure-21').check();
  await page.locator('#night').check();
  await updates(page, 10);

  const download = page.waitForEvent('download');
  await page.locator('#record').click();
  await until(async () => page.locator('#record-download').isVisible(), 'the download link');
  await page.locator('#record-download').click();
  const file = join(dir, 'recorded.scenario');
  await (await download).saveAs(file);
  const text = await readFile(file, 'utf8');
  for (const line of [/^press "Throttle Lever" \d+ \d+$/m,
    /^move \d+ \d+$/m, /^release$/m, /^fail 21 on$/m, /^night on$/m, /^aircraft on$/m, /^time \d\d:\d\d:\d\d utc-offset/m,
    /^expect events /m, /^# panel: .*panel\.cfg$/m, /^# module: .*jovTalvor/m]) {
    assert.match(text, line);
  }
  // Buttons and knobs by their areas' names, elements by theirs (a lever
  // reads the point, so keeps it).
  const token = (name) => (/[ \t#]/.test(name) ? `"${name}"` : name);
  const strip = panel.gauges.find((g) => g.name === 'Throttle Lever').element_names[0];
  // A click in place is one line; a hold on a knob that repeats keeps its press.
  for (const line of [`\nclick S_TEC55 ${token(button.name)}\n`, `\npress jovAltPreselector ${token(knob.name)}\n`,
    `\nexpect value "Throttle Lever" ${token(strip)} `]) {
    assert.ok(text.includes(line), `${line} in\n${text}`);
  }
  // The hold repeated: the knob's event many times over.
  const live = await page.evaluate(async () => (await fetch('/api/record/trace')).text());
  await writeFile(join(dir, 'live.jsonl'), live);

  const replay = join(dir, 'replay.jsonl');
  const run = spawnSync(program, ['run', file, '--trace', replay, '--trace-values'], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /passed/);

  // The replay runs the session from the previewer's start: compare from
  // the update the recording began at.
  const first = Number(/recording starts here \(update (\d+)\)/.exec(text)[1]);
  const lines = (await readFile(replay, 'utf8')).split('\n').filter(Boolean);
  let from = 0;
  lines.forEach((l, i) => { const j = JSON.parse(l); if (j.values && j.update === first) from = i + 1; });
  await writeFile(join(dir, 'replay-recorded.jsonl'), lines.slice(from).join('\n') + '\n');
  assert.ok(live.split('\n').filter((l) => l.includes('"event"')).length >= 3, 'the session sent events');
  const compare = spawnSync('python3', [join(root, 'scripts/compare-traces.py'), join(dir, 'live.jsonl'),
    join(dir, 'replay-recorded.jsonl'), '--exact'], { encoding: 'utf8' });
  assert.equal(compare.status, 0, compare.stdout + compare.stderr);
  assert.deepEqual(page.errors, []);
  // The server is shared with the other tests: leave it as it was.
  await page.locator('#failure-21').uncheck();
  await page.locator('#night').uncheck();
  await page.close();
});

test('Save report gives a zip with the panel, the recording, a snapshot, the module checksum and the version', async () => {
  const page = await openPanel(browser.context);
  const download = page.waitForEvent('download');
  await page.locator('#save-report').click();
  const zip = join(dir, 'report.zip');
  await (await download).saveAs(zip);
  const check = spawnSync('python3', ['-c', `
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print("\\n".join(z.namelist()))
print(z.read("report/about.txt").decode())
`, zip], { encoding: 'utf8' });
  assert.equal(check.status, 0, check.stderr);
  for (const name of ['report/about.txt', 'report/panel.cfg', 'report/recording.scenario', 'report/snapshot.png']) {
    assert.ok(check.stdout.includes(name), `${name} in ${check.stdout}`);
  }
  assert.match(check.stdout, /emulator: talvor-panel \d/);
  const modulePath = /module path: (.*)/.exec(check.stdout)[1];
  const sum = createHash('sha256').update(await readFile(modulePath)).digest('hex');
  assert.match(check.stdout, new RegExp(`module sha256: ${sum}`));
  await page.close();
});

const recordState = async (page) => ({
  pressed: await page.locator('#record').getAttribute('aria-pressed'),
  status: await page.locator('#record-status').textContent(),
});

// The button shows the server's recording, not what the page last asked for:
// after a reload of the page the recording goes on and is stopped from it;
// after a restart of the server the page says the recording was lost and
// offers no empty file.
test('the Record button follows the server through a page reload and a server restart', async () => {
  const page = await openPanel(browser.context);
  await page.locator('#record').click();
  const on = await until(async () => { const s = await recordState(page); return s.pressed === 'true' && s; }, 'recording on');
  const from = /recording from update (\d+)/.exec(on.status)[1];
  await page.reload();
  await until(async () => { const s = await recordState(page); return s.pressed === 'true' && s.status.includes(`update ${from}`); },
    'the reloaded page showing the recording on, from its start');
  const download = page.waitForEvent('download');
  await page.locator('#record').click();
  await until(async () => page.locator('#record-download').isVisible(), 'the download link');
  await page.locator('#record-download').click();
  const file = join(dir, 'after-reload.scenario');
  await (await download).saveAs(file);
  assert.match(await readFile(file, 'utf8'), new RegExp(`the recording starts here \\(update ${from}\\)`));
  await page.close();

  // A server of its own, started again on the same port.
  let log = '';
  const start = (port) => {
    const server = spawn(program, ['serve', join(root, 'examples', 'panel.cfg'), '--port', String(port), '--no-watch'],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    server.stdout.on('data', (d) => { log += d; });
    server.stderr.on('data', (d) => { log += d; });
    return server;
  };
  let server = start(0);
  try {
    const url = await until(() => (log.match(/http:\/\/\S+\//) || [])[0], 'the server\'s address', 120000);
    const own = await browser.context.newPage();
    await own.goto(url);
    await own.waitForFunction(() => window.talvor && window.talvor.frames > 0, null, { timeout: 120000 });
    await own.locator('#record').click();
    await until(async () => (await recordState(own)).pressed === 'true', 'recording on');
    await stopServer(server);
    log = '';
    server = start(new URL(url).port);
    await until(async () => { const s = await recordState(own); return s.pressed === 'false' && /restarted/.test(s.status); },
      'the page saying the recording was lost', 120000);
    assert.equal(await own.locator('#record-download').isVisible(), false);
    await own.close();
  } finally {
    await stopServer(server);
  }
});
