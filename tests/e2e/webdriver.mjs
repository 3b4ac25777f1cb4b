// A small WebDriver client for the end-to-end tests: just the requests they use, each with its own time-out.

const kDefaultTimeoutMs = 15000;

export class WebDriverError extends Error {
  constructor(message, { status, error } = {}) {
    super(message);
    this.name = 'WebDriverError';
    this.status = status;
    this.error = error;
  }
}

export class WebDriver {
  constructor(baseUrl) {
    this.baseUrl = baseUrl.replace(/\/$/, '');
    this.sessionId = null;
  }

  async request(method, path, body, timeoutMs = kDefaultTimeoutMs) {
    let response;
    try {
      response = await fetch(`${this.baseUrl}${path}`, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(timeoutMs),
      });
    } catch (cause) {
      throw new WebDriverError(`${method} ${path} got no answer within ${timeoutMs} ms: ${cause.message}`);
    }
    const text = await response.text();
    let parsed;
    try {
      parsed = text === '' ? {} : JSON.parse(text);
    } catch {
      throw new WebDriverError(`${method} ${path} answered ${response.status} with unreadable text: ${text}`);
    }
    const value = parsed.value;
    if (!response.ok) {
      const message = value && value.message ? value.message : text;
      throw new WebDriverError(`${method} ${path} failed (${response.status}): ${message}`, {
        status: response.status,
        error: value && value.error,
      });
    }
    return value;
  }

  session(path) {
    if (!this.sessionId) throw new WebDriverError('No WebDriver session is open.');
    return `/session/${this.sessionId}${path}`;
  }

  // Starts the program under automation. Without automation in the program this request never returns, so it
  // has a time-out of its own.
  async newSession({ binary, args = [], timeoutMs = 30000 }) {
    const value = await this.request(
      'POST',
      '/session',
      {
        capabilities: {
          alwaysMatch: {
            // The program names itself to automation sessions; a different name would refuse the session.
            browserName: 'wexlo',
            'webkitgtk:browserOptions': { binary, args },
          },
        },
      },
      timeoutMs,
    );
    this.sessionId = value.sessionId;
    return value;
  }

  async deleteSession() {
    if (!this.sessionId) return;
    const path = this.session('');
    this.sessionId = null;
    await this.request('DELETE', path, undefined, 10000);
  }

  async findElement(css) {
    const value = await this.request('POST', this.session('/element'), { using: 'css selector', value: css });
    return elementId(value);
  }

  async findElements(css) {
    const value = await this.request('POST', this.session('/elements'), { using: 'css selector', value: css });
    return value.map(elementId);
  }

  async click(element) {
    await this.request('POST', this.session(`/element/${element}/click`), {});
  }

  async sendKeys(element, text) {
    await this.request('POST', this.session(`/element/${element}/value`), { text });
  }

  async clear(element) {
    await this.request('POST', this.session(`/element/${element}/clear`), {});
  }

  async text(element) {
    return this.request('GET', this.session(`/element/${element}/text`));
  }

  async attribute(element, name) {
    return this.request('GET', this.session(`/element/${element}/attribute/${encodeURIComponent(name)}`));
  }

  async property(element, name) {
    return this.request('GET', this.session(`/element/${element}/property/${encodeURIComponent(name)}`));
  }

  async title() {
    return this.request('GET', this.session('/title'));
  }

  async url() {
    return this.request('GET', this.session('/url'));
  }

  async windowRect() {
    return this.request('GET', this.session('/window/rect'));
  }

  async execute(script, args = [], timeoutMs = kDefaultTimeoutMs) {
    return this.request('POST', this.session('/execute/sync'), { script, args }, timeoutMs);
  }

  async executeAsync(script, args = [], timeoutMs = kDefaultTimeoutMs) {
    return this.request('POST', this.session('/execute/async'), { script, args }, timeoutMs);
  }

  // The whole window as PNG bytes.
  async screenshot() {
    const base64 = await this.request('GET', this.session('/screenshot'), undefined, 30000);
    return Buffer.from(base64, 'base64');
  }

  // Waits until `probe` gives something other than undefined, null or false, and returns it. Errors of the probe
  // count as "not yet" (an element that is not there yet); the last one is reported on time-out.
  async waitFor(probe, { timeoutMs = 15000, intervalMs = 100, what = 'the condition' } = {}) {
    const deadline = Date.now() + timeoutMs;
    let lastError;
    for (;;) {
      try {
        const value = await probe();
        if (value !== undefined && value !== null && value !== false) return value;
      } catch (error) {
        lastError = error;
      }
      if (Date.now() > deadline) {
        const reason = lastError ? `: ${lastError.message}` : '';
        throw new WebDriverError(`Timed out after ${timeoutMs} ms waiting for ${what}${reason}`);
      }
      await new Promise((resolve) => setTimeout(resolve, intervalMs));
    }
  }

  // Waits for the element that matches `css` and returns its id.
  async waitForElement(css, options = {}) {
    return this.waitFor(() => this.findElement(css), { what: `an element ${css}`, ...options });
  }
}

function elementId(value) {
  const key = Object.keys(value).find((name) => name.startsWith('element-'));
  if (!key) throw new WebDriverError(`No element reference in ${JSON.stringify(value)}`);
  return value[key];
}
