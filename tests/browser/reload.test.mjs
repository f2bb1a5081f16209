// The previewer follows a rebuilt module: a server of its own on a copy of
// the built module, which the test then replaces as a build would. The .so,
// and the .gau that the 32-bit build serves under qemu-i386.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { cp, mkdtemp, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { frame, openBrowser, post, until, stopServer } from './support.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const program = process.env.TALVOR_PANEL || join(root, 'build', 'native', 'emulator', 'talvor-panel');

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

// `talvor-panel serve` on a copy of `built` (with `bitmaps`, if any) in a
// folder of its own; `run` gets the page and a way to replace the module.
async function withServer(built, bitmaps, run) {
  for (const f of [program, built]) assert.ok(existsSync(f), `${f} is missing: build it first`);
  const dir = await mkdtemp(join(tmpdir(), 'talvor-reload-'));
  const module = join(dir, basename(built));
  await cp(built, module);
  if (bitmaps) await cp(bitmaps, join(dir, basename(bitmaps)), { recursive: true });
  let log = '';
  const server = spawn(program, ['serve', join(root, 'examples', 'panel.cfg'), '--port', '0', '--module', module],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  server.stdout.on('data', (d) => { log += d; });
  server.stderr.on('data', (d) => { log += d; });
  const page = await browser.context.newPage();
  try {
    const url = await until(() => {
      if (server.exitCode !== null) throw new Error(`the server stopped: ${log}`);
      return (log.match(/http:\/\/\S+\//) || [])[0];
    }, 'the server\'s address', 120000);
    // A build's output: written beside, then renamed over the module.
    const rebuild = async (bytes) => {
      const next = join(dir, `next-${basename(built)}`);
      if (bytes) await writeFile(next, bytes); else await cp(built, next);
      await rename(next, module);
    };
    await page.goto(url);
    await page.waitForFunction(() => window.talvor && window.talvor.frames > 0, null, { timeout: 120000 });
    await run(page, rebuild, built);
  } finally {
    await page.close();
    await stopServer(server);
    await rm(dir, { recursive: true, force: true });
  }
}

// Rebuilt, broken, fixed: the page's notice and the host's state through it.
async function followsRebuilds(page, rebuild, built) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const notice = page.locator('#module-notice');
  assert.equal(await notice.isHidden(), true, 'nothing to say before a rebuild');
  await post(page, '/api/control', { key: 'altitude-ft', value: 6200 });
  await post(page, '/api/failure', { key: 21, on: true });
  const before = (await frame(page)).update;
  const gauges = await page.evaluate(() => window.talvor.gauges.length);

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
  await page.waitForFunction((n) => window.talvor.gauges.length === n &&
    window.talvor.gauges.every((g) => g.img.complete && g.img.naturalWidth > 0), gauges, { timeout: 60000 });

  // A broken build: the error in the page, the old module running on.
  await rebuild(Buffer.from('MZ, or \x7fELF, cut short by the build'));
  await until(async () => /not loaded.*jovTalvor\.(so|gau)/.test(await notice.textContent()), 'the error notice', 20000);
  assert.equal(await notice.evaluate((n) => n.classList.contains('error')), true);
  const broken = (await frame(page)).update;
  await until(async () => (await frame(page)).update > broken + 9, 'updates after the broken build');
  // Save report names the module running, not the broken file now at its path.
  const report = await page.evaluate(async () => new TextDecoder('latin1').decode(await (await fetch('/api/report')).arrayBuffer()));
  const running = createHash('sha256').update(await readFile(built)).digest('hex');
  assert.match(report, new RegExp(`module sha256: ${running}\n`));
  assert.match(report, /the file at that path is no longer this module/);

  // Fixed: recovered without a restart.
  await rebuild();
  await until(async () => (await frame(page)).module.reloads === 2, 'the second reload', 20000);
  await until(async () => /^module reloaded/.test(await notice.textContent()), 'the notice cleared of the error');
  assert.equal(await notice.evaluate((n) => n.classList.contains('error')), false);
  assert.deepEqual(errors, []);
}

test('a rebuilt .so is taken up, the page says so, and the host keeps its state', async () => {
  const build = join(root, 'build', 'native');
  await withServer(join(build, 'jovTalvor.so'), join(build, 'jovTalvor.bitmaps'), followsRebuilds);
});

test('a rebuilt .gau is taken up under qemu-i386 as well', async () => {
  await withServer(join(root, 'build', 'win32', 'jovTalvor.gau'), null, followsRebuilds);
});
