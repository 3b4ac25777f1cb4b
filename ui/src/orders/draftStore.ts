// The one draft order of the counter. It lives outside the New order screen, so it stays when the
// cashier opens another section or the counter is locked; a page reload starts a new one.

import { useEffect, useState } from 'preact/hooks';
import { hasContent, newDraft, type Draft } from './draft';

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

/** Whether the counter's draft holds anything, for the navigation's "in progress" mark. */
export function useDraftInProgress(): boolean {
  const [inProgress, setInProgress] = useState(() => hasContent(draftStore.get()));
  useEffect(() => {
    const update = () => setInProgress(hasContent(draftStore.get()));
    update();
    return draftStore.subscribe(update);
  }, []);
  return inProgress;
}
