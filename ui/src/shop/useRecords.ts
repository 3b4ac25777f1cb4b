// The records a Shop screen lists: loaded when the screen opens and whenever what they depend on
// changes, and again after each change made on the screen. Only the newest answer is shown, and
// none after the counter was locked meanwhile.

import { useEffect, useRef, useState } from 'preact/hooks';
import type { ActionReport, ShellController } from '../shell/controller';

export interface Records<T> {
  /** Null until the first answer. */
  value: T | null;
  /** Lists again; a failure goes to `report` (by default a new action's). */
  reload(report?: ActionReport): Promise<void>;
}

interface Options<T> {
  fetch: () => Promise<T>;
  /** Loads again whenever one of these changes. */
  deps?: readonly unknown[];
  /** Whether to show an answer; one it turns down leaves the list as it was. */
  accept?: (loaded: T) => boolean;
}

export function useRecords<T>(shell: ShellController, options: Options<T>): Records<T> {
  const [value, setValue] = useState<T | null>(null);
  const request = useRef(0);
  // A reload started after a change runs with what the screen holds by then.
  const latest = useRef(options);
  latest.current = options;

  const reload = async (report: ActionReport = shell.beginAction()) => {
    const mine = ++request.current;
    try {
      const { fetch, accept } = latest.current;
      const loaded = await fetch();
      if (!report.current() || mine !== request.current) return;
      if (accept === undefined || accept(loaded)) setValue(loaded);
    } catch (failure) {
      report.fail(failure);
    }
  };

  useEffect(() => {
    void reload();
  }, options.deps ?? []);

  return { value, reload };
}
