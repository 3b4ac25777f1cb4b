// Steps on the page that every window test takes: elements are found by their test id and waited for.
export const byTestId = (id) => `[data-testid="${id}"]`;

// One command through the page's own channel, as the screens call it; a refusal fails the test with its
// sentence, otherwise the answer is returned.
export async function command(driver, name, args = {}) {
  const reply = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.wexlo
       .postMessage({ type: 'command', name: arguments[0], args: arguments[1] })
       .then((text) => done(text), (failure) => done(JSON.stringify({ error: String(failure) })));`,
    [name, args],
  );
  const parsed = typeof reply === 'string' ? JSON.parse(reply) : reply;
  if (parsed.error !== undefined) throw new Error(`${name} failed: ${parsed.error}`);
  return parsed.ok;
}

export async function press(driver, id) {
  await driver.click(await driver.waitForElement(byTestId(id)));
}

export async function typeInto(driver, id, text) {
  await driver.sendKeys(await driver.waitForElement(byTestId(id)), text);
}

// Waits until an element with the test id shows `expected` (a text it contains, or a pattern) and returns
// that element's text.
export async function waitForText(driver, id, expected) {
  return driver.waitFor(
    async () => {
      for (const element of await driver.findElements(byTestId(id))) {
        const text = await driver.text(element);
        if (expected instanceof RegExp ? expected.test(text) : text.includes(expected)) return text;
      }
      return null;
    },
    { what: `${id} to show ${expected}` },
  );
}

// The first start's set-up form: creates the administrator `person` ({ name, pin }) and waits until the
// counter is signed in as them.
export async function setUpAdministrator(driver, person) {
  await driver.waitForElement(byTestId('setup-form'));
  await typeInto(driver, 'setup-name', person.name);
  await typeInto(driver, 'setup-pin', person.pin);
  await typeInto(driver, 'setup-pin-again', person.pin);
  await press(driver, 'setup-submit');
  await waitForText(driver, 'topbar-account', person.name);
}

// The sign-in form: picks the role ('admin' or 'staff'), the account of `person` and types `pin`.
export async function signIn(driver, role, person, pin = person.pin) {
  await driver.waitForElement(byTestId('signin-form'));
  await press(driver, role === 'admin' ? 'signin-role-admin' : 'signin-role-staff');
  const account = await driver.waitFor(
    async () => {
      for (const element of await driver.findElements(byTestId('signin-account'))) {
        if ((await driver.text(element)) === person.name) return element;
      }
      return null;
    },
    { what: `the account ${person.name} on the sign-in form` },
  );
  await driver.click(account);
  const field = await driver.findElement(byTestId('signin-pin'));
  await driver.clear(field);
  await driver.sendKeys(field, pin);
  await press(driver, 'signin-submit');
}

// The window sizes the screens are laid out for: the one it opens at and the smallest it can be.
export const kWindowSizes = [
  [1280, 820],
  [960, 640],
];

// Resizes the window so that the page is `width` × `height` and waits until the page has that size.
export async function setWindowSize(driver, width, height) {
  await driver.request('POST', driver.session('/window/rect'), { width, height });
  await driver.waitFor(
    async () => {
      const [w, h] = await driver.execute('return [window.innerWidth, window.innerHeight]');
      return w === width && h === height;
    },
    { what: `the window to be ${width} × ${height}` },
  );
}

// Empties the field that matches `css` with keys and types `text` into it, as a person deleting and retyping
// does. WebDriver's own clear changes the value without the input events the page listens to, so a screen that
// draws again meanwhile would put the old text back.
export async function replaceText(driver, css, text) {
  const field = await driver.waitForElement(css);
  const old = String(await driver.property(field, 'value'));
  const end = '\uE010';
  const backspace = '\uE003';
  await driver.sendKeys(field, `${end}${backspace.repeat([...old].length)}${text}`);
}

// Waits until the field that matches `css` holds `expected` and returns it.
export async function waitForValue(driver, css, expected) {
  return driver.waitFor(
    async () => {
      const value = await driver.property(await driver.findElement(css), 'value');
      return value === expected ? value : null;
    },
    { what: `${css} to hold ${expected}` },
  );
}

// Picks the choice that reads `label` in the list with test id `id`, by clicking it as a person does.
export async function chooseOption(driver, id, label) {
  for (const option of await driver.findElements(`${byTestId(id)} option`)) {
    if ((await driver.text(option)) === label) return driver.click(option);
  }
  throw new Error(`${label} is not offered in ${id}`);
}

// Which of the elements with the test ids `ids` are wholly inside the window and not hidden under anything
// else, with the page scrolled as it is: an object from test id to true or false.
export async function inView(driver, ids) {
  return driver.execute(
    `const seen = (element) => {
       if (!element) return false;
       const r = element.getBoundingClientRect();
       if (r.width === 0 || r.height === 0) return false;
       if (r.top < 0 || r.left < 0 || r.bottom > window.innerHeight || r.right > window.innerWidth) return false;
       const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       return hit !== null && (element.contains(hit) || hit.contains(element));
     };
     return Object.fromEntries(arguments[0].map((id) =>
       [id, seen(document.querySelector('[data-testid="' + id + '"]'))]));`,
    [ids],
  );
}

// The print jobs listed inside the element with test id `within`, in order, as "kind · state" texts.
export async function jobRows(driver, within) {
  return driver.execute(
    `return [...document.querySelectorAll(arguments[0])].map((row) =>
       row.querySelector('[data-testid="print-job-kind"]').textContent + ' | ' +
       row.querySelector('[data-testid="print-job-state"]').textContent);`,
    [`${byTestId(within)} ${byTestId('print-job')}`],
  );
}

// Waits until the print jobs inside the element with test id `within` read `rows` ("kind | state", in order).
export async function waitForJobRows(driver, within, rows) {
  return driver.waitFor(
    async () => {
      const shown = await jobRows(driver, within);
      return JSON.stringify(shown) === JSON.stringify(rows) ? shown : null;
    },
    { what: `the jobs in ${within} to read ${rows.join('; ')}`, timeoutMs: 20000 },
  );
}
