// The one draft order of the counter. It lives outside the New order screen, so it stays when the
// cashier opens another section or the counter is locked; a page reload starts a new one.

import { newDraft, type Draft } from './draft';

type Listener = () => void;

class DraftStore {
  private draft: Draft = newDraft();
  private readonly listeners = new Set<Listener>();

  get(): Draft {
    return this.draft;
  }

  set(draft: Draft): void {
    if (draft === this.draft) return;
    this.draft = draft;
    for (const listener of this.listeners) listener();
  }

  update(change: (draft: Draft) => Draft): void {
    this.set(change(this.draft));
  }

  /** A fresh draft with a new submission key: after a save, and on "Clear order". */
  reset(): void {
    this.set(newDraft());
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

export const draftStore = new DraftStore();
