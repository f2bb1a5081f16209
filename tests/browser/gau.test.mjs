// The previewer on the real Windows module: `talvor-panel serve --module
// build/win32/jovTalvor.gau`, whose 64-bit front runs the module in a worker,
// the 32-bit build under qemu-i386. This file starts that server itself.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, realpathSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { centre, childAreas, frame, gaugeIndex, openBrowser, pagePoint, panelOf, placedGauges, until, stopServer } from './support.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const program = process.env.TALVOR_PANEL || join(root, 'build', 'native', 'emulator', 'talvor-panel');
const gau = join(root, 'build', 'win32', 'jovTalvor.gau');
const CLICK = 0x20000000;
const HELP_HDG = 0xad87;

let browser;
let server;
let url;
let serverLog = '';

before(async () => {
  for (const f of [program, gau]) assert.ok(existsSync(f), `${f} is missing: build it first (scripts/build-linux32.sh)`);
  server = spawn(program, ['serve', join(root, 'examples', 'panel.cfg'), '--port', '0', '--module', gau],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  server.stdout.on('data', (d) => { serverLog += d; });
  server.stderr.on('data', (d) => { serverLog += d; });
  url = await until(() => {
    if (server.exitCode !== null) throw new Error(`the server stopped: ${serverLog}`);
    return (serverLog.match(/http:\/\/\S+\//) || [])[0];
  }, 'the server\'s address', 120000);
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await stopServer(server);
});

// The command lines of the process's children.
function children(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').filter(Boolean));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

test('the front stays the 64-bit program and runs the .gau in a worker under qemu-i386', () => {
  assert.equal(realpathSync(`/proc/${server.pid}/exe`), realpathSync(program), 'no hand-over of the whole previewer');
  const workers = children(server.pid).filter((c) => c.includes('worker'));
  assert.equal(workers.length, 1, JSON.stringify(children(server.pid)));
  assert.match(workers[0][0], /qemu-i386/);
  assert.match(workers[0][1], /talvor-panel$/);
  assert.notEqual(realpathSync(workers[0][1]), realpathSync(program));
});

async function element(page, gauge, n) {
  const f = await frame(page, gaugeIndex(await panelOf(page), gauge));
  return f.elements[n - 1];
}

test('the .gau\'s panel shows in the browser, and a click on HDG reaches the module', async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.talvor && window.talvor.frames > 0 && window.talvor.gauges.length > 0 &&
    window.talvor.gauges.every((g) => g.img.complete && g.img.naturalWidth > 0), null, { timeout: 120000 });
  const panel = await panelOf(page);
  const placed = await placedGauges(join(root, 'examples', 'panel.cfg'));
  assert.equal(panel.gauges.length, placed);
  assert.equal(await page.locator('#panel .gauge img').count(), placed);

  // Element 7 is the S-TEC 55's power-up test pattern, 14 its HDG annunciator.
  await until(async () => !(await element(page, 'S_TEC55', 7)).drawn, 'the end of the power-up test');
  const hdgBefore = (await element(page, 'S_TEC55', 14)).frame;
  const [button] = childAreas(panel, 'S_TEC55', CLICK).filter((a) => a.help_id === HELP_HDG);
  assert.ok(button, 'S_TEC55 has an HDG button');
  const p = await pagePoint(page, 'S_TEC55', ...centre(button));
  await page.mouse.click(p.x, p.y);
  await until(async () => (await element(page, 'S_TEC55', 14)).frame === 1 - hdgBefore, 'HDG to change');
  const events = await page.locator('#log li').evaluateAll((lis) => lis.map((li) => li.textContent));
  assert.ok(events.some((t) => t.includes('EvtApHeadingHold')), `the event in the log: ${events.join(' | ')}`);
  assert.deepEqual(errors, []);
  await page.close();
});
