import { afterEach, describe, expect, it } from 'vitest';
import {
  invoke,
  kOutsideDesktopApp,
  messageDialog,
  openFileDialog,
  readReply,
  UnreadableReply,
} from './bridge';
import { failureMessage, kSomethingWentWrong } from './failure';
import { FakeChannel, removeChannel } from './testing/fakeChannel';

afterEach(removeChannel);

describe('command requests', () => {
  const cases: { title: string; args: object | undefined; sent: object }[] = [
    { title: 'no arguments send an empty object', args: undefined, sent: {} },
    {
      title: 'arguments go unchanged',
      args: { userId: 'a-1', pin: '0042' },
      sent: { userId: 'a-1', pin: '0042' },
    },
    {
      title: 'undefined keys are left out',
      args: { orderId: 'o-1', filter: undefined },
      sent: { orderId: 'o-1' },
    },
    {
      title: 'undefined keys of nested objects are left out too',
      args: { input: { customer: { name: 'Asha', customerId: undefined }, discount: undefined } },
      sent: { input: { customer: { name: 'Asha' } } },
    },
    {
      title: 'null and false are values, not absences',
      args: { customerId: null, active: false, offset: 0, query: '' },
      sent: { customerId: null, active: false, offset: 0, query: '' },
    },
  ];
  it.each(cases)('$title', async ({ args, sent }) => {
    const channel = new FakeChannel().install();
    channel.raw = () => '{"ok":null}';
    await invoke('counter_anything', args);
    // toStrictEqual tells an absent key from a key holding undefined.
    expect(channel.requests).toStrictEqual([{ type: 'command', name: 'counter_anything', args: sent }]);
  });
});

describe('replies', () => {
  const resolved: { reply: unknown; value: unknown }[] = [
    { reply: '{"ok":{"id":"a","fullName":"Asha","role":"staff","active":true}}', value: { id: 'a', fullName: 'Asha', role: 'staff', active: true } },
    { reply: '{"ok":null}', value: null },
    { reply: '{"ok":[1,2]}', value: [1, 2] },
    { reply: '{"ok":"Restore staged."}', value: 'Restore staged.' },
    { reply: { ok: 7 }, value: 7 },
  ];
  it.each(resolved)('$reply resolves with the result', ({ reply, value }) => {
    expect(readReply(reply)).toStrictEqual(value);
  });

  it('an error reply rejects with its sentence unchanged', async () => {
    const channel = new FakeChannel().install();
    channel.raw = () => JSON.stringify({ error: 'Incorrect name or PIN.' });
    const call = invoke('counter_login', { userId: 'a', pin: '1' });
    await expect(call).rejects.toThrow(new Error('Incorrect name or PIN.'));
  });

  it('an error wins over an ok in the same reply', () => {
    expect(() => readReply('{"ok":1,"error":"No."}')).toThrow('No.');
  });

  const unreadable: { title: string; reply: unknown }[] = [
    { title: 'text that is not JSON', reply: 'not json' },
    { title: 'an object with neither key', reply: '{}' },
    { title: 'an array', reply: '[{"ok":1}]' },
    { title: 'a bare value', reply: '42' },
    { title: 'an error that is not text', reply: '{"error":{"code":3}}' },
    { title: 'an error that is null', reply: '{"error":null}' },
    { title: 'nothing at all', reply: undefined },
  ];
  it.each(unreadable)('$title fails without a sentence', ({ reply }) => {
    let failure: unknown;
    try {
      readReply(reply);
    } catch (caught) {
      failure = caught;
    }
    expect(failure).toBeInstanceOf(UnreadableReply);
    expect(failureMessage(failure)).toBe(kSomethingWentWrong);
  });

  it('an empty error sentence reads as the generic one', async () => {
    const channel = new FakeChannel().install();
    channel.raw = () => '{"error":""}';
    const failure = await invoke('counter_lock').catch((caught: unknown) => caught);
    expect(failureMessage(failure)).toBe(kSomethingWentWrong);
  });

  it('a channel that throws fails without a sentence and keeps the cause', async () => {
    const channel = new FakeChannel().install();
    const broken = new TypeError('handler gone');
    channel.raw = () => {
      throw broken;
    };
    const failure = await invoke('counter_lock').catch((caught: unknown) => caught);
    expect(failure).toBeInstanceOf(UnreadableReply);
    expect((failure as Error).cause).toBe(broken);
    expect(failureMessage(failure)).toBe(kSomethingWentWrong);
  });
});

