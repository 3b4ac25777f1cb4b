// Helpers for tests that render the page into the test document and use it like a person.

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { hasScreen } from '../screens';
import { App } from '../shell/App';
import { ShellController } from '../shell/controller';
import type { SectionId } from '../shell/sections';
import { settle } from './fakeChannel';

let container: HTMLElement | null = null;

/** Renders the page around a new shell and lets its start-up finish. */
export async function renderPage(): Promise<ShellController> {
  const shell = new ShellController(hasScreen);
  container = document.createElement('div');
  document.body.appendChild(container);
  await act(async () => {
    render(<App shell={shell} />, container!);
    void shell.start();
    await settle();
  });
  // The first screen's own effects start their calls only once the render above is done.
  await flush();
  return shell;
}

/** Renders the page (which opens on New order) and opens the section `id`. */
export async function renderSection(id: SectionId): Promise<ShellController> {
  const shell = await renderPage();
  await act(() => shell.navigate(id));
  await flush();
  return shell;
}

export function unmountPage(): void {
  if (container) {
    render(null, container);
    container.remove();
    container = null;
  }
}

export function find(testId: string, root: ParentNode = document): HTMLElement | null {
  return root.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
}

export function get(testId: string, root: ParentNode = document): HTMLElement {
  const element = find(testId, root);
  if (!element) throw new Error(`No element with data-testid "${testId}"`);
  return element;
}

export function all(testId: string, root: ParentNode = document): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(`[data-testid="${testId}"]`)];
}

export function text(testId: string, root: ParentNode = document): string | null {
  return find(testId, root)?.textContent ?? null;
}

export async function type(testId: string, value: string, root: ParentNode = document) {
  const field = get(testId, root) as HTMLInputElement;
  await act(() => {
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

export async function click(element: HTMLElement) {
  await act(async () => {
    element.click();
    await settle();
  });
}

/** Submits a form the way Enter in one of its fields does. */
export async function submit(testId: string, root: ParentNode = document) {
  const form = get(testId, root) as HTMLFormElement;
  await act(async () => {
    form.requestSubmit();
    await settle();
  });
}

/** Lets answers that the test released reach the screen. */
export async function flush() {
  await act(async () => {
    await settle();
  });
}

export function focusedTestId(): string | null {
  return (document.activeElement as HTMLElement | null)?.dataset?.testid ?? null;
}
