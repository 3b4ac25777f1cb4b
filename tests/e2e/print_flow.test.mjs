// Printing a saved order through the real window against a private CUPS scheduler: the bill and the tags of a
// new order reach their printers, the print progress view says so and reprints a ticked tag, each tag named by
// its garment and service; a tag printer that is stopped leaves its job failed, with the reason, in the saved
// print queue until the printer is back and the job is retried. Screenshots go to test-artifacts/e2e, at the
// window's usual size and at its smallest.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { windowWithPrinters } from './printing_window.mjs';
import { byTestId, command, press, setUpAdministrator, typeInto, waitForText } from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };

// Each test gets its own pair of printers, so stopping one in a test leaves the other test's alone.
const suite = windowWithPrinters(['Front', 'Tags', 'Counter', 'Labels']);

// A fresh counter with its administrator signed in and the two printers chosen. The Admin "Printers" tab has its
// own window test, so the profiles are set through the command the tab sends.
async function counterWith(billPrinterId, tagPrinterId) {
  const home = await suite.harness.freshHome();
  const driver = await suite.harness.launch(home);
  await setUpAdministrator(driver, admin);
  await command(driver, 'counter_set_printer_profiles', { profiles: { billPrinterId, tagPrinterId } });
  await driver.waitForElement(byTestId('section-new-order'));
  return driver;
}

// Takes an order of two washed shirts (their pieces get tags) and saves it; returns its number.
async function saveOrder(driver) {
  await typeInto(driver, 'customer-name', 'Meera Shah');
  await typeInto(driver, 'customer-phone', '98765 43210');
  await press(driver, 'add-g-shirt-svc-wash');
  await press(driver, 'add-g-shirt-svc-wash');
  await waitForText(driver, 'quote-total', '₹');
  await waitForText(driver, 'save-order', 'Save & Print');
  await press(driver, 'save-order');
  const notice = await waitForText(driver, 'alert-notice', /Order \d{12} saved\. Print status is shown below\./);
  return /Order (\d{12}) saved/.exec(notice)[1];
}

// The bill number as the screens show it: its first eight digits, a space, the rest.
const shown = (number) => `${number.slice(0, 8)} ${number.slice(8)}`;

// A screenshot at the window's smallest size and one at its usual size, where the window is left, with the
// element of test id `shows` scrolled into view.
async function screenshots(driver, name, shows) {
  for (const [width, height] of [[960, 640], [1280, 820]]) {
    await driver.request('POST', driver.session('/window/rect'), { width, height });
    await driver.waitFor(async () => (await driver.execute('return window.innerWidth')) === width, {
      what: `the window to be ${width} wide`,
    });
    await driver.execute('document.querySelector(arguments[0]).scrollIntoView({ block: "start" });', [byTestId(shows)]);
    await suite.harness.screenshot(driver, `${name}-${width}`);
  }
}

// Waits until the jobs inside the element with test id `within` read `states`, in any order.
async function waitForStates(driver, within, states) {
  const expected = [...states].sort();
  return driver.waitFor(
    async () => {
      const shown = [];
      for (const element of await driver.findElements(`${byTestId(within)} ${byTestId('print-job-state')}`)) {
        shown.push(await driver.text(element));
      }
      return JSON.stringify(shown.sort()) === JSON.stringify(expected) ? shown : null;
    },
    { what: `the jobs in ${within} to read ${states.join(', ')}` },
  );
}

const jobRow = (id) => `${byTestId('print-job')}[data-job-id="${id}"]`;

// Waits until the print queue's row `row` (a selector) reads `state`.
async function waitForRowState(driver, row, state) {
  return driver.waitFor(
    async () => (await driver.text(await driver.findElement(`${row} ${byTestId('print-job-state')}`))) === state,
    { what: `${row} to read ${state}` },
  );
}

// The order's jobs by kind, as the print queue command lists them.
async function jobsOf(driver, number) {
  const jobs = (await command(driver, 'counter_list_print_jobs', {})).filter((job) => job.orderNumber === number);
  assert.deepEqual(jobs.map((job) => job.kind).sort(), ['bill', 'tags']);
  return Object.fromEntries(jobs.map((job) => [job.kind, job]));
}

// The PDF that the private scheduler's queue wrote for the job, with its options.
async function printedOn(queue, job) {
  assert.equal(job.printerId, queue);
  assert.match(job.osJobId, new RegExp(`^${queue}-\\d+$`));
  const printed = await suite.cups.waitForJob(queue, job.osJobId);
  assert.ok(printed, `job ${job.osJobId} was written by the private scheduler`);
  assert.equal(printed.bytes.subarray(0, 5).toString('latin1'), '%PDF-');
  return printed;
}

