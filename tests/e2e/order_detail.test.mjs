// The order detail in the real window, against a private CUPS scheduler: an administrator opens a saved
// order, previews its bill (every text inside the page's right-hand rule, at the window's usual size and at
// its smallest), changes a price on the bill and gives a discount, which the detail shows, and reprints the
// edited bill, which reaches the bill printer as a PDF; the print status names why the first copies failed
// and each tag's garment. Screenshots go to test-artifacts/e2e.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { test } from 'node:test';

import { windowWithPrinters } from './printing_window.mjs';
import { byTestId, command, press, setUpAdministrator, typeInto, waitForText } from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };

const suite = windowWithPrinters(['Front', 'Tags']);

// Saves an order of one washed shirt as New order would, leaving its prints waiting in the queue.
async function saveOrder(driver) {
  const input = {
    customer: { name: 'Meera Shah', phone: '9876543210' },
    items: [{ garmentId: 'g-shirt', serviceId: 'svc-wash', quantity: 1 }],
  };
  const quote = await command(driver, 'counter_quote_order', { input });
  return command(driver, 'counter_save_order', {
    input: { ...input, reviewedQuote: quote, idempotencyKey: randomUUID() },
  });
}

async function resize(driver, width, height) {
  await driver.request('POST', driver.session('/window/rect'), { width, height });
  await driver.waitFor(async () => (await driver.execute('return window.innerWidth')) === width, {
    what: `the window to be ${width} wide`,
  });
}

// How far each preview page's texts reach past the right end of its rules, in points, as drawn; the
// worst first. Nothing above zero means every text stays inside the page's right-hand rule.
async function previewOverhang(driver) {
  return driver.execute(
    `return [...document.querySelectorAll('[data-testid="bill-preview-page"]')].flatMap((page) => {
       const rules = [...page.querySelectorAll('line')].map((rule) => Number(rule.getAttribute('x2')));
       const edge = Math.max(...rules);
       return [...page.querySelectorAll('text')].map((text) => {
         const box = text.getBBox();
         return { text: text.textContent, overhang: box.x + box.width - edge };
       });
     }).sort((a, b) => b.overhang - a.overhang);`,
  );
}

test('an administrator previews a bill, edits its price and reprints the edited bill', async () => {
  const home = await suite.harness.freshHome();
  const driver = await suite.harness.launch(home);
  await setUpAdministrator(driver, admin);
  await command(driver, 'counter_set_printer_profiles', { profiles: { billPrinterId: 'Front', tagPrinterId: 'Tags' } });
  const saved = await saveOrder(driver);
  assert.notEqual(saved.totalMinor, 9900, 'the edit below must change the total');

  await press(driver, 'nav-orders');
  await press(driver, `open-${saved.orderId}`);
  await driver.waitForElement(byTestId('order-detail'));

  await press(driver, 'detail-preview');
  const drawn = await driver.waitFor(
    async () => {
      const lines = await driver.execute(
        `return [...document.querySelectorAll('[data-testid="bill-preview-line"]')].map((line) => line.textContent);`,
      );
      return lines.length > 0 ? lines : null;
    },
    { what: 'the bill preview to be drawn' },
  );
  assert.ok(drawn.some((line) => line.includes('Meera Shah')), `the preview names the customer: ${drawn}`);
  for (const [width, height] of [[960, 640], [1280, 820]]) {
    await resize(driver, width, height);
    const [worst] = await previewOverhang(driver);
    assert.ok(worst.overhang <= 0.5, `"${worst.text}" runs ${worst.overhang} points past the right-hand rule`);
    const dialog = await driver.execute(
      `const box = document.querySelector('[role="dialog"]').getBoundingClientRect();
       return [box.left, box.right, box.top, box.bottom, window.innerWidth, window.innerHeight];`,
    );
    assert.ok(dialog[0] >= 0 && dialog[1] <= dialog[4] && dialog[2] >= 0 && dialog[3] <= dialog[5], `the dialog fits: ${dialog}`);
    await suite.harness.screenshot(driver, `order-detail-preview-${width}`);
  }
  await press(driver, 'bill-preview-close');

  await press(driver, 'detail-edit');
  const price = await driver.waitForElement(byTestId('edit-price'));
  await driver.clear(price);
  await driver.sendKeys(price, '99');
  await waitForText(driver, 'edit-total', '₹99.00');
  const discount = await driver.waitForElement(byTestId('edit-discount'));
  await driver.clear(discount);
  await driver.sendKeys(discount, '10');
  await waitForText(driver, 'edit-total', '₹89.00');
  await typeInto(driver, 'edit-reason', 'Price agreed with the customer');
  await suite.harness.screenshot(driver, 'order-detail-editing');
  await press(driver, 'edit-save');
  await waitForText(driver, 'alert-notice', 'Bill updated. Reprint the bill or tags if the customer needs new copies.');
  // The lines add up to 99 rupees; the detail says why the total is 89.
  await waitForText(driver, 'detail-total', '₹89.00');
  await waitForText(driver, 'detail-subtotal', '₹99.00');
  await waitForText(driver, 'detail-discount', '-₹10.00');
  await suite.harness.screenshot(driver, 'order-detail-edited');

  await press(driver, 'detail-reprint-bill');
  await waitForText(driver, 'alert-notice', `Bill ${saved.orderNumber} sent to the printer.`);
  const jobs = await command(driver, 'counter_list_print_jobs', { orderId: saved.orderId });
  const printed = jobs.filter((job) => job.kind === 'bill' && job.state === 'submitted');
  assert.equal(printed.length, 1, `one bill went to the printer: ${JSON.stringify(jobs)}`);
  assert.equal(printed[0].printerId, 'Front');
  const output = await suite.cups.waitForJob('Front', printed[0].osJobId);
  assert.ok(output, `CUPS job ${printed[0].osJobId} reached the bill printer`);
  assert.equal(output.bytes.subarray(0, 5).toString('latin1'), '%PDF-');

  await press(driver, 'detail-print-status');
  await waitForText(driver, 'print-progress', 'Sent to printer');
  // The copies queued before the edit failed for that reason, not for a printer fault.
  await waitForText(driver, 'print-job-error', 'The bill was edited');
  const order = await command(driver, 'counter_get_order', { orderId: saved.orderId });
  const [tag] = order.pieces.filter((piece) => piece.tagged);
  await waitForText(driver, 'print-progress-tag-garment', `${tag.garment} · ${tag.service}`);
  await suite.harness.screenshot(driver, 'order-detail-print-status-1280');
  await resize(driver, 960, 640);
  await suite.harness.screenshot(driver, 'order-detail-print-status-960');
  await resize(driver, 1280, 820);
  await suite.harness.close(driver);
});
