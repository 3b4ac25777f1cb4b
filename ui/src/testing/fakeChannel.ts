// A stand-in for the desktop program's message channel, for tests: it answers each request the
// way the program does (the JSON text of {"ok": ...} or {"error": ...}) from a table of command
// handlers, and records every request it was sent.

type Handler = (args: Record<string, unknown>) => unknown;

export class CommandFailure {
  constructor(readonly sentence: string) {}
}

/** Makes a handler fail with the sentence, as a command error reply. */
export function fails(sentence: string): Handler {
  return () => {
    throw new CommandFailure(sentence);
  };
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

export class FakeChannel {
  readonly requests: Record<string, unknown>[] = [];
  handlers: Record<string, Handler> = {};
  /** Replaces the reply text for raw-protocol tests; gets the request, returns the reply. */
  raw: ((request: Record<string, unknown>) => unknown) | null = null;
  /** Answers the native dialog requests ("dialog.open", "dialog.message"): the value chosen. */
  dialog: ((request: Record<string, unknown>) => unknown) | null = null;

  install(): this {
    window.webkit = { messageHandlers: { wexlo: { postMessage: (r) => this.receive(r) } } };
    return this;
  }

  /** The command requests in order, as [name, args]. */
  commands(): [string, Record<string, unknown>][] {
    return this.requests
      .filter((request) => request.type === 'command')
      .map((request) => [request.name as string, request.args as Record<string, unknown>]);
  }

  names(): string[] {
    return this.commands().map(([name]) => name);
  }

  private async receive(request: unknown): Promise<unknown> {
    const message = request as Record<string, unknown>;
    this.requests.push(message);
    if (this.raw) return this.raw(message);
    if (this.dialog && String(message.type).startsWith('dialog.')) {
      return JSON.stringify({ ok: await this.dialog(message) });
    }
    const handler = this.handlers[message.name as string];
    if (!handler) return JSON.stringify({ error: `Unknown command: ${String(message.name)}` });
    try {
      const result = await handler(message.args as Record<string, unknown>);
      return JSON.stringify({ ok: result === undefined ? null : result });
    } catch (failure) {
      if (failure instanceof CommandFailure) return JSON.stringify({ error: failure.sentence });
      throw failure;
    }
  }
}

export function removeChannel(): void {
  delete window.webkit;
}

/** Lets every pending promise callback run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((done) => setTimeout(done, 0));
}
