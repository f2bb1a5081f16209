// The previewer follows a rebuilt module: a server of its own on a copy of
// the built module, which the test then replaces as a build would.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { cp, mkdtemp, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { frame, openBrowser, post, until } from './support.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const build = process.env.TALVOR_BUILD || join(root, 'build', 'native');
const program = join(build, 'emulator', 'talvor-panel');
const built = join(build, 'jovTalvor.so');

let browser;
let server;
let url;
let dir;
let module;
let serverLog = '';

before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'talvor-reload-'));
  module = join(dir, 'jovTalvor.so');
  await cp(built, module);
  await cp(join(build, 'jovTalvor.bitmaps'), join(dir, 'jovTalvor.bitmaps'), { recursive: true });
  server = spawn(program, ['serve', join(root, 'examples', 'panel.cfg'), '--port', '0', '--module', module],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  server.stdout.on('data', (d) => { serverLog += d; });
  server.stderr.on('data', (d) => { serverLog += d; });
  url = await until(() => {
    if (server.exitCode !== null) throw new Error(`the server stopped: ${serverLog}`);
    return (serverLog.match(/http:\/\/\S+\//) || [])[0];
  }, 'the server\'s address');
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  if (server && server.exitCode === null) {
    const ended = new Promise((r) => server.once('exit', r));
    server.kill('SIGTERM');
    await ended;
  }
  if (dir) await rm(dir, { recursive: true, force: true });
});

// A build's output: written beside, then renamed over the module.
async function rebuild(bytes) {
  const next = join(dir, 'next.so');
  if (bytes) await writeFile(next, bytes); else await cp(built, next);
  await rename(next, module);
}

test('a rebuilt module is taken up, the page says so, and the host keeps its state', async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.talvor && window.talvor.frames > 0);
  const notice = page.locator('#module-notice');
  assert.equal(await notice.isHidden(), true, 'nothing to say before a rebuild');
  await post(page, '/api/control', { key: 'altitude-ft', value: 6200 });
  await post(page, '/api/failure', { key: 21, on: true });
  const before = (await frame(page)).update;

  await rebuild();
  await until(async () => /^module reloaded, \d\d:\d\d:\d\d$/.test(await notice.textContent()) && (await notice.isVisible()),
    'the reload notice', 20000);
  assert.equal(await notice.evaluate((n) => n.classList.contains('error')), false);
  const f = await frame(page);
  assert.equal(f.module.reloads, 1);
  assert.ok(Math.abs(f.values['altitude-ft'] - 6200) < 50, `altitude ${f.values['altitude-ft']}`);
  assert.deepEqual(f.failures, [21]);
  assert.ok(f.update > before, 'the update count goes on');
  // The page laid the panel out again and shows pictures of the new module.
  await page.waitForFunction(() => window.talvor.gauges.length === 9 &&
    window.talvor.gauges.every((g) => g.img.complete && g.img.naturalWidth > 0));

  // A broken build: the error in the page, the old module running on.
  await rebuild(Buffer.from('\x7fELF, cut short by the build'));
  await until(async () => /not loaded.*jovTalvor\.so/.test(await notice.textContent()), 'the error notice', 20000);
  assert.equal(await notice.evaluate((n) => n.classList.contains('error')), true);
  const broken = (await frame(page)).update;
  await until(async () => (await frame(page)).update > broken + 9, 'updates after the broken build');

  // Fixed: recovered without a restart.
  await rebuild();
  await until(async () => (await frame(page)).module.reloads === 2, 'the second reload', 20000);
  await until(async () => /^module reloaded/.test(await notice.textContent()), 'the notice cleared of the error');
  assert.equal(await notice.evaluate((n) => n.classList.contains('error')), false);
  assert.deepEqual(errors, []);
  await page.close();
});