test("a saved order's bill and tags reach their printers", async () => {
  const driver = await counterWith('Front', 'Tags');
  const number = await saveOrder(driver);
  await waitForText(driver, 'print-progress-order', number);
  await waitForStates(driver, 'print-progress', ['Sent to printer', 'Sent to printer']);
  await screenshots(driver, 'print-flow-sent', 'print-progress');

  const jobs = await jobsOf(driver, number);
  // The bill goes out on A5, the tags on a strip of their own length.
  assert.match((await printedOn('Front', jobs.bill)).options, /media=A5/);
  assert.match((await printedOn('Tags', jobs.tags)).options, /media=Custom\.50x[\d.]+mm/);

  // The progress view offers the order's two tags; one ticked tag is printed again on its own.
  const order = await command(driver, 'counter_get_order', { orderId: jobs.bill.orderId });
  const tagged = order.pieces.filter((piece) => piece.tagged);
  const tagIds = tagged.map((piece) => piece.shortId);
  assert.equal(tagIds.length, 2);
  const labels = await driver.execute(
    `return [...document.querySelectorAll('[data-testid="print-progress-tag"]')].map((box) => box.closest('label').textContent);`,
  );
  assert.deepEqual(
    labels,
    tagged.map((piece) => `${piece.shortId} ${piece.garment} · ${piece.service}`),
  );
  await driver.click(await driver.waitForElement(`${byTestId('print-progress-tag')}[data-tag-id="${tagIds[1]}"]`));
  await waitForText(driver, 'print-progress-reprint-tags', 'Reprint selected tags (1)');
  await press(driver, 'print-progress-reprint-tags');
  await waitForText(driver, 'alert-notice', '1 selected garment tag(s) were added to the TSC queue.');
  await waitForStates(driver, 'print-progress', ['Sent to printer', 'Sent to printer', 'Sent to printer']);
  const all = (await command(driver, 'counter_list_print_jobs', {})).filter((job) => job.orderNumber === number);
  const reprinted = all.find((job) => job.kind === 'tags' && job.id !== jobs.tags.id);
  assert.ok(reprinted, 'the reprint is a job of its own');
  await printedOn('Tags', reprinted);
  await suite.harness.screenshot(driver, 'print-flow-reprinted');
  await suite.harness.close(driver);
});

test('a job that failed on a stopped printer prints once the printer is back and it is retried', async () => {
  const driver = await counterWith('Counter', 'Labels');
  await suite.cups.disable('Labels');
  const number = await saveOrder(driver);
  await waitForText(driver, 'print-progress-order', number);
  await waitForStates(driver, 'print-progress', ['Failed', 'Sent to printer']);
  const jobs = await jobsOf(driver, number);

  await press(driver, 'nav-print-queue');
  await waitForText(driver, 'section-print-queue', 'Saved print queue');
  const tags = jobRow(jobs.tags.id);
  await waitForRowState(driver, tags, 'Failed');
  assert.match(await driver.text(await driver.findElement(`${tags} ${byTestId('print-job-error')}`)), /Labels/);
  await screenshots(driver, 'print-flow-failed', 'print-queue-refresh');

  await suite.cups.enable('Labels');
  await driver.click(await driver.waitForElement(`${tags} ${byTestId('print-job-retry')}`));
  await waitForRowState(driver, tags, 'Sent to printer');
  const retried = (await jobsOf(driver, number)).tags;
  assert.equal(retried.state, 'submitted');
  await printedOn('Labels', retried);
  await suite.harness.screenshot(driver, 'print-flow-retried');

  // The row opens its order, and the detail's back button returns to the queue.
  await driver.click(await driver.waitForElement(`${tags} ${byTestId('print-job-open')}`));
  await waitForText(driver, 'detail-number', shown(number));
  await press(driver, 'detail-back');
  await driver.waitForElement(byTestId('print-queue-refresh'));
  await driver.waitForElement(`${tags} ${byTestId('print-job-open')}`);

  // The customer link of an order opened here opens Orders / Pickup searching the customer's number.
  await driver.click(await driver.waitForElement(`${tags} ${byTestId('print-job-open')}`));
  await waitForText(driver, 'detail-number', shown(number));
  await press(driver, 'detail-customer');
  await waitForText(driver, 'orders-screen', shown(number));
  assert.match(await driver.property(await driver.findElement(byTestId('order-search')), 'value'), /98765\s?43210/);
  await suite.harness.close(driver);
});
