// What a user of the previewer page expects of it: sharp pictures in each
// window, fields that refuse what is not a number, one click one knob step,
// an inspector that follows the selection, an enlarged gauge that still
// works, and a page usable from 700 px wide.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  centre, childAreas, frame, gaugeIndex, openBrowser, openPanel, pagePoint, panelOf, post, until,
} from './support.mjs';

const CLICK = 0x20000000;
const CLICK_REPEAT = 0x20200000;
const HELP_HDG = 0xad87;

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

// The airspeed picture as drawn against the size it is shown at (1 when the
// server drew it for this page's layout).
const sharpness = (page) => page.evaluate(() => {
  const i = window.talvor.panel.gauges.findIndex((g) => g.name === 'Airspeed');
  const img = window.talvor.gauges[i].img;
  return img.naturalWidth / (img.getBoundingClientRect().width * (window.devicePixelRatio || 1));
});
// Quarter steps of scale: within one step of what the page shows.
const sharp = async (page) => Math.abs((await sharpness(page)) - 1) < 0.15;

test('each page gets pictures at its own scale, and asks again when its layout changes', async () => {
  const wide = await openPanel(browser.context);
  await until(() => sharp(wide), 'the wide page sharp');
  const narrow = await openPanel(browser.context);
  await narrow.setViewportSize({ width: 760, height: 700 });
  await until(() => sharp(narrow), 'the narrow page sharp');
  // The wide page keeps its own pictures while the narrow one runs.
  await new Promise((r) => setTimeout(r, 1000));
  assert.ok(await sharp(wide), `the wide page's airspeed drawn at ${await sharpness(wide)} of its size`);

  // Resized, the first page asks for pictures at its new size.
  const before = await wide.evaluate(() => window.talvor.scale);
  await wide.setViewportSize({ width: 1900, height: 1000 });
  await until(async () => (await wide.evaluate(() => window.talvor.scale)) !== before, 'a new scale asked for');
  await until(() => sharp(wide), 'the resized page sharp again');
  assert.ok(await sharp(narrow));
  assert.deepEqual([...wide.errors, ...narrow.errors], []);
  await narrow.close();
  await wide.close();
});