describe('outside the desktop app', () => {
  const setups: { title: string; install: () => void }[] = [
    { title: 'no webkit object', install: () => removeChannel() },
    { title: 'no message handlers', install: () => (window.webkit = {}) },
    { title: 'no wexlo handler', install: () => (window.webkit = { messageHandlers: {} }) },
    {
      title: 'a handler without postMessage',
      install: () =>
        (window.webkit = { messageHandlers: { wexlo: {} as { postMessage: () => Promise<unknown> } } }),
    },
  ];
  it.each(setups)('$title: every call rejects with the desktop sentence', async ({ install }) => {
    install();
    // The call itself must not throw: callers only handle a rejected promise.
    const calls = [
      invoke('counter_bootstrap'),
      openFileDialog({ title: 'Choose a Wexlo backup' }),
      messageDialog({ title: 'Restore backup', message: 'Sure?', kind: 'warning', buttons: ['OK'] }),
    ];
    for (const call of calls) await expect(call).rejects.toThrow(kOutsideDesktopApp);
  });
});

describe('dialogs', () => {
  it('the open-file request asks for one file with the given filters', async () => {
    const channel = new FakeChannel().install();
    channel.raw = () => '{"ok":"/home/shop/backups/laundry-1.db"}';
    const chosen = await openFileDialog({
      title: 'Choose a Wexlo backup',
      filters: [{ name: 'SQLite database', extensions: ['db'] }],
    });
    expect(chosen).toBe('/home/shop/backups/laundry-1.db');
    expect(channel.requests).toStrictEqual([
      {
        type: 'dialog.open',
        title: 'Choose a Wexlo backup',
        multiple: false,
        directory: false,
        filters: [{ name: 'SQLite database', extensions: ['db'] }],
      },
    ]);
  });

  it('a cancelled open-file dialog gives null', async () => {
    const channel = new FakeChannel().install();
    channel.raw = () => '{"ok":null}';
    expect(await openFileDialog({ title: 'Choose a Wexlo backup' })).toBeNull();
    expect(channel.requests[0].filters).toStrictEqual([]);
  });

  it('the message request carries title, text, kind and buttons', async () => {
    const channel = new FakeChannel().install();
    channel.raw = () => '{"ok":"Stage restore"}';
    const pressed = await messageDialog({
      title: 'Restore backup',
      message: 'This backup will replace the current data.',
      kind: 'warning',
      buttons: ['Stage restore', 'Cancel'],
    });
    expect(pressed).toBe('Stage restore');
    expect(channel.requests).toStrictEqual([
      {
        type: 'dialog.message',
        title: 'Restore backup',
        message: 'This backup will replace the current data.',
        kind: 'warning',
        buttons: ['Stage restore', 'Cancel'],
      },
    ]);
  });

  const badAnswers: { title: string; call: () => Promise<unknown> }[] = [
    { title: 'open-file', call: () => openFileDialog({ title: 't' }) },
    {
      title: 'message',
      call: () => messageDialog({ title: 't', message: 'm', kind: 'info', buttons: ['OK'] }),
    },
  ];
  it.each(badAnswers)('a $title answer that is not a text or null is refused', async ({ call }) => {
    const channel = new FakeChannel().install();
    channel.raw = () => '{"ok":["/a.db","/b.db"]}';
    await expect(call()).rejects.toBeInstanceOf(UnreadableReply);
  });
});
