// Edit layout: a panel file of our own in a temporary folder (a background
// bitmap, CRLF, a Latin-1 comment, another module's gauge with a fifth
// field) opened in a server of its own; our clock added, moved with the
// mouse, sized with a handle, the sizing undone, saved; the file changed in
// exactly those lines with the backup beside it; undo and redo over the
// save; then the file changed behind the page's back, and the next save
// refused.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openBrowser, until, stopServer } from './support.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const program = process.env.TALVOR_PROGRAM || join(root, 'build', 'native', 'emulator', 'talvor-panel');

const PANEL = [
  '// Banc d\'essai du previewer, réglé à la main',
  '[Window Titles]',
  'Window00=Main Panel',
  'Window01=Radios',
  '',
  '[Window00]',
  'file=Main.bmp',
  'size_mm=400,300',
  'ident=MAIN_PANEL',
  'gauge00=jovTalvor!Airspeed, 10,10,100,100',
  'gauge01=Maker\\comms!NAV1 Radio,  150,20,120,40,COM1',
  '; more to come',
  '',
  '[Window01]',
  'size_mm=500,200',
  'visible=0',
  'gauge00=jovTalvor!GMA340, 0,0,500,102',
].join('\r\n');

// An 800 x 600 24-bit bitmap, grey: two pixels a unit.
function bitmap(w, h) {
  const row = (w * 3 + 3) & ~3;
  const b = Buffer.alloc(54 + row * h, 0x50);
  b.write('BM', 0, 'latin1');
  b.writeUInt32LE(b.length, 2);
  b.writeUInt32LE(0, 6);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(w, 18);
  b.writeInt32LE(h, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.fill(0, 30, 54);
  return b;
}

let browser, server, url, dir, panelFile, log = '';
before(async () => {
  assert.ok(existsSync(program), `${program} is missing: build it first`);
  dir = await mkdtemp(join(tmpdir(), 'talvor-edit-'));
  panelFile = join(dir, 'panel.cfg');
  await writeFile(panelFile, Buffer.from(PANEL, 'latin1'));
  await writeFile(join(dir, 'Main.bmp'), bitmap(800, 600));
  browser = await openBrowser();
  server = spawn(program, ['serve', panelFile, '--port', '0', '--no-watch'], { stdio: ['ignore', 'pipe', 'pipe'] });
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

const lines = (bytes) => bytes.toString('latin1').split('\r\n');
const itemOf = (page, key) => page.evaluate((k) => window.talvorEdit.items.find((i) => i.key === k), key);

test('a clock added, moved and sized on the page is saved into exactly its line, with a backup', async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.talvor && window.talvor.frames > 0, null, { timeout: 120000 });

  // Off by default: the gauges take the mouse.
  assert.equal(await page.locator('#edit-layout').isHidden(), true);
  assert.equal(await page.locator('.edit-layer').count(), 0);
  await page.locator('#edit-layout-on').check();
  await page.waitForFunction(() => window.talvorEdit.layout !== null);
  assert.ok(await page.locator('#panel > .edit-layer .edit-box[data-line="11"]').count(), 'the placeholder is editable');

  // Our clock, added into the main panel at a free place.
  await page.locator('#edit-add-gauge').selectOption('jovTalvor!Davtron 803');
  await page.locator('#edit-add-window').selectOption({ label: 'Window00 (Main Panel)' });
  await page.locator('#edit-add').click();
  const added = await itemOf(page, 'new1');
  assert.ok(added, 'the clock is an item of the edit');
  const overlapsAny = await page.evaluate(() => {
    const items = window.talvorEdit.items.filter((i) => i.window === 0);
    const c = items.find((i) => i.key === 'new1');
    return items.some((o) => o !== c && c.x < o.x + o.w && o.x < c.x + c.w && c.y < o.y + o.h && o.y < c.y + c.h);
  });
  assert.equal(overlapsAny, false, 'placed where no gauge is');

  // Moved with the mouse: about 20 units right and 30 down.
  const clock = page.locator('.edit-box[data-key="new1"]');
  let box = await clock.boundingBox();
  const perUnit = box.width / added.w;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 20 * perUnit, box.y + box.height / 2 + 30 * perUnit, { steps: 6 });
  await page.mouse.up();
  const moved = await itemOf(page, 'new1');
  assert.ok(Math.abs(moved.x - (added.x + 20)) <= 2 && Math.abs(moved.y - (added.y + 30)) <= 2,
    `moved from ${added.x},${added.y} to ${moved.x},${moved.y}`);
  assert.equal(await page.locator('#edit-x').inputValue(), String(moved.x));

  // Sized with the top-right handle: the face's proportions kept, the bottom left corner stays.
  box = await clock.boundingBox();
  const handle = page.locator('.edit-box[data-key="new1"] .edit-handle.ne');
  const hb = await handle.boundingBox();
  await page.mouse.move(hb.x + hb.width / 2, hb.y + hb.height / 2);
  await page.mouse.down();
  await page.mouse.move(hb.x + hb.width / 2 + 15 * perUnit, hb.y + hb.height / 2, { steps: 5 });
  await page.mouse.up();
  const sized = await itemOf(page, 'new1');
  assert.ok(sized.w > moved.w, `wider: ${moved.w} -> ${sized.w}`);
  assert.ok(Math.abs(sized.w / sized.h - sized.face[0] / sized.face[1]) < 0.05, 'the face\'s proportions');
  assert.deepEqual([sized.x, sized.y + sized.h], [moved.x, moved.y + moved.h]);

  // One undo takes the size back, not the move.
  await page.keyboard.press('Control+z');
  const undone = await itemOf(page, 'new1');
  assert.deepEqual([undone.x, undone.y, undone.w, undone.h], [moved.x, moved.y, moved.w, moved.h]);

  const original = await readFile(panelFile);
  await page.locator('#edit-save').click();
  await until(async () => /Saved/.test(await page.locator('#edit-message').textContent()), 'the save\'s message');
  const said = await page.locator('#edit-message').textContent();
  assert.match(said, /1 line changed \(12\)/);
  assert.ok(said.includes(`${panelFile}.talvor-backup`), said);

  // The file: the original's lines, and the clock's line after the
  // window's last gauge line; the backup holds the original.
  const was = lines(original);
  const now = lines(await readFile(panelFile));
  assert.deepEqual(now.slice(0, 11), was.slice(0, 11));
  const clockLine = (x, y) => new RegExp(`^gauge02=jovTalvor!Davtron 803,\\s*${x},\\s*${y}$`);
  assert.match(now[11], clockLine(moved.x, moved.y));
  assert.deepEqual(now.slice(12), was.slice(11));
  assert.deepEqual(await readFile(`${panelFile}.talvor-backup`), original);

  // The previewer runs the saved file: the clock is one of the panel's gauges, drawn.
  await page.waitForFunction(() => window.talvor.panel.gauges.some((g) => g.name === 'Davtron 803' && g.line === 12) &&
    window.talvor.gauges.every((g) => g.img.complete && g.img.naturalWidth > 0), null, { timeout: 60000 });
  await page.waitForFunction(() => window.talvorEdit.layout && window.talvorEdit.items.some((i) => i.line === 12));

  // Undo and redo go on over the save: the move undone is saved as the
  // clock back where it was added, redone as where it was moved.
  for (const [keys, x, y] of [['Control+z', added.x, added.y], ['Control+Shift+Z', moved.x, moved.y]]) {
    await page.keyboard.press(keys);
    const clockNow = await page.evaluate(() => window.talvorEdit.items.find((i) => i.line === 12 && !i.removed));
    assert.deepEqual([clockNow.x, clockNow.y], [x, y], keys);
    await page.locator('#edit-save').click();
    await until(async () => lines(await readFile(panelFile)).some((l) => clockLine(x, y).test(l)), `the save after ${keys}`);
    await page.waitForFunction(([cx, cy]) => window.talvorEdit.layout && !window.talvorEdit.saving &&
      window.talvorEdit.items.some((i) => i.line === 12 && i.x === cx && i.y === cy) && window.talvorEdit.undo.length > 0, [x, y]);
  }

  // Changed behind the page's back: the next save is refused, the file kept.
  const theirs = Buffer.concat([await readFile(panelFile), Buffer.from('\r\n; edited elsewhere', 'latin1')]);
  await writeFile(panelFile, theirs);
  await page.locator('.edit-box[data-line="12"]').click();
  await page.keyboard.press('Shift+ArrowRight');
  await page.locator('#edit-save').click();
  await until(async () => /changed on disk/.test(await page.locator('#edit-message').textContent()), 'the conflict message');
  assert.equal(await page.locator('#edit-reload').isVisible(), true);
  assert.deepEqual(await readFile(panelFile), theirs);

  // Read again, the edit comes back with Redo and saves over the file as it now is.
  await page.locator('#edit-reload').click();
  await until(async () => /Redo/.test(await page.locator('#edit-message').textContent()), 'the file read again');
  await page.waitForFunction(() => window.talvorEdit.redo.length === 1);
  await page.keyboard.press('Control+Shift+Z');
  await page.locator('#edit-save').click();
  await until(async () => /Saved/.test(await page.locator('#edit-message').textContent()), 'the second save');
  const last = lines(await readFile(panelFile));
  assert.match(last[11], clockLine(moved.x + 10, moved.y));
  assert.equal(last[last.length - 1], '; edited elsewhere');
  assert.deepEqual(errors, []);
  await page.close();
});

