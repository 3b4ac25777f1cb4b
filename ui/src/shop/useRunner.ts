// One call at a time per button for a Shop screen: the alert line is cleared when a call starts,
// its notice or sentence shown when it ends, and a second press while it runs does nothing.

import { useRef, useState } from 'preact/hooks';
import type { ActionReport, ShellController } from '../shell/controller';

/** What a form's own check makes of it: the input to send, or the sentence that stops it. */
export type Checked<I> = { input: I } | { refused: string };

export interface Runner {
  busy(key: string): boolean;
  /**
   * Runs `call` under `key`; on success shows its notice and then runs `after` with the same
   * report (a reload whose failure joins the notice). Gives whether the call succeeded.
   */
  run(
    key: string,
    call: () => Promise<string>,
    after?: (report: ActionReport) => Promise<void> | void,
  ): Promise<boolean>;
  /**
   * A form's submit: a refused form shows its sentence and sends nothing; otherwise its input
   * goes through `call` as in `run`.
   */
  submit<I>(
    key: string,
    checked: Checked<I>,
    call: (input: I) => Promise<string>,
    after?: (report: ActionReport) => Promise<void> | void,
  ): void;
}

export function useRunner(shell: ShellController): Runner {
  const [pending, setPending] = useState<ReadonlySet<string>>(new Set());
  // The ref answers a second press that comes before the disabled button is drawn.
  const running = useRef(new Set<string>());
  const mark = (key: string, busy: boolean) => {
    if (busy) running.current.add(key);
    else running.current.delete(key);
    setPending(new Set(running.current));
  };
  const run: Runner['run'] = async (key, call, after) => {
    if (running.current.has(key)) return false;
    const report = shell.beginAction();
    mark(key, true);
    try {
      const notice = await call();
      if (!report.current()) return false;
      report.notify(notice);
    } catch (failure) {
      report.fail(failure);
      return false;
    } finally {
      mark(key, false);
    }
    await after?.(report);
    return true;
  };
  return {
    busy: (key) => pending.has(key),
    run,
    submit: (key, checked, call, after) => {
      if ('refused' in checked) shell.beginAction().fail(checked.refused);
      else void run(key, () => call(checked.input), after);
    },
  };
}
