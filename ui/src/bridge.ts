// The page's only way to the program: commands and the two native dialogs, sent over the
// webview's script message channel named "wexlo".
//
// Every request is a plain JSON object; the program answers each with the text of either
// {"ok": <result>} or {"error": "<sentence>"}.

export const kOutsideDesktopApp =
  'The local counter is available only inside the Wexlo desktop app.';

interface MessageHandler {
  postMessage(request: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { wexlo?: MessageHandler } };
  }
}

/**
 * A failure that carries no sentence for the user: the channel itself broke or the reply could
 * not be read. Its message is empty so the alert line falls back to the generic sentence; the
 * cause is kept for whoever debugs it.
 */
export class UnreadableReply extends Error {
  constructor(cause: unknown) {
    super('', { cause });
    this.name = 'UnreadableReply';
  }
}

function channel(): MessageHandler | undefined {
  if (typeof window === 'undefined') return undefined;
  const handler = window.webkit?.messageHandlers?.wexlo;
  return handler && typeof handler.postMessage === 'function' ? handler : undefined;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Reads one reply of the channel: the result of an "ok", or throws the sentence of an "error". */
export function readReply(reply: unknown): unknown {
  let value = reply;
  if (typeof reply === 'string') {
    try {
      value = JSON.parse(reply);
    } catch (cause) {
      throw new UnreadableReply(cause);
    }
  }
  if (isObject(value)) {
    if ('error' in value) {
      if (typeof value.error === 'string') throw new Error(value.error);
      throw new UnreadableReply(value);
    }
    if ('ok' in value) return value.ok;
  }
  throw new UnreadableReply(value);
}

/**
 * The request as JSON would carry it: members whose value is undefined are left out at every
 * depth, so an optional argument is simply absent.
 */
function asJson(request: object): unknown {
  return JSON.parse(JSON.stringify(request));
}

async function send(request: object): Promise<unknown> {
  const handler = channel();
  if (!handler) throw new Error(kOutsideDesktopApp);
  const message = asJson(request);
  let reply: unknown;
  try {
    reply = await handler.postMessage(message);
  } catch (cause) {
    throw new UnreadableReply(cause);
  }
  return readReply(reply);
}

/** Calls one command by name with its arguments; rejects with the command's sentence. */
export function invoke<T>(name: string, args: object = {}): Promise<T> {
  return send({ type: 'command', name, args }) as Promise<T>;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenFileDialogOptions {
  title: string;
  filters?: FileFilter[];
}

/** Asks the program for one existing file; null when the user chose none. */
export async function openFileDialog(options: OpenFileDialogOptions): Promise<string | null> {
  const chosen = await send({
    type: 'dialog.open',
    title: options.title,
    multiple: false,
    directory: false,
    filters: options.filters ?? [],
  });
  if (chosen === null || typeof chosen === 'string') return chosen;
  throw new UnreadableReply(chosen);
}

export interface MessageDialogOptions {
  title: string;
  message: string;
  kind: 'info' | 'warning' | 'error';
  buttons: string[];
}

/** Shows a native message box; the label of the button pressed, or null when it was closed. */
export async function messageDialog(options: MessageDialogOptions): Promise<string | null> {
  const pressed = await send({
    type: 'dialog.message',
    title: options.title,
    message: options.message,
    kind: options.kind,
    buttons: options.buttons,
  });
  if (pressed === null || typeof pressed === 'string') return pressed;
  throw new UnreadableReply(pressed);
}
