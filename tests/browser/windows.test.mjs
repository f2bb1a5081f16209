// A builder's own panel in the previewer: a server of its own on the test
// aircraft's panel file (windows with titles and a gap, a hidden Window00,
// other modules' gauges), its window list, a popup opened over the main
// panel and one of our gauges in it clicked.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { centre, childAreas, gaugeIndex, openBrowser, panelOf, pagePoint, until, stopServer } from './support.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const program = process.env.TALVOR_PROGRAM || join(root, 'build', 'native', 'emulator', 'talvor-panel');
const panelFile = join(root, 'tests', 'fixtures', 'panels', 'Aircraft', 'Talvor Tester', 'panel', 'panel.cfg');
const CLICK = 0x20000000;

let browser, server, url, log = '';
before(async () => {
  assert.ok(existsSync(program), `${program} is missing: build it first`);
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
});

test('the window list opens a popup over the main panel, and our gauge in it takes a click', async () => {
  const page = await browser.context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.talvor && window.talvor.frames > 0, null, { timeout: 120000 });
  const panel = await panelOf(page);
  assert.equal(panel.windows[panel.main].name, 'Window01', 'the MAIN_PANEL, not the hidden Window00');
  assert.ok(panel.placeholders.some((p) => p.module === 'Maker\\comms' && /not found/.test(p.why)));
  assert.equal(await page.locator('#panel .placeholder').count(), panel.placeholders.length);

  // Window00 (the radios) starts closed; its checkbox opens it.
  const radios = page.locator('#panel .window[data-window="Window00"]');
  assert.equal(await radios.isHidden(), true);
  await page.locator('#windows input[data-window="Window00"]').check();
  await until(async () => radios.isVisible(), 'the radios window to open');
  const gma = page.locator(`#panel .gauge[data-index="${gaugeIndex(panel, 'GMA340')}"]`);
  assert.equal(await gma.evaluate((el) => el.parentElement.dataset.window), 'Window00');
  const windowBox = await radios.boundingBox();
  const gmaBox = await gma.boundingBox();
  assert.ok(gmaBox.x >= windowBox.x - 1 && gmaBox.y >= windowBox.y - 1, 'the gauge sits in its window');

  // A click on one of the audio panel's buttons reaches the module.
  const [button] = childAreas(panel, 'GMA340', CLICK);
  assert.ok(button, 'GMA340 has a button');
  const sent = await page.locator('#log li').count();
  const p = await pagePoint(page, 'GMA340', ...centre(button));
  await page.mouse.click(p.x, p.y);
  await until(async () => (await page.locator('#log li').count()) > sent, 'an event from the click');

  // Closed again, the window's gauges are out of sight.
  await page.locator('#windows input[data-window="Window00"]').uncheck();
  assert.equal(await radios.isHidden(), true);
  await page.close();
});