test('a side-panel field never sends what is not a number, and shows its error beside it', async () => {
  const page = await openPanel(browser.context);
  const sent = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/control')) sent.push(r.postData()); });
  const field = page.locator('#control-sim-rate');
  const message = page.locator('#message-sim-rate');
  const serverRate = async () => (await frame(page)).values['sim-rate'];
  assert.equal(await serverRate(), 1);

  // Emptied, then a letter the browser cannot read as a number.
  for (const typed of ['', 'e']) {
    await field.click();
    await page.keyboard.press('Control+A');
    if (typed) await page.keyboard.type(typed);
    else await page.keyboard.press('Backspace');
    await page.keyboard.press('Enter');
    await until(() => message.isVisible(), `an error for '${typed}'`);
    assert.match(await message.textContent(), /number/);
    assert.ok(await field.evaluate((el) => el.classList.contains('invalid')), 'the field outlined');
    assert.deepEqual(sent, [], 'nothing sent');
    assert.equal(await serverRate(), 1);
    // Left, the field holds the server's value again and is not outlined.
    await field.blur();
    await until(async () => (await field.inputValue()) === '1', 'the field back at 1');
    await until(async () => !(await field.evaluate((el) => el.classList.contains('invalid'))), 'the outline gone');
  }

  // A number the server refuses: its error, beside the field.
  await field.fill('1000');
  await field.press('Enter');
  await until(async () => /128/.test(await message.textContent()), 'the server\'s error under the field');
  assert.equal(sent.length, 1);
  assert.ok(await field.evaluate((el) => el.classList.contains('invalid')));
  assert.equal(await serverRate(), 1);
  await field.blur();
  await until(async () => !(await field.evaluate((el) => el.classList.contains('invalid'))), 'the outline gone');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('one click on a knob is one step; held, it repeats', async () => {
  const page = await openPanel(browser.context);
  const panel = await panelOf(page);
  const up = childAreas(panel, 'S_TEC55', CLICK_REPEAT).sort((a, b) => a.box[0] - b.box[0])[1];
  const p = await pagePoint(page, 'S_TEC55', ...centre(up));
  // Events counted from the server's log, from a version on.
  const eventsSince = async (version) => {
    const r = await frame(page, 0, version);
    return r.log.filter((e) => e.name === 'EvtApVsRefInc').length;
  };
  for (const ms of [30, 150]) {
    const start = await frame(page);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await new Promise((r) => setTimeout(r, ms));
    await page.mouse.up();
    // Long enough after the release for any repeat to have happened.
    await until(async () => (await frame(page)).update > start.update + 18, 'a second of updates');
    assert.equal(await eventsSince(start.version), 1, `a ${ms} ms click`);
  }
  const start = await frame(page);
  await page.mouse.down();
  await until(async () => (await eventsSince(start.version)) >= 4, 'repeats while held');
  await page.mouse.up();
  await page.close();
});

test('the inspector shows the selected gauge at once, paused too', async () => {
  const page = await openPanel(browser.context);
  const panel = await panelOf(page);
  const gma = gaugeIndex(panel, 'GMA340');
  assert.equal((await post(page, '/api/pause', { on: true })).status, 200);
  try {
    await until(async () => (await page.evaluate(() => window.talvor.paused)), 'the page paused');
    const want = (await frame(page, gma)).elements;
    await page.locator('#inspect-gauge').selectOption(String(gma));
    // Paused, no new update answers the page's waiting request: the page
    // must ask again itself (its requests otherwise wait 20 s).
    const rows = page.locator('#elements tbody tr');
    await until(async () => (await rows.count()) === want.length &&
      (await rows.first().locator('td').nth(2).textContent()) === `0x${want[0].bitmap_id.toString(16)}`,
    'the GMA340\'s elements', 5000);
    assert.equal(await page.locator('#areas tbody tr').count(), panel.gauges[gma].areas.length);
    // Names beside the indexes: each element's, and each named area's.
    const names = panel.gauges[gma].element_names;
    assert.equal(await rows.nth(1).locator('td').first().textContent(), `2 ${names[1]}`);
    const named = panel.gauges[gma].areas.findIndex((a) => a.name);
    assert.ok(named >= 0, 'the GMA340 has named areas');
    assert.match(await page.locator('#areas tbody tr').nth(named).locator('td').first().textContent(),
      new RegExp(`"${panel.gauges[gma].areas[named].name}"$`));
  } finally {
    await post(page, '/api/pause', { on: false });
  }
  await page.close();
});

test('an enlarged gauge is drawn at least at its face size and takes clicks', async () => {
  const page = await openPanel(browser.context);
  // Narrow enough that the panel's pictures are smaller than the faces: the
  // enlarged gauge gets a picture of its own.
  await page.setViewportSize({ width: 1100, height: 900 });
  await until(async () => (await page.evaluate(() => window.talvor.scale)) < 1, 'the panel drawn small');
  const panel = await panelOf(page);
  const i = gaugeIndex(panel, 'S_TEC55');
  await page.locator('#inspect-gauge').selectOption(String(i));
  await page.locator('#enlarge').click();
  const zoomed = page.locator('#zoom-stage .gauge');
  await zoomed.waitFor({ state: 'visible' });
  const box = await zoomed.boundingBox();
  assert.ok(box.width >= panel.gauges[i].face_w, `shown ${box.width} px wide`);
  await until(async () => (await zoomed.locator('img').evaluate((img) => img.naturalWidth)) >= panel.gauges[i].face_w,
    'a picture at least the face\'s size');

  const [hdg] = childAreas(panel, 'S_TEC55', CLICK).filter((a) => a.help_id === HELP_HDG);
  const g = panel.gauges[i];
  const [fx, fy] = centre(hdg);
  const before = (await frame(page)).version;
  await page.mouse.click(box.x + ((fx + 0.5) * box.width) / g.face_w, box.y + ((fy + 0.5) * box.height) / g.face_h);
  await until(async () => {
    const r = await frame(page, 0, before);
    return r.log.some((e) => e.name === 'EvtApHeadingHold');
  }, 'the HDG click from the enlarged gauge');
  await page.keyboard.press('Escape');
  await zoomed.waitFor({ state: 'detached' });

  // A double click where a gauge takes no clicks (the airspeed indicator
  // takes none) enlarges it, and on the enlarged gauge puts it back.
  const airspeed = await pagePoint(page, 'Airspeed', 150, 60);
  await page.mouse.dblclick(airspeed.x, airspeed.y);
  await until(async () => (await zoomed.getAttribute('data-gauge')) === 'Airspeed', 'the airspeed enlarged');
  // At its face's size, to the nearest quarter of scale: 306 px is 300.
  await until(async () => (await zoomed.locator('img').evaluate((img) => img.naturalWidth)) === 300,
    'the airspeed at its face\'s size');
  const z = await zoomed.boundingBox();
  await page.mouse.dblclick(z.x + z.width / 2, z.y + 20);
  await zoomed.waitFor({ state: 'detached' });
  await page.close();
});

test('at 700 px wide the inspector stays clear of the side panel', async () => {
  const page = await openPanel(browser.context);
  await page.setViewportSize({ width: 700, height: 800 });
  await until(() => sharp(page), 'the pictures at the narrow size');
  const inspector = await page.locator('#inspector').boundingBox();
  const side = await page.locator('#side').boundingBox();
  const apart = inspector.x + inspector.width <= side.x || inspector.y + inspector.height <= side.y;
  assert.ok(apart, `inspector ${JSON.stringify(inspector)}, side panel ${JSON.stringify(side)}`);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 700), 'no sideways scrolling');
  await page.close();
});

test('the side panel says which fields the model drives, and what a failed engine does', async () => {
  const page = await openPanel(browser.context);
  const note = page.locator('#model-airspeed-kt');
  await until(async () => /follows the throttle/.test(await note.textContent()), 'the airspeed\'s note');
  assert.match(await page.locator('#model-vertical-speed-fpm').textContent(), /as typed/);

  // A typed airspeed the throttle will take back says so.
  const target = Math.round((await frame(page)).model.airspeed_target_kt);
  await page.locator('#control-airspeed-kt').fill(String(target + 30));
  await page.locator('#control-airspeed-kt').press('Enter');
  await until(async () => new RegExp(`back to ${target} kt`).test(await page.locator('#message-airspeed-kt').textContent()),
    'the notice that the model overrides it');

  await page.locator('#failure-2').check();
  try {
    await until(async () => /engine has failed/.test(await note.textContent()), 'the failed engine on the airspeed\'s note');
    assert.ok(await page.locator('#failure-effect-2').evaluate((el) => el.classList.contains('active')));
  } finally {
    await post(page, '/api/failure', { key: 2, on: false });
    await post(page, '/api/control', { key: 'airspeed-kt', value: target });
  }
  await page.close();
});
