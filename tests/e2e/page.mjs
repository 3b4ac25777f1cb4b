// Steps on the page that every window test takes: elements are found by their test id and waited for.
export const byTestId = (id) => `[data-testid="${id}"]`;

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
