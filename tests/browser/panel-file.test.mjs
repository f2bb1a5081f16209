// The previewer follows the panel file as an editor saves it: a server of its
// own on a panel file in a folder of its own, which the test then rewrites.
// The gauge moves on the page with the host's state kept, what the person
// chose (a window open, the gauge inspected) stays, a broken line is shown
// with its line while the old layout runs on, and a window the file no
// longer has closes quietly.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { frame, openBrowser, post, until, stopServer } from './support.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const program = process.env.TALVOR_PROGRAM || join(root, 'build', 'native', 'emulator', 'talvor-panel');

// A builder's panel: the main window with the airspeed and a clock (another
// maker's, or ours), and a popup with the audio panel. `x` places the
// airspeed; `extra` goes in before the clock's line (line 10); without `popup`
// the file has no Window01.
function panelFile(x, { extra = '', popup = true, clock = 'Maker!Clock' } = {}) {
  return [
    '// Tester panel', '[Window Titles]', 'Window00=Main Panel', popup ? 'Window01=Radios' : '', '',
    '[Window00]', 'size_mm=1000,500', 'ident=MAIN_PANEL',
    `gauge00=jovTalvor!Airspeed, ${x}, 20, 200, 200`, ...(extra ? [extra] : []),
    `gauge01=${clock}, 600, 20, 100, 100, 3`, '',
    ...(popup ? ['[Window01]', 'size_mm=500,110', 'visible=0', 'gauge00=jovTalvor!GMA340, 0, 0, 500, 102, nav'] : []), '',
  ].join('\r\n');
}

