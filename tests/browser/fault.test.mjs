// The previewer outlives the module: the test module rebuilt with a null write
// in a mouse function or a value callback, or an endless loop, is said on the
// page naming gauge and callback over the last picture, the recording keeps
// what came before, and the next good build carries on. `serve` ends on
// SIGTERM in the middle of the hang.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { cp, mkdtemp, readdir, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { frame, openBrowser, post, until, stopServer } from './support.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const program = process.env.TALVOR_PROGRAM || join(root, 'build', 'native', 'emulator', 'talvor-panel');
// The test module of the same build.
const built = join(dirname(dirname(program)), 'tests', 'fixtures', 'talvor_test_module.so');

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

// A panel of the test module's two gauges, served from a copy of the module
// whose faults a file beside it asks for (see the module's FaultAsked).
async function withServer(args, run) {
  for (const f of [program, built]) assert.ok(existsSync(f), `${f} is missing: build it first`);
  const dir = await mkdtemp(join(tmpdir(), 'talvor-fault-'));
  const module = join(dir, basename(built));
  await cp(built, module);
  await cp(built.replace(/\.so$/, '.bitmaps'), module.replace(/\.so$/, '.bitmaps'), { recursive: true });
  const panel = join(dir, 'panel.cfg');
  await writeFile(panel, '[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=300,120\r\n' +
    'gauge00=talvor_test_module!Fixture, 0, 0\r\ngauge01=talvor_test_module!Fixture Mouse, 200, 0\r\n');
  const faultFile = join(dir, 'fault.txt');
  let log = '';
  const server = spawn(program, ['serve', panel, '--port', '0', '--module', module, ...args],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, TALVOR_FIXTURE_FAULT: `@${faultFile}` } });
  server.stdout.on('data', (d) => { log += d; });
  server.stderr.on('data', (d) => { log += d; });
  const page = await browser.context.newPage();
  // A build: the fault asked for (or none), then the module written anew.
  const rebuild = async (fault) => {
    if (fault) await writeFile(faultFile, fault); else await rm(faultFile, { force: true });
    const next = join(dir, `next-${basename(built)}`);
    await cp(built, next);
    await rename(next, module);
  };
  try {
    const url = await until(() => {
      if (server.exitCode !== null) throw new Error(`the server stopped: ${log}`);
      return (log.match(/http:\/\/\S+\//) || [])[0];
    }, 'the server\'s address', 120000);
    await page.goto(url);
    await page.waitForFunction(() => window.talvor && window.talvor.frames > 0, null, { timeout: 120000 });
    await run({ page, rebuild, server, log: () => log });
  } finally {
    await page.close();
    await stopServer(server);
    await rm(dir, { recursive: true, force: true });
  }
}

const faultShown = (page) => page.locator('#module-fault').isVisible();

for (const c of [
  { fault: 'value', said: /crashed \(SIGSEGV\) in gauge 'Fixture', the value callback of element \d+/ },
  { fault: 'mouse', said: /crashed \(SIGSEGV\) in gauge 'Fixture Mouse', a mouse function/ },
  { fault: 'loop', said: /did not return within 500 ms in gauge 'Fixture', the value callback of element \d+/ },
]) {
  test(`a module rebuilt with a fault (${c.fault}) is said on the page; the recording keeps what came before; a good build carries on`, async () => {
    await withServer(['--hang-after', '500'], async ({ page, rebuild, log }) => {
      assert.equal((await post(page, '/api/record', { on: true })).status, 200);
      assert.equal((await post(page, '/api/control', { key: 'throttle', value: 7000 })).status, 200);
      const reloads = (await frame(page)).module.reloads;
      await rebuild(c.fault);
      await until(async () => (await frame(page)).module.reloads > reloads, 'the rebuilt module taken up');
      if (c.fault === 'mouse') {
        await post(page, '/api/mouse', { gauge: 'Fixture Mouse', action: 'down', x: 15, y: 15 });
      }
      await until(() => faultShown(page), 'the fault on the page');
      assert.match(await page.locator('#module-fault').textContent(), c.said);
      assert.ok(await page.locator('#panel.faulted').count(), 'the last picture greyed');
      assert.match(log(), c.said, 'said on stderr too');

      const stopped = await post(page, '/api/record', { on: false });
      assert.equal(stopped.status, 200);
      const scenario = stopped.body.scenario;
      assert.match(scenario, /VarThrottleLever 7000\b/, 'what came before the fault is kept');
      assert.match(scenario, c.said, 'the recording says where the module failed');

      const before = (await frame(page)).update;
      await rebuild(null);
      await until(async () => !(await faultShown(page)), 'the fault gone with the good build');
      await until(async () => (await frame(page)).update > before + 3, 'updates running again');
      const f = await frame(page);
      assert.equal(f.module_fault, undefined);
      assert.ok(!(await page.locator('#panel.faulted').count()));
    });
  });
}

test('serve ends within a second on SIGTERM while the module hangs, leaving no module copy', async () => {
  const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
  const copies = async () => (await readdir(tmpdir())).filter((n) => n.startsWith('talvor-module-'));
  const before = new Set(await copies());
  await withServer(['--hang-after', '60000'], async ({ page, rebuild, server }) => {
    await rebuild('loop');
    // The updates stop as the rebuilt module hangs in its first one.
    let last = -1;
    await until(async () => {
      const now = (await frame(page)).update;
      const still = now === last;
      last = now;
      if (!still) await new Promise((r) => setTimeout(r, 700));
      return still;
    }, 'the module hanging');
    const t0 = Date.now();
    const ended = new Promise((r) => server.once('exit', r));
    server.kill('SIGTERM');
    await ended;
    assert.ok(Date.now() - t0 < 1000, `ended after ${Date.now() - t0} ms`);
    // Copies of processes that are gone (other programs' copies aside).
    const left = (await copies()).filter((n) => !before.has(n) && !alive(Number(n.split('-')[2])));
    assert.deepEqual(left, []);
  });
});
