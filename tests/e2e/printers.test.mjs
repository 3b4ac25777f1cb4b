// The Admin "Printers" tab through the real window, against a private CUPS scheduler: the installed
// printers are listed one a line with their availability, and the bill and tag printers, chosen among the
// available ones in a form of labelled choices, are saved. Screenshots go to test-artifacts/e2e.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { windowWithPrinters } from './printing_window.mjs';
import {
  byTestId,
  chooseOption,
  kWindowSizes,
  press,
  setWindowSize,
  waitForText,
  waitForValue,
} from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };

const suite = windowWithPrinters(['Front', 'Tags', 'Stopped'], {
  prepare: (cups) => cups.disable('Stopped'),
});

// How the tab lies in the window: each printer row's top against the bottom of the row before it, the gap
// between a printer's name and its state, and each choice's label against the top of its list.
const kPrintersLayout = `
  const rows = [...document.querySelectorAll('[data-testid="printer"]')].map((row) => row.getBoundingClientRect());
  const gaps = [...document.querySelectorAll('[data-testid="printer"]')].map((row) => {
    const [name, state] = row.children;
    return Math.round(state.getBoundingClientRect().left - name.getBoundingClientRect().right);
  });
  const labels = ['bill-printer', 'tag-printer'].map((id) => {
    const select = document.querySelector('[data-testid="' + id + '"]');
    const label = select.closest('label').querySelector('span');
    return Math.round(select.getBoundingClientRect().top - label.getBoundingClientRect().bottom);
  });
  return {
    rowsApart: rows.slice(1).every((row, i) => row.top >= rows[i].bottom),
    nameStateGaps: gaps,
    labelsAbove: labels.every((gap) => gap >= 0),
    choicesStacked:
      document.querySelector('[data-testid="tag-printer"]').getBoundingClientRect().top >=
      document.querySelector('[data-testid="bill-printer"]').getBoundingClientRect().bottom,
  };
`;

test('the bill and tag printers are chosen among the available ones and saved', async () => {
  const home = await suite.harness.freshHome();
  const driver = await suite.harness.launch(home);
  await driver.waitForElement(byTestId('setup-form'));
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-name')), admin.name);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin')), admin.pin);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin-again')), admin.pin);
  await press(driver, 'setup-submit');
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);

  await press(driver, 'nav-admin');
  await press(driver, 'admin-tab-printers');
  const rows = await driver.waitFor(
    async () => {
      const found = await driver.findElements(byTestId('printer'));
      return found.length === 3 ? found : null;
    },
    { what: 'three printers listed' },
  );
  const listed = {};
  for (const row of rows) listed[await driver.attribute(row, 'data-printer-id')] = await driver.text(row);
  assert.match(listed.Stopped, /Unavailable/);
  assert.match(listed.Front, /Available/);
  assert.doesNotMatch(listed.Front, /Unavailable/);
  const offered = await driver.findElements(`${byTestId('bill-printer')} option`);
  assert.equal(offered.length, 3, 'no choice, Front and Tags; not the stopped printer');

  await chooseOption(driver, 'bill-printer', 'Front');
  await chooseOption(driver, 'tag-printer', 'Tags');
  await waitForValue(driver, byTestId('bill-printer'), 'Front');
  await waitForValue(driver, byTestId('tag-printer'), 'Tags');
  await press(driver, 'printers-save');
  await waitForText(driver, 'alert-notice', 'Printer profiles saved.');
  await suite.harness.screenshot(driver, 'printers-saved');
  for (const [width, height] of kWindowSizes) {
    await setWindowSize(driver, width, height);
    const layout = await driver.execute(kPrintersLayout);
    assert.equal(layout.rowsApart, true, `one printer a line at ${width} × ${height}`);
    assert.ok(layout.nameStateGaps.every((gap) => gap >= 4), `name and state apart: ${layout.nameStateGaps}`);
    assert.equal(layout.labelsAbove, true, `each choice under its label at ${width} × ${height}`);
    assert.equal(layout.choicesStacked, true, `the tag printer below the bill printer at ${width} × ${height}`);
    await suite.harness.screenshot(driver, `printers-${width}x${height}`);
  }
  await setWindowSize(driver, ...kWindowSizes[0]);
  await suite.harness.close(driver);
});