let browser, server, url, dir, file, log = '';
before(async () => {
  assert.ok(existsSync(program), `${program} is missing: build it first`);
  browser = await openBrowser();
  dir = await mkdtemp(join(tmpdir(), 'talvor-panel-file-'));
  file = join(dir, 'panel.cfg');
  await writeFile(file, panelFile(10), 'latin1');
  server = spawn(program, ['serve', file, '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  server.stdout.on('data', (d) => { log += d; });
  server.stderr.on('data', (d) => { log += d; });
  url = await until(() => {
    if (server.exitCode !== null) throw new Error(`the server stopped: ${log}`);
    return (log.match(/http:\/\/\S+\//) || [])[0];
  }, 'the server\'s address', 120000);
});
after(async () => {
  await stopServer(server);
  await browser?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

// Saved as many editors save: written beside, then renamed over the file.
async function save(text) {
  const next = join(dir, 'panel.cfg.new');
  await writeFile(next, text, 'latin1');
  await rename(next, file);
}

const lineNumbers = (page) => page.$$eval('#lines tbody tr', (rows) => rows.map((r) => Number(r.cells[0].textContent)));

test('an edited panel file is laid out anew on the page, the host and the page keeping their state', async (t) => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.talvor && window.talvor.frames > 0, null, { timeout: 120000 });
  const airspeed = page.locator('#panel .gauge[data-gauge="Airspeed"]');
  const notice = page.locator('#panel-notice');
  assert.equal(await notice.isHidden(), true, 'nothing to say before a save');

  // The inspector lists the lines of the windows shown: the popup's once open.
  assert.deepEqual(await lineNumbers(page), [9, 10]);
  await page.locator('#windows input[data-window="Window01"]').check();
  assert.deepEqual(await lineNumbers(page), [9, 10, 15]);
  assert.equal(await page.locator('#lines tbody tr').nth(2).locator('td').nth(3).textContent(), 'nav', 'the parameter');
  const gma = await page.evaluate(() => window.talvor.panel.gauges.findIndex((g) => g.name === 'GMA340'));
  await page.locator('#inspect-gauge').selectOption(String(gma));
  await post(page, '/api/control', { key: 'altitude-ft', value: 6200 });
  const x0 = (await airspeed.boundingBox()).x;

  // A gauge moved, and the clock's line now ours (the audio panel's index
  // moves up, its line stays): on the page within moments, the state kept.
  let taken = 0;
  const onLog = (d) => { if (!taken && /panel reloaded/.test(String(d))) taken = Date.now(); };
  server.stderr.on('data', onLog);
  const saved = Date.now();
  await save(panelFile(400, { clock: 'jovTalvor!Davtron 803' }));
  await until(async () => (await airspeed.boundingBox())?.x > x0 + 100, 'the airspeed moved', 20000);
  t.diagnostic(`new layout on the page ${Date.now() - saved} ms after the save (taken up ${taken - saved} ms after it)`);
  server.stderr.off('data', onLog);
  assert.match(await notice.textContent(), /^panel reloaded, \d\d:\d\d:\d\d$/);
  assert.equal(await notice.evaluate((n) => n.classList.contains('error')), false);
  const f = await frame(page);
  assert.ok(Math.abs(f.values['altitude-ft'] - 6200) < 50, `altitude ${f.values['altitude-ft']}`);
  assert.equal(await page.locator('#panel .window[data-window="Window01"]').isVisible(), true, 'the popup stays open');
  assert.equal(await page.locator('#inspect-gauge').inputValue(), String(gma + 1), 'the gauge inspected stays');
  assert.equal(await page.evaluate(() => window.talvor.panel.gauges[window.talvor.inspect].name), 'GMA340');
  await page.waitForFunction(() => window.talvor.gauges.every((g) => g.img.complete && g.img.naturalWidth > 0), null,
    { timeout: 60000 });

  // A broken line: the error with its line, the old layout running on.
  const x1 = (await airspeed.boundingBox()).x;
  await save(panelFile(100, { extra: 'gauge02=jovTalvor!Davtron 803, 10' }));
  await until(async () => /not reloaded.*panel\.cfg:10: /.test(await notice.textContent()), 'the error notice', 20000);
  assert.equal(await notice.evaluate((n) => n.classList.contains('error')), true);
  assert.match(await notice.textContent(), /the previous layout runs on/);
  const broken = (await frame(page)).update;
  await until(async () => (await frame(page)).update > broken + 18, 'a second of updates after the broken save');
  assert.equal((await airspeed.boundingBox()).x, x1);
  assert.equal(log.split('panel file did not load').length - 1, 1, `stderr says it once: ${log}`);

  // Fixed, without the popup: taken up, and the open popup closes quietly.
  await save(panelFile(100, { popup: false }));
  await until(async () => /^panel reloaded/.test(await notice.textContent()), 'the notice cleared of the error', 20000);
  assert.equal(await page.locator('#panel .window').count(), 0);
  assert.equal(await page.locator('#windows input').count(), 0);
  assert.deepEqual(await lineNumbers(page), [9, 10]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('Edit layout edits the file as the editor last saved it, and keeps an edit the editor saved over', async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.talvor && window.talvor.frames > 0, null, { timeout: 120000 });
  await page.locator('#edit-layout-on').check();
  await page.waitForFunction(() => window.talvorEdit.layout !== null);
  const message = page.locator('#edit-message');
  const airspeedAt = (x) => page.evaluate((want) => window.talvorEdit.items.some((i) => i.line === 9 && i.x === want), x);
  const fileLine = async (n) => (await readFile(file, 'latin1')).split('\r\n')[n - 1];

  // Saved in the editor while nothing is edited on the page: the page's
  // next save is of that file, not refused as changed.
  await save(panelFile(300, { popup: false }));
  await until(() => airspeedAt(300), 'the edit following the file');
  await page.locator('.edit-box[data-line="9"]').click();
  await page.keyboard.press('ArrowRight');
  await page.locator('#edit-save').click();
  await until(async () => /Saved/.test(await message.textContent()), 'the save');
  assert.match(await fileLine(9), /Airspeed,\s*301,\s*20,\s*200,\s*200$/);

  // An edit not saved, and the file saved in the editor behind it: the edit
  // kept, the reload offered, its save refused with the file as the editor left it.
  // (The saved step stays in the history, carried over to the file as saved.)
  await page.waitForFunction(() => window.talvorEdit.undo.length === 1 && window.talvorEdit.layout &&
    window.talvorEdit.items.some((i) => i.line === 9 && i.x === 301 && i.from.x === 301));
  await page.locator('.edit-box[data-line="9"]').click();
  await page.keyboard.press('ArrowRight');
  const theirs = panelFile(50, { popup: false, extra: '; a note' });
  await save(theirs);
  await until(async () => /changed on disk/.test(await message.textContent()), 'the edit saved over');
  assert.equal(await page.locator('#edit-reload').isVisible(), true);
  assert.ok(await airspeedAt(302), 'the edit kept');
  await page.locator('#edit-save').click();
  await until(async () => /read again since/.test(await message.textContent()), 'the save refused');
  assert.equal(await readFile(file, 'latin1'), theirs);

  // Read again, Redo applies the edit to the file as it is now.
  await page.locator('#edit-reload').click();
  await page.waitForFunction(() => window.talvorEdit.redo.length === 1);
  await page.keyboard.press('Control+Shift+Z');
  await page.locator('#edit-save').click();
  await until(async () => /Saved/.test(await message.textContent()), 'the save after the reload');
  assert.match(await fileLine(9), /Airspeed,\s*302,\s*20,\s*200,\s*200$/);
  assert.equal(await fileLine(10), '; a note');
  assert.deepEqual(errors, []);
  await page.close();
});
