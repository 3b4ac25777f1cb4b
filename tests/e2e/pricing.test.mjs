// Shop settings and the rate card through the real window: an administrator changes a price and the shop
// name, and both are still there after the program is closed and opened again. At the window's usual sizes
// every service header reads whole, every column of the grid can be scrolled to beside the garment names,
// the boxes that add a garment or service stand below the grid, and Save settings with what the save came to
// stays in view. Screenshots go to test-artifacts/e2e.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Harness } from './harness.mjs';
import { byTestId, kWindowSizes, press, setWindowSize, signIn, waitForText, waitForValue } from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };

let harness;

before(async () => {
  harness = await Harness.start();
});

after(async () => {
  await harness?.stop();
});

const kSettingsSaved = 'Shop and print settings saved. New orders use them.';
const shirtIronPrice = '[data-garment-id="g-shirt"] [data-testid="rate-price"][data-service-id="svc-iron"]';

async function replaceText(driver, css, text) {
  const field = await driver.waitForElement(css);
  await driver.clear(field);
  await driver.sendKeys(field, text);
}

// How the rate card editor lies in the window, scrolled to the right end of its grid: the service headers
// whose names do not fit their fields, how far the last column and the garment column lie from the box's
// edges, and whether the add boxes start clearly below the grid's box, not against its cut-off rows.
const kRateCardLayout = `
  const box = document.querySelector('[data-testid="rate-grid-box"]');
  box.scrollLeft = box.scrollWidth;
  const area = box.getBoundingClientRect();
  const headers = [...box.querySelectorAll('thead th')];
  const garment = box.querySelector('tbody tr th').getBoundingClientRect();
  const last = headers[headers.length - 1].getBoundingClientRect();
  const adds = ['rate-add-garment', 'rate-add-service'].map((id) =>
    document.querySelector('[data-testid="' + id + '"]').getBoundingClientRect().top);
  return {
    cutHeaders: [...box.querySelectorAll('[data-testid="rate-service-name"]')]
      .filter((field) => field.scrollWidth > field.clientWidth).map((field) => field.value),
    lastColumnPastRight: Math.round(last.right - (area.left + box.clientLeft + box.clientWidth)),
    garmentColumnFromLeft: Math.round(garment.left - (area.left + box.clientLeft)),
    addBoxesBelowGrid: adds.every((top) => top >= area.bottom + 8),
  };
`;

// Whether an element showing `text` and the element with test id `id` are both in the window and not hidden
// under anything else, with the section scrolled as it is.
const kInView = `
  const [text, id] = arguments;
  const seen = (element) => {
    const r = element.getBoundingClientRect();
    if (r.width === 0 || r.bottom > window.innerHeight || r.top < 0) return false;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit !== null && (element.contains(hit) || hit.contains(element));
  };
  const showing = [...document.querySelectorAll('main *')].filter((element) =>
    element.children.length === 0 && element.textContent === text);
  return { text: showing.some(seen), control: seen(document.querySelector('[data-testid="' + id + '"]')) };
`;

async function scrollSectionToEnd(driver) {
  await driver.execute('const s = document.querySelector("main.section"); s.scrollTop = s.scrollHeight;');
}

async function setUpAdministrator(driver) {
  await driver.waitForElement(byTestId('setup-form'));
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-name')), admin.name);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin')), admin.pin);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin-again')), admin.pin);
  await press(driver, 'setup-submit');
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);
}

async function signInAdministrator(driver) {
  await signIn(driver, 'admin', admin);
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);
}

test('a price and a shop setting are saved and survive a restart', async () => {
  const home = await harness.freshHome();
  let driver = await harness.launch(home);
  await setUpAdministrator(driver);

  await press(driver, 'nav-admin');
  await waitForValue(driver, shirtIronPrice, '10');
  for (const [width, height] of kWindowSizes) {
    await setWindowSize(driver, width, height);
    const layout = await driver.execute(kRateCardLayout);
    assert.deepEqual(layout.cutHeaders, [], `service names cut at ${width} × ${height}`);
    assert.ok(layout.lastColumnPastRight <= 0, `the last column is reachable at ${width} × ${height}`);
    assert.equal(layout.garmentColumnFromLeft, 0, `the garment column stays in view at ${width} × ${height}`);
    assert.ok(layout.addBoxesBelowGrid, `the add boxes are below the grid at ${width} × ${height}`);
    await harness.screenshot(driver, `rate-card-${width}x${height}`);
    await driver.execute('document.querySelector(\'[data-testid="rate-grid-box"]\').scrollLeft = 0;');
  }
  await setWindowSize(driver, ...kWindowSizes[0]);
  await replaceText(driver, shirtIronPrice, '12.50');
  await waitForText(driver, 'rate-card-pending', '1 change not saved');
  await harness.screenshot(driver, 'rate-card-edited');
  await press(driver, 'rate-card-save');
  await waitForText(driver, 'alert-notice', 'Rate card saved. New orders use it now.');
  await waitForText(driver, 'rate-card-pending', 'No changes');
  await harness.screenshot(driver, 'rate-card-saved');

  await press(driver, 'nav-shop-settings');
  await waitForValue(driver, byTestId('settings-shopName'), 'Wexlo');
  await replaceText(driver, byTestId('settings-shopName'), 'Clean Corner');
  await waitForText(driver, 'preview-shop-name', 'CLEAN CORNER');
  await press(driver, 'settings-save');
  await waitForText(driver, 'alert-notice', kSettingsSaved);
  await harness.screenshot(driver, 'shop-settings-saved');
  // Saved again from the foot of the form, where the last switches are, at each size.
  for (const [width, height] of kWindowSizes) {
    await setWindowSize(driver, width, height);
    await press(driver, 'settings-printShopNameOnTags');
    await scrollSectionToEnd(driver);
    assert.equal((await driver.execute(kInView, ['', 'settings-save'])).control, true, 'Save in view');
    await press(driver, 'settings-save');
    // Saved once the form is the saved state again.
    await driver.waitFor(
      async () => driver.property(await driver.findElement(byTestId('settings-save')), 'disabled'),
      { what: 'the settings to be saved' },
    );
    await waitForText(driver, 'alert-notice', kSettingsSaved);
    assert.deepEqual(await driver.execute(kInView, [kSettingsSaved, 'settings-save']), {
      text: true,
      control: true,
    });
    await harness.screenshot(driver, `shop-settings-saved-${width}x${height}`);
    await driver.execute('document.querySelector("main.section").scrollTop = 0;');
    assert.equal((await driver.execute(kInView, ['', 'settings-save'])).control, true, 'Save in view at the top');
  }
  await setWindowSize(driver, ...kWindowSizes[0]);
  await harness.close(driver);

  driver = await harness.launch(home);
  await signInAdministrator(driver);
  await press(driver, 'nav-admin');
  assert.equal(await waitForValue(driver, shirtIronPrice, '12.50'), '12.50');
  await press(driver, 'nav-shop-settings');
  assert.equal(await waitForValue(driver, byTestId('settings-shopName'), 'Clean Corner'), 'Clean Corner');
  await harness.screenshot(driver, 'shop-settings-after-restart');
  await harness.close(driver);
});