test('an edge dragged near the window\'s snaps to it with a guide; gauges that overlap are outlined', async () => {
  const page = await browser.context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.talvor && window.talvor.frames > 0, null, { timeout: 120000 });
  await page.locator('#edit-layout-on').check();
  await page.waitForFunction(() => window.talvorEdit.layout !== null);
  const airspeed = page.locator('.edit-box[data-line="10"]');
  const start = await itemOf(page, 'line10');
  assert.deepEqual([start.x, start.y], [10, 10]);

  // Dragged 9 units left, a unit short of the window's edge: it snaps there.
  const box = await airspeed.boundingBox();
  const perUnit = box.width / start.w;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 - 9 * perUnit, box.y + box.height / 2, { steps: 4 });
  assert.equal(await page.locator('.edit-layer .edit-guide.x').count(), 1, 'a guide where it snaps');
  await page.mouse.up();
  assert.equal((await itemOf(page, 'line10')).x, 0);
  assert.equal(await page.locator('.edit-guide').count(), 0);

  // Typed onto the radio's placeholder: both outlined, and no longer once undone.
  assert.equal(await page.locator('.edit-box.overlap').count(), 0);
  await page.locator('#edit-x').fill('150');
  await page.locator('#edit-x').press('Enter');
  const outlined = await page.locator('.edit-box.overlap').evaluateAll((els) => els.map((e) => e.dataset.line));
  assert.ok(outlined.includes('10') && outlined.includes('11'), `outlined: ${outlined}`);
  await page.locator('#edit-undo').click();
  assert.equal(await page.locator('.edit-box.overlap').count(), 0);
  await page.close();
});
